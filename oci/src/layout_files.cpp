#include "layout_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "velmora/platform/fs.hpp"
#include "velmora/platform/regular_file.hpp"
#include "velmora/platform/unique_fd.hpp"

namespace velmora::oci {
namespace {

// A failure whose text names no file (`IoError::names_no_file`) names the
// entry of the layout it concerns; a refusal names it already.
platform::IoError naming(platform::IoError error, const std::filesystem::path& relative) {
  if (error.names_no_file()) error.text = "'" + relative.string() + "': " + error.text;
  return error;
}

// Opens the file `relative` below `dir` under the rules of
// `read_regular_file_beneath`.
std::expected<platform::UniqueFd, platform::IoError> open_regular_file_beneath(const std::filesystem::path& dir,
                                                                               const std::filesystem::path& relative) {
  // The layout folder itself is the caller's choice and may be a link; the
  // message that reports a failure names it.
  platform::UniqueFd current(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (current.get() < 0) return std::unexpected(platform::IoError::from_errno(errno));
  std::filesystem::path walked;
  for (auto part = relative.begin(); part != relative.end(); ++part) {
    const std::filesystem::path& name = *part;
    walked /= name;
    const bool last = std::next(part) == relative.end();
    const auto kind = last ? platform::EntryKind::RegularFile : platform::EntryKind::Folder;
    if (auto checked = platform::check_entry_kind(current.get(), name, kind, walked); !checked) {
      return std::unexpected(naming(std::move(checked.error()), walked));
    }
    if (last) break;
    platform::UniqueFd next(::openat(current.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_DIRECTORY));
    if (next.get() < 0) return std::unexpected(naming(platform::IoError::from_errno(errno), walked));
    current = std::move(next);
  }
  auto file = platform::open_regular_file_at(current.get(), walked.filename(), O_RDONLY, walked);
  if (!file) return std::unexpected(naming(std::move(file.error()), walked));
  return std::move(*file);
}

// The size of the open file `fd`.
std::expected<std::uint64_t, platform::IoError> file_size(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return std::unexpected(platform::IoError::from_errno(errno));
  return static_cast<std::uint64_t>(info.st_size);
}

}  // namespace

std::expected<std::string, platform::IoError> read_regular_file_beneath(const std::filesystem::path& dir,
                                                                        const std::filesystem::path& relative) {
  auto file = open_regular_file_beneath(dir, relative);
  if (!file) return std::unexpected(std::move(file.error()));
  auto bytes = platform::read_open_file(file->get());
  if (!bytes) return std::unexpected(naming(std::move(bytes.error()), relative));
  return std::move(*bytes);
}

std::expected<SizedContent, platform::IoError> read_regular_file_of_size(const std::filesystem::path& dir,
                                                                         const std::filesystem::path& relative,
                                                                         std::uint64_t size) {
  auto file = open_regular_file_beneath(dir, relative);
  if (!file) return std::unexpected(std::move(file.error()));
  auto found = file_size(file->get());
  if (!found) return std::unexpected(naming(std::move(found.error()), relative));
  if (*found != size) return SizedContent{{}, *found};
  auto read = platform::read_open_file_at_most(file->get(), static_cast<std::size_t>(size));
  if (!read) return std::unexpected(naming(std::move(read.error()), relative));
  if (!read->more && read->bytes.size() == size) return SizedContent{std::move(read->bytes), size};
  // The file changed while it was read: its size now, or, where that is the
  // size asked for again, the size the read found.
  const std::uint64_t read_size = read->bytes.size() + (read->more ? 1 : 0);
  auto now = file_size(file->get());
  return SizedContent{{}, now && *now != size ? *now : read_size};
}

}  // namespace velmora::oci
