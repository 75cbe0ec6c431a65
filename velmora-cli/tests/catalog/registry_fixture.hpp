#pragma once
// A working folder with a registry folder inside it, for black-box tests of
// the registry commands: files of catalogs to register, runs of the program
// with VELMORA_CACHE_DIR pointing at the registry, and the registry's files
// read back with their time stamps masked.

#include <sys/types.h>

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "program_runner.hpp"

namespace velmora::cli::testing {

/// The text of a catalog document holding the given entries (JSON texts).
std::string catalog_json(const std::vector<std::string>& entries);
/// An artifact entry: identifier and a plain text type.
std::string artifact(std::string_view identifier);
/// A catalog-typed entry pointing to `url`.
std::string nested(std::string_view identifier, std::string_view url);
/// A catalog-typed entry carrying `data` (JSON text) inline.
std::string inline_catalog(std::string_view identifier, std::string_view data);

/// 64 lower-case hexadecimal digits of the SHA-256 of `bytes`.
std::string sha256_hex(std::string_view bytes);
/// The identifier a catalog registered under `name` gets (ASCII names).
std::string local_urn(std::string_view name);
/// `text` with every time stamp of the registry's form replaced by "<time>".
std::string mask_times(std::string text);

class RegistryFolder {
 public:
  RegistryFolder();

  /// The working folder (canonical path) and the registry folder in it.
  const std::string& work() const { return work_; }
  std::string registry() const { return work_ + "/registry"; }
  /// "file://" and the canonical path of `relative` in the working folder.
  std::string file_url(std::string_view relative) const;

  /// Writes a file in the working folder, creating its folders.
  void put(const std::string& relative, const std::string& content) const;
  /// The bytes of a file in the registry folder.
  std::string registry_file(const std::string& relative) const;
  /// Whether a file exists in the registry folder.
  bool has_registry_file(const std::string& relative) const;
  /// "refs.json" as its sorted lines, so that member order does not matter.
  std::vector<std::string> refs_lines() const;

  /// Runs the program in the working folder with the registry folder set.
  ProgramResult run(std::vector<std::string> args, std::vector<std::pair<std::string, std::string>> env = {}) const;
  /// Starts it the same way without waiting, with `extra_env` ("NAME=value")
  /// added and standard output and error on `fd` (/dev/null when -1);
  /// standard input is /dev/null; SIGINT, SIGTERM, SIGHUP and SIGPIPE at
  /// their defaults and unblocked. Returns the process id.
  pid_t start(std::vector<std::string> args, std::vector<std::string> extra_env = {}, int fd = -1) const;
  /// Runs each (arguments, standard output, standard error) and expects
  /// these outputs whole and exit status 1.
  void expect_failures(
      const std::vector<std::pair<std::vector<std::string>, std::pair<std::string, std::string>>>& cases) const;

  /// The "catalog.json" that registering these catalogs writes, in order,
  /// with "<time>" for the time stamps. Each is (name, source URL, content
  /// hash, entry count).
  struct Registered {
    std::string name;
    std::string source;
    std::string hash;
    unsigned count = 0;
  };
  std::string expected_registry(const std::vector<Registered>& catalogs) const;

 private:
  ScratchDir dir_;
  std::string work_;
};

/// Runs the program as `folder.start` does, with standard output and error
/// on one terminal in raw mode (no line-ending translation), and waits for
/// its end. Returns all it printed there as `out`, and its exit status.
ProgramResult run_on_terminal(const RegistryFolder& folder, std::vector<std::string> args,
                              std::vector<std::string> env = {});

}  // namespace velmora::cli::testing
