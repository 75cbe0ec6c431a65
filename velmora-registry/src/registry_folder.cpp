#include "velmora/registry/registry_folder.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "velmora/platform/io.hpp"
#include "velmora/platform/unicode.hpp"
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

}  // namespace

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
