#include "commands/pull_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include <fmt/format.h>

#include "velmora/platform/shown_url.hpp"
#include "velmora/platform/unicode.hpp"
#include "velmora/platform/utf8.hpp"
#include "velmora/registry/registry_folder.hpp"

namespace velmora::cli {
namespace {

// Content goes to files in writes of at most this size. The kernel gives a
// large write large page-cache pages, which a virtual machine whose host
// takes back the guest's free memory must first bring back: writing 1 GiB
// in 1 MiB writes took 2.3-3.0 s there, in 256 KiB writes 0.3 s.
constexpr std::size_t kCopyBlock = 256 * 1024;
constexpr std::size_t kWritebackStep = 8 * 1024 * 1024;

CliError io_error(int code) { return CliError::io(platform::IoError::from_errno(code)); }

// A failure to make, open, write or commit the file at `path`, as the user
// named it: "cannot write '{path}': {error}".
CliError cannot_write(const std::filesystem::path& path, std::string_view error) {
  return CliError::message(fmt::format("cannot write '{}': {}", platform::shown_url(path.string()), error));
}

// `error` of a step that the file at `path` needs, naming `path` when it
// is the system's error alone.
CliError naming(const std::filesystem::path& path, CliError error) {
  if (error.kind != CliError::Kind::Io) return error;
  return cannot_write(path, error.detail);
}

bool is_special(mode_t mode) { return S_ISFIFO(mode) || S_ISCHR(mode) || S_ISBLK(mode); }

// Where a path that the user typed finally leads, its links followed one at
// a time.
struct Followed {
  // The file that a rename replaces: the typed path when it is no link, else
  // the name of what the links name in `folder`. Not used for a FIFO,
  // device or socket, which are opened through the typed path, nor for a
  // descriptor.
  std::filesystem::path path;
  struct stat info {};  // its status; no file type when nothing is there
  // The program's own descriptor that a link of the process file system
  // names, through which the content is written; -1 for none.
  int descriptor = -1;
  // The folder that the links led to, held: the file is made there. None
  // when the typed path is no link; its folder is then opened by the path.
  platform::UniqueFd folder = {};
};

CliError descriptor_link_refused(const std::filesystem::path& typed) {
  return CliError::message(
      fmt::format("refusing to write through the descriptor link '{}'", platform::shown_url(typed.string())));
}

CliError dangling_link_refused(const std::filesystem::path& typed) {
  return CliError::message(
      fmt::format("refusing to write through the dangling symbolic link '{}'", platform::shown_url(typed.string())));
}

// The descriptor that the link `name` of the process file system folder
// `folder` names: one that the program was started with (all that it opens
// itself are closed on exec), in its own descriptor folder. None for
// anything else there: a descriptor of another process, one not open, one
// of the program's own files, a link to the program or a folder.
std::optional<int> given_descriptor(int folder, const std::string& name) {
  struct stat here {};
  if (::fstat(folder, &here) != 0) return std::nullopt;
  const auto is_own = [&](const char* own) {
    struct stat info {};
    return ::stat(own, &info) == 0 && platform::same_file(info, here);
  };
  if (!is_own("/proc/self/fd") && !is_own("/proc/thread-self/fd")) return std::nullopt;
  int fd = -1;
  const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), fd);
  if (error != std::errc() || end != name.data() + name.size() || fd < 0) return std::nullopt;
  const int flags = ::fcntl(fd, F_GETFD);
  if (flags < 0 || (flags & FD_CLOEXEC) != 0) return std::nullopt;
  return fd;
}

// The text of the symbolic link `name` in the folder `folder`.
std::expected<std::string, CliError> read_link(int folder, const char* name) {
  auto text = platform::read_link_at(folder, name);
  if (!text) return std::unexpected(CliError::io(std::move(text.error())));
  return std::move(*text);
}

// Follows the symbolic links at the typed path `typed` as the system does,
// one at a time, so that a link of the process file system is seen: it
// names an open file, not a name that a rename may replace. Such a link, or
// a missing name there, is a descriptor that the program was started with,
// or refused. Each link is followed only where the system follows it, with
// the protections it gives links in shared folders; one that names nothing
// is refused. Nothing at the typed path itself, or what cannot be looked at
// there, is left to the making of the file to report.
std::expected<Followed, CliError> follow_typed_path(const std::filesystem::path& typed) {
  const auto as_typed = [&typed] { return Followed{typed, {}}; };
  int base = AT_FDCWD;  // the folder that `text` is relative to
  platform::UniqueFd folder;
  std::filesystem::path text = typed;
  for (int links = 0;; ++links) {
    if (links > platform::kMaxSymbolicLinks) return std::unexpected(io_error(ELOOP));
    const std::filesystem::path name = text.filename();
    if (name.empty() || name == "." || name == "..") {
      // A folder, which no file replaces.
      if (links == 0) return as_typed();
      return std::unexpected(io_error(EISDIR));
    }
    const std::filesystem::path parent = text.parent_path();
    platform::UniqueFd next(::openat(base, parent.empty() ? "." : parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (next.get() < 0) {
      if (links == 0) return as_typed();
      return std::unexpected(io_error(errno));
    }
    folder = std::move(next);
    base = folder.get();
    Followed followed;
    const bool found = ::fstatat(base, name.c_str(), &followed.info, AT_SYMLINK_NOFOLLOW) == 0;
    if (!found && errno != ENOENT) {
      if (links == 0) return as_typed();
      return std::unexpected(io_error(errno));
    }
    const bool in_process_files = platform::on_process_file_system(base);
    if (in_process_files && (!found || S_ISLNK(followed.info.st_mode))) {
      const auto descriptor = found ? given_descriptor(base, name.string()) : std::nullopt;
      if (!descriptor) return std::unexpected(descriptor_link_refused(typed));
      return Followed{{}, {}, *descriptor};
    }
    if (!found) {
      if (links == 0) return as_typed();  // a new file
      return std::unexpected(dangling_link_refused(typed));
    }
    if (S_ISLNK(followed.info.st_mode)) {
      const platform::UniqueFd end(::openat(base, name.c_str(), O_PATH | O_CLOEXEC));
      if (end.get() < 0) {
        if (errno == ENOENT) return std::unexpected(dangling_link_refused(typed));
        return std::unexpected(io_error(errno));
      }
      auto link = read_link(base, name.c_str());
      if (!link) return std::unexpected(std::move(link.error()));
      text = std::move(*link);
      continue;
    }
    followed.path = typed;
    if (links > 0 && !is_special(followed.info.st_mode) && !S_ISSOCK(followed.info.st_mode)) {
      followed.path = name;
      followed.folder = std::move(folder);
    }
    return followed;
  }
}

// True when the open file `info` is the file that standard output writes to.
bool is_standard_output_file(const struct stat& info) {
  struct stat output {};
  return ::fstat(1, &output) == 0 && platform::same_file(output, info);
}

}  // namespace

CliError registry_file_refused(const std::filesystem::path& path) {
  return CliError::message(
      fmt::format("refusing to write over the registry's file '{}'", platform::shown_url(path.string())));
}

CliError registry_folder_refused(const std::filesystem::path& path) {
  return CliError::message(
      fmt::format("refusing to write into the registry's folder '{}'", platform::shown_url(path.string())));
}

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
    return std::unexpected(
        CliError::message(fmt::format("refusing to write {} outside {}", platform::shown_url(path.string()),
                                      output ? platform::shown_url(*output) : std::string("the current folder"))));
  }
  return OutputFile{std::move(path), false, output};
}

std::expected<PullTarget, CliError> PullTarget::for_output(const std::optional<std::string>& output,
                                                           std::string_view identifier, std::string_view extension,
                                                           const std::filesystem::path& registry,
                                                           platform::OutputSink& out) {
  if (output && *output == "-") return standard_output(out);
  auto chosen = checked_output_path(output, identifier, extension);
  if (!chosen) return std::unexpected(std::move(chosen.error()));
  return file(*chosen, registry);
}

std::expected<PullTarget, CliError> PullTarget::file(const OutputFile& file, const std::filesystem::path& registry) {
  // The file that the rename replaces: the path itself, or what a typed
  // link names, so that the link stays a link. Nothing there, or what
  // cannot be looked at, is left to the making of the file to report.
  Followed found{file.path, {}};
  if (file.typed) {
    auto followed = follow_typed_path(file.path);
    if (!followed) return std::unexpected(naming(file.path, std::move(followed.error())));
    found = std::move(*followed);
  } else if (::lstat(file.path.c_str(), &found.info) != 0) {
    found.info = {};
  } else if (S_ISLNK(found.info.st_mode)) {
    // Following a link at a name that a document chose could write outside
    // the folder.
    return std::unexpected(CliError::message(
        fmt::format("refusing to write through the symbolic link '{}'", platform::shown_url(file.path.string()))));
  }
  if (found.descriptor >= 0) return descriptor(file.path, found.descriptor, registry);
  if (S_ISSOCK(found.info.st_mode)) {
    return std::unexpected(
        CliError::message(fmt::format("cannot write to the socket '{}'", platform::shown_url(file.path.string()))));
  }
  if (is_special(found.info.st_mode)) {
    auto target = staged();
    if (!target) return target;
    target->path_ = file.path;
    target->special_ = true;
    target->follow_links_ = file.typed;
    return target;
  }
  // Decided on the folder that the file is then written and renamed in,
  // whatever its path leads to meanwhile.
  auto folder = found.folder.get() >= 0 ? std::expected<platform::UniqueFd, platform::IoError>(std::move(found.folder))
                                        : platform::open_folder_of(found.path);
  if (!folder) return std::unexpected(cannot_write(file.path, folder.error().text));
  if (file.folder) {
    auto into = registry::is_registry_folder(registry, folder->get());
    if (!into) return std::unexpected(CliError::registry(std::move(into.error())));
    if (*into) return std::unexpected(registry_folder_refused(*file.folder));
  }
  auto over = registry::writes_registry_file(registry, folder->get(), found.path.filename().string());
  if (!over) return std::unexpected(CliError::registry(std::move(over.error())));
  if (*over) return std::unexpected(registry_file_refused(file.path));
  auto created = platform::AtomicFile::create(std::move(*folder), found.path);
  if (!created) return std::unexpected(cannot_write(file.path, created.error().text));
  // A file that is replaced keeps its owner and who may read it; a new one
  // is the writer's, with the usual mode under the umask.
  if (auto kept = created->take_target_owner_and_mode(); !kept) {
    return std::unexpected(cannot_write(file.path, kept.error().text));
  }
  PullTarget target;
  target.path_ = file.path;
  target.file_.emplace(std::move(*created));
  return target;
}

std::expected<PullTarget, CliError> PullTarget::descriptor(const std::filesystem::path& path, int fd,
                                                           const std::filesystem::path& registry) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) return std::unexpected(naming(path, io_error(errno)));
  if ((flags & O_ACCMODE) == O_RDONLY || (flags & O_PATH) != 0) return std::unexpected(naming(path, io_error(EBADF)));
  struct stat info {};
  if (::fstat(fd, &info) != 0) return std::unexpected(naming(path, io_error(errno)));
  if (S_ISREG(info.st_mode) && registry::is_registry_file(registry, info)) {
    return std::unexpected(registry_file_refused(path));
  }
  auto target = staged();
  if (!target) return target;
  target->descriptor_ = fd;
  // Content that goes to standard output's file is standard output, as for
  // "-": no line is printed after it, where it would land in the content.
  if (!is_standard_output_file(info)) target->path_ = path;
  return target;
}

bool PullTarget::goes_to_standard_output(const std::optional<std::string>& output) {
  if (!output) return false;
  if (*output == "-") return true;
  const auto followed = follow_typed_path(*output);
  struct stat info {};
  return followed && followed->descriptor >= 0 && ::fstat(followed->descriptor, &info) == 0 &&
         is_standard_output_file(info);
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
    if (!written) return std::unexpected(cannot_write(path_, written.error().text));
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
    if (!committed) return std::unexpected(cannot_write(path_, committed.error().text));
    return {};
  }
  if (special_) {
    auto written = write_special();
    if (!written) return std::unexpected(naming(path_, std::move(written.error())));
    return {};
  }
  if (descriptor_ >= 0) {
    platform::FdOutputSink sink(descriptor_);
    auto copied = copy_staged(sink);
    // Standard output's own file fails as standard output does.
    if (!copied && !path_.empty()) return std::unexpected(naming(path_, std::move(copied.error())));
    return copied;
  }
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
      return std::unexpected(CliError::message(
          fmt::format("refusing to write through the symbolic link '{}'", platform::shown_url(path_.string()))));
    }
    return std::unexpected(io_error(errno));
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return std::unexpected(io_error(errno));
  if (!is_special(info.st_mode)) {
    return std::unexpected(
        CliError::message(fmt::format("'{}' is no longer a FIFO or device", platform::shown_url(path_.string()))));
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
