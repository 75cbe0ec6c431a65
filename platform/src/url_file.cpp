/*
 * Converts between file URLs and local filesystem paths. file_url_to_path accepts only file URLs
 * with an empty host. It percent-decodes each path segment and joins the segments with '/',
 * refusing any segment that decodes to a separator or a NUL, and any result that is not UTF-8.
 * path_to_file_url goes the other way: it makes the path absolute against the current directory,
 * normalises it lexically, percent-encodes every byte that would change meaning in a URL, and
 * returns whatever Url::parse makes of that text.
 */
#include <system_error>

#include "url_percent.hpp"
#include "velmora/platform/url.hpp"
#include "velmora/platform/utf8.hpp"

namespace velmora::platform {

using url_detail::EncodeSet;

std::expected<std::filesystem::path, UrlError> file_url_to_path(const Url& url) {
  if (url.scheme() != "file") {
    return std::unexpected(UrlError::not_file_url);
  }
  // The parser already turned "localhost" into the empty host.
  if (!url.host().empty()) {
    return std::unexpected(UrlError::remote_file_host);
  }
  std::string path;
  for (const std::string& segment : url.path_segments()) {
    const std::string decoded = url_detail::percent_decode(segment);
    // A segment that decodes to "a/b" would become two directories on disk, so a "%2F" inside one
    // segment is refused rather than joined in.
    if (decoded.find('/') != std::string::npos) {
      return std::unexpected(UrlError::encoded_separator);
    }
    if (decoded.find('\0') != std::string::npos) {
      return std::unexpected(UrlError::nul_in_path);
    }
    // Each segment gets a leading '/', so the segments {"tmp", "x"} give "/tmp/x". A URL with no
    // segments leaves the string empty, and the step below turns that into the root.
    path += '/';
    path += decoded;
  }
  if (path.empty()) {
    path.push_back('/');
  }
  // The check runs after decoding, because escapes such as "%FF" can only produce invalid bytes
  // once they are decoded.
  if (!is_valid_utf8(path)) {
    return std::unexpected(UrlError::path_not_utf8);
  }
  return std::filesystem::path(path);
}

std::expected<Url, UrlError> path_to_file_url(const std::filesystem::path& path) {
  if (!is_valid_utf8(path.native())) {
    return std::unexpected(UrlError::path_not_utf8);
  }
  std::filesystem::path absolute = path;
  // A relative path is joined onto the current directory. The error_code overload reports failure
  // through `error` instead of throwing.
  if (!path.is_absolute()) {
    std::error_code error;
    const std::filesystem::path current = std::filesystem::current_path(error);
    if (error) {
      return std::unexpected(UrlError::no_current_directory);
    }
    absolute = current / path;
  }
  // lexically_normal resolves "." and ".." in the text alone, without touching the filesystem; for
  // example, "/a/./b/../c" becomes "/a/c".
  const std::string normal = absolute.lexically_normal().native();

  std::string text = "file://";
  std::size_t segment_start = 0;
  // The path is walked byte by byte. Each '/' is copied and moves segment_start past it. In
  // "/C|/x" the '|' sits at i == 2 inside the first segment, so it becomes "%7C"; a '|' anywhere
  // else falls through to the path encode set.
  for (std::size_t i = 0; i < normal.size(); ++i) {
    const char c = normal[i];
    if (c == '/') {
      text += c;
      segment_start = i + 1;
    } else if (c == '%') {
      // Taken literally in a local name, these would read as an escape
      // or as a separator in the URL.
      text += "%25";
    } else if (c == '\\') {
      text += "%5C";
    } else if (c == '|' && segment_start == 1 && i == 2 && (normal.size() == 3 || normal[3] == '/') &&
               is_ascii_alpha(normal[1])) {
      // A first folder named like "C|" would read as a drive letter.
      text += "%7C";
    } else {
      // Any other byte uses the path set, which escapes controls, bytes above 0x7E, space and " #
      // < > ? ^ ` { }. For example, "a b" becomes "a%20b", and each byte of a multi-byte UTF-8
      // character is escaped separately.
      url_detail::append_encoded(text, static_cast<unsigned char>(c), EncodeSet::path);
    }
  }
  // Any parse failure reaches the caller as the UrlError from Url::parse.
  return Url::parse(text);
}

}  // namespace velmora::platform
