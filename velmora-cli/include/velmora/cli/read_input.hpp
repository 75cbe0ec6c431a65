#pragma once
// Reading a whole document: a named file, or an input stream to its end.

#include <expected>
#include <string>
#include <string_view>

#include "velmora/platform/fs.hpp"
#include "velmora/platform/io.hpp"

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
  FileContent() = default;
  FileContent(FileContent&& o) noexcept;
  FileContent& operator=(FileContent&& o) noexcept;
  ~FileContent();

  std::string_view bytes() const { return mapped_ ? std::string_view(mapped_, mapped_size_) : std::string_view(read_); }
  /// Whether the bytes lie in a read-only mapping of the file.
  bool mapped() const { return mapped_ != nullptr; }

 private:
  friend std::expected<FileContent, platform::IoError> load_file(const std::string& path, FileRead how);
  const char* mapped_ = nullptr;
  std::size_t mapped_size_ = 0;
  std::string read_;
};

/// Returns the bytes of the file at `path`: a non-empty regular file is
/// mapped into memory read-only, so that nothing is copied, anything else is
/// read whole as by `read_file`. Fails as `read_file` does. A mapped file
/// must not shrink while the content is in use.
std::expected<FileContent, platform::IoError> load_file(const std::string& path, FileRead how = FileRead::Whole);

}  // namespace velmora::cli
