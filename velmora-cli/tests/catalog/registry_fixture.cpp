/*
 * Implements the registry test fixture: helpers that build catalog JSON texts and expected
 * identifiers, and `RegistryFolder`, which runs the program in a scratch working folder. Every run
 * gets the folder's registry subfolder through VELMORA_CACHE_DIR. `run` goes through
 * `run_program_in` and waits for the result. `start` spawns with posix_spawn and returns the pid,
 * so a test can signal the child or wait on it. `run_on_terminal` builds on `start`: it gives the
 * child a pseudo-terminal and reads it to the end. `expected_registry` renders the catalog.json
 * that registration should write, with "<time>" where `mask_times` masks real stamps, so a test
 * can compare it with the masked `registry_file` output.
 */
#include "catalog/registry_fixture.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <openssl/evp.h>

namespace velmora::cli::testing {

// Entries are inserted verbatim between commas; with no entries the result is {"specVersion":
// "1.0", "entries": []}.
std::string catalog_json(const std::vector<std::string>& entries) {
  std::string text = "{\"specVersion\": \"1.0\", \"entries\": [";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) text += ", ";
    text += entries[i];
  }
  return text + "]}";
}

std::string artifact(std::string_view identifier) {
  // {{ and }} are fmt's escapes for literal braces; the identifier is not JSON-escaped, so it must
  // hold no quotes or backslashes.
  return fmt::format(R"({{"identifier": "{}", "type": "text/plain"}})", identifier);
}

std::string nested(std::string_view identifier, std::string_view url) {
  return fmt::format(R"({{"identifier": "{}", "type": "application/velmora+json", "url": "{}"}})", identifier, url);
}

std::string inline_catalog(std::string_view identifier, std::string_view data) {
  // data goes in unquoted because it is already JSON text, for example the output of catalog_json.
  return fmt::format(R"({{"identifier": "{}", "type": "application/velmora+json", "data": {}}})", identifier, data);
}

std::string sha256_hex(std::string_view bytes) {
  // EVP_MAX_MD_SIZE is large enough for any digest; size reports SHA-256's 32 bytes, which become
  // 64 hexadecimal digits.
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("EVP_Digest");
  }
  std::string hex;
  for (unsigned int i = 0; i < size; ++i) hex += fmt::format("{:02x}", digest[i]);
  return hex;
}

std::string local_urn(std::string_view name) {
  std::string lower(name);
  // Lowercases only ASCII letters, by adding 32; every other byte is kept as it is.
  std::ranges::transform(lower, lower.begin(),
                         [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  // The URN ends in the first 8 hexadecimal digits of the SHA-256 of the lowercased name, so
  // "Main" and "main" get the same identifier.
  return "urn:velmora:local:" + sha256_hex(lower).substr(0, 8);
}

std::string mask_times(std::string text) {
  // Matches UTC stamps with no fraction or with a 3-, 6- or 9-digit fraction, and only the +00:00
  // offset; a Z suffix or any other offset stays unmasked. Being static, the regex is built once.
  static const std::regex time(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00)");
  return std::regex_replace(text, time, "<time>");
}

// dir_ is declared before work_, so it is already constructed here; canonical resolves symbolic
// links in the scratch path, so every path built from work_ is in resolved form.
RegistryFolder::RegistryFolder() : work_(std::filesystem::canonical(dir_.path()).string()) {}

std::string RegistryFolder::file_url(std::string_view relative) const {
  return "file://" + work_ + "/" + std::string(relative);
}

void RegistryFolder::put(const std::string& relative, const std::string& content) const {
  const std::filesystem::path path = std::filesystem::path(work_) / relative;
  // Creating the parent folders lets relative name a nested path such as "a/b/c.json".
  std::filesystem::create_directories(path.parent_path());
  std::ofstream file(path, std::ios::binary);
  file << content;
  // Checking the stream after the write catches both a failed open and a failed write.
  if (!file) throw std::runtime_error("cannot write " + relative);
}

std::string RegistryFolder::registry_file(const std::string& relative) const {
  return read_file(registry() + "/" + relative);
}

bool RegistryFolder::has_registry_file(const std::string& relative) const {
  return std::filesystem::exists(registry() + "/" + relative);
}

std::vector<std::string> RegistryFolder::refs_lines() const {
  std::istringstream text(registry_file("refs.json"));
  std::vector<std::string> lines;
  for (std::string line; std::getline(text, line);) {
    // Drops a trailing comma, so the last member, which has none, compares like the others after
    // sorting.
    if (!line.empty() && line.back() == ',') line.pop_back();
    lines.push_back(line);
  }
  std::ranges::sort(lines);
  return lines;
}

ProgramResult RegistryFolder::run(std::vector<std::string> args,
                                  std::vector<std::pair<std::string, std::string>> env) const {
  ProgramRun run;
  run.args = std::move(args);
  run.env = std::move(env);
  // Appended after the caller's variables; every run gets the registry folder.
  run.env.emplace_back("VELMORA_CACHE_DIR", registry());
  return run_program_in(run, work_);
}

pid_t RegistryFolder::start(std::vector<std::string> args, std::vector<std::string> extra_env, int fd) const {
  const std::string program = program_path();
  extra_env.insert(extra_env.begin(), "VELMORA_CACHE_DIR=" + registry());
  const ExecVectors exec(program_args(args), work_, extra_env);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // With standard input on /dev/null, the child cannot block reading the test's input.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  for (int target : {1, 2}) {
    if (fd < 0) {
      posix_spawn_file_actions_addopen(&actions, target, "/dev/null", O_WRONLY, 0);
    } else {
      // Duplicating the same fd onto both 1 and 2 merges standard output and error into one
      // stream, which is how run_on_terminal reads them.
      posix_spawn_file_actions_adddup2(&actions, fd, target);
    }
  }
  posix_spawn_file_actions_addchdir_np(&actions, work_.c_str());
  // As from a shell: the signals that end a program at their defaults,
  // none blocked.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&defaults, signal);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  // Without these flags posix_spawn ignores the default and mask sets above, and the child would
  // inherit the test process's signal dispositions and mask.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, &attributes, exec.argv(), exec.envp());
  // Both objects are destroyed before the error check, so they are freed whether or not the spawn
  // succeeded.
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (rc != 0) throw std::runtime_error("posix_spawn");
  return pid;
}

void RegistryFolder::expect_failures(
    const std::vector<std::pair<std::vector<std::string>, std::pair<std::string, std::string>>>& cases) const {
  for (const auto& [args, expected] : cases) {
    // Labels any failed expectation below with the case's arguments joined by spaces.
    SCOPED_TRACE(fmt::format("{}", fmt::join(args, " ")));
    const ProgramResult result = run(args);
    EXPECT_EQ(result.out, expected.first);
    EXPECT_EQ(result.err, expected.second);
    EXPECT_EQ(result.status, 1);
  }
}

ProgramResult run_on_terminal(const RegistryFolder& folder, std::vector<std::string> args,
                              std::vector<std::string> env) {
  int master = -1, slave = -1;
  termios raw{};
  cfmakeraw(&raw);
  if (::openpty(&master, &slave, nullptr, &raw, nullptr) != 0) throw std::runtime_error("openpty");
  ::fcntl(master, F_SETFD, FD_CLOEXEC);
  env.push_back("TERM=xterm");
  const pid_t pid = folder.start(std::move(args), std::move(env), slave);
  ::close(slave);
  ProgramResult result;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n > 0) {
      result.out.append(buffer, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // EIO once the program has ended and closed the terminal
    }
  }
  ::close(master);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child killed by a signal gets 128 plus the signal number, as shells report it; for example
  // SIGTERM (15) gives 143.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

std::string RegistryFolder::expected_registry(const std::vector<Registered>& catalogs) const {
  std::string text =
      "{\n  \"specVersion\": \"1.0\",\n  \"host\": {\n    \"displayName\": \"velmora local registry\"\n  },\n"
      "  \"entries\": [";
  for (std::size_t i = 0; i < catalogs.size(); ++i) {
    const Registered& c = catalogs[i];
    // Each separator goes before an entry except the first, so no comma trails the last entry.
    text += i == 0 ? "\n" : ",\n";
    text += fmt::format(
        "    {{\n      \"identifier\": \"{}\",\n      \"displayName\": \"{}\",\n"
        "      \"type\": \"application/velmora+json\",\n      \"url\": \"file://{}/objects/{}.json\",\n"
        "      \"updatedAt\": \"<time>\",\n      \"extensions\": {{\n"
        "        \"org.velmora.velmora-cli\": {{\n          \"contentHash\": \"{}\",\n"
        "          \"entryCount\": {},\n          \"lastUpdated\": \"<time>\",\n"
        "          \"sourceUrl\": \"{}\"\n        }}\n      }}\n    }}",
        local_urn(c.name), c.name, registry(), c.hash, c.hash, c.count, c.source);
  }
  // An empty list closes as "[]" on the same line; otherwise the closing bracket gets its own
  // indented line.
  text += catalogs.empty() ? "]\n}" : "\n  ]\n}";
  return text;
}

}  // namespace velmora::cli::testing
