#pragma once

// Files that are never seen half-written, temporary folders that belong to
// one owner, and an advisory lock between processes.
//
// The caller decides the names: which file is replaced, under which folder
// a temporary folder is made and with which prefix, which file serves as a
// lock. Every failure is an `IoError` with the operating system's error
// number and its text (e.g. "No such file or directory"). Nothing here
// prints, retries on its own beyond interrupted calls, or deletes anything
// it did not create.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "velmora/platform/interrupts.hpp"
#include "velmora/platform/io.hpp"
#include "velmora/platform/unique_fd.hpp"

namespace velmora::platform {

/// Opens the file at `path` for reading, whatever it is, as `cat` would (the
/// open of a FIFO waits for its writer); fails with the system's error, and
/// for a folder with EISDIR ("Is a directory"). The descriptor is closed on
/// exec.
std::expected<UniqueFd, IoError> open_for_reading(const std::filesystem::path& path);

/// Returns the whole content of the file at `path`, opened as
/// `open_for_reading` opens it; fails with the error of opening or reading it.
std::expected<std::string, IoError> read_file(const std::filesystem::path& path);

/// Returns what is left of the open file `fd` up to its end; fails with the
/// first read error, and as `check_unchanged` says when the file changed
/// while it was read.
std::expected<std::string, IoError> read_open_file(int fd);

/// Whether the open file `fd` (which may be O_PATH) lies on the process
/// file system that the kernel mounts at /proc, and not on something else
/// mounted or made in its place.
bool on_process_file_system(int fd);

/// Succeeds when the open file `fd`, whose status was `before` when its
/// reading began, still has that file's content as far as its status shows:
/// always for anything but a regular file, whose size and times say nothing
/// of what a read gives (a device, a FIFO, a file of /proc or /sys). Fails
/// with `IoError::file_changed` when a regular file's size or modification
/// time is no longer that of `before`, and with the system's error when the
/// status cannot be taken. Every reader of a whole regular file asks this
/// after its last read.
std::expected<void, IoError> check_unchanged(int fd, const struct stat& before);

/// Whether two statuses are of one file: the same device and inode.
inline bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

/// The first bytes of a file, and whether the file held more.
struct BoundedRead {
  std::string bytes;
  /// True when at least one byte followed `bytes`.
  bool more = false;
};

/// Returns what is left of the open file `fd`, but at most `limit` bytes;
/// to tell whether more follows, one byte past them is read (and dropped).
/// Retries interrupted reads; fails with the first other read error, and as
/// `check_unchanged` says when the file changed while it was read.
std::expected<BoundedRead, IoError> read_open_file_at_most(int fd, std::size_t limit);

/// Opens a new file without a name in `folder` for reading and writing: it
/// disappears with its last descriptor, whatever happens to the program.
/// Made with O_TMPFILE; where the folder's file system cannot do that, a
/// file named `prefix`, "-" and six random characters is created
/// exclusively (mode 0600) and its name removed at once, an interrupt of the
/// program waiting until it is gone (`InterruptDeferral`). The descriptor is
/// closed on exec. Fails when no file can be made in `folder`.
std::expected<UniqueFd, IoError> create_anonymous_file(const std::filesystem::path& folder, std::string_view prefix);

/// Opens the folder that holds `path` (its parent, the working folder for a
/// bare name), following links as a lookup of `path` does, as a descriptor
/// that only names it (O_PATH), for calls relative to it. Fails with the
/// system's error, ENOTDIR when it is no folder.
std::expected<UniqueFd, IoError> open_folder_of(const std::filesystem::path& path);

/// The most symbolic links that the system follows in one path.
inline constexpr int kMaxSymbolicLinks = 40;

/// The text of the symbolic link `name` in the open folder `folder`
/// (AT_FDCWD for the working folder). Fails with the system's error:
/// EINVAL when it is no link, ENAMETOOLONG when its text is longer than a
/// path may be.
std::expected<std::string, IoError> read_link_at(int folder, const char* name);

/// Calls `visit` with each name in the open folder `folder` (which may be
/// O_PATH) but "." and "..", until it returns true; returns whether it did.
/// Fails with the system's error when the folder cannot be listed or read.
std::expected<bool, IoError> any_name_in(int folder, const std::function<bool(const char*)>& visit);

/// The target's name in `name` when `name` is the name of a temporary file
/// as `AtomicFile::create` makes it; nothing for any other name.
std::optional<std::string_view> atomic_file_target(std::string_view name);

/// A file being written under a temporary name in the folder of its target,
/// which it replaces only when committed. Until then the target is left as
/// it was; a crash at any moment leaves either the old target or the new
/// one, whole. While it is written, only its owner may open it; it gets its
/// final mode just before it takes the target's name. Destroying an
/// uncommitted `AtomicFile` removes the temporary file; an interrupt of the
/// program waits for that (`InterruptDeferral`), so no temporary file is
/// left behind. The folder is opened once, when the file is created: the
/// temporary file is made, renamed and removed in that folder, even when
/// its path names another folder meanwhile. Move-only.
class AtomicFile {
 public:
  /// Creates the temporary file, readable and writable by its owner alone
  /// (0600), in the folder of `target`, under a fresh name: ".", the
  /// target's name, ".", the process id, "-", a counter, "-", 16 random
  /// hexadecimal digits and ".tmp". Committed, the file has the mode that a
  /// file made with `mode` in that folder gets (`mode` less the umask, or as
  /// the folder's default ACL says). Fails when the folder does not exist or
  /// is not writable.
  static std::expected<AtomicFile, IoError> create(const std::filesystem::path& target, mode_t mode = 0666);
  /// As above in the open folder `folder` (`open_folder_of(target)`), in
  /// which everything happens afterwards, whatever its path then leads to:
  /// the target is `target`'s name in it.
  static std::expected<AtomicFile, IoError> create(UniqueFd folder, const std::filesystem::path& target,
                                                   mode_t mode = 0666);

  AtomicFile(AtomicFile&& other) noexcept;
  AtomicFile& operator=(AtomicFile&& other) noexcept;
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  ~AtomicFile();

  /// Appends `bytes`, retrying short and interrupted writes; fails with the
  /// first write error (a full disk included).
  std::expected<void, IoError> write(std::string_view bytes);

  /// Makes the file, once committed, have the owner, the group and the
  /// permission bits (read, write and execute for owner, group and others)
  /// of the regular file now at the target, followed if it is a symbolic
  /// link, so that replacing a file changes neither whose it is nor who may
  /// read it; set-id and sticky bits are not taken. The owner and group are
  /// given where the system allows, before the mode: where it refuses the
  /// owner (EPERM for a user who may not give a file away, EINVAL for an
  /// owner that the user namespace cannot name), the file keeps the writer
  /// as its owner and still gets the target's group where that is allowed;
  /// a refused group is not taken either. Until the commit the file stays
  /// private. Does nothing when nothing or no regular file is there. Fails
  /// with the error of reading the target's status.
  std::expected<void, IoError> take_target_owner_and_mode();

  /// Asks the system to start writing what was written so far to disk,
  /// without waiting for it, so that a large file's `commit` waits less.
  void start_writeback() noexcept;

  /// Gives the file its final owner (`take_target_owner_and_mode`) and
  /// mode, flushes it to disk (fsync), renames it over the target, whatever
  /// was there, and flushes the folder. Fails with the first error, after
  /// which the target is as before and the temporary file is gone.
  std::expected<void, IoError> commit();

  /// As `commit`, but only when nothing exists at the target: returns true
  /// when the file took the target's name, false (and removes the temporary
  /// file) when something was already there, which is left untouched.
  std::expected<bool, IoError> commit_if_absent();

  /// The target this file replaces when committed.
  const std::filesystem::path& target() const { return target_; }

 private:
  AtomicFile(std::filesystem::path target, UniqueFd folder, std::string name, std::string temp, int fd, mode_t mode,
             InterruptDeferral deferral)
      : target_(std::move(target)),
        folder_(std::move(folder)),
        name_(std::move(name)),
        temp_(std::move(temp)),
        fd_(fd),
        mode_(mode),
        deferral_(std::move(deferral)) {}
  // The owner and group that the file is given at the commit.
  struct Owner {
    uid_t user;
    gid_t group;
  };

  void discard() noexcept;
  // Fsyncs the file after giving it its final owner and mode; on failure
  // discards it.
  std::expected<void, IoError> finish_content();

  std::filesystem::path target_;
  UniqueFd folder_;   // the folder of the target and of the temporary file
  std::string name_;  // the target's name in `folder_`
  std::string temp_;  // the temporary file's name in `folder_`
  int fd_ = -1;
  mode_t mode_ = 0;             // the mode given at the commit
  std::optional<Owner> owner_;  // the owner given at the commit, if any
  InterruptDeferral deferral_;
};

/// Replaces the file at `path` with `bytes` through an `AtomicFile` made
/// with `mode`: the file holds either its old content or all of `bytes`,
/// never a part.
std::expected<void, IoError> replace_file(const std::filesystem::path& path, std::string_view bytes,
                                          mode_t mode = 0666);

/// As above in the open folder `folder` (`AtomicFile::create`), whatever
/// the path `path` leads to meanwhile.
std::expected<void, IoError> replace_file(UniqueFd folder, const std::filesystem::path& path, std::string_view bytes,
                                          mode_t mode = 0666);

/// Writes `bytes` to `path` through an `AtomicFile` made with `mode` only
/// when nothing exists at `path`. Returns true when the file was written,
/// false when something was already there (left as it was, never compared).
std::expected<bool, IoError> create_file_if_absent(const std::filesystem::path& path, std::string_view bytes,
                                                   mode_t mode = 0666);

/// Removes from `folder` the temporary files that `AtomicFile`s of killed
/// processes left there: regular files named as `AtomicFile::create` names
/// them, for a target whose name `is_target` accepts, whose process id
/// names no running process. The files of running processes and every
/// other file stay. Failures are ignored: nothing depends on the removal.
void remove_abandoned_temporaries(const std::filesystem::path& folder,
                                  const std::function<bool(std::string_view)>& is_target);

/// A new folder that belongs to this process alone (mode 0700), removed with
/// everything in it when its owner is destroyed; an interrupt of the program
/// waits for that (`InterruptDeferral`), so no folder is left behind.
/// Move-only.
class TempDir {
 public:
  /// Creates `parent`/<prefix>-<process id>-<nanoseconds since the epoch>
  /// with mkdir, which fails rather than reuse anything that exists; on a
  /// name already taken it tries a new one. Fails when `parent` does not
  /// exist or is not writable.
  static std::expected<TempDir, IoError> create(const std::filesystem::path& parent, std::string_view prefix);
  /// As above in the system's temporary folder: $TMPDIR when set and not
  /// empty, else /tmp.
  static std::expected<TempDir, IoError> create(std::string_view prefix);

  TempDir(TempDir&& other) noexcept;
  TempDir& operator=(TempDir&& other) noexcept;
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  /// Removes the folder and everything in it, ignoring failures.
  ~TempDir();

  /// The folder's path.
  const std::filesystem::path& path() const { return path_; }

  /// Removes the folder and everything in it now; fails with the first
  /// error. Afterwards the owner holds nothing, whatever the outcome.
  std::expected<void, IoError> remove();

 private:
  TempDir(std::filesystem::path path, InterruptDeferral deferral)
      : path_(std::move(path)), deferral_(std::move(deferral)) {}

  std::filesystem::path path_;
  InterruptDeferral deferral_;
};

/// The system's temporary folder: $TMPDIR when set and not empty, else /tmp.
std::filesystem::path system_temp_dir();

/// An exclusive advisory lock (flock) on a lock file, held until the owner
/// is destroyed, which releases the lock; the lock file stays. Other
/// processes that take the same lock wait. The lock belongs to the open
/// file: a child forked while it is held holds it too (the descriptor is
/// closed on exec). Move-only.
class FileLock {
 public:
  /// Opens the regular file at `path` as `open_regular_file_at` does (no
  /// symbolic link followed, nothing but a regular file taken), creating it
  /// with `mode` less the umask when it is missing, and waits until the
  /// exclusive lock is granted. Fails when the file cannot be opened or
  /// locked; the folder must exist.
  static std::expected<FileLock, IoError> acquire(const std::filesystem::path& path, mode_t mode = 0666);

 private:
  explicit FileLock(UniqueFd fd) : fd_(std::move(fd)) {}

  UniqueFd fd_;
};

}  // namespace velmora::platform
