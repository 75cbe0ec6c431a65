/*
 * Starts one loopback server per test program, with proxies unset and its CA named in
 * SSL_CERT_FILE, and writes files and redirect chains into the folder it serves.
 */
#include "support/test_site.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include <fmt/format.h>

namespace velmora::testing {
namespace {

// Unset for the whole program: no test may reach out through a proxy.
void clear_proxies() {
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                           "no_proxy", "NO_PROXY", "SSL_CERT_DIR"}) {
    unsetenv(name);
  }
}

}  // namespace

LoopbackServer& test_site() {
  // A function-local static starts the server once, on the first call; if it cannot start, the
  // program aborts, since no test could reach the site.
  static std::unique_ptr<LoopbackServer> server = [] {
    clear_proxies();
    auto started = LoopbackServer::start({.site = std::filesystem::path{VELMORA_TEST_DIR} / "site"});
    if (!started) {
      ADD_FAILURE() << started.error();
      std::abort();
    }
    setenv("SSL_CERT_FILE", (*started)->ca_file().c_str(), 1);
    return std::move(*started);
  }();
  return *server;
}

void write_site_file(std::string_view name, std::string_view content) {
  const auto path = test_site().site_folder() / name;
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out{path, std::ios::binary};
  out << content;
  ASSERT_TRUE(out.flush()) << path;
}

std::string redirect_chain(std::string_view name, int hops, std::string_view end) {
  // With name "a" and 3 hops, a/3 points to "2", a/2 to "1" and a/1 to end.
  for (int n = hops; n >= 1; --n) {
    const std::string next = n == 1 ? std::string{end} : std::to_string(n - 1);
    write_site_file(fmt::format("hops/{}/{}.http", name, n), fmt::format("@status 302\nLocation: {}\n", next));
  }
  return test_site().https_url(fmt::format("/hops/{}/{}", name, hops));
}

}  // namespace velmora::testing
