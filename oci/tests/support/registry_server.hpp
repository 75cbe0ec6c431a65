#pragma once

// A real OCI registry (Debian's docker-registry) on 127.0.0.1 for the tests
// that push: started once per test program by registry_server.py, with its
// storage in a temporary folder, and stopped when the program ends.

#include <cstdint>
#include <string>

namespace velmora::testing {

/// The registry of this test program, started on first use; its port is 0
/// when it could not be started, and `start_error()` then says why.
class RegistryServer {
 public:
  static RegistryServer& shared();

  std::uint16_t port() const { return port_; }
  /// "127.0.0.1:PORT".
  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
  const std::string& start_error() const { return error_; }

  ~RegistryServer();
  RegistryServer(const RegistryServer&) = delete;
  RegistryServer& operator=(const RegistryServer&) = delete;

 private:
  RegistryServer();

  int pid_ = -1;
  int stdin_fd_ = -1;
  std::uint16_t port_ = 0;
  std::string error_;
};

/// The folder of the test stand-ins ("cosign", "oras", registry_server.py).
std::string standin_folder();

}  // namespace velmora::testing
