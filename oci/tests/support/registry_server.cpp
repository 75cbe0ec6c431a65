/*
 * Starts the registry launcher script with python3 once per test program and reads the port from
 * the first line the script prints. The launcher's standard input pipe stays open, and closing it
 * in the destructor is what tells the launcher to stop. shared() holds a function-local static, so
 * the constructor runs on first use and the destructor runs at program exit. Any failure leaves
 * the port at 0 with a message in error_.
 */
#include "support/registry_server.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

extern char** environ;

namespace velmora::testing {

std::string standin_folder() { return std::string{VELMORA_SOURCE_DIR} + "/oci/tests/support"; }

RegistryServer& RegistryServer::shared() {
  static RegistryServer server;
  return server;
}

RegistryServer::RegistryServer() {
  int to_child[2];
  int from_child[2];
  // O_CLOEXEC keeps these pipes out of other children; in the spawned child, dup2 gives the copies
  // on standard input and output without that flag.
  if (pipe2(to_child, O_CLOEXEC) != 0 || pipe2(from_child, O_CLOEXEC) != 0) {
    error_ = std::string{"pipe: "} + std::strerror(errno);
    return;
  }
  stdin_fd_ = to_child[1];
  std::vector<std::string> args{"python3", standin_folder() + "/registry_server.py", "--lifetime", "600"};
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, to_child[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, from_child[1], STDOUT_FILENO);
  pid_t pid = -1;
  int spawned = posix_spawnp(&pid, "python3", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes the child's ends so that a read on from_child sees end of file once the
  // launcher exits.
  close(to_child[0]);
  close(from_child[1]);
  if (spawned != 0) {
    close(from_child[0]);
    error_ = std::string{"cannot start python3: "} + std::strerror(spawned);
    return;
  }
  pid_ = pid;
  // The first line is "port=N"; the launcher gives up after a bounded time.
  std::string line;
  char c = 0;
  pollfd wanted{from_child[0], POLLIN, 0};
  while (poll(&wanted, 1, 60000) > 0 && read(from_child[0], &c, 1) == 1 && c != '\n') line += c;
  close(from_child[0]);
  // For example, "port=5000" gives 5000; any other first line leaves the port at 0.
  if (line.rfind("port=", 0) == 0) port_ = static_cast<std::uint16_t>(std::stoi(line.substr(5)));
  if (port_ == 0) error_ = "docker-registry did not start (see standard error)";
}

RegistryServer::~RegistryServer() {
  if (stdin_fd_ >= 0) close(stdin_fd_);  // the launcher stops the registry and removes its folder
  if (pid_ > 0) {
    // Retries on EINTR so the launcher is always reaped before the program ends.
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
}

}  // namespace velmora::testing
