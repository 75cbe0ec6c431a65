#include "support/loopback_server.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <vector>

extern char** environ;

namespace velmora::testing {
namespace {

std::string error_text(const char* what) { return std::string{what} + ": " + std::strerror(errno); }

// Reads up to the first line feed, waiting at most `limit` in all.
std::expected<std::string, std::string> read_line(int fd, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::string line;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      return std::unexpected("the loopback server did not get ready in time");
    }
    pollfd wanted{fd, POLLIN, 0};
    const int ready = poll(&wanted, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno != EINTR) {
      return std::unexpected(error_text("poll"));
    }
    if (ready <= 0) {
      continue;
    }
    char c = 0;
    const ssize_t got = read(fd, &c, 1);
    if (got == 0) {
      return std::unexpected("the loopback server ended before it was ready (see its standard error)");
    }
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      return std::unexpected(error_text("read"));
    }
    if (c == '\n') {
      return line;
    }
    line += c;
  }
}

std::map<std::string, std::string> fields_of(const std::string& line) {
  std::map<std::string, std::string> fields;
  std::istringstream words{line};
  std::string word;
  while (words >> word) {
    if (const auto eq = word.find('='); eq != std::string::npos) {
      fields[word.substr(0, eq)] = word.substr(eq + 1);
    }
  }
  return fields;
}

std::uint16_t port_of(const std::string& text) {
  std::uint16_t port = 0;
  std::from_chars(text.data(), text.data() + text.size(), port);
  return port;
}

}  // namespace

std::expected<std::unique_ptr<LoopbackServer>, std::string> LoopbackServer::start(const LoopbackOptions& options) {
  std::unique_ptr<LoopbackServer> server{new LoopbackServer};

  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string{tmp != nullptr && *tmp != '\0' ? tmp : "/tmp"} + "/velmora-http-test-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    return std::unexpected(error_text("mkdtemp"));
  }
  server->folder_ = pattern;

  server->site_folder_ = server->folder_ / "site";
  std::error_code copied;
  if (options.site) {
    std::filesystem::copy(*options.site, server->site_folder_, std::filesystem::copy_options::recursive, copied);
  } else {
    std::filesystem::create_directory(server->site_folder_, copied);
  }
  if (copied) {
    return std::unexpected("cannot make the served folder: " + copied.message());
  }

  int to_child[2];
  int from_child[2];
  if (pipe2(to_child, O_CLOEXEC) != 0) {
    return std::unexpected(error_text("pipe"));
  }
  if (pipe2(from_child, O_CLOEXEC) != 0) {
    close(to_child[0]);
    close(to_child[1]);
    return std::unexpected(error_text("pipe"));
  }
  server->stdin_fd_ = to_child[1];

  const std::string script = std::string{VELMORA_TEST_DIR} + "/support/loopback_server.py";
  const std::string folder = server->folder_.string();
  std::vector<std::string> args{"python3",       script,       "--dir",
                                folder,          "--lifetime", "300",
                                "--watch-stdin", "--site",     server->site_folder_.string()};
  std::vector<char*> argv;
  for (auto& arg : args) {
    argv.push_back(arg.data());
  }
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, to_child[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, from_child[1], STDOUT_FILENO);
  const int spawned = posix_spawnp(&server->pid_, "python3", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(to_child[0]);
  close(from_child[1]);
  if (spawned != 0) {
    server->pid_ = -1;
    close(from_child[0]);
    errno = spawned;
    return std::unexpected(error_text("cannot start python3"));
  }

  // The server tells it is ready by its first line; the bound only keeps a
  // server that never starts from holding the test until CTest's limit.
  auto line = read_line(from_child[0], std::chrono::seconds{120});
  close(from_child[0]);
  if (!line) {
    return std::unexpected(line.error());
  }
  auto fields = fields_of(*line);
  server->http_port_ = port_of(fields["http"]);
  server->https_port_ = port_of(fields["https"]);
  server->proxy_port_ = port_of(fields["proxy"]);
  server->ca_file_ = fields["ca"];
  if (server->http_port_ == 0 || server->https_port_ == 0 || server->proxy_port_ == 0 || server->ca_file_.empty()) {
    return std::unexpected("unexpected first line of the loopback server: " + *line);
  }
  return server;
}

LoopbackServer::~LoopbackServer() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  if (stdin_fd_ >= 0) {
    close(stdin_fd_);
  }
  if (!folder_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
}

std::string LoopbackServer::http_url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(http_port_) + std::string{path};
}

std::string LoopbackServer::https_url(std::string_view path) const {
  return "https://127.0.0.1:" + std::to_string(https_port_) + std::string{path};
}

ScopedEnv::ScopedEnv(const char* name, std::optional<std::string> value) : name_{name} {
  if (const char* old = std::getenv(name)) {
    old_ = old;
  }
  if (value) {
    setenv(name, value->c_str(), 1);
  } else {
    unsetenv(name);
  }
}

ScopedEnv::~ScopedEnv() {
  if (old_) {
    setenv(name_.c_str(), old_->c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
}

}  // namespace velmora::testing
