#pragma once

// URLs as web browsers read them: parsing, joining relative references,
// serialising, origins, and conversion between file URLs and local paths.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::platform {

/// Why a text is not a URL, or why a URL or a path cannot be converted.
enum class UrlError {
  relative_without_base,     ///< no scheme and no base to resolve against
  base_has_opaque_path,      ///< a relative reference against a base such as "mailto:x"
  empty_host,                ///< a special URL whose host is empty, or a host that maps to nothing
  invalid_port,              ///< a port that is not a number or is above 65535
  invalid_ipv4,              ///< a host that ends in a number but is no IPv4 address
  invalid_ipv6,              ///< a bracketed host that is no IPv6 address
  invalid_domain_character,  ///< a host holding a forbidden code point
  invalid_idna,              ///< a host that international domain name processing refuses
  not_file_url,              ///< a URL whose scheme is not "file" given for a local path
  remote_file_host,          ///< a file URL naming a host other than "localhost"
  encoded_separator,         ///< a file URL path segment holding an encoded "/"
  nul_in_path,               ///< a file URL path holding an encoded NUL character
  path_not_utf8,             ///< a path or a decoded file URL path that is not valid UTF-8
  no_current_directory,      ///< a relative path while the current folder cannot be read
};

/// The fixed text of an error kind.
std::string_view to_string(UrlError error);

/// What a URL's host is.
enum class HostKind {
  none,    ///< no host at all ("urn:x", "did:web:x")
  empty,   ///< the empty host ("file:///p")
  domain,  ///< a domain, in its ASCII (punycode) form
  ipv4,    ///< an IPv4 address, serialised in dotted decimal
  ipv6,    ///< an IPv6 address, serialised compressed and in brackets
  opaque,  ///< the host of a non-special URL, kept percent-encoded
};

/// A parsed absolute URL. A value type; every accessor reflects the
/// normalised form that `href()` serialises.
class Url {
 public:
  /// Parses `input` as an absolute URL, or as a reference relative to
  /// `base` when one is given. Fails with the first error met.
  static std::expected<Url, UrlError> parse(std::string_view input, const Url* base = nullptr);

  /// Resolves `relative` against this URL (absolute references stand alone).
  /// Fails as `parse` does.
  [[nodiscard]] std::expected<Url, UrlError> join(std::string_view relative) const;

  /// The whole URL in its normalised text form.
  [[nodiscard]] const std::string& href() const { return href_; }
  /// The scheme, in lower case, without the ':'.
  [[nodiscard]] std::string_view scheme() const { return scheme_; }
  /// The user name, percent-encoded; empty when there is none.
  [[nodiscard]] std::string_view username() const { return username_; }
  /// The password, percent-encoded; empty when there is none.
  [[nodiscard]] std::string_view password() const { return password_; }
  /// The serialised host without the port ("[::1]" for IPv6); empty when
  /// there is no host or the host is empty.
  [[nodiscard]] std::string_view host() const { return host_; }
  /// True when the URL has a host, the empty host of "file:///" included.
  [[nodiscard]] bool has_host() const { return host_kind_ != HostKind::none; }
  /// What kind of host the URL has.
  [[nodiscard]] HostKind host_kind() const { return host_kind_; }
  /// The explicit port; empty when absent or equal to the scheme's default.
  [[nodiscard]] std::optional<std::uint16_t> port() const { return port_; }
  /// The explicit port, else the scheme's default port (80, 443, 21);
  /// empty for a scheme without a default port and no explicit port.
  [[nodiscard]] std::optional<std::uint16_t> port_or_default() const;
  /// The serialised path ("/a/b", or the opaque path of "urn:x:y").
  [[nodiscard]] std::string_view pathname() const { return pathname_; }
  /// The path segments; empty for an opaque path.
  [[nodiscard]] const std::vector<std::string>& path_segments() const { return path_; }
  /// True when the path is opaque ("mailto:a@b", "did:web:x").
  [[nodiscard]] bool has_opaque_path() const { return opaque_path_; }
  /// "?" and the query, or empty when the query is absent or empty.
  [[nodiscard]] std::string search() const;
  /// The query without "?"; absent when the URL has none.
  [[nodiscard]] std::optional<std::string_view> query() const;
  /// "#" and the fragment, or empty when the fragment is absent or empty.
  [[nodiscard]] std::string hash() const;
  /// The fragment without "#"; absent when the URL has none.
  [[nodiscard]] std::optional<std::string_view> fragment() const;
  /// True for the schemes with hierarchical hosts: http, https, ws, wss, ftp, file.
  [[nodiscard]] bool is_special() const { return special_; }

  /// The serialised origin: scheme "://" host [":" port] for http, https,
  /// ws, wss and ftp (and blob URLs of those), "null" for an opaque origin.
  [[nodiscard]] std::string origin() const;
  /// True when both URLs have the same tuple origin (scheme, host, port,
  /// a default port counting as omitted). An opaque origin is the same as
  /// no other.
  [[nodiscard]] bool same_origin(const Url& other) const;

  /// A copy of this URL without its fragment.
  [[nodiscard]] Url with_fragment_removed() const;

  friend bool operator==(const Url& a, const Url& b) { return a.href_ == b.href_; }

 private:
  Url() = default;
  friend class UrlParser;
  void serialise();

  std::string scheme_;
  std::string username_;
  std::string password_;
  std::string host_;
  HostKind host_kind_ = HostKind::none;
  std::optional<std::uint16_t> port_;
  bool special_ = false;
  bool opaque_path_ = false;
  std::vector<std::string> path_;
  std::string pathname_;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
  std::string href_;
};

/// A range of bytes in a text: from `begin` up to, not including, `end`.
struct TextRange {
  std::size_t begin = 0;
  std::size_t end = 0;
};

/// Where `Url::parse` (against `base` when one is given) reads a password
/// in `input`: the bytes of `input`, as given, after the ":" that ends the
/// user name and before the last "@" of the user information, in whatever
/// form they are written (percent-encoded, with tabs or line breaks that
/// the reader drops). The reader finds a password only in an authority:
/// after "scheme://" (any number of "/" and "\" for http, https, ws, wss
/// and ftp, and none at all for them), or after "//" of a reference
/// against a base. None when it finds no user information, no ":" in it,
/// or an empty password: so a name, a path, "mailto:a@b" and
/// "user:pw@host" without a scheme hold none. The password is found where
/// the reader meets it, even when the reader then refuses the URL (its
/// host or port); what follows it is not read.
std::optional<TextRange> find_password(std::string_view input, const Url* base = nullptr);

/// The passwords that `find_password` finds in `input` read whole and in
/// each part of it that follows a ":": where a text joins with ":" parts
/// that are each read apart and the joins are not known (the folder and
/// the ref of a layout's source, either of which may hold ":"), every
/// password that the URL reader finds in any part. Time and memory in
/// proportion to the length of `input`.
std::vector<TextRange> find_passwords_of_parts(std::string_view input);

/// True when the URL reader, reading `host` as the host of an http or https
/// URL, finds an IP address there: an IPv4 address in any form it reads
/// (dotted decimal, octal, hexadecimal, fewer than four parts, as
/// "2130706433" or "0x7f.1"), or an IPv6 address with or without its
/// brackets. Also true when it refuses the host because its last label is
/// a number that makes no IPv4 address ("1.2.3.4.5", "256.1.1.1"): such a
/// host names no domain either. False for every other text.
bool is_ip_address_host(std::string_view host);

/// The local path that a file URL names: the percent-decoded path segments
/// joined with "/". Fails for another scheme, a host other than empty or
/// "localhost", an encoded "/" or NUL inside a segment, or a path that does
/// not decode to valid UTF-8.
std::expected<std::filesystem::path, UrlError> file_url_to_path(const Url& url);

/// The "file:///..." URL of a local path, made absolute against the current
/// folder and lexically normalised (no "." or ".." segments left), with the
/// characters outside the URL path set percent-encoded. Fails when the path
/// is not valid UTF-8 or the current folder cannot be read.
std::expected<Url, UrlError> path_to_file_url(const std::filesystem::path& path);

}  // namespace velmora::platform
