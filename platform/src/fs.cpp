#include "velmora/platform/fs.hpp"
#include "velmora/platform/unique_fd.hpp"


#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <random>
#include <system_error>
#include <utility>

#include <fmt/format.h>

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;

// How many fresh names are tried before a name clash is reported.
constexpr int kNameAttempts = 100;

std::unexpected<IoError> os_error(int code) { return std::unexpected(IoError::from_errno(code)); }
std::unexpected<IoError> last_os_error() { return os_error(errno); }

// The folder a file named `path` lives in ("." for a bare name).
fs::path folder_of(const fs::path& path) {
  fs::path parent = path.parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

// Flushes the folder's entries, so that a rename inside it survives a crash.
std::expected<void, IoError> sync_folder(const fs::path& folder) {
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) return last_os_error();
  if (::fsync(fd.get()) != 0) return last_os_error();
  return {};
}

// A name part that no other process and no earlier call of this one uses.
std::string unique_suffix() {
  static std::atomic<unsigned> counter{0};
  thread_local std::mt19937_64 random{std::random_device{}()};
  return fmt::format("{}-{}-{:016x}", ::getpid(), counter.fetch_add(1), random());
}

std::expected<void, IoError> fsync_fd(int fd) {
  while (::fsync(fd) != 0) {
    if (errno != EINTR) return last_os_error();
  }
  return {};
}

}  // namespace

std::expected<std::string, IoError> read_file(const fs::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return last_os_error();
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return last_os_error();
  if (S_ISDIR(info.st_mode)) return os_error(EISDIR);
  std::string out;
  // A regular file comes in one read, and one more finds its end; anything
  // else (a pipe, a device) in growing chunks.
  out.reserve(S_ISREG(info.st_mode) ? static_cast<std::size_t>(info.st_size) + 1 : 0);
  FdInputStream input(fd.get());
  if (auto done = append_to_end(input, out); !done) return std::unexpected(std::move(done.error()));
  return out;
}

// ---- AtomicFile ----

std::expected<AtomicFile, IoError> AtomicFile::create(const fs::path& target) {
  const fs::path folder = folder_of(target);
  const std::string name = target.filename().string();
  InterruptDeferral deferral;
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    fs::path temp = folder / fmt::format(".{}.{}.tmp", name, unique_suffix());
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return AtomicFile(target, std::move(temp), fd, std::move(deferral));
    if (errno != EEXIST) return last_os_error();
  }
  return os_error(EEXIST);
}

AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : target_(std::move(other.target_)),
      temp_(std::move(other.temp_)),
      fd_(std::exchange(other.fd_, -1)),
      deferral_(std::move(other.deferral_)) {}

AtomicFile& AtomicFile::operator=(AtomicFile&& other) noexcept {
  if (this != &other) {
    discard();
    target_ = std::move(other.target_);
    temp_ = std::move(other.temp_);
    fd_ = std::exchange(other.fd_, -1);
    deferral_ = std::move(other.deferral_);
  }
  return *this;
}

AtomicFile::~AtomicFile() { discard(); }

void AtomicFile::discard() noexcept {
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
  ::unlink(temp_.c_str());
}

std::expected<void, IoError> AtomicFile::write(std::string_view bytes) {
  if (fd_ < 0) return os_error(EBADF);
  FdOutputSink sink(fd_);
  return sink.write_all(bytes);
}

std::expected<void, IoError> AtomicFile::take_target_mode() {
  if (fd_ < 0) return os_error(EBADF);
  struct stat info {};
  if (::stat(target_.c_str(), &info) != 0) {
    if (errno == ENOENT) return {};
    return last_os_error();
  }
  if (!S_ISREG(info.st_mode)) return {};
  if (::fchmod(fd_, info.st_mode & 0777) != 0) return last_os_error();
  return {};
}

void AtomicFile::start_writeback() noexcept {
  // Only a hint: commit's fsync makes the file durable whatever happens here.
  if (fd_ >= 0) (void)::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
}

std::expected<void, IoError> AtomicFile::commit() {
  if (fd_ < 0) return os_error(EBADF);
  if (auto synced = fsync_fd(fd_); !synced) {
    discard();
    return synced;
  }
  if (::rename(temp_.c_str(), target_.c_str()) != 0) {
    auto failed = last_os_error();
    discard();
    return failed;
  }
  ::close(std::exchange(fd_, -1));
  return sync_folder(folder_of(target_));
}

std::expected<bool, IoError> AtomicFile::commit_if_absent() {
  if (fd_ < 0) return os_error(EBADF);
  if (auto synced = fsync_fd(fd_); !synced) {
    discard();
    return std::unexpected(std::move(synced.error()));
  }
  // A hard link takes the target's name only when the name is free; the
  // temporary name goes afterwards either way.
  if (::link(temp_.c_str(), target_.c_str()) != 0) {
    const int code = errno;
    discard();
    if (code == EEXIST) return false;
    return os_error(code);
  }
  discard();
  if (auto synced = sync_folder(folder_of(target_)); !synced) return std::unexpected(std::move(synced.error()));
  return true;
}

std::expected<void, IoError> replace_file(const fs::path& path, std::string_view bytes) {
  auto file = AtomicFile::create(path);
  if (!file) return std::unexpected(std::move(file.error()));
  if (auto written = file->write(bytes); !written) return written;
  return file->commit();
}

std::expected<bool, IoError> create_file_if_absent(const fs::path& path, std::string_view bytes) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) == 0) return false;
  auto file = AtomicFile::create(path);
  if (!file) return std::unexpected(std::move(file.error()));
  if (auto written = file->write(bytes); !written) return std::unexpected(std::move(written.error()));
  return file->commit_if_absent();
}

// ---- TempDir ----

fs::path system_temp_dir() {
  const char* dir = std::getenv("TMPDIR");
  if (dir != nullptr && *dir != '\0') return fs::path(dir);
  return fs::path("/tmp");
}

std::expected<TempDir, IoError> TempDir::create(const fs::path& parent, std::string_view prefix) {
  InterruptDeferral deferral;
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
    fs::path path = parent / fmt::format("{}-{}-{}", prefix, ::getpid(), nanos);
    if (::mkdir(path.c_str(), 0700) == 0) return TempDir(std::move(path), std::move(deferral));
    if (errno != EEXIST) return last_os_error();
  }
  return os_error(EEXIST);
}

std::expected<TempDir, IoError> TempDir::create(std::string_view prefix) {
  return create(system_temp_dir(), prefix);
}

TempDir::TempDir(TempDir&& other) noexcept
    : path_(std::exchange(other.path_, {})), deferral_(std::move(other.deferral_)) {}

TempDir& TempDir::operator=(TempDir&& other) noexcept {
  if (this != &other) {
    (void)remove();
    path_ = std::exchange(other.path_, {});
    deferral_ = std::move(other.deferral_);
  }
  return *this;
}

TempDir::~TempDir() { (void)remove(); }

std::expected<void, IoError> TempDir::remove() {
  if (path_.empty()) return {};
  const fs::path path = std::exchange(path_, {});
  std::error_code error;
  // Symbolic links inside are removed, never followed.
  fs::remove_all(path, error);
  if (error) return os_error(error.value());
  return {};
}

// ---- FileLock ----

std::expected<FileLock, IoError> FileLock::acquire(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return last_os_error();
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    auto failed = last_os_error();
    ::close(fd);
    return failed;
  }
  return FileLock(fd);
}

FileLock::FileLock(FileLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

FileLock::~FileLock() {
  // Closing the last descriptor of the open file releases its lock.
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace velmora::platform
