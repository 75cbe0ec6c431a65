// Compares the URL parser with Node's built-in URL over the table of known
// cases and a few thousand generated inputs. Skipped where node is missing.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "url_cases.hpp"
#include "velmora/platform/url.hpp"

extern char** environ;

namespace velmora::platform {
namespace {

std::string to_hex(std::string_view text) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (char c : text) {
    out += digits[static_cast<unsigned char>(c) >> 4];
    out += digits[static_cast<unsigned char>(c) & 0xF];
  }
  return out;
}

std::string from_hex(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    out += static_cast<char>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16));
  }
  return out;
}

// The fields that both sides report, in the oracle's order.
constexpr std::array<const char*, 10> field_names{"href", "protocol", "username", "password", "hostname",
                                                  "port", "pathname", "search",   "hash",     "origin"};

std::string describe(const UrlCaseInput& c) {
  std::optional<Url> base;
  if (!c.base.empty()) {
    auto parsed = Url::parse(c.base);
    if (!parsed) {
      return "fail";
    }
    base = std::move(*parsed);
  }
  auto url = Url::parse(c.input, base ? &*base : nullptr);
  if (!url) {
    return "fail";
  }
  const std::array<std::string, 10> fields{url->href(),
                                           std::string(url->scheme()) + ":",
                                           std::string(url->username()),
                                           std::string(url->password()),
                                           std::string(url->host()),
                                           url->port() ? std::to_string(*url->port()) : "",
                                           std::string(url->pathname()),
                                           url->search(),
                                           url->hash(),
                                           url->origin()};
  std::string out = "ok";
  for (const std::string& field : fields) {
    out += ' ';
    out += to_hex(field);
  }
  return out;
}

std::string readable(const std::string& line) {
  if (line == "fail") {
    return line;
  }
  std::istringstream in(line.substr(3));
  std::string out;
  std::string field;
  for (const char* name : field_names) {
    std::getline(in, field, ' ');
    out += std::string("\n    ") + name + ": \"" + from_hex(field) + "\"";
  }
  return out;
}

std::vector<std::string> fields_of(const std::string& line) {
  std::vector<std::string> fields;
  if (line.starts_with("ok ")) {
    std::istringstream in(line.substr(3));
    std::string field;
    while (std::getline(in, field, ' ')) {
      fields.push_back(from_hex(field));
    }
  }
  fields.resize(field_names.size());
  return fields;
}

// Node 20 drops the path of a non-special URL with a host when the path
// consists only of dot segments ("foo://h/.." gives "foo://h"); the
// Standard keeps one empty segment ("foo://h/").
bool is_dropped_dot_path(const std::string& ours, const std::string& node) {
  const std::vector<std::string> a = fields_of(ours);
  const std::vector<std::string> b = fields_of(node);
  enum { href, protocol, username, password, hostname, port, pathname };
  if (ours == "fail" || node == "fail" || a[pathname] != "/" || !b[pathname].empty()) {
    return false;
  }
  for (std::size_t i = 1; i < a.size(); ++i) {
    if (i != pathname && a[i] != b[i]) {
      return false;
    }
  }
  const std::size_t end = std::min(b[href].find_first_of("?#"), b[href].size());
  return a[href] == b[href].substr(0, end) + '/' + b[href].substr(end);
}

std::string node_binary() {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path != nullptr ? path : "");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    const std::string candidate = (dir.empty() ? "." : dir) + "/node";
    if (::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  return {};
}

// A temporary file removed when the object goes.
struct TempFile {
  std::string path;
  TempFile() {
    const char* dir = std::getenv("TMPDIR");
    std::string pattern = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/velmora-url-XXXXXX";
    const int fd = ::mkstemp(pattern.data());
    if (fd >= 0) {
      ::close(fd);
      path = pattern;
    }
  }
  ~TempFile() {
    if (!path.empty()) {
      std::remove(path.c_str());
    }
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
};

// Runs the oracle once over all cases; returns one answer line per case.
std::vector<std::string> ask_node(const std::string& node, const std::vector<UrlCaseInput>& cases) {
  TempFile request;
  TempFile answer;
  if (request.path.empty() || answer.path.empty()) {
    ADD_FAILURE() << "cannot create temporary files";
    return {};
  }
  {
    std::ofstream out(request.path, std::ios::binary);
    for (const UrlCaseInput& c : cases) {
      out << to_hex(c.input) << ' ' << (c.base.empty() ? "-" : to_hex(c.base)) << '\n';
    }
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, request.path.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, answer.path.c_str(), O_WRONLY | O_TRUNC, 0);
  const std::string script = std::string(VELMORA_TEST_DIR) + "/url_oracle.mjs";
  std::array<char*, 3> argv{const_cast<char*>(node.c_str()), const_cast<char*>(script.c_str()), nullptr};
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, node.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    ADD_FAILURE() << "cannot start " << node;
    return {};
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    ADD_FAILURE() << "the URL oracle failed";
    return {};
  }
  std::ifstream in(answer.path, std::ios::binary);
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) {
    lines.push_back(line);
  }
  return lines;
}

void compare_with_node(const std::vector<UrlCaseInput>& cases) {
  const std::string node = node_binary();
  if (node.empty()) {
    GTEST_SKIP() << "node is not on PATH";
  }
  const std::vector<std::string> answers = ask_node(node, cases);
  ASSERT_EQ(answers.size(), cases.size());
  int mismatches = 0;
  for (std::size_t i = 0; i < cases.size() && mismatches < 20; ++i) {
    const std::string ours = describe(cases[i]);
    if (ours != answers[i] && !is_dropped_dot_path(ours, answers[i])) {
      ++mismatches;
      ADD_FAILURE() << "input \"" << cases[i].input << "\" base \"" << cases[i].base << "\"\n  ours:" << readable(ours)
                    << "\n  node:" << readable(answers[i]);
    }
  }
}

// ---------------------------------------------------------------- inputs

template <std::size_t N>
std::string_view pick(std::mt19937& random, const std::array<std::string_view, N>& options) {
  return options[std::uniform_int_distribution<std::size_t>(0, N - 1)(random)];
}

constexpr std::array<std::string_view, 22> schemes{
    "http:",   "https:", "HTTPS:",   "file:", "ws:", "wss:", "ftp:", "urn:", "did:",      "data:", "blob:",
    "mailto:", "foo:",   "a+b-c.d:", "",      "",    "",     "",     "1x:",  "h\tt\ntp:", "FILE:", "javascript:"};
constexpr std::array<std::string_view, 9> slashes{"//", "//", "//", "///", "/", "\\\\", "/\\", "", "////"};
constexpr std::array<std::string_view, 14> userinfos{
    "", "", "", "", "", "user@", "user:pa ss@", "u:p:q@", "@", "a@b@", ":@", "%41:%zz@", "\xC3\xBC@", "u[]^|:p/;=@"};
constexpr std::array<std::string_view, 66> hosts{"example.com",
                                                 "EXAMPLE.COM",
                                                 "ex%41mple.com",
                                                 "127.0.0.1",
                                                 "0x7f.1",
                                                 "0177.0.0.1",
                                                 "4294967295",
                                                 "4294967296",
                                                 "1.2.3",
                                                 "1.2.3.4.",
                                                 "1.2.3.4.5",
                                                 "1..2",
                                                 "09.1",
                                                 "a.09",
                                                 "0x",
                                                 "0x.0X",
                                                 "[::1]",
                                                 "[1:2:3:4:5:6:7:8]",
                                                 "[::ffff:192.168.0.1]",
                                                 "[1::2::3]",
                                                 "[0:0:0:0:0:0:0:0]",
                                                 "[1:0:0:2:0:0:0:3]",
                                                 "[fe80::1%25eth0]",
                                                 "[::1",
                                                 "[1:2:3:4:5:6:7::]",
                                                 "[::1.2.3.4]",
                                                 "[1:2:3:4:5:6:1.2.3.4]",
                                                 "[1::1.2.3]",
                                                 "b\xC3\xBC"
                                                 "cher.de",
                                                 "xn--bcher-kva.de",
                                                 "\xE2\x98\x83.net",
                                                 "a b",
                                                 "a<b",
                                                 "a%b",
                                                 "a^b",
                                                 "a|b",
                                                 "",
                                                 "localhost",
                                                 "LOCALHOST",
                                                 "ex_ample",
                                                 "a..b",
                                                 ".",
                                                 "..",
                                                 "-a-.b",
                                                 "ab--c",
                                                 "%e2%98%83.com",
                                                 "%zz",
                                                 "%00",
                                                 "\xC2\xAD",
                                                 "xn--nxasmq6b",
                                                 "C:",
                                                 "C|",
                                                 "\xEF\xBD\x81\xEF\xBD\x82.com",
                                                 "\xC3\x9F.de",
                                                 "a\xE2\x80\x8D"
                                                 "b",
                                                 "%41%42",
                                                 "0x100.1",
                                                 "256.1",
                                                 "1.256",
                                                 "0.0.0.0",
                                                 "999999999999",
                                                 "1.2.3.0x",
                                                 "exa$mple",
                                                 "a*b",
                                                 "a'b",
                                                 "example.com."};
constexpr std::array<std::string_view, 14> ports{"",      "",   "",       "",       ":",      ":80", ":443",
                                                 ":8080", ":0", ":65535", ":65536", ":00080", ":x",  ":21"};
constexpr std::array<std::string_view, 30> paths{"",
                                                 "/",
                                                 "/a/b/c",
                                                 "/a/./b/../c",
                                                 "/%2e/%2E%2e/x",
                                                 "/a b/\xC3\xBC",
                                                 "\\a\\b",
                                                 "/..",
                                                 "/.",
                                                 "/a/..",
                                                 "/C:/x",
                                                 "/C|/../x",
                                                 "//x",
                                                 "/a//b",
                                                 "/^`{}",
                                                 "/%",
                                                 "/%zz",
                                                 "/a?",
                                                 "x",
                                                 "../y",
                                                 "./z",
                                                 ".",
                                                 "..",
                                                 "a:b",
                                                 "/a%2fb",
                                                 "/~!$&'()*+,;=:@",
                                                 "/a/.%2E/b",
                                                 "/a\\..\\b",
                                                 "/ a /",
                                                 "c|/d"};
constexpr std::array<std::string_view, 10> queries{"",           "",   "",          "?",     "?a=b",
                                                   "?a b'\"<>`", "?%", "?\xC3\xBC", "?{}^|", "?a=\\/"};
constexpr std::array<std::string_view, 9> fragments{"", "", "", "#", "#x", "#a b\"<>`", "#\xC3\xBC", "##", "#?{}"};
constexpr std::array<std::string_view, 16> bases{"",
                                                 "",
                                                 "",
                                                 "http://example.com/a/b/c?q#f",
                                                 "https://user:pw@h.example:8443/x/y",
                                                 "file:///C:/dir/file",
                                                 "file://host/share/dir/",
                                                 "file:///home/u/x.json",
                                                 "urn:example:a",
                                                 "mailto:a@b",
                                                 "foo://h/p/q",
                                                 "foo:/p/q",
                                                 "did:web:example.com",
                                                 "http://[::1]:81/",
                                                 "ws://w/",
                                                 "data:text/plain,x"};
constexpr std::array<std::string_view, 28> characters{"a", "A", "0", "9",        ":",   "/", "/", "\\", "?", "#",
                                                      "@", "[", "]", "%",        "%2e", ".", ".", "-",  "+", " ",
                                                      "^", "|", "~", "\xC3\xBC", "\t",  "'", "x", "1"};
constexpr std::array<std::string_view, 6> padding{"", "", "", " ", "\x01 ", "\t"};

std::vector<UrlCaseInput> generated_inputs() {
  std::mt19937 random(20240611);
  std::vector<UrlCaseInput> cases;
  for (int i = 0; i < 3000; ++i) {
    std::string input;
    input += pick(random, padding);
    input += pick(random, schemes);
    input += pick(random, slashes);
    input += pick(random, userinfos);
    input += pick(random, hosts);
    input += pick(random, ports);
    input += pick(random, paths);
    input += pick(random, queries);
    input += pick(random, fragments);
    input += pick(random, padding);
    cases.push_back({input, std::string(pick(random, bases))});
  }
  for (int i = 0; i < 1500; ++i) {
    std::string input;
    const int length = std::uniform_int_distribution<int>(0, 14)(random);
    if (i % 3 == 0) {
      input += pick(random, schemes);
    }
    for (int k = 0; k < length; ++k) {
      input += pick(random, characters);
    }
    cases.push_back({input, std::string(pick(random, bases))});
  }
  return cases;
}

TEST(UrlNode, TableAgreesWithNode) {
  std::vector<UrlCaseInput> inputs;
  for (const UrlCase& c : url_cases()) {
    inputs.push_back({std::string(c.input), std::string(c.base)});
  }
  for (const UrlErrorCase& c : url_error_cases()) {
    inputs.push_back({std::string(c.input), std::string(c.base)});
  }
  compare_with_node(inputs);
}

TEST(UrlNode, GeneratedInputsAgreeWithNode) { compare_with_node(generated_inputs()); }

}  // namespace
}  // namespace velmora::platform
