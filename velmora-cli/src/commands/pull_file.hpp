#pragma once
// Where pulled content goes: the name of the file, made from the entry's
// identifier and type, and the target that holds the content until it has
// been checked, so that a failed check, a broken download or a full disk
// leaves no file and nothing on standard output.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "velmora/cli/cli_error.hpp"
#include "velmora/platform/fs.hpp"
#include "velmora/platform/io.hpp"
#include "velmora/platform/unique_fd.hpp"

namespace velmora::cli {

/// The file extension for an entry type: "yaml" for text/yaml and
/// application/yaml, "txt" for text/plain, "bin" for
/// application/octet-stream, "json" for every other type.
std::string_view extension_for_type(std::string_view type);

/// `text` with every character other than an ASCII letter, an ASCII digit,
/// "-" or a non-ASCII alphanumeric character replaced by one "_".
std::string sanitize_file_stem(std::string_view text);

/// The file that content for `identifier` goes to: `output` itself when it
/// is given and is not an existing folder; else the file name made of the
/// sanitized last part of the identifier (after its last ":", else its last
/// "/"), "." and `extension`, inside the folder `output` or the current
/// folder.
std::filesystem::path output_file_path(const std::optional<std::string>& output, std::string_view identifier,
                                       std::string_view extension);

/// `output_file_path`, after a last check that a name made from the
/// identifier is one plain file name inside its folder; fails with
/// "refusing to write {path} outside {folder}" otherwise.
std::expected<std::filesystem::path, CliError> checked_output_path(const std::optional<std::string>& output,
                                                                   std::string_view identifier,
                                                                   std::string_view extension);

/// Content on its way to a file or to standard output. It is written to a
/// temporary file (beside the target file, or in the temporary folder for
/// standard output) and reaches its destination only through `finish`; when
/// the target is dropped unfinished, nothing of it remains. Move-only.
class PullTarget {
 public:
  /// A target that replaces or creates `path` when finished; a replaced
  /// file's permission bits stay as they were. Fails with `CliError::Io`
  /// when no file can be made in its folder.
  static std::expected<PullTarget, CliError> file(const std::filesystem::path& path);
  /// A target that copies the content to `output` when finished. Fails with
  /// `CliError::Io` when no temporary file can be made.
  static std::expected<PullTarget, CliError> standard_output(platform::OutputSink& output);

  /// Appends `bytes`; fails with `CliError::Io` (a full disk, say).
  std::expected<void, CliError> write(std::string_view bytes);
  /// Moves the content to its destination; fails with `CliError::Io`.
  std::expected<void, CliError> finish();

  PullTarget(PullTarget&&) noexcept = default;
  PullTarget& operator=(PullTarget&&) noexcept = default;

 private:
  PullTarget() = default;

  std::optional<platform::AtomicFile> file_;
  platform::UniqueFd staged_;
  platform::OutputSink* output_ = nullptr;
  std::size_t unflushed_ = 0;
};

}  // namespace velmora::cli
