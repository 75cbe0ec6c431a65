#pragma once
// The environment of the tests that run the cosign and oras stand-ins: a
// signing key, a private temporary folder ($TMPDIR) that must be empty after
// every run, and the log of every argument list the stand-ins received.

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/layout_fixtures.hpp"
#include "support/loopback_server.hpp"
#include "support/registry_server.hpp"
#include "velmora/platform/process.hpp"

namespace velmora::testing {

/// One JSON line of the stand-ins' log for the argument list `args`.
inline std::string log_line(const std::vector<std::string>& args) {
  std::string line = "[";
  for (std::size_t i = 0; i < args.size(); ++i) line += (i ? ", \"" : "\"") + args[i] + "\"";
  return line + "]";
}

class StandinEnv {
 public:
  StandinEnv()
      : key_(scratch_ / "key.pem"),
        tmp_(scratch_ / "tmp"),
        log_(scratch_ / "log"),
        tmpdir_("TMPDIR", tmp_.string()),
        log_env_("STANDIN_LOG", log_.string()),
        behaviour_("STANDIN_BEHAVIOUR", std::nullopt),
        cosign_("VELMORA_COSIGN_BIN", standin_folder() + "/cosign"),
        oras_("VELMORA_ORAS_BIN", standin_folder() + "/oras") {
    std::filesystem::create_directory(tmp_);
    std::vector<std::string> args{"ecparam", "-name", "prime256v1", "-genkey", "-noout", "-out", key_.string()};
    auto made = platform::run_process("openssl", args);
    EXPECT_TRUE(made && made->status.success());
  }

  const std::filesystem::path& key() const { return key_; }
  const std::filesystem::path& tmp() const { return tmp_; }
  const ScratchDir& scratch() const { return scratch_; }

  /// The argument lists logged since the last call, one JSON line each.
  std::vector<std::string> take_log() {
    std::vector<std::string> lines;
    std::istringstream in(read_whole(log_));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::filesystem::remove(log_);
    return lines;
  }

  /// What is left in $TMPDIR.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> names;
    for (const auto& item : std::filesystem::directory_iterator(tmp_)) names.push_back(item.path().filename());
    return names;
  }

 private:
  ScratchDir scratch_;
  std::filesystem::path key_;
  std::filesystem::path tmp_;
  std::filesystem::path log_;
  ScopedEnv tmpdir_;
  ScopedEnv log_env_;
  ScopedEnv behaviour_;
  ScopedEnv cosign_;
  ScopedEnv oras_;
};

}  // namespace velmora::testing
