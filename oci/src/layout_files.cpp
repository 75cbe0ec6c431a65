#include "layout_files.hpp"

#include <fcntl.h>

#include <cerrno>

#include "velmora/platform/fs.hpp"
#include "velmora/platform/regular_file.hpp"
#include "velmora/platform/unique_fd.hpp"

namespace velmora::oci {
namespace {

// A failure that carries only the system's text names the entry of the
// layout it concerns; a refusal names it already.
platform::IoError naming(platform::IoError error, const std::filesystem::path& relative) {
  if (error.text == platform::IoError::from_errno(error.code).text) {
    error.text = "'" + relative.string() + "': " + error.text;
  }
  return error;
}

}  // namespace

std::expected<std::string, platform::IoError> read_regular_file_beneath(const std::filesystem::path& dir,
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
  auto bytes = platform::read_open_file(file->get());
  if (!bytes) return std::unexpected(naming(std::move(bytes.error()), walked));
  return std::move(*bytes);
}

}  // namespace velmora::oci
