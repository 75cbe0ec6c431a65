#include "velmora/cli/read_input.hpp"

#include "velmora/platform/heap.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstdint>
#include <span>
#include <utility>

namespace velmora::cli {
namespace {

constexpr std::size_t kChunk = std::size_t{1} << 16;
constexpr std::size_t kHugeBuffer = std::size_t{1} << 24;

// Closes the descriptor it holds when it goes out of scope.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// Appends what `input` gives up to its end to `out`, reading into the
// spare capacity of `out` and doubling it when it is full.
std::expected<void, platform::IoError> read_until_end(platform::InputStream& input,
                                                      std::string& out) {
  for (;;) {
    const std::size_t old_size = out.size();
    std::size_t room = out.capacity() - old_size;
    if (room == 0) room = std::max(kChunk, old_size);
    std::expected<std::size_t, platform::IoError> got = 0;
    out.resize_and_overwrite(old_size + room, [&](char* data, std::size_t size) {
      auto* start = reinterpret_cast<std::uint8_t*>(data) + old_size;
      do {
        got = input.read(std::span<std::uint8_t>(start, size - old_size));
      } while (!got && got.error().interrupted());
      return old_size + (got ? *got : 0);
    });
    if (!got) return std::unexpected(std::move(got.error()));
    if (*got == 0) return {};
  }
}

}  // namespace

std::expected<std::string, platform::IoError> read_to_end(platform::InputStream& input) {
  std::string out;
  out.reserve(kChunk);
  if (auto done = read_until_end(input, out); !done) return std::unexpected(std::move(done.error()));
  return out;
}

std::expected<std::string, platform::IoError> read_file(const std::string& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(platform::IoError::from_errno(errno));
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return std::unexpected(platform::IoError::from_errno(errno));
  if (S_ISDIR(info.st_mode)) return std::unexpected(platform::IoError::from_errno(EISDIR));
  std::string out;
  // A regular file comes in one read, and one more finds its end; anything
  // else (a pipe, a device) in growing chunks.
  out.reserve(S_ISREG(info.st_mode) ? static_cast<std::size_t>(info.st_size) + 1 : kChunk);
  if (out.capacity() >= kHugeBuffer) platform::advise_huge_pages(out.data(), out.capacity());
  platform::FdInputStream input(fd.get());
  if (auto done = read_until_end(input, out); !done) return std::unexpected(std::move(done.error()));
  return out;
}

FileContent::FileContent(FileContent&& o) noexcept
    : mapped_(std::exchange(o.mapped_, nullptr)), mapped_size_(std::exchange(o.mapped_size_, 0)),
      read_(std::move(o.read_)) {}

FileContent& FileContent::operator=(FileContent&& o) noexcept {
  if (this != &o) {
    FileContent taken(std::move(o));
    std::swap(mapped_, taken.mapped_);
    std::swap(mapped_size_, taken.mapped_size_);
    std::swap(read_, taken.read_);
  }
  return *this;
}

FileContent::~FileContent() {
  if (mapped_) ::munmap(const_cast<char*>(mapped_), mapped_size_);
}

std::expected<FileContent, platform::IoError> load_file(const std::string& path) {
  FileContent content;
  {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return std::unexpected(platform::IoError::from_errno(errno));
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return std::unexpected(platform::IoError::from_errno(errno));
    if (S_ISREG(info.st_mode) && info.st_size > 0) {
      const auto size = static_cast<std::size_t>(info.st_size);
      void* p = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd.get(), 0);
      if (p != MAP_FAILED) {
        ::madvise(p, size, MADV_SEQUENTIAL);
        content.mapped_ = static_cast<const char*>(p);
        content.mapped_size_ = size;
        return content;
      }
    }
  }
  auto read = read_file(path);
  if (!read) return std::unexpected(std::move(read.error()));
  content.read_ = std::move(*read);
  return content;
}

}  // namespace velmora::cli
