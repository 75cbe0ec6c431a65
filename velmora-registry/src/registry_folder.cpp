#include "velmora/registry/registry_folder.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <functional>
#include <optional>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "velmora/platform/fs.hpp"
#include "velmora/platform/io.hpp"
#include "velmora/platform/regular_file.hpp"
#include "velmora/platform/shown_url.hpp"
#include "velmora/platform/unicode.hpp"
#include "velmora/platform/unique_fd.hpp"
#include "velmora/platform/utf8.hpp"
#include "velmora/signing/digest.hpp"

namespace velmora::registry {
namespace {

namespace fs = std::filesystem;

// Creates the folder `path` with `mode` unless a folder (or a link to one)
// is there already; a missing parent is the caller's.
std::expected<void, RegistryError> make_folder(const fs::path& path, mode_t mode) {
  if (::mkdir(path.c_str(), mode) == 0) return {};
  const int code = errno;
  struct stat info {};
  if (code == EEXIST && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return {};
  return std::unexpected(RegistryError::io(platform::IoError::from_errno(code)));
}

// The home folder: $HOME when set and not empty, else the user's entry in
// the password database; nothing when neither gives one.
std::optional<fs::path> home_dir() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return fs::path(home);
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr || *found->pw_dir == '\0') {
    return std::nullopt;
  }
  return fs::path(found->pw_dir);
}

// A folder opened for calls relative to it, with its status.
struct OpenFolder {
  platform::UniqueFd fd;
  struct stat info {};
};

// The folder `path` relative to the open folder `at`, links followed;
// nothing when it cannot be opened.
std::optional<OpenFolder> open_folder(int at, const char* path) {
  OpenFolder folder{platform::UniqueFd(::openat(at, path, O_PATH | O_DIRECTORY | O_CLOEXEC)), {}};
  if (folder.fd.get() < 0 || ::fstat(folder.fd.get(), &folder.info) != 0) return std::nullopt;
  return folder;
}

// The registry folder of `folder` (the working folder for the empty path)
// and its "objects" folder, each when it can be opened.
struct RegistryFolders {
  std::optional<OpenFolder> registry;
  std::optional<OpenFolder> objects;
};

RegistryFolders open_registry_folders(const fs::path& folder) {
  RegistryFolders folders;
  folders.registry = open_folder(AT_FDCWD, folder.empty() ? "." : folder.c_str());
  if (folders.registry) folders.objects = open_folder(folders.registry->fd.get(), kObjectsFolderName.data());
  return folders;
}

// `platform::any_name_in`, false when the folder cannot be listed.
bool any_name(int folder, const std::function<bool(const char*)>& visit) {
  return platform::any_name_in(folder, visit).value_or(false);
}

// Whether the open folder `folder` holds `file` under a name that `accepts`
// takes (links not followed).
bool holds(const OpenFolder& folder, const struct stat& file, bool (*accepts)(std::string_view)) {
  if (folder.info.st_dev != file.st_dev) return false;
  return any_name(folder.fd.get(), [&](const char* name) {
    struct stat info {};
    return accepts(name) && ::fstatat(folder.fd.get(), name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
           platform::same_file(info, file);
  });
}

bool any_text(std::string_view) { return true; }

bool is_registry_file_in(const RegistryFolders& folders, const struct stat& file) {
  return (folders.registry && holds(*folders.registry, file, is_registry_file_name)) ||
         (folders.objects && holds(*folders.objects, file, any_text));
}

// Whether the open folder `folder` tells names apart that differ in letter
// case alone, seen at its first name with an ASCII letter: that name in the
// other case names nothing, or another file. False when nothing there shows
// it.
bool tells_case_apart(int folder) {
  bool tells = false;
  any_name(folder, [&](const char* name) {
    std::string other(name);
    bool letters = false;
    for (char& c : other) {
      if (!platform::is_ascii_alpha(c)) continue;
      c = static_cast<char>(c ^ 0x20);
      letters = true;
    }
    if (!letters) return false;
    struct stat found {};
    struct stat swapped {};
    if (::fstatat(folder, name, &found, AT_SYMLINK_NOFOLLOW) != 0) return false;
    tells =
        ::fstatat(folder, other.c_str(), &swapped, AT_SYMLINK_NOFOLLOW) != 0 || !platform::same_file(found, swapped);
    return true;
  });
  return tells;
}

// Whether `name` in the registry folder (open as `registry`) names one of
// the registry's own files: `is_registry_file_name`, and in a folder that
// does not tell letter case apart, or where that cannot be found out, in
// any letter case.
bool names_registry_file(int registry, std::string_view name) {
  if (is_registry_file_name(name)) return true;
  std::string lower(name);
  std::ranges::transform(lower, lower.begin(), platform::ascii_lower);
  return lower != name && is_registry_file_name(lower) && !tells_case_apart(registry);
}

// Folders by device and inode.
using FolderIds = std::set<std::pair<dev_t, ino_t>>;

// Opens the folder `name` in the open folder `at` into `folder`, links
// followed unless `flags` holds O_NOFOLLOW. Returns 0, or the system's
// error number.
int enter(int at, const char* name, int flags, OpenFolder& folder) {
  platform::UniqueFd fd(::openat(at, name, O_PATH | O_DIRECTORY | O_CLOEXEC | flags));
  if (fd.get() < 0 || ::fstat(fd.get(), &folder.info) != 0) return errno;
  folder.fd = std::move(fd);
  return 0;
}

// A second descriptor of the open folder `folder`.
std::optional<OpenFolder> copy_of(const OpenFolder& folder) {
  OpenFolder copy{platform::UniqueFd(::fcntl(folder.fd.get(), F_DUPFD_CLOEXEC, 0)), folder.info};
  if (copy.fd.get() < 0) return std::nullopt;
  return copy;
}

// Adds the open folder `top` and every folder inside it, links not
// followed, to `ids`. A folder that cannot be listed adds no folder inside.
void add_folder_tree(const OpenFolder& top, FolderIds& ids) {
  if (!ids.emplace(top.info.st_dev, top.info.st_ino).second) return;
  std::vector<OpenFolder> pending;
  const auto add_inner = [&](const OpenFolder& folder) {
    any_name(folder.fd.get(), [&](const char* name) {
      OpenFolder inner;
      if (enter(folder.fd.get(), name, O_NOFOLLOW, inner) == 0 &&
          ids.emplace(inner.info.st_dev, inner.info.st_ino).second) {
        pending.push_back(std::move(inner));
      }
      return false;
    });
  };
  add_inner(top);
  while (!pending.empty()) {
    const OpenFolder folder = std::move(pending.back());
    pending.pop_back();
    add_inner(folder);
  }
}

// The registry's own folders and every folder inside them: "objects" as the
// registry reaches it, and any of its own names in its folder that is a
// folder (not followed if it is a link).
FolderIds own_folders(const RegistryFolders& folders) {
  FolderIds ids;
  if (folders.objects) add_folder_tree(*folders.objects, ids);
  const int registry = folders.registry->fd.get();
  any_name(registry, [&](const char* name) {
    OpenFolder own;
    if (names_registry_file(registry, name) && enter(registry, name, O_NOFOLLOW, own) == 0) add_folder_tree(own, ids);
    return false;
  });
  return ids;
}

// Whether the folder of status `info` is the registry folder of `folders`.
bool is_registry_at(const RegistryFolders& folders, const struct stat& info) {
  return folders.registry && platform::same_file(info, folders.registry->info);
}

// Asked before each name is taken from an existing folder; true ends a
// walk along a path.
using Stops = std::function<bool(const OpenFolder&, const std::string&)>;

// The registry as the walks along a path meet it, by device and inode: its
// folder and its own folders (`own_folders`). For a registry folder that
// exists.
class RegistryIdentity {
 public:
  explicit RegistryIdentity(const RegistryFolders& folders) : folders_(folders), own_(own_folders(folders)) {}

  // What a step from the folder `from` to its name `name` reaches.
  RegistryReach step(const OpenFolder& from, const std::string& name) const {
    const bool reaches =
        is_own(from) || (is_registry_at(folders_, from.info) && names_registry_file(from.fd.get(), name));
    return reaches ? RegistryReach::OwnFile : RegistryReach::None;
  }
  // What a path reaches that ends at `here`, or whose first missing folder
  // would be made there (`complete` false).
  RegistryReach end(const OpenFolder& here, bool complete) const {
    if (is_own(here)) return RegistryReach::OwnFile;
    return complete && is_registry_at(folders_, here.info) ? RegistryReach::Folder : RegistryReach::None;
  }
  // Ends a walk at its first step that reaches the registry, which it
  // leaves in `reach`.
  Stops stops_at(RegistryReach& reach) const {
    return [this, &reach](const OpenFolder& from, const std::string& name) {
      reach = step(from, name);
      return reach != RegistryReach::None;
    };
  }

 private:
  bool is_own(const OpenFolder& at) const { return own_.contains({at.info.st_dev, at.info.st_ino}); }

  const RegistryFolders& folders_;
  FolderIds own_;
};

// Where a path leads as the system walks it: the last folder on it that
// exists, and the names of the folders still to be made below that one.
struct PathEnd {
  OpenFolder here;
  std::vector<std::string> missing;
};

// A walk along a path: the folder reached, and the names still to walk,
// the next one last.
struct Walk {
  OpenFolder here;
  std::vector<std::string> left;
};

// A name of a path, and where it ends in the path's text.
struct PathName {
  std::string_view name;
  std::size_t end = 0;
};

// The names of the path `text` in order, as the system walks them: empty
// names and "." left out.
std::vector<PathName> path_names(std::string_view text) {
  std::vector<PathName> names;
  for (std::size_t start = 0; start <= text.size();) {
    std::size_t stop = text.find('/', start);
    if (stop == std::string_view::npos) stop = text.size();
    const std::string_view name = text.substr(start, stop - start);
    if (!name.empty() && name != ".") names.push_back({name, stop});
    start = stop + 1;
  }
  return names;
}

// Puts the names of the path `text` on `left`, a stack of the names still
// to walk, so that its first name is taken next.
void push_names(std::vector<std::string>& left, std::string_view text) {
  const std::vector<PathName> names = path_names(text);
  for (auto name = names.rbegin(); name != names.rend(); ++name) left.emplace_back(name->name);
}

// The walk of `text` from the working folder (from "/" when it begins with
// "/"); fails with the system's error number when that cannot be opened.
std::expected<Walk, int> start_walk(const std::string& text) {
  Walk walk;
  if (const int code = enter(AT_FDCWD, text.starts_with('/') ? "/" : ".", 0, walk.here); code != 0) {
    return std::unexpected(code);
  }
  push_names(walk.left, text);
  return walk;
}

// Walks `walk` one name at a time, existing names and links followed; the
// names that do not exist yet are folders to be made, and a ".." after one
// of them leaves it again. A link to what does not exist yet is followed
// too, its text walked in its place (from "/" when it begins with "/"), at
// most `platform::kMaxSymbolicLinks` of them: what makes the folders that
// it names makes them where the link leads. `stops`, when given, ends the
// walk (with nothing). Nothing too when a name cannot be entered for
// another reason than that it is missing: the making of folders would stop
// there. `held`, when given, receives the walk as it stood where the
// system's own walk stops: at the first name that does not exist (a link
// to nothing included) or cannot be entered, else at the end.
std::optional<PathEnd> walk_path(Walk walk, const Stops& stops, std::optional<Walk>* held) {
  PathEnd end{std::move(walk.here), {}};
  std::vector<std::string>& left = walk.left;
  int links = 0;
  while (!left.empty()) {
    std::string name = std::move(left.back());
    left.pop_back();
    if (!end.missing.empty()) {
      // A folder made and then left.
      if (name == "..") {
        end.missing.pop_back();
      } else {
        end.missing.push_back(std::move(name));
      }
      continue;
    }
    if (stops && stops(end.here, name)) return std::nullopt;
    OpenFolder next;
    if (const int code = enter(end.here.fd.get(), name.c_str(), 0, next); code != 0) {
      if (held && !*held) {
        if (auto copy = copy_of(end.here)) {
          held->emplace(Walk{std::move(*copy), left});
          (*held)->left.push_back(name);
        }
      }
      if (code != ENOENT) return std::nullopt;
      auto link = platform::read_link_at(end.here.fd.get(), name.c_str());
      if (!link) {
        end.missing.push_back(std::move(name));
        continue;
      }
      if (++links > platform::kMaxSymbolicLinks) return std::nullopt;
      if (link->starts_with('/') && enter(AT_FDCWD, "/", 0, end.here) != 0) return std::nullopt;
      push_names(left, *link);
      continue;
    }
    end.here = std::move(next);
  }
  if (held && !*held) {
    if (auto copy = copy_of(end.here)) held->emplace(Walk{std::move(*copy), {}});
  }
  return end;
}

// Where the making of `names` goes back to each folder that it enters for
// the last time: [0] for the folder it starts from, [i + 1] for the folder
// entered at names[i]; the index of the last ".." that goes back there, 0
// where none does.
std::vector<std::size_t> last_goings_back(const std::vector<std::string>& names) {
  std::vector<std::size_t> last(names.size() + 1, 0);
  std::vector<std::size_t> entered{0};
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] != "..") {
      entered.push_back(i + 1);
    } else if (entered.size() > 1) {
      entered.pop_back();
      last[entered.back()] = i;
    } else {
      entered.back() = i + 1;  // the parent of the folder it started from
    }
  }
  return last;
}

// Makes the folders of `pending` below its held folder, one name at a time:
// each one made and entered without following a link
// (`platform::make_folder_at`), a ".." going back to the folder held for
// the name before it (above the held folder, to the parent of the folder
// last held). Only the folder reached and those that a later ".." goes back
// to stay open, so that a deep path holds no more descriptors than it has
// ".." names. A refusal names the path as given up to the name, its
// password hidden. `stops`, when given, ends the making (with nothing)
// before a name is taken.
std::expected<std::optional<OpenFolder>, platform::IoError> make_path(OpenFolder from, const PendingFolder& pending,
                                                                      const Stops& stops) {
  const std::vector<std::string>& names = pending.names;
  const std::vector<std::size_t> last_back = last_goings_back(names);
  // The folders entered, the last one reached; one that no later ".." goes
  // back to is closed once left.
  std::vector<OpenFolder> entered;
  std::vector<std::size_t> entered_at;  // each one's index in last_back
  entered.push_back(std::move(from));
  entered_at.push_back(0);
  // The pending names are the last names of the path as given.
  const std::vector<PathName> given = path_names(pending.path);
  const auto shown = [&](std::size_t i) {
    const std::size_t from_end = names.size() - 1 - i;
    const std::string_view up_to =
        from_end < given.size() ? std::string_view(pending.path).substr(0, given[given.size() - 1 - from_end].end)
                                : std::string_view(pending.path);
    return std::filesystem::path(platform::shown_piece(pending.path, up_to));
  };
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    if (stops && stops(entered.back(), name)) return std::nullopt;
    if (name == "..") {
      if (entered.size() > 1) {
        entered.pop_back();
        entered_at.pop_back();
        continue;
      }
      OpenFolder parent;
      if (const int code = enter(entered.back().fd.get(), "..", O_NOFOLLOW, parent); code != 0) {
        return std::unexpected(platform::IoError::from_errno(code));
      }
      entered.back() = std::move(parent);
      entered_at.back() = i + 1;
      continue;
    }
    auto made = platform::make_folder_at(entered.back().fd.get(), name, [&] { return shown(i); });
    if (!made) return std::unexpected(std::move(made.error()));
    OpenFolder next{std::move(*made), {}};
    if (::fstat(next.fd.get(), &next.info) != 0) return std::unexpected(platform::IoError::from_errno(errno));
    if (last_back[entered_at.back()] < i) entered.back().fd.reset();
    entered.push_back(std::move(next));
    entered_at.push_back(i + 1);
  }
  return std::move(entered.back());
}

RegistryError walk_error(int code) { return RegistryError::io(platform::IoError::from_errno(code)); }

// `writes_into_registry`, with `held` as `walk_path` gives it for `path`.
std::expected<RegistryReach, RegistryError> reach_of(const fs::path& folder, const fs::path& path,
                                                     std::optional<Walk>* held) {
  const RegistryFolders folders = open_registry_folders(folder);
  auto walk = start_walk(path.native());
  if (!walk) return std::unexpected(walk_error(walk.error()));
  if (!folders.registry) {
    // The registry's folder is still to be made: the path must not make
    // one of the registry's names in it first.
    auto registry_walk = start_walk(folder.empty() ? "." : folder.native());
    if (!registry_walk) return std::unexpected(walk_error(registry_walk.error()));
    const auto registry_end = walk_path(std::move(*registry_walk), nullptr, nullptr);
    const auto end = walk_path(std::move(*walk), nullptr, held);
    if (!registry_end || !end || !platform::same_file(registry_end->here.info, end->here.info)) {
      return RegistryReach::None;
    }
    // The path makes the registry's folder, and ends there or goes on to
    // one of its names.
    const std::vector<std::string>& made = registry_end->missing;
    const std::vector<std::string>& making = end->missing;
    if (making.size() < made.size() || !std::equal(made.begin(), made.end(), making.begin())) {
      return RegistryReach::None;
    }
    if (making.size() == made.size()) return RegistryReach::Folder;
    return names_registry_file(end->here.fd.get(), making[made.size()]) ? RegistryReach::OwnFile : RegistryReach::None;
  }
  const RegistryIdentity registry(folders);
  RegistryReach reach = RegistryReach::None;
  const auto end = walk_path(std::move(*walk), registry.stops_at(reach), held);
  if (reach != RegistryReach::None || !end) return reach;
  // Where the first missing folder is made, or where the path ends: there
  // the layout's own names would stand beside the registry's.
  return registry.end(end->here, end->missing.empty());
}

}  // namespace

bool is_replaced_file_name(std::string_view name) { return name == kCatalogFileName || name == kRefsFileName; }

bool is_registry_file_name(std::string_view name) {
  if (is_replaced_file_name(name) || name == kLockFileName || name == kObjectsFolderName) return true;
  const auto target = platform::atomic_file_target(name);
  return target && is_replaced_file_name(*target);
}

bool is_registry_file(const fs::path& folder, const struct stat& file) {
  return is_registry_file_in(open_registry_folders(folder), file);
}

std::expected<bool, RegistryError> is_registry_folder(const fs::path& folder, int fd) {
  struct stat here {};
  if (::fstat(fd, &here) != 0) return std::unexpected(walk_error(errno));
  return is_registry_at(open_registry_folders(folder), here);
}

std::expected<bool, RegistryError> writes_registry_file(const fs::path& folder, int parent, std::string_view name) {
  struct stat here {};
  if (::fstat(parent, &here) != 0) return std::unexpected(walk_error(errno));
  const RegistryFolders folders = open_registry_folders(folder);
  if (folders.objects && platform::same_file(here, folders.objects->info)) return true;
  if (is_registry_at(folders, here) && names_registry_file(parent, name)) return true;
  // A file with no other name than this one, in a folder that is not one
  // of the registry's, is none of its files: only a file linked elsewhere
  // is looked for among them.
  struct stat existing {};
  const std::string name_text(name);
  return ::fstatat(parent, name_text.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 && existing.st_nlink > 1 &&
         is_registry_file_in(folders, existing);
}

std::expected<RegistryReach, RegistryError> writes_into_registry(const fs::path& folder, const fs::path& path) {
  return reach_of(folder, path, nullptr);
}

std::expected<CheckedFolder, RegistryError> check_folder_path(const std::optional<fs::path>& folder,
                                                              const fs::path& path) {
  std::optional<Walk> held;
  CheckedFolder checked;
  if (folder) {
    auto reach = reach_of(*folder, path, &held);
    if (!reach) return std::unexpected(std::move(reach.error()));
    checked.reach = *reach;
  } else {
    auto walk = start_walk(path.native());
    if (!walk) return std::unexpected(walk_error(walk.error()));
    (void)walk_path(std::move(*walk), nullptr, &held);
  }
  if (checked.reach != RegistryReach::None) return checked;
  if (!held) return std::unexpected(walk_error(errno));
  checked.pending.from = std::move(held->here.fd);
  checked.pending.names.assign(held->left.rbegin(), held->left.rend());
  checked.pending.path = path.native();
  return checked;
}

std::expected<MadeFolder, platform::IoError> make_pending_folder(const std::optional<fs::path>& folder,
                                                                 PendingFolder pending) {
  OpenFolder from{std::move(pending.from), {}};
  if (::fstat(from.fd.get(), &from.info) != 0) return std::unexpected(platform::IoError::from_errno(errno));
  RegistryFolders folders;
  if (folder) folders = open_registry_folders(*folder);
  std::optional<RegistryIdentity> registry;
  if (folders.registry) registry.emplace(folders);
  RegistryReach reach = RegistryReach::None;
  auto end = make_path(std::move(from), pending, registry ? registry->stops_at(reach) : Stops());
  if (!end) return std::unexpected(std::move(end.error()));
  if (!*end) return MadeFolder{reach, {}};
  if (registry) {
    if (const RegistryReach at_end = registry->end(**end, true); at_end != RegistryReach::None) {
      return MadeFolder{at_end, {}};
    }
  }
  platform::UniqueFd readable(::openat((*end)->fd.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (readable.get() < 0) return std::unexpected(platform::IoError::from_errno(errno));
  return MadeFolder{RegistryReach::None, std::move(readable)};
}

std::expected<fs::path, RegistryError> cache_dir() {
  if (const char* dir = std::getenv(kCacheDirVariable.data()); dir != nullptr && platform::is_valid_utf8(dir)) {
    return fs::path(dir);
  }
  auto home = home_dir();
  if (!home) return std::unexpected(RegistryError::cache_dir("cannot determine home directory"));
  return *home / kDefaultFolderName;
}

bool is_content_hash(std::string_view hash) {
  return hash.size() == 64 && std::ranges::all_of(hash, platform::is_lower_hex_digit);
}

std::optional<std::string> stored_object_name(std::string_view hash) {
  if (hash.size() != 64 || !std::ranges::all_of(hash, platform::is_ascii_hex_digit)) return std::nullopt;
  std::string name(hash);
  std::ranges::transform(name, name.begin(), platform::ascii_lower);
  return name;
}

bool names_same_object(std::string_view a, std::string_view b) {
  const auto a_name = stored_object_name(a);
  const auto b_name = stored_object_name(b);
  if (a_name || b_name) return a_name == b_name;
  return a == b;
}

std::expected<std::string, RegistryError> content_hash(std::string_view bytes) {
  auto hash = signing::sha256_hex(bytes);
  if (!hash) return std::unexpected(RegistryError::message(hash.error().text()));
  return std::move(*hash);
}

std::expected<fs::path, RegistryError> object_path(const fs::path& folder, std::string_view hash) {
  if (!is_content_hash(hash))
    return std::unexpected(RegistryError::message(fmt::format("invalid content hash \"{}\"", hash)));
  return folder / kObjectsFolderName / fmt::format("{}.json", hash);
}

std::expected<std::string, RegistryError> object_file_url(const fs::path& folder, std::string_view hash) {
  auto path = object_path(folder, hash);
  if (!path) return std::unexpected(std::move(path.error()));
  return "file://" + path->string();
}

std::expected<void, RegistryError> create_registry_folder(const fs::path& folder) {
  if (folder.empty()) return {};
  // A trailing separator names the same folder.
  const fs::path path = folder.has_filename() ? folder : folder.parent_path();
  if (path.has_parent_path()) {
    std::error_code error;
    fs::create_directories(path.parent_path(), error);
    if (error) return std::unexpected(RegistryError::io(platform::IoError::from_errno(error.value())));
  }
  return make_folder(path, kRegistryFolderMode);
}

std::expected<void, RegistryError> create_objects_folder(const fs::path& folder) {
  if (auto created = create_registry_folder(folder); !created) return created;
  return make_folder(folder / kObjectsFolderName, kRegistryFolderMode);
}

}  // namespace velmora::registry
