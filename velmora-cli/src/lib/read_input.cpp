#include "velmora/cli/read_input.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <utility>

#include "velmora/platform/fs.hpp"
#include "velmora/platform/unique_fd.hpp"

namespace velmora::cli {

std::expected<FileContent, platform::IoError> load_file(const std::string& path, FileRead how) {
  FileContent content;
  // Opened once: a FIFO's bytes are there for the one who opened it, and a
  // second open would wait for a writer that has gone.
  auto fd = platform::open_for_reading(path);
  if (!fd) return std::unexpected(std::move(fd.error()));
  struct stat info {};
  if (::fstat(fd->get(), &info) != 0) return std::unexpected(platform::IoError::from_errno(errno));
  content.mapped_ = platform::MappedFile::map(fd->get(), info, how == FileRead::Whole);
  if (content.mapped_) return content;
  auto read = platform::read_open_file(fd->get());
  if (!read) return std::unexpected(std::move(read.error()));
  content.read_ = std::move(*read);
  return content;
}

}  // namespace velmora::cli
