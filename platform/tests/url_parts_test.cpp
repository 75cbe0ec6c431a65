// The parts of a parsed URL beyond its text: host kinds, ports, queries and
// fragments, origins, and inputs that are not plain UTF-8 or very long.

#include <gtest/gtest.h>

#include <set>

#include "velmora/platform/url.hpp"

namespace velmora::platform {
namespace {

// When the text fails to parse, this records a failure naming it but still returns a Url, the
// parse of "invalid:". The test then goes on, and its later expectations fail instead of the test
// stopping.
Url parsed(std::string_view text) {
  auto url = Url::parse(text);
  EXPECT_TRUE(url.has_value()) << text;
  return url ? *url : *Url::parse("invalid:");
}

TEST(UrlParts, HostKinds) {
  const struct {
    std::string_view input;
    HostKind kind;
    std::string_view host;
  } cases[] = {
      {"https://Example.com/", HostKind::domain, "example.com"},
      {"https://10.0.0.1/", HostKind::ipv4, "10.0.0.1"},
      {"https://[::1]/", HostKind::ipv6, "[::1]"},
      {"foo://Opaque%20Host/", HostKind::opaque, "Opaque%20Host"},
      {"file:///tmp/x", HostKind::empty, ""},
      {"foo:///x", HostKind::empty, ""},
      {"urn:velmora:x", HostKind::none, ""},
      {"did:web:example.com", HostKind::none, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const Url url = parsed(c.input);
    EXPECT_EQ(url.host_kind(), c.kind);
    EXPECT_EQ(url.host(), c.host);
    EXPECT_EQ(url.has_host(), c.kind != HostKind::none);
  }
}

// A host is an IP address when the URL reader reads it as one, in any of
// the forms it reads, or refuses it for a last label that is a number;
// digits and punycode inside the labels of a domain do not make one.
TEST(UrlParts, IpAddressHosts) {
  const struct {
    std::string_view host;
    bool address;
  } cases[] = {
      {"127.0.0.1", true},
      {"2130706433", true},
      {"0x7f.0.0.1", true},
      {"0177.0.0.1", true},
      {"1.2.3", true},
      {"134744072", true},
      {"0x8.0x8.0x8.0x8", true},
      {"0X7F.1", true},
      {"127.0.0.1.", true},
      {"1.2.3.4.5", true},
      {"256.1.1.1", true},
      {"1.2.3.256", true},
      {"a.0x", true},
      {"[::1]", true},
      {"::1", true},
      {"[::ffff:127.0.0.1]", true},
      {"2001:db8::8", true},
      {"example.com", false},
      {"1example.com", false},
      {"a.1b", false},
      {"0x7g.1", true},
      {"0x7g.com", false},
      {"09.com", false},
      {"xn--nxasmq6b.com", false},
      {"xn--zz.1x", false},
      {"[::1", false},
      {"a:b", false},
      {"", false},
  };
  // Worked cases: "0x7g.1" counts because its last label "1" is a number, while "0x7g.com" ends in
  // "com" and does not. "a.0x" counts because "0x" is read as a number.
  for (const auto& c : cases) {
    EXPECT_EQ(is_ip_address_host(c.host), c.address) << c.host;
  }
}

TEST(UrlParts, Ports) {
  const struct {
    std::string_view input;
    std::optional<std::uint16_t> port;
    std::optional<std::uint16_t> port_or_default;
  } cases[] = {
      {"https://h/", std::nullopt, 443},
      {"https://h:443/", std::nullopt, 443},
      {"https://h:8443/", 8443, 8443},
      {"http://h/", std::nullopt, 80},
      {"ws://h/", std::nullopt, 80},
      {"wss://h/", std::nullopt, 443},
      {"ftp://h/", std::nullopt, 21},
      {"http://h:443/", 443, 443},
      {"file:///x", std::nullopt, std::nullopt},
      {"foo://h/", std::nullopt, std::nullopt},
      {"foo://h:80/", 80, 80},
  };
  // port() is empty when the written port equals the scheme default, as in https:443, but kept
  // otherwise, as in http:443. port_or_default() supplies 443, 80 or 21 for the listed schemes and
  // stays empty for file and unknown schemes without a port.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const Url url = parsed(c.input);
    EXPECT_EQ(url.port(), c.port);
    EXPECT_EQ(url.port_or_default(), c.port_or_default);
  }
}

TEST(UrlParts, EmptyAndAbsentQueryAndFragment) {
  // The query and fragment are present but empty, and href keeps "?#", so an empty part stays
  // apart from an absent one.
  const Url empty = parsed("https://h/p?#");
  EXPECT_EQ(empty.query(), std::optional<std::string_view>(""));
  EXPECT_EQ(empty.fragment(), std::optional<std::string_view>(""));
  EXPECT_EQ(empty.search(), "");
  EXPECT_EQ(empty.hash(), "");
  EXPECT_EQ(empty.href(), "https://h/p?#");

  const Url absent = parsed("https://h/p");
  EXPECT_EQ(absent.query(), std::nullopt);
  EXPECT_EQ(absent.fragment(), std::nullopt);

  const Url full = parsed("https://h/p?a=1#top");
  EXPECT_EQ(full.query(), std::optional<std::string_view>("a=1"));
  EXPECT_EQ(full.search(), "?a=1");
  EXPECT_EQ(full.fragment(), std::optional<std::string_view>("top"));
  EXPECT_EQ(full.hash(), "#top");
}

TEST(UrlParts, FragmentRemoved) {
  // The '#' goes along with the fragment, even an empty one, also for urn: URLs. Without a
  // fragment the result equals the input.
  EXPECT_EQ(parsed("https://h/p?q#f").with_fragment_removed().href(), "https://h/p?q");
  EXPECT_EQ(parsed("https://h/p#").with_fragment_removed().href(), "https://h/p");
  EXPECT_EQ(parsed("urn:x#f").with_fragment_removed().href(), "urn:x");
  EXPECT_EQ(parsed("https://h/p").with_fragment_removed(), parsed("https://h/p"));
}

TEST(UrlParts, SameOrigin) {
  const struct {
    std::string_view a;
    std::string_view b;
    bool same;
  } cases[] = {
      {"https://h/a", "https://H:443/b?q#f", true},
      {"https://h/", "http://h/", false},
      {"https://h/", "https://h:8443/", false},
      {"https://h/", "https://www.h/", false},
      {"http://[::1]:80/", "http://[0::1]/", true},
      {"blob:https://h/uuid", "https://h/", true},
      {"file:///a", "file:///a", false},
      {"urn:x", "urn:x", false},
  };
  // Each pair is compared both ways, so same_origin must be symmetric. "H" and "h", a default port
  // and no port, and "[0::1]" and "[::1]" all match. blob: takes the origin of the URL inside it,
  // while file and urn are unequal even to themselves.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << " " << c.b);
    EXPECT_EQ(parsed(c.a).same_origin(parsed(c.b)), c.same);
    EXPECT_EQ(parsed(c.b).same_origin(parsed(c.a)), c.same);
  }
}

TEST(UrlParts, JoinKeepsAbsoluteReferences) {
  const Url base = parsed("https://example.com/catalogs/main.json");
  // Relative references resolve against the base's directory, and absolute ones replace the base
  // in normalised form. A reference that fails to parse returns its own error, here invalid_ipv6
  // for the unclosed bracket.
  EXPECT_EQ(base.join("other.json")->href(), "https://example.com/catalogs/other.json");
  EXPECT_EQ(base.join("HTTPS://Other.example/x")->href(), "https://other.example/x");
  EXPECT_EQ(base.join("urn:velmora:local:00000000")->href(), "urn:velmora:local:00000000");
  EXPECT_EQ(base.join("https://[::1").error(), UrlError::invalid_ipv6);
}

TEST(UrlParts, InvalidUtf8IsReplaced) {
  // Each invalid run in the path, query or fragment becomes one percent-encoded replacement, so
  // parsing succeeds. The same kind of byte in the host fails with invalid_idna.
  EXPECT_EQ(parsed("https://h/\xFF?\xC3#\xE2\x82").href(), "https://h/%EF%BF%BD?%EF%BF%BD#%EF%BF%BD");
  EXPECT_EQ(Url::parse("https://\xFF.com/").error(), UrlError::invalid_idna);
}

TEST(UrlParts, LongInputsParse) {
  std::string dots = "https://h/";
  std::string at_signs = "https://";
  // The 100000 "../" segments climb past the root and leave "/". In the 100000 "a@" pairs, the
  // user info ends at the last '@', so the user name is "a" followed by 99999 copies of "%40a".
  for (int i = 0; i < 100000; ++i) {
    dots += "../";
    at_signs += "a@";
  }
  EXPECT_EQ(parsed(dots).href(), "https://h/");
  const Url url = parsed(at_signs + "h/");
  EXPECT_EQ(url.host(), "h");
  // Every '@' but the last is kept in the user name as "%40".
  EXPECT_EQ(url.username().size(), 1 + 99999 * 4);
}

TEST(UrlParts, ErrorTextsAreDistinct) {
  std::set<std::string_view> texts;
  // This covers the error values 0 through no_current_directory. A repeated text makes insert
  // return false.
  for (int kind = 0; kind <= static_cast<int>(UrlError::no_current_directory); ++kind) {
    EXPECT_TRUE(texts.insert(to_string(static_cast<UrlError>(kind))).second);
  }
}

}  // namespace
}  // namespace velmora::platform
