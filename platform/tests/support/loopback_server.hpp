#pragma once

// Starts the loopback test server (loopback_server.py) for one test and
// stops it when the test ends.

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::testing {

/// How a loopback server starts.
struct LoopbackOptions {
  /// A folder tree whose copy the http and https listeners serve before
  /// their fixed routes (see loopback_server.py for the sidecar files that
  /// set a file's status and header fields). Without it the served folder
  /// starts empty.
  std::optional<std::filesystem::path> site{};
};

/// A running loopback server: http, https and a proxy on 127.0.0.1, with
/// a throwaway CA in a temporary folder. The server stops by itself after
/// two minutes or when this process ends; the destructor stops it at once
/// and removes the folder.
class LoopbackServer {
 public:
  /// Starts a server and waits until it listens; fails with a message when
  /// the site cannot be copied or python3 or openssl cannot make it run.
  static std::expected<std::unique_ptr<LoopbackServer>, std::string> start(const LoopbackOptions& options = {});

  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  std::uint16_t http_port() const { return http_port_; }
  std::uint16_t https_port() const { return https_port_; }
  std::uint16_t proxy_port() const { return proxy_port_; }
  /// "http://127.0.0.1:PORT" followed by the path.
  std::string http_url(std::string_view path) const;
  /// "https://127.0.0.1:PORT" followed by the path.
  std::string https_url(std::string_view path) const;
  /// The CA certificate that signed the server's certificate (PEM).
  const std::filesystem::path& ca_file() const { return ca_file_; }
  /// The folder that the server serves, a copy of the options' site: a
  /// test may add, change and remove files in it while the server runs.
  const std::filesystem::path& site_folder() const { return site_folder_; }

 private:
  LoopbackServer() = default;

  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  std::filesystem::path folder_;
  std::filesystem::path ca_file_;
  std::filesystem::path site_folder_;
  std::uint16_t http_port_ = 0;
  std::uint16_t https_port_ = 0;
  std::uint16_t proxy_port_ = 0;
};

/// Sets or unsets an environment variable for one scope and puts back the
/// old value at its end.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace velmora::testing
