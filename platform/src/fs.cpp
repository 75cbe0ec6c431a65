#include "velmora/platform/fs.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/magic.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "velmora/platform/regular_file.hpp"
#include "velmora/platform/unicode.hpp"
#include "velmora/platform/unique_fd.hpp"

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;

// How many fresh names are tried before a name clash is reported.
constexpr int kNameAttempts = 100;

// The mode of a temporary file while it is written: its owner's alone.
constexpr mode_t kPrivateMode = 0600;

std::unexpected<IoError> os_error(int code) { return std::unexpected(IoError::from_errno(code)); }
std::unexpected<IoError> last_os_error() { return os_error(errno); }

// The folder a file named `path` lives in ("." for a bare name).
fs::path folder_of(const fs::path& path) {
  fs::path parent = path.parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

// Flushes the entries of the open folder `folder`, so that a rename inside
// it survives a crash.
std::expected<void, IoError> sync_folder(int folder) {
  UniqueFd fd(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) return last_os_error();
  if (::fsync(fd.get()) != 0) return last_os_error();
  return {};
}

// Whether a change of owner failed with `code` because the system does not
// allow it: the user may not give the file away (EPERM), or the user
// namespace cannot name the owner (EINVAL).
bool owner_not_allowed(int code) { return code == EPERM || code == EINVAL; }

// Gives the open file `fd` the owner `user` and the group `group` where the
// system allows: where it refuses the owner, the group alone, and where it
// refuses that too, nothing. Fails with any other error.
std::expected<void, IoError> give_owner(int fd, uid_t user, gid_t group) {
  if (::fchown(fd, user, group) == 0) return {};
  if (!owner_not_allowed(errno)) return last_os_error();
  if (::fchown(fd, static_cast<uid_t>(-1), group) == 0 || owner_not_allowed(errno)) return {};
  return last_os_error();
}

// The name of a temporary file for the target named `target`: "." and the
// target's name, ".", then a part that no other process and no earlier call
// of this one uses (the process id, a counter and 16 random hexadecimal
// digits), then ".tmp".
std::string temporary_name(std::string_view target) {
  static std::atomic<unsigned> counter{0};
  // A random_device takes some 5 KB: the seed's is made on the heap, once
  // per thread, not in this function's stack frame.
  thread_local std::mt19937_64 random{(*std::make_unique<std::random_device>())()};
  return fmt::format(".{}.{}-{}-{:016x}.tmp", target, ::getpid(), counter.fetch_add(1), random());
}

bool all_of(std::string_view text, bool (*accept)(char)) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (!accept(c)) return false;
  }
  return true;
}

// A name that `temporary_name` made: the target's name and the process id.
struct TemporaryName {
  std::string_view target;
  pid_t pid = 0;
};

std::optional<TemporaryName> parse_temporary_name(std::string_view name) {
  constexpr std::string_view kEnd = ".tmp";
  if (!name.starts_with('.') || !name.ends_with(kEnd)) return std::nullopt;
  name.remove_suffix(kEnd.size());
  const std::size_t dot = name.rfind('.');
  if (dot == 0 || dot == std::string_view::npos) return std::nullopt;
  const std::string_view unique = name.substr(dot + 1);
  const std::size_t first = unique.find('-');
  const std::size_t second = first == std::string_view::npos ? first : unique.find('-', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  const std::string_view pid = unique.substr(0, first);
  const std::string_view random = unique.substr(second + 1);
  if (!all_of(pid, is_ascii_digit) || !all_of(unique.substr(first + 1, second - first - 1), is_ascii_digit) ||
      random.size() != 16 || !all_of(random, is_lower_hex_digit)) {
    return std::nullopt;
  }
  TemporaryName parsed{name.substr(1, dot - 1), 0};
  const auto [end, error] = std::from_chars(pid.data(), pid.data() + pid.size(), parsed.pid);
  if (error != std::errc() || end != pid.data() + pid.size() || parsed.pid <= 0) return std::nullopt;
  return parsed;
}

// Whether the process `pid` runs (also when it belongs to another user).
bool process_runs(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

std::expected<void, IoError> fsync_fd(int fd) {
  while (::fsync(fd) != 0) {
    if (errno != EINTR) return last_os_error();
  }
  return {};
}

// The process's umask as the process file system shows it, without a
// change (Linux 4.7 and later); nothing where it does not, or where what is
// at /proc is something else.
std::optional<mode_t> shown_umask() {
  auto fd = open_for_reading("/proc/self/status");
  if (!fd || !on_process_file_system(fd->get())) return std::nullopt;
  if (auto status = read_open_file(fd->get())) {
    constexpr std::string_view kField = "\nUmask:";
    const std::size_t at = status->find(kField);
    if (at != std::string::npos) {
      std::string_view value = std::string_view(*status).substr(at + kField.size());
      while (value.starts_with(' ') || value.starts_with('\t')) value.remove_prefix(1);
      unsigned mask = 0;
      if (std::from_chars(value.data(), value.data() + value.size(), mask, 8).ec == std::errc()) {
        return static_cast<mode_t>(mask & 0777);
      }
    }
  }
  return std::nullopt;
}

// The process's umask: as it is shown (`shown_umask`), else set and set
// back at once.
mode_t current_umask() {
  if (const auto shown = shown_umask()) return *shown;
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// The permission bits that the system gives a file made with `mode` in the
// open folder `folder`: those of a file without a name made there, so that
// the folder's default ACL counts as it would for a named file; the umask
// alone where the file system cannot make such a file.
mode_t new_file_mode(int folder, mode_t mode) {
  const UniqueFd probe(::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
  struct stat info {};
  if (probe.get() >= 0 && ::fstat(probe.get(), &info) == 0) return info.st_mode & 07777;
  return mode & 07777 & ~current_umask();
}

}  // namespace

bool on_process_file_system(int fd) {
  struct statfs system {};
  return ::fstatfs(fd, &system) == 0 && system.f_type == PROC_SUPER_MAGIC;
}

std::expected<UniqueFd, IoError> open_for_reading(const fs::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return last_os_error();
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return last_os_error();
  if (S_ISDIR(info.st_mode)) return os_error(EISDIR);
  return fd;
}

std::expected<std::string, IoError> read_file(const fs::path& path) {
  auto fd = open_for_reading(path);
  if (!fd) return std::unexpected(std::move(fd.error()));
  return read_open_file(fd->get());
}

std::expected<std::string, IoError> read_open_file(int fd) {
  auto read = read_open_file_at_most(fd, std::numeric_limits<std::size_t>::max());
  if (!read) return std::unexpected(std::move(read.error()));
  return std::move(read->bytes);
}

std::expected<void, IoError> check_unchanged(int fd, const struct stat& before) {
  if (!S_ISREG(before.st_mode)) return {};
  struct stat now {};
  if (::fstat(fd, &now) != 0) return last_os_error();
  if (now.st_size != before.st_size || now.st_mtim.tv_sec != before.st_mtim.tv_sec ||
      now.st_mtim.tv_nsec != before.st_mtim.tv_nsec) {
    return std::unexpected(IoError::file_changed());
  }
  return {};
}

std::expected<BoundedRead, IoError> read_open_file_at_most(int fd, std::size_t limit) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return last_os_error();
  // One byte past the limit tells whether there is more; no file has more
  // than the largest size.
  const std::size_t cap = limit == std::numeric_limits<std::size_t>::max() ? limit : limit + 1;
  BoundedRead read;
  // A regular file comes in one read, and one more finds its end; anything
  // else (a pipe, a device) in growing chunks.
  read.bytes.reserve(S_ISREG(info.st_mode) ? std::min(static_cast<std::size_t>(info.st_size), cap - 1) + 1 : 0);
  FdInputStream input(fd);
  if (auto done = append_to_end(input, read.bytes, cap); !done) return std::unexpected(std::move(done.error()));
  if (auto unchanged = check_unchanged(fd, info); !unchanged) return std::unexpected(std::move(unchanged.error()));
  if (read.bytes.size() > limit) {
    read.bytes.resize(limit);
    read.more = true;
  }
  return read;
}

std::expected<UniqueFd, IoError> create_anonymous_file(const fs::path& folder, std::string_view prefix) {
  UniqueFd fd(::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
  if (fd.get() >= 0) return fd;
  std::string name = (folder / fmt::format("{}-XXXXXX", prefix)).string();
  // An interrupt waits until the name is gone again.
  const InterruptDeferral while_named;
  fd.reset(::mkostemp(name.data(), O_CLOEXEC));
  if (fd.get() < 0) return last_os_error();
  ::unlink(name.c_str());
  return fd;
}

// ---- AtomicFile ----

std::optional<std::string_view> atomic_file_target(std::string_view name) {
  const auto temporary = parse_temporary_name(name);
  if (!temporary) return std::nullopt;
  return temporary->target;
}

std::expected<UniqueFd, IoError> open_folder_of(const fs::path& path) {
  UniqueFd folder(::open(folder_of(path).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0) return last_os_error();
  return folder;
}

std::expected<bool, IoError> any_name_in(int folder, const std::function<bool(const char*)>& visit) {
  const int listed = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listed < 0) return last_os_error();
  DIR* listing = ::fdopendir(listed);
  if (listing == nullptr) {
    const int code = errno;
    ::close(listed);
    return os_error(code);
  }
  bool found = false;
  errno = 0;
  while (const dirent* item = ::readdir(listing)) {
    const std::string_view name = item->d_name;
    if (name != "." && name != ".." && visit(item->d_name)) {
      found = true;
      break;
    }
    errno = 0;
  }
  const int code = errno;
  ::closedir(listing);
  if (!found && code != 0) return os_error(code);
  return found;
}

std::expected<std::string, IoError> read_link_at(int folder, const char* name) {
  std::string text(PATH_MAX, '\0');
  const ssize_t length = ::readlinkat(folder, name, text.data(), text.size());
  if (length < 0) return last_os_error();
  if (static_cast<std::size_t>(length) == text.size()) return os_error(ENAMETOOLONG);
  text.resize(static_cast<std::size_t>(length));
  return text;
}

std::expected<AtomicFile, IoError> AtomicFile::create(const fs::path& target, mode_t mode) {
  auto folder = open_folder_of(target);
  if (!folder) return std::unexpected(std::move(folder.error()));
  return create(std::move(*folder), target, mode);
}

std::expected<AtomicFile, IoError> AtomicFile::create(UniqueFd folder, const fs::path& target, mode_t mode) {
  std::string name = target.filename().string();
  InterruptDeferral deferral;
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string temp = temporary_name(name);
    // Nobody else may read the content before it is whole; the file gets
    // its mode when committed.
    int fd = ::openat(folder.get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kPrivateMode);
    if (fd >= 0) {
      const mode_t final_mode = new_file_mode(folder.get(), mode);
      return AtomicFile(target, std::move(folder), std::move(name), std::move(temp), fd, final_mode,
                        std::move(deferral));
    }
    if (errno != EEXIST) return last_os_error();
  }
  return os_error(EEXIST);
}

AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : target_(std::move(other.target_)),
      folder_(std::move(other.folder_)),
      name_(std::move(other.name_)),
      temp_(std::move(other.temp_)),
      fd_(std::exchange(other.fd_, -1)),
      mode_(other.mode_),
      owner_(other.owner_),
      deferral_(std::move(other.deferral_)) {}

AtomicFile& AtomicFile::operator=(AtomicFile&& other) noexcept {
  if (this != &other) {
    discard();
    target_ = std::move(other.target_);
    folder_ = std::move(other.folder_);
    name_ = std::move(other.name_);
    temp_ = std::move(other.temp_);
    fd_ = std::exchange(other.fd_, -1);
    mode_ = other.mode_;
    owner_ = other.owner_;
    deferral_ = std::move(other.deferral_);
  }
  return *this;
}

AtomicFile::~AtomicFile() { discard(); }

void AtomicFile::discard() noexcept {
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
  ::unlinkat(folder_.get(), temp_.c_str(), 0);
}

std::expected<void, IoError> AtomicFile::write(std::string_view bytes) {
  if (fd_ < 0) return os_error(EBADF);
  return write_all(fd_, bytes);
}

std::expected<void, IoError> AtomicFile::take_target_owner_and_mode() {
  if (fd_ < 0) return os_error(EBADF);
  struct stat info {};
  if (::fstatat(folder_.get(), name_.c_str(), &info, 0) != 0) {
    if (errno == ENOENT) return {};
    return last_os_error();
  }
  if (!S_ISREG(info.st_mode)) return {};
  mode_ = info.st_mode & 0777;
  owner_ = Owner{info.st_uid, info.st_gid};
  return {};
}

void AtomicFile::start_writeback() noexcept {
  // Only a hint: commit's fsync makes the file durable whatever happens here.
  if (fd_ >= 0) (void)::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
}

std::expected<void, IoError> AtomicFile::finish_content() {
  struct stat info {};
  if (::fstat(fd_, &info) != 0) {
    auto failed = last_os_error();
    discard();
    return failed;
  }
  // The owner first: a change of owner clears set-id bits, which the mode
  // given afterwards would otherwise lose.
  if (owner_ && (info.st_uid != owner_->user || info.st_gid != owner_->group)) {
    if (auto given = give_owner(fd_, owner_->user, owner_->group); !given) {
      discard();
      return given;
    }
  }
  // A file system without modes of its own (vfat) shows bits that the
  // private mode lacks, and keeps to its own mode whatever is asked.
  const mode_t now = info.st_mode & 07777;
  if (now != mode_ && (now & ~kPrivateMode) == 0 && ::fchmod(fd_, mode_) != 0) {
    auto failed = last_os_error();
    discard();
    return failed;
  }
  if (auto synced = fsync_fd(fd_); !synced) {
    discard();
    return synced;
  }
  return {};
}

std::expected<void, IoError> AtomicFile::commit() {
  if (fd_ < 0) return os_error(EBADF);
  if (auto finished = finish_content(); !finished) return finished;
  if (::renameat(folder_.get(), temp_.c_str(), folder_.get(), name_.c_str()) != 0) {
    auto failed = last_os_error();
    discard();
    return failed;
  }
  ::close(std::exchange(fd_, -1));
  return sync_folder(folder_.get());
}

std::expected<bool, IoError> AtomicFile::commit_if_absent() {
  if (fd_ < 0) return os_error(EBADF);
  if (auto finished = finish_content(); !finished) return std::unexpected(std::move(finished.error()));
  // A hard link takes the target's name only when the name is free; the
  // temporary name goes afterwards either way.
  if (::linkat(folder_.get(), temp_.c_str(), folder_.get(), name_.c_str(), 0) != 0) {
    const int code = errno;
    discard();
    if (code == EEXIST) return false;
    return os_error(code);
  }
  discard();
  if (auto synced = sync_folder(folder_.get()); !synced) return std::unexpected(std::move(synced.error()));
  return true;
}

std::expected<void, IoError> replace_file(const fs::path& path, std::string_view bytes, mode_t mode) {
  auto folder = open_folder_of(path);
  if (!folder) return std::unexpected(std::move(folder.error()));
  return replace_file(std::move(*folder), path, bytes, mode);
}

std::expected<void, IoError> replace_file(UniqueFd folder, const fs::path& path, std::string_view bytes, mode_t mode) {
  auto file = AtomicFile::create(std::move(folder), path, mode);
  if (!file) return std::unexpected(std::move(file.error()));
  if (auto written = file->write(bytes); !written) return written;
  return file->commit();
}

std::expected<bool, IoError> create_file_if_absent(const fs::path& path, std::string_view bytes, mode_t mode) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) == 0) return false;
  auto file = AtomicFile::create(path, mode);
  if (!file) return std::unexpected(std::move(file.error()));
  if (auto written = file->write(bytes); !written) return std::unexpected(std::move(written.error()));
  return file->commit_if_absent();
}

void remove_abandoned_temporaries(const fs::path& folder, const std::function<bool(std::string_view)>& is_target) {
  std::vector<fs::path> abandoned;
  std::error_code error;
  for (fs::directory_iterator item(folder, error), end; !error && item != end; item.increment(error)) {
    const std::string name = item->path().filename().string();
    const auto temporary = parse_temporary_name(name);
    if (!temporary || !is_target(temporary->target) || process_runs(temporary->pid)) continue;
    std::error_code kind_error;
    if (fs::is_regular_file(item->symlink_status(kind_error))) abandoned.push_back(item->path());
  }
  // Removed once the listing is over; a file that has gone meanwhile is fine.
  for (const fs::path& path : abandoned) (void)::unlink(path.c_str());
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
    const auto nanos =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    fs::path path = parent / fmt::format("{}-{}-{}", prefix, ::getpid(), nanos);
    if (::mkdir(path.c_str(), 0700) == 0) return TempDir(std::move(path), std::move(deferral));
    if (errno != EEXIST) return last_os_error();
  }
  return os_error(EEXIST);
}

std::expected<TempDir, IoError> TempDir::create(std::string_view prefix) { return create(system_temp_dir(), prefix); }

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

std::expected<FileLock, IoError> FileLock::acquire(const fs::path& path, mode_t mode) {
  auto fd = open_regular_file_at(AT_FDCWD, path, O_RDWR | O_CREAT, path, mode);
  if (!fd) return std::unexpected(std::move(fd.error()));
  while (::flock(fd->get(), LOCK_EX) != 0) {
    if (errno != EINTR) return last_os_error();
  }
  // Closing the last descriptor of the open file releases its lock.
  return FileLock(std::move(*fd));
}

}  // namespace velmora::platform
