#pragma once

// Known URLs and their parts, shared by the parser's tests and the
// comparison with Node's URL.

#include <span>
#include <string>
#include <string_view>

#include "velmora/platform/url.hpp"

namespace velmora::platform {

/// An input and the base it is parsed against ("" for none).
struct UrlCaseInput {
  std::string input;
  std::string base;
};

/// A URL that parses, with its expected parts ("" for an absent port).
struct UrlCase {
  std::string_view input;
  std::string_view base;
  std::string_view href;
  std::string_view host;
  std::string_view port;
  std::string_view pathname;
  std::string_view origin;
};

/// A text that is no URL, and why.
struct UrlErrorCase {
  std::string_view input;
  std::string_view base;
  UrlError error;
};

inline std::span<const UrlCase> url_cases() {
  static constexpr UrlCase cases[] = {
      {"https://example.com", "", "https://example.com/", "example.com", "", "/", "https://example.com"},
      {"HTTPS://Example.COM:443/a/../b/./c", "", "https://example.com/b/c", "example.com", "", "/b/c",
       "https://example.com"},
      {"https://example.com:8443/x?y#z", "", "https://example.com:8443/x?y#z", "example.com", "8443", "/x",
       "https://example.com:8443"},
      {"http://example.com:80/", "", "http://example.com/", "example.com", "", "/", "http://example.com"},
      {"  https://example.com/\t\n a  ", "", "https://example.com/%20a", "example.com", "", "/%20a",
       "https://example.com"},
      {"https://user:pa ss@example.com/", "", "https://user:pa%20ss@example.com/", "example.com", "", "/",
       "https://example.com"},
      {"https://u@v@example.com/", "", "https://u%40v@example.com/", "example.com", "", "/", "https://example.com"},
      {"https://b\xC3\xBC"
       "cher.de/",
       "", "https://xn--bcher-kva.de/", "xn--bcher-kva.de", "", "/", "https://xn--bcher-kva.de"},
      {"https://\xE2\x98\x83.net", "", "https://xn--n3h.net/", "xn--n3h.net", "", "/", "https://xn--n3h.net"},
      {"https://\xEF\xBC\xA5\xEF\xBC\xB8\xEF\xBC\xA1\xEF\xBC\xAD\xEF\xBC\xB0\xEF\xBC\xAC\xEF\xBC\xA5.com", "",
       "https://example.com/", "example.com", "", "/", "https://example.com"},
      {"https://fa\xC3\x9F.de/", "", "https://xn--fa-hia.de/", "xn--fa-hia.de", "", "/", "https://xn--fa-hia.de"},
      {"https://%62%C3%BCcher.de/", "", "https://xn--bcher-kva.de/", "xn--bcher-kva.de", "", "/",
       "https://xn--bcher-kva.de"},
      {"http://example.com./", "", "http://example.com./", "example.com.", "", "/", "http://example.com."},
      {"http://a..b/", "", "http://a..b/", "a..b", "", "/", "http://a..b"},
      {"http://ex_ample.com/", "", "http://ex_ample.com/", "ex_ample.com", "", "/", "http://ex_ample.com"},
      {"http://0x7f.1/", "", "http://127.0.0.1/", "127.0.0.1", "", "/", "http://127.0.0.1"},
      {"http://0177.0.0.1/", "", "http://127.0.0.1/", "127.0.0.1", "", "/", "http://127.0.0.1"},
      {"http://4294967295/", "", "http://255.255.255.255/", "255.255.255.255", "", "/", "http://255.255.255.255"},
      {"http://1.2.3/", "", "http://1.2.0.3/", "1.2.0.3", "", "/", "http://1.2.0.3"},
      {"http://1.2.3.4./", "", "http://1.2.3.4/", "1.2.3.4", "", "/", "http://1.2.3.4"},
      {"http://[::ffff:192.168.0.1]/", "", "http://[::ffff:c0a8:1]/", "[::ffff:c0a8:1]", "", "/",
       "http://[::ffff:c0a8:1]"},
      {"http://[1:0:0:2:0:0:0:3]/", "", "http://[1:0:0:2::3]/", "[1:0:0:2::3]", "", "/", "http://[1:0:0:2::3]"},
      {"http://[0:0:0:0:0:0:0:1]:8080/", "", "http://[::1]:8080/", "[::1]", "8080", "/", "http://[::1]:8080"},
      {"http://[1:0:0:0:2:0:0:0]/", "", "http://[1::2:0:0:0]/", "[1::2:0:0:0]", "", "/", "http://[1::2:0:0:0]"},
      {"http://[2001:DB8:0:0:1:0:0:1]/", "", "http://[2001:db8::1:0:0:1]/", "[2001:db8::1:0:0:1]", "", "/",
       "http://[2001:db8::1:0:0:1]"},
      {"http://[::]/", "", "http://[::]/", "[::]", "", "/", "http://[::]"},
      {"d", "https://example.com/a/b/c?q#f", "https://example.com/a/b/d", "example.com", "", "/a/b/d",
       "https://example.com"},
      {"../d", "https://example.com/a/b/c?q#f", "https://example.com/a/d", "example.com", "", "/a/d",
       "https://example.com"},
      {"../../../../d", "https://example.com/a/b/c?q#f", "https://example.com/d", "example.com", "", "/d",
       "https://example.com"},
      {"/d", "https://example.com/a/b/c?q#f", "https://example.com/d", "example.com", "", "/d", "https://example.com"},
      {"//other.org/x", "https://example.com/a/b/c?q#f", "https://other.org/x", "other.org", "", "/x",
       "https://other.org"},
      {"?x", "https://example.com/a/b/c?q#f", "https://example.com/a/b/c?x", "example.com", "", "/a/b/c",
       "https://example.com"},
      {"#g", "https://example.com/a/b/c?q#f", "https://example.com/a/b/c?q#g", "example.com", "", "/a/b/c",
       "https://example.com"},
      {"", "https://example.com/a/b/c?q#f", "https://example.com/a/b/c?q", "example.com", "", "/a/b/c",
       "https://example.com"},
      {"%2e%2E/x", "https://example.com/a/b/c?q#f", "https://example.com/a/x", "example.com", "", "/a/x",
       "https://example.com"},
      {"/.well-known/velmora.json", "https://example.com:8443/a/b?q#f",
       "https://example.com:8443/.well-known/velmora.json", "example.com", "8443", "/.well-known/velmora.json",
       "https://example.com:8443"},
      {"https:x", "https://example.com/a/b/c?q#f", "https://example.com/a/b/x", "example.com", "", "/a/b/x",
       "https://example.com"},
      {"http:x", "https://example.com/a/b/c?q#f", "http://x/", "x", "", "/", "http://x"},
      {"\\d\\e", "https://example.com/a/b/c?q#f", "https://example.com/d/e", "example.com", "", "/d/e",
       "https://example.com"},
      {"file:///home/u/cat.json", "", "file:///home/u/cat.json", "", "", "/home/u/cat.json", "null"},
      {"file://localhost/etc/x", "", "file:///etc/x", "", "", "/etc/x", "null"},
      {"file://server/share/x", "", "file://server/share/x", "server", "", "/share/x", "null"},
      {"file:///C:/dir/../..", "", "file:///C:/", "", "", "/C:/", "null"},
      {"file:c:\\x", "", "file:///c:/x", "", "", "/c:/x", "null"},
      {"file:/a", "", "file:///a", "", "", "/a", "null"},
      {"entry.json", "file:///home/u/cat.json", "file:///home/u/entry.json", "", "", "/home/u/entry.json", "null"},
      {"../x", "file:///home/u/cat.json", "file:///home/x", "", "", "/home/x", "null"},
      {"/D:/y", "file:///C:/dir/file", "file:///D:/y", "", "", "/D:/y", "null"},
      {"..", "file:///C:/", "file:///C:/", "", "", "/C:/", "null"},
      {"urn:velmora:local:1a2b3c4d", "", "urn:velmora:local:1a2b3c4d", "", "", "velmora:local:1a2b3c4d", "null"},
      {"did:web:example.com", "", "did:web:example.com", "", "", "web:example.com", "null"},
      {"did:web:example.com%3A8443:user", "", "did:web:example.com%3A8443:user", "", "", "web:example.com%3A8443:user",
       "null"},
      {"mailto:a@b.c?subject=x y", "", "mailto:a@b.c?subject=x%20y", "", "", "a@b.c", "null"},
      {"foo://h/p?q'", "", "foo://h/p?q'", "h", "", "/p", "null"},
      {"foo://H/%7Ea", "", "foo://H/%7Ea", "H", "", "/%7Ea", "null"},
      {"foo:/.//p", "", "foo:/.//p", "", "", "//p", "null"},
      {"foo://[::1]:99/", "", "foo://[::1]:99/", "[::1]", "99", "/", "null"},
      {"foo://", "", "foo://", "", "", "", "null"},
      {"data:text/plain,a b #c", "", "data:text/plain,a b%20#c", "", "", "text/plain,a b%20", "null"},
      {"urn:a b ?x", "", "urn:a b%20?x", "", "", "a b%20", "null"},
      {"#frag", "urn:a:b", "urn:a:b#frag", "", "", "a:b", "null"},
      {"ws://w:80/", "", "ws://w/", "w", "", "/", "ws://w"},
      {"wss://w:443", "", "wss://w/", "w", "", "/", "wss://w"},
      {"ftp://f:21/", "", "ftp://f/", "f", "", "/", "ftp://f"},
      {"blob:https://example.com:443/uuid", "", "blob:https://example.com:443/uuid", "", "",
       "https://example.com:443/uuid", "https://example.com"},
      {"https://h/?a='b'", "", "https://h/?a=%27b%27", "h", "", "/", "https://h"},
      {"foo://h/?a='b'", "", "foo://h/?a='b'", "h", "", "/", "null"},
      {"https://h/a^b{c}`d", "", "https://h/a%5Eb%7Bc%7D%60d", "h", "", "/a%5Eb%7Bc%7D%60d", "https://h"},
      {"https://h/%zz/%41", "", "https://h/%zz/%41", "h", "", "/%zz/%41", "https://h"},
      {"https://h/#a b`", "", "https://h/#a%20b%60", "h", "", "/", "https://h"},
      {"https://h:0/", "", "https://h:0/", "h", "0", "/", "https://h:0"},
      {"https://h:00443/", "", "https://h/", "h", "", "/", "https://h"},
  };
  return cases;
}

inline std::span<const UrlErrorCase> url_error_cases() {
  static constexpr UrlErrorCase cases[] = {
      {"example.com/x", "", UrlError::relative_without_base},
      {"x", "mailto:a@b", UrlError::base_has_opaque_path},
      {"https://", "", UrlError::empty_host},
      {"https://user@/", "", UrlError::empty_host},
      {"http://%C2%AD/", "", UrlError::empty_host},
      {"https://h:65536/", "", UrlError::invalid_port},
      {"https://h:8x/", "", UrlError::invalid_port},
      {"foo://h:x/", "", UrlError::invalid_port},
      {"http://1.2.3.4.5/", "", UrlError::invalid_ipv4},
      {"http://256.1.1.1/", "", UrlError::invalid_ipv4},
      {"http://0x100000000/", "", UrlError::invalid_ipv4},
      {"http://foo.09/", "", UrlError::invalid_ipv4},
      {"http://[::1/", "", UrlError::invalid_ipv6},
      {"http://[1::2::3]/", "", UrlError::invalid_ipv6},
      {"http://[::1.2.3]/", "", UrlError::invalid_ipv6},
      {"http://a b/", "", UrlError::invalid_domain_character},
      {"http://a%25b/", "", UrlError::invalid_domain_character},
      {"http://a<b/", "", UrlError::invalid_domain_character},
      {"foo://a b/", "", UrlError::invalid_domain_character},
      {"file://a b/", "", UrlError::invalid_domain_character},
      {"http://xn--/", "", UrlError::invalid_idna},
      {"http://xn--a.com/", "", UrlError::invalid_idna},
      {"http://a\xE2\x80\x8D"
       "b/",
       "", UrlError::invalid_idna},
      // A tab inside a broken UTF-8 sequence does not mend it.
      {"https://127\xE3\x80\t\x82"
       "0.0.0.1/",
       "", UrlError::invalid_idna},
      {"http://\xD7\x90"
       "a.com/",
       "", UrlError::invalid_idna},
  };
  return cases;
}

}  // namespace velmora::platform
