#include "commands/pull_file.hpp"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <span>

#include <fmt/format.h>

#include "velmora/platform/unicode.hpp"
#include "velmora/platform/utf8.hpp"

namespace velmora::cli {
namespace {

// Content goes to files in writes of at most this size. The kernel gives a
// large write large page-cache pages, which a virtual machine whose host
// takes back the guest's free memory must first bring back: writing 1 GiB
// in 1 MiB writes took 2.3-3.0 s there, in 256 KiB writes 0.3 s.
constexpr std::size_t kCopyBlock = 256 * 1024;
constexpr std::size_t kWritebackStep = 8 * 1024 * 1024;

CliError io_error(int code) { return CliError::io(platform::IoError::from_errno(code)); }

bool is_special(mode_t mode) { return S_ISFIFO(mode) || S_ISCHR(mode) || S_ISBLK(mode); }

// What a symbolic link finally names: its path (for a file that a rename
// replaces; empty for a FIFO, device or socket, which are opened through
// the link) and its status.
struct Followed {
  std::filesystem::path path;
  struct stat info {};
};

// Follows the symbolic link at `path` as the system does, with the
// protections it gives links in shared folders; refuses a link that names
// nothing.
std::expected<Followed, CliError> follow_link(const std::filesystem::path& path) {
  const platform::UniqueFd fd(::open(path.c_str(), O_PATH | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno != ENOENT) return std::unexpected(io_error(errno));
    return std::unexpected(
        CliError::message(fmt::format("refusing to write through the dangling symbolic link '{}'", path.string())));
  }
  Followed followed;
  if (::fstat(fd.get(), &followed.info) != 0) return std::unexpected(io_error(errno));
  if (is_special(followed.info.st_mode) || S_ISSOCK(followed.info.st_mode)) return followed;
  std::string name(PATH_MAX, '\0');
  const ssize_t length = ::readlink(fmt::format("/proc/self/fd/{}", fd.get()).c_str(), name.data(), name.size());
  if (length < 0) return std::unexpected(io_error(errno));
  if (static_cast<std::size_t>(length) == name.size()) return std::unexpected(io_error(ENAMETOOLONG));
  name.resize(static_cast<std::size_t>(length));
  followed.path = std::move(name);
  return followed;
}

}  // namespace

std::string_view extension_for_type(std::string_view type) {
  if (type == "text/yaml" || type == "application/yaml") return "yaml";
  if (type == "text/plain") return "txt";
  if (type == "application/octet-stream") return "bin";
  return "json";
}

std::string sanitize_file_stem(std::string_view text) {
  std::string stem;
  stem.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
      stem.push_back(keep ? static_cast<char>(c) : '_');
      ++i;
      continue;
    }
    const auto decoded = platform::decode_utf8_at(text, i);
    if (!decoded) {
      stem.push_back('_');
      ++i;
      continue;
    }
    if (platform::is_alphanumeric(decoded->code_point)) {
      stem.append(text.substr(i, decoded->length));
    } else {
      stem.push_back('_');
    }
    i += decoded->length;
  }
  return stem;
}

std::filesystem::path output_file_path(const std::optional<std::string>& output, std::string_view identifier,
                                       std::string_view extension) {
  std::size_t cut = identifier.rfind(':');
  if (cut == std::string_view::npos) cut = identifier.rfind('/');
  const std::string_view last = cut == std::string_view::npos ? identifier : identifier.substr(cut + 1);
  // The stem holds no "/" and no "."; so the name never leaves its folder.
  const std::string file_name = sanitize_file_stem(last) + "." + std::string(extension);
  if (!output) return file_name;
  std::error_code error;
  if (std::filesystem::is_directory(*output, error)) return std::filesystem::path(*output) / file_name;
  return *output;
}

std::expected<OutputFile, CliError> checked_output_path(const std::optional<std::string>& output,
                                                        std::string_view identifier, std::string_view extension) {
  std::filesystem::path path = output_file_path(output, identifier, extension);
  if (output && path == std::filesystem::path(*output)) return OutputFile{std::move(path), true};
  const std::string name = path.filename().string();
  const bool plain = !name.empty() && name != "." && name != "..";
  const std::filesystem::path expected = output ? std::filesystem::path(*output) / name : std::filesystem::path(name);
  if (!plain || path != expected) {
    return std::unexpected(CliError::message(fmt::format("refusing to write {} outside {}", path.string(),
                                                         output ? *output : std::string("the current folder"))));
  }
  return OutputFile{std::move(path), false};
}

std::expected<PullTarget, CliError> PullTarget::for_output(const std::optional<std::string>& output,
                                                           std::string_view identifier, std::string_view extension,
                                                           platform::OutputSink& out) {
  if (output && *output == "-") return standard_output(out);
  auto chosen = checked_output_path(output, identifier, extension);
  if (!chosen) return std::unexpected(std::move(chosen.error()));
  return file(*chosen);
}

std::expected<PullTarget, CliError> PullTarget::file(const OutputFile& file) {
  const std::string shown = file.path.string();
  // The file that the rename replaces: the path itself, or what a typed
  // link names, so that the link stays a link. Nothing there, or what
  // cannot be looked at, is left to the making of the file to report.
  std::filesystem::path replaced = file.path;
  struct stat info {};
  if (::lstat(file.path.c_str(), &info) == 0) {
    if (S_ISLNK(info.st_mode)) {
      // Following a link at a name that a document chose could write
      // outside the folder.
      if (!file.typed) {
        return std::unexpected(
            CliError::message(fmt::format("refusing to write through the symbolic link '{}'", shown)));
      }
      auto followed = follow_link(file.path);
      if (!followed) return std::unexpected(std::move(followed.error()));
      replaced = std::move(followed->path);
      info = followed->info;
    }
    if (S_ISSOCK(info.st_mode)) {
      return std::unexpected(CliError::message(fmt::format("cannot write to the socket '{}'", shown)));
    }
    if (is_special(info.st_mode)) {
      auto target = staged();
      if (!target) return target;
      target->path_ = file.path;
      target->special_ = true;
      target->follow_links_ = file.typed;
      return target;
    }
  }
  auto created = platform::AtomicFile::create(replaced);
  if (!created) return std::unexpected(CliError::io(created.error()));
  // A file that is replaced keeps who may read it; a new one gets the
  // usual mode under the umask.
  if (auto kept = created->take_target_mode(); !kept) return std::unexpected(CliError::io(kept.error()));
  PullTarget target;
  target.path_ = file.path;
  target.file_.emplace(std::move(*created));
  return target;
}

std::expected<PullTarget, CliError> PullTarget::standard_output(platform::OutputSink& output) {
  auto target = staged();
  if (target) target->output_ = &output;
  return target;
}

std::expected<PullTarget, CliError> PullTarget::staged() {
  auto staged = platform::create_anonymous_file(platform::system_temp_dir(), "velmora-pull");
  if (!staged) return std::unexpected(CliError::io(staged.error()));
  PullTarget target;
  target.staged_ = std::move(*staged);
  return target;
}

std::expected<void, CliError> PullTarget::write(std::string_view bytes) {
  for (std::size_t at = 0; at < bytes.size(); at += kCopyBlock) {
    const std::string_view piece = bytes.substr(at, kCopyBlock);
    if (!file_) {
      if (auto written = platform::write_all(staged_.get(), piece); !written) {
        return std::unexpected(CliError::io(written.error()));
      }
      continue;
    }
    auto written = file_->write(piece);
    if (!written) return std::unexpected(CliError::io(written.error()));
    // A large file goes to disk while it arrives, not all at the end.
    unflushed_ += piece.size();
    if (unflushed_ >= kWritebackStep) {
      file_->start_writeback();
      unflushed_ = 0;
    }
  }
  return {};
}

std::expected<void, CliError> PullTarget::finish() {
  if (file_) {
    auto committed = file_->commit();
    file_.reset();
    if (!committed) return std::unexpected(CliError::io(committed.error()));
    return {};
  }
  if (special_) return write_special();
  return copy_staged(*output_);
}

std::expected<void, CliError> PullTarget::write_special() {
  // Opened only now that the content is checked. A FIFO waits here until
  // someone reads it; as nothing made needs undoing meanwhile, an interrupt
  // ends the program at once.
  const int flags = O_WRONLY | O_NOCTTY | O_CLOEXEC | (follow_links_ ? 0 : O_NOFOLLOW);
  platform::UniqueFd fd;
  do {
    fd.reset(::open(path_.c_str(), flags));
  } while (fd.get() < 0 && errno == EINTR);
  if (fd.get() < 0) {
    if (errno == ELOOP && !follow_links_) {
      return std::unexpected(
          CliError::message(fmt::format("refusing to write through the symbolic link '{}'", path_.string())));
    }
    return std::unexpected(io_error(errno));
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return std::unexpected(io_error(errno));
  if (!is_special(info.st_mode)) {
    return std::unexpected(CliError::message(fmt::format("'{}' is no longer a FIFO or device", path_.string())));
  }
  platform::FdOutputSink sink(fd.get());
  return copy_staged(sink);
}

std::expected<void, CliError> PullTarget::copy_staged(platform::OutputSink& sink) {
  if (::lseek(staged_.get(), 0, SEEK_SET) < 0) return std::unexpected(io_error(errno));
  platform::FdInputStream staged(staged_.get());
  const auto buffer = std::make_unique<std::uint8_t[]>(kCopyBlock);
  for (;;) {
    auto got = platform::read_some(staged, std::span<std::uint8_t>(buffer.get(), kCopyBlock));
    if (!got) return std::unexpected(CliError::io(got.error()));
    if (*got == 0) break;
    auto written = sink.write_all(std::string_view(reinterpret_cast<const char*>(buffer.get()), *got));
    if (!written) return std::unexpected(CliError::io(written.error()));
  }
  if (auto flushed = sink.flush(); !flushed) return std::unexpected(CliError::io(flushed.error()));
  return {};
}

}  // namespace velmora::cli
