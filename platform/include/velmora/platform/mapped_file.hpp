#pragma once
// Regular files mapped into memory read-only, whose change while they are
// read is an error rather than the end of the program.
//
// A read of a mapped page that lies past the file's end (the file was cut
// meanwhile), or that the system cannot read, raises SIGBUS, which would end
// the program. The first mapping made here (or the helper pool, before it
// starts its threads) installs, once for the process, a handler for that
// signal, and unblocks the signal on the thread that maps or starts threads,
// as the system ends a program whose fault signal is blocked whatever its
// handler. A fault inside a mapping made here replaces the whole mapping
// with pages of zero bytes and marks it, on whichever thread the read
// happened, and the read goes on with those zeros. Any other SIGBUS, a fault
// elsewhere or a signal that a process sent, has what it would have had
// without the handler: the handler that was there before, the end of the
// program, or nothing where the program was started with the signal blocked
// or ignored and a process sent it. The owner of a mapping decides when its
// reading is over and then asks `check_unchanged`: whatever it made of bytes
// that fail the check is to be dropped.

#include <sys/stat.h>

#include <cstddef>
#include <expected>
#include <optional>
#include <string_view>

#include "velmora/platform/io.hpp"
#include "velmora/platform/unique_fd.hpp"

namespace velmora::platform {

/// Installs the handler described above, once for the process, and
/// unblocks SIGBUS on the calling thread, which threads that it starts
/// afterwards inherit. Returns whether the handler is in place; it is not
/// where the system refuses it or where a sanitizer keeps the signal to
/// itself, and then the signal mask is left alone. Call on a thread before
/// it reads a mapping or starts threads that do.
bool guard_mapped_reads();

/// The bytes of a regular file through a read-only mapping, held for as
/// long as the object lives. Move-only.
class MappedFile {
 public:
  /// Maps the whole of the open regular file `fd`, whose status `before`
  /// was taken before anything of it was read (a size above zero), keeping
  /// a descriptor of its own to the file; with `populate` the pages are read
  /// when the mapping is made, else as they are first read. Returns nothing
  /// when the file cannot be mapped under the guard: the system refuses the
  /// mapping, the signal handler cannot be installed (a sanitizer may keep
  /// the signal to itself), or as many mappings as the guard follows are in
  /// use. The caller then reads the file instead.
  static std::optional<MappedFile> map(int fd, const struct stat& before, bool populate);

  MappedFile(MappedFile&& other) noexcept;
  MappedFile& operator=(MappedFile&& other) noexcept;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile();

  /// The mapped bytes: the file's, as long as `check_unchanged` succeeds
  /// after they were read.
  std::string_view bytes() const { return {data_, size_}; }

  /// Succeeds when the bytes read so far were the file's. Fails with
  /// `IoError::file_changed` when the file changed since it was mapped (see
  /// platform::check_unchanged), and with EIO ("Input/output error") when a
  /// read met a page that the system could not read although the file's
  /// status is unchanged. Call after the last read of `bytes`.
  std::expected<void, IoError> check_unchanged() const;

 private:
  MappedFile(const char* data, std::size_t size, int slot, UniqueFd fd, const struct stat& before)
      : data_(data), size_(size), slot_(slot), fd_(std::move(fd)), before_(before) {}
  void release() noexcept;

  const char* data_ = nullptr;
  std::size_t size_ = 0;
  int slot_ = -1;  // the guard's record of the mapping
  UniqueFd fd_;
  struct stat before_ {};
};

}  // namespace velmora::platform
