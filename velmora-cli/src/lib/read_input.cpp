#include "velmora/cli/read_input.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <cerrno>
#include <utility>

#include "velmora/platform/fs.hpp"
#include "velmora/platform/unique_fd.hpp"

namespace velmora::cli {

FileContent::FileContent(FileContent&& o) noexcept
    : mapped_(std::exchange(o.mapped_, nullptr)),
      mapped_size_(std::exchange(o.mapped_size_, 0)),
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

std::expected<FileContent, platform::IoError> load_file(const std::string& path, FileRead how) {
  FileContent content;
  // Opened once: a FIFO's bytes are there for the one who opened it, and a
  // second open would wait for a writer that has gone.
  auto fd = platform::open_for_reading(path);
  if (!fd) return std::unexpected(std::move(fd.error()));
  struct stat info {};
  if (::fstat(fd->get(), &info) != 0) return std::unexpected(platform::IoError::from_errno(errno));
  if (S_ISREG(info.st_mode) && info.st_size > 0) {
    const auto size = static_cast<std::size_t>(info.st_size);
    const int populate = how == FileRead::Whole ? MAP_POPULATE : 0;
    void* p = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | populate, fd->get(), 0);
    if (p != MAP_FAILED) {
      ::madvise(p, size, MADV_SEQUENTIAL);
      content.mapped_ = static_cast<const char*>(p);
      content.mapped_size_ = size;
      return content;
    }
  }
  auto read = platform::read_open_file(fd->get());
  if (!read) return std::unexpected(std::move(read.error()));
  content.read_ = std::move(*read);
  return content;
}

}  // namespace velmora::cli
