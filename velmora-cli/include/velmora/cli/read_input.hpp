#pragma once
// Reading a whole document: a named file, or an input stream to its end.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "velmora/platform/fs.hpp"
#include "velmora/platform/io.hpp"
#include "velmora/platform/mapped_file.hpp"

namespace velmora::cli {

using platform::read_file;
using platform::read_to_end;

/// How the bytes of a loaded file are used.
enum class FileRead : unsigned char {
  Whole,  // read at once, all of them held: a mapping is filled when it is made
  Once,   // read once from start to end: a mapping is filled as it is read
};

/// The bytes of a whole file, held for as long as the object lives.
class FileContent {
 public:
  std::string_view bytes() const { return mapped_ ? mapped_->bytes() : std::string_view(read_); }
  /// Whether the bytes lie in a read-only mapping of the file.
  bool mapped() const { return mapped_.has_value(); }

  /// Succeeds when the bytes read so far were the file's: always for a file
  /// that was read whole (its reading checked that); for a mapped file,
  /// fails as `platform::MappedFile::check_unchanged` does, with
  /// `IoError::file_changed` ("the file changed while it was read") when the
  /// file changed while it was mapped. Call after the last read of `bytes`;
  /// whatever was made of them is to be dropped when this fails.
  std::expected<void, platform::IoError> check_unchanged() const {
    return mapped_ ? mapped_->check_unchanged() : std::expected<void, platform::IoError>();
  }

 private:
  friend std::expected<FileContent, platform::IoError> load_file(const std::string& path, FileRead how);
  std::optional<platform::MappedFile> mapped_;
  std::string read_;
};

/// Returns the bytes of the file at `path`: a non-empty regular file is
/// mapped into memory read-only (`platform::MappedFile`), so that nothing is
/// copied, anything else, or a file that cannot be mapped so, is read whole
/// as by `read_file`. Fails as `read_file` does. A mapped file may be cut or
/// written while the content is in use: reads of it then go on, over zero
/// bytes once a read met a page that the file lost, never ending in a
/// signal, and `FileContent::check_unchanged` fails.
std::expected<FileContent, platform::IoError> load_file(const std::string& path, FileRead how = FileRead::Whole);

}  // namespace velmora::cli
