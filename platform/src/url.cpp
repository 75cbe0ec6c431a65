/*
 * Parses URLs with the URL Standard's basic parser, rebuilds their serialised forms, and locates
 * passwords in the user information of raw text. Url::parse cleans the input, then UrlParser::run
 * walks it byte by byte through a state machine that fills a Url's fields and ends with
 * Url::serialise, which builds pathname_ and href_ from them. The same parser, with stop_ set, is
 * run to find where an authority starts and where its last "@" is. find_password and
 * find_passwords_of_parts use that, and raw_places maps the result back to ranges of the uncleaned
 * input. The remaining Url members derive origins, ports and query or fragment forms from the
 * stored fields.
 */
#include "velmora/platform/url.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>
#include <vector>

#include "url_host.hpp"
#include "url_percent.hpp"
#include "velmora/platform/utf8.hpp"

namespace velmora::platform {

using url_detail::append_encoded;
using url_detail::EncodeSet;

// Gives a fixed English message for each error; a value outside the listed enumerators falls
// through to "invalid URL".
std::string_view to_string(UrlError error) {
  switch (error) {
    case UrlError::relative_without_base:
      return "relative URL without a base";
    case UrlError::base_has_opaque_path:
      return "relative URL with a cannot-be-a-base base";
    case UrlError::empty_host:
      return "empty host";
    case UrlError::invalid_port:
      return "invalid port number";
    case UrlError::invalid_ipv4:
      return "invalid IPv4 address";
    case UrlError::invalid_ipv6:
      return "invalid IPv6 address";
    case UrlError::invalid_domain_character:
      return "invalid domain character";
    case UrlError::invalid_idna:
      return "invalid international domain name";
    case UrlError::not_file_url:
      return "not a file URL";
    case UrlError::remote_file_host:
      return "file URL names a host other than localhost";
    case UrlError::encoded_separator:
      return "file URL path holds an encoded '/'";
    case UrlError::nul_in_path:
      return "file URL path holds an encoded NUL character";
    case UrlError::path_not_utf8:
      return "path is not valid UTF-8";
    case UrlError::no_current_directory:
      return "cannot read the current directory";
  }
  return "invalid URL";
}

namespace {

// A scheme the parser treats as special, with the port that is dropped when a URL states it
// explicitly; file has no default port.
struct SpecialScheme {
  std::string_view name;
  std::optional<std::uint16_t> default_port;
};

// Searched by find_special: being listed sets Url::special_, and the default port drives port
// dropping in the port state and in port_or_default.
constexpr std::array<SpecialScheme, 6> special_schemes{{
    {"ftp", 21},
    {"file", std::nullopt},
    {"http", 80},
    {"https", 443},
    {"ws", 80},
    {"wss", 443},
}};

const SpecialScheme* find_special(std::string_view scheme) {
  for (const SpecialScheme& s : special_schemes) {
    if (s.name == scheme) {
      return &s;
    }
  }
  return nullptr;
}

// "C:" or "C|".
bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

// Only the ":" form counts as normalised; the path state rewrites "C|" to "C:" when it starts a
// file path.
bool is_normalized_windows_drive_letter(std::string_view s) { return is_windows_drive_letter(s) && s[1] == ':'; }

// A drive letter followed by the end or by one of "/\?#".
bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) {
    return false;
  }
  return s.size() == 2 || s[2] == '/' || s[2] == '\\' || s[2] == '?' || s[2] == '#';
}

// Case-insensitive, so "%2E" also counts as a single dot.
bool is_single_dot_segment(std::string_view s) { return s == "." || equal_ignoring_ascii_case(s, "%2e"); }

// The four spellings of ".." using dots or "%2e" in any case, such as ".%2E".
bool is_double_dot_segment(std::string_view s) {
  return s == ".." || equal_ignoring_ascii_case(s, ".%2e") || equal_ignoring_ascii_case(s, "%2e.") ||
         equal_ignoring_ascii_case(s, "%2e%2e");
}

// The input with leading and trailing C0 controls and spaces removed,
// invalid UTF-8 replaced by U+FFFD, and then every tab and line break
// removed. Replacing first keeps a tab or line break inside a broken
// sequence from joining its bytes into a valid one.
std::string clean_input(std::string_view raw) {
  // Bytes up to 0x20 are the C0 controls and the space; they are trimmed from both ends before the
  // UTF-8 check.
  while (!raw.empty() && static_cast<unsigned char>(raw.front()) <= 0x20) {
    raw.remove_prefix(1);
  }
  while (!raw.empty() && static_cast<unsigned char>(raw.back()) <= 0x20) {
    raw.remove_suffix(1);
  }
  const std::string replaced = is_valid_utf8(raw) ? std::string(raw) : utf8_with_replacement(raw);
  std::string out;
  out.reserve(replaced.size());
  for (char c : replaced) {
    if (c != '\t' && c != '\n' && c != '\r') {
      out += c;
    }
  }
  return out;
}

// True when `c` (a byte, or -1 past the end) ends an authority: the end,
// "/", "?", "#", and "\\" in a special URL.
bool ends_authority(int c, bool special) {
  return c == -1 || c == '/' || c == '?' || c == '#' || (special && c == '\\');
}

// The password of the user information from `begin` up to the "@" at
// `last_at` of `text`: after its first ":", when that holds some.
std::optional<TextRange> password_of_userinfo(std::string_view text, std::size_t begin, std::size_t last_at) {
  // Only the first colon splits the username from the password, so "a:b:c@" gives "b:c". An empty
  // password, as in "a:@", gives none.
  const std::size_t colon = text.substr(begin, last_at - begin).find(':');
  if (colon == std::string_view::npos || begin + colon + 1 == last_at) {
    return std::nullopt;
  }
  return TextRange{begin + colon + 1, last_at};
}

}  // namespace

// The URL Standard's basic parser, as a state machine over the bytes of the
// cleaned input. Every delimiter is ASCII, so working on bytes is the same
// as working on code points; non-ASCII bytes are only copied or encoded.
class UrlParser {
 public:
  // `input` is cleaned (`clean_input`) and outlives the parser.
  UrlParser(std::string_view input, const Url* base) : input_(input), base_(base) {}

  // run does not reset pointer_, url_, authority_ or last_at_. Each caller in this file therefore
  // runs it once, on a fresh parser.
  std::expected<Url, UrlError> run();

  // Where the parser's authority starts in the input, and whether the URL
  // is special (which decides where the authority ends).
  struct Authority {
    std::size_t begin = 0;
    bool special = false;
  };
  // Runs the parser until it enters the authority; none when it takes
  // another way (no scheme, an opaque path, a file URL). Nothing after the
  // authority's first byte is read.
  std::optional<Authority> find_authority() {
    stop_ = Stop::at_authority;
    (void)run();
    // Still unset when the run left the states before the authority without reaching the authority
    // state.
    return authority_;
  }
  // Runs the parser to the end of the authority and gives the place of the
  // last "@" in it; none when there is no authority or no "@" in it.
  // Nothing after the authority is read.
  std::optional<std::pair<Authority, std::size_t>> find_userinfo() {
    stop_ = Stop::after_authority;
    (void)run();
    // last_at_ is set only in the authority state, so it always belongs to this authority.
    if (!authority_ || !last_at_) {
      return std::nullopt;
    }
    return std::pair{*authority_, *last_at_};
  }

 private:
  // Each case of run handles the byte at pointer_. A case can step pointer_ back so that the next
  // state sees the same byte again.
  enum class State {
    scheme_start,
    scheme,
    no_scheme,
    special_relative_or_authority,
    path_or_authority,
    relative,
    relative_slash,
    special_authority_slashes,
    special_authority_ignore_slashes,
    authority,
    host,
    port,
    file,
    file_slash,
    file_host,
    path_start,
    path,
    opaque_path,
    query,
    fragment,
  };

  // A negative marker that cannot collide with a byte, since at() yields bytes as 0 to 255.
  static constexpr int eof = -1;

  // The byte at `p`, or eof past the end.
  [[nodiscard]] int at(std::ptrdiff_t p) const {
    return p >= 0 && static_cast<std::size_t>(p) < input_.size() ? static_cast<unsigned char>(input_[p]) : eof;
  }
  // The input after the current byte.
  [[nodiscard]] std::string_view remaining() const {
    const auto next = static_cast<std::size_t>(pointer_ + 1);
    return next < input_.size() ? input_.substr(next) : std::string_view();
  }
  // The input from the current byte on.
  [[nodiscard]] std::string_view rest() const {
    const auto here = static_cast<std::size_t>(pointer_);
    return here < input_.size() ? input_.substr(here) : std::string_view();
  }

  // Keeps special_ in step with scheme_; every scheme change in the parser goes through here.
  void set_scheme(std::string scheme) {
    url_.scheme_ = std::move(scheme);
    url_.special_ = find_special(url_.scheme_) != nullptr;
  }
  [[nodiscard]] bool special_slash(int c) const { return c == '/' || (url_.special_ && c == '\\'); }
  // The states that a parse passes through before the authority.
  static bool leads_to_authority(State state) {
    switch (state) {
      case State::scheme_start:
      case State::scheme:
      case State::no_scheme:
      case State::special_relative_or_authority:
      case State::path_or_authority:
      case State::relative:
      case State::relative_slash:
      case State::special_authority_slashes:
      case State::special_authority_ignore_slashes:
      case State::authority:
        return true;
      default:
        return false;
    }
  }
  // The host and its kind are copied together, so host_kind_ keeps describing host_.
  void copy_host_from_base() {
    url_.host_ = base_->host_;
    url_.host_kind_ = base_->host_kind_;
  }
  void copy_authority_from_base() {
    url_.username_ = base_->username_;
    url_.password_ = base_->password_;
    copy_host_from_base();
    url_.port_ = base_->port_;
  }
  // Starts the query or the fragment when `c` opens one; true when it did.
  bool open_query_or_fragment(int c, State& state) {
    if (c == '?') {
      // An empty string rather than none records that a "?" was present: "a?" keeps an empty
      // query, which serialise writes back as "?".
      url_.query_ = std::string();
      state = State::query;
      return true;
    }
    if (c == '#') {
      url_.fragment_ = std::string();
      state = State::fragment;
      return true;
    }
    return false;
  }
  // Drops the last segment and does nothing on an empty path. The exception is a file URL whose
  // only segment is a normalised drive letter: it keeps that segment, so ".." cannot climb above
  // "C:".
  void shorten_path() {
    auto& path = url_.path_;
    if (url_.scheme_ == "file" && path.size() == 1 && is_normalized_windows_drive_letter(path[0])) {
      return;
    }
    if (!path.empty()) {
      path.pop_back();
    }
  }
  std::expected<void, UrlError> set_host(std::string_view text) {
    // parse_host is told whether the URL is non-special; only when it succeeds are the kind and
    // the text stored.
    auto host = url_detail::parse_host(text, !url_.special_);
    if (!host) {
      return std::unexpected(host.error());
    }
    url_.host_kind_ = host->kind;
    url_.host_ = std::move(host->text);
    return {};
  }
  void set_empty_host() {
    url_.host_.clear();
    url_.host_kind_ = HostKind::empty;
  }

  // Not owned; each caller keeps the cleaned string alive while the parser runs.
  std::string_view input_;
  const Url* base_;
  // Filled field by field during run and moved out at its end.
  Url url_;
  // Signed because states step it back by one, and the scheme state sets it to -1, before the
  // loop's increment.
  std::ptrdiff_t pointer_ = 0;
  // Where a run stops early: the full parse, or a search for the authority.
  enum class Stop { never, at_authority, after_authority };
  // Left as never by Url::parse; only find_authority and find_userinfo change it.
  Stop stop_ = Stop::never;
  std::optional<Authority> authority_;
  // The place of the latest "@" met in the authority state.
  std::optional<std::size_t> last_at_;
};

std::expected<Url, UrlError> UrlParser::run() {
  State state = State::scheme_start;
  // Collects the bytes of the current scheme, user information, host, port, path segment or query
  // until they are stored.
  std::string buffer;
  // After the first "@", any later "@" is put back into the user information as "%40".
  bool at_sign_seen = false;
  // Inside "[...]" a ":" belongs to an IPv6 address, not to the port.
  bool inside_brackets = false;
  // Flips at the first ":" of the user information: bytes before it go to username_, bytes after
  // it to password_.
  bool password_token_seen = false;

  for (;; ++pointer_) {
    const int c = at(pointer_);
    // Checked before the switch, so a search ends on the first byte read in a state past the
    // authority, before that state acts on it.
    if (stop_ != Stop::never && !leads_to_authority(state)) {
      return std::unexpected(UrlError::empty_host);  // a search for the authority ends here
    }
    switch (state) {
      case State::scheme_start:
        // A scheme must start with an ASCII letter. Otherwise no byte is used and the input is
        // read as a relative reference.
        if (c != eof && is_ascii_alpha(static_cast<char>(c))) {
          buffer += ascii_lower(static_cast<char>(c));
          state = State::scheme;
        } else {
          state = State::no_scheme;
          --pointer_;
        }
        break;

      case State::scheme:
        if (c != eof && (is_ascii_alpha(static_cast<char>(c)) || is_ascii_digit(static_cast<char>(c)) || c == '+' ||
                         c == '-' || c == '.')) {
          buffer += ascii_lower(static_cast<char>(c));
        } else if (c == ':') {
          set_scheme(std::move(buffer));
          buffer.clear();
          // A file scheme goes to the file states whatever the base is. A special scheme equal to
          // the base's scheme can still be relative: "http:foo" against an http base resolves like
          // "foo".
          if (url_.scheme_ == "file") {
            state = State::file;
          } else if (url_.special_ && base_ != nullptr && base_->scheme_ == url_.scheme_) {
            state = State::special_relative_or_authority;
          } else if (url_.special_) {
            state = State::special_authority_slashes;
          } else if (remaining().starts_with('/')) {
            state = State::path_or_authority;
            ++pointer_;
          } else {
            // Anything else, such as "mailto:a@b", has an opaque path, kept as one string in
            // pathname_ instead of in path_.
            url_.opaque_path_ = true;
            state = State::opaque_path;
          }
        } else {
          // A byte outside the scheme grammar, or the end, before any ":" means there is no
          // scheme. The buffer is dropped and, with pointer_ at -1, the loop's increment rereads
          // from byte 0. This is how "abc" is reparsed as relative.
          buffer.clear();
          state = State::no_scheme;
          pointer_ = -1;
        }
        break;

      case State::no_scheme:
        if (base_ == nullptr) {
          return std::unexpected(UrlError::relative_without_base);
        }
        // A base with an opaque path accepts only a reference that is just a fragment: "#x"
        // against "mailto:a" keeps the base's path and query and sets the fragment to "x".
        if (base_->opaque_path_ && c != '#') {
          return std::unexpected(UrlError::base_has_opaque_path);
        }
        if (base_->opaque_path_) {
          set_scheme(base_->scheme_);
          url_.opaque_path_ = true;
          url_.pathname_ = base_->pathname_;
          url_.query_ = base_->query_;
          url_.fragment_ = std::string();
          state = State::fragment;
        } else if (base_->scheme_ != "file") {
          state = State::relative;
          --pointer_;
        } else {
          state = State::file;
          --pointer_;
        }
        break;

      case State::special_relative_or_authority:
        // Two slashes, as in "//h" against an http base, start a new authority; anything else is
        // resolved against the base.
        if (c == '/' && remaining().starts_with('/')) {
          state = State::special_authority_ignore_slashes;
          ++pointer_;
        } else {
          state = State::relative;
          --pointer_;
        }
        break;

      case State::path_or_authority:
        if (c == '/') {
          state = State::authority;
        } else {
          state = State::path;
          --pointer_;
        }
        break;

      case State::relative:
        set_scheme(base_->scheme_);
        // With no slash, the base's authority and path are kept. At the end everything but the
        // fragment is kept; "?" replaces only the query and "#" only the fragment. Any other byte
        // drops the base's query and last segment, so "c" against "/a/b" gives "/a/c".
        if (special_slash(c)) {
          state = State::relative_slash;
        } else {
          copy_authority_from_base();
          url_.path_ = base_->path_;
          url_.query_ = base_->query_;
          if (!open_query_or_fragment(c, state) && c != eof) {
            url_.query_.reset();
            shorten_path();
            state = State::path;
            --pointer_;
          }
        }
        break;

      case State::relative_slash:
        if (url_.special_ && (c == '/' || c == '\\')) {
          state = State::special_authority_ignore_slashes;
        } else if (c == '/') {
          state = State::authority;
        } else {
          copy_authority_from_base();
          state = State::path;
          --pointer_;
        }
        break;

      case State::special_authority_slashes:
        // Uses up the expected "//". When it is missing, as in "http:h", the byte is reread and
        // the next state takes "h" as the authority.
        state = State::special_authority_ignore_slashes;
        if (c == '/' && remaining().starts_with('/')) {
          ++pointer_;
        } else {
          --pointer_;
        }
        break;

      case State::special_authority_ignore_slashes:
        if (c != '/' && c != '\\') {
          state = State::authority;
          --pointer_;
        }
        break;

      case State::authority:
        // Set on the first byte read in this state, which is where the user information or the
        // host begins.
        if (!authority_) {
          authority_ = Authority{static_cast<std::size_t>(pointer_), url_.special_};
          if (stop_ == Stop::at_authority) {
            return std::unexpected(UrlError::empty_host);  // what follows is not read
          }
        }
        // Each "@" moves the end of the user information forward. The bytes buffered so far are
        // percent-encoded into username_ or password_, so in "a@b@h" the user information takes
        // "a", then "%40b", and h is the host.
        if (c == '@') {
          last_at_ = static_cast<std::size_t>(pointer_);
          if (at_sign_seen) {
            buffer.insert(0, "%40");
          }
          at_sign_seen = true;
          for (char b : buffer) {
            if (b == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            append_encoded(password_token_seen ? url_.password_ : url_.username_, static_cast<unsigned char>(b),
                           EncodeSet::userinfo);
          }
          buffer.clear();
        } else if (ends_authority(c, url_.special_)) {
          if (stop_ != Stop::never) {
            return std::unexpected(UrlError::empty_host);  // what follows is not read
          }
          if (at_sign_seen && buffer.empty()) {
            return std::unexpected(UrlError::empty_host);
          }
          // Steps back over the buffered host bytes and the delimiter so the host state rereads
          // them. In "u@h/", at "/" with buffer "h", pointer_ moves back two and the increment
          // lands on "h".
          pointer_ -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
          buffer.clear();
          state = State::host;
        } else {
          buffer += static_cast<char>(c);
        }
        break;

      case State::host:
        if (url_.scheme_ == "file") {
          --pointer_;
          state = State::file_host;
        } else if (c == ':' && !inside_brackets) {
          if (buffer.empty()) {
            return std::unexpected(UrlError::empty_host);
          }
          if (auto ok = set_host(buffer); !ok) {
            return std::unexpected(ok.error());
          }
          buffer.clear();
          state = State::port;
        } else if (c == eof || special_slash(c) || c == '?' || c == '#') {
          --pointer_;
          if (url_.special_ && buffer.empty()) {
            return std::unexpected(UrlError::empty_host);
          }
          if (buffer.empty()) {
            set_empty_host();
          } else if (auto ok = set_host(buffer); !ok) {
            return std::unexpected(ok.error());
          }
          buffer.clear();
          state = State::path_start;
        } else {
          if (c == '[') {
            inside_brackets = true;
          } else if (c == ']') {
            inside_brackets = false;
          }
          buffer += static_cast<char>(c);
        }
        break;

      case State::port:
        if (c != eof && is_ascii_digit(static_cast<char>(c))) {
          buffer += static_cast<char>(c);
        } else if (c == eof || special_slash(c) || c == '?' || c == '#') {
          if (!buffer.empty()) {
            std::uint32_t port = 0;
            // Overflow is checked after each digit, so the value stays within uint32: "65536"
            // fails at its last digit.
            for (char d : buffer) {
              port = port * 10 + static_cast<std::uint32_t>(d - '0');
              if (port > 65535) {
                return std::unexpected(UrlError::invalid_port);
              }
            }
            const SpecialScheme* special = find_special(url_.scheme_);
            if (special != nullptr && special->default_port == port) {
              url_.port_.reset();
            } else {
              url_.port_ = static_cast<std::uint16_t>(port);
            }
            buffer.clear();
          }
          state = State::path_start;
          --pointer_;
        } else {
          // Any other byte, such as the "x" in "h:8x", makes the port invalid.
          return std::unexpected(UrlError::invalid_port);
        }
        break;

      case State::file:
        set_scheme("file");
        // Every file URL starts with an empty host. file_host or a file base may replace it.
        set_empty_host();
        if (c == '/' || c == '\\') {
          state = State::file_slash;
        } else if (base_ != nullptr && base_->scheme_ == "file") {
          copy_host_from_base();
          url_.path_ = base_->path_;
          url_.query_ = base_->query_;
          if (!open_query_or_fragment(c, state) && c != eof) {
            url_.query_.reset();
            if (!starts_with_windows_drive_letter(rest())) {
              shorten_path();
            } else {
              url_.path_.clear();
            }
            state = State::path;
            --pointer_;
          }
        } else {
          state = State::path;
          --pointer_;
        }
        break;

      case State::file_slash:
        if (c == '/' || c == '\\') {
          state = State::file_host;
        } else {
          if (base_ != nullptr && base_->scheme_ == "file") {
            copy_host_from_base();
            if (!starts_with_windows_drive_letter(rest()) && !base_->path_.empty() &&
                is_normalized_windows_drive_letter(base_->path_[0])) {
              url_.path_.push_back(base_->path_[0]);
            }
          }
          state = State::path;
          --pointer_;
        }
        break;

      case State::file_host:
        if (c == eof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --pointer_;
          if (is_windows_drive_letter(buffer)) {
            // The drive letter stays in the buffer and starts the path.
            state = State::path;
          } else if (buffer.empty()) {
            set_empty_host();
            state = State::path_start;
          } else {
            if (auto ok = set_host(buffer); !ok) {
              return std::unexpected(ok.error());
            }
            if (url_.host_ == "localhost") {
              set_empty_host();
            }
            buffer.clear();
            state = State::path_start;
          }
        } else {
          buffer += static_cast<char>(c);
        }
        break;

      case State::path_start:
        // A special URL uses up a leading "/" or "\" so the path state does not see an empty first
        // segment. A non-special URL may instead open a query or fragment here, and at the end
        // keeps an empty path.
        if (url_.special_) {
          state = State::path;
          if (c != '/' && c != '\\') {
            --pointer_;
          }
        } else if (!open_query_or_fragment(c, state) && c != eof) {
          state = State::path;
          if (c != '/') {
            --pointer_;
          }
        }
        break;

      case State::path:
        if (c == eof || special_slash(c) || c == '?' || c == '#') {
          const bool slash = special_slash(c);
          // ".." removes the last segment. When it ends the path, an empty segment is added, so
          // "/a/b/.." gives "/a/" while "/a/b/../c" gives "/a/c".
          if (is_double_dot_segment(buffer)) {
            shorten_path();
            if (!slash) {
              url_.path_.emplace_back();
            }
          } else if (is_single_dot_segment(buffer)) {
            // "." is dropped the same way: "/a/./b" gives "/a/b", and "/a/." gives "/a/".
            if (!slash) {
              url_.path_.emplace_back();
            }
          } else {
            if (url_.scheme_ == "file" && url_.path_.empty() && is_windows_drive_letter(buffer)) {
              buffer[1] = ':';
            }
            url_.path_.push_back(std::move(buffer));
          }
          buffer.clear();
          // Called for its effect only. At a slash it does nothing and the path goes on; at "?" or
          // "#" it switches state; at the end the state is kept and the loop stops.
          open_query_or_fragment(c, state);
        } else {
          append_encoded(buffer, static_cast<unsigned char>(c), EncodeSet::path);
        }
        break;

      case State::opaque_path:
        if (open_query_or_fragment(c, state)) {
          break;
        }
        if (c == ' ') {
          // A space right before the query or fragment is encoded so
          // that it cannot end the path when those are removed.
          const std::string_view after = remaining();
          url_.pathname_ += (after.starts_with('?') || after.starts_with('#')) ? "%20" : " ";
        } else if (c != eof) {
          append_encoded(url_.pathname_, static_cast<unsigned char>(c), EncodeSet::c0_control);
        }
        break;

      case State::query:
        // The query is buffered and encoded all at once at "#" or at the end, with the encode set
        // chosen by whether the URL is special.
        if (c == '#' || c == eof) {
          append_encoded(*url_.query_, buffer, url_.special_ ? EncodeSet::special_query : EncodeSet::query);
          buffer.clear();
          open_query_or_fragment(c, state);
        } else {
          buffer += static_cast<char>(c);
        }
        break;

      case State::fragment:
        // Every byte after the first "#", a later "#" included, belongs to the fragment.
        if (c != eof) {
          append_encoded(*url_.fragment_, static_cast<unsigned char>(c), EncodeSet::fragment);
        }
        break;
    }
    // Stops only after a pass that read the end at or past the last byte. A state that steps back
    // at the end still hands the end to the next state, so the final segment or host is stored.
    if (c == eof && pointer_ >= static_cast<std::ptrdiff_t>(input_.size())) {
      break;
    }
  }
  // pathname_ and href_ are built once, from the finished fields.
  url_.serialise();
  return std::move(url_);
}

std::expected<Url, UrlError> Url::parse(std::string_view input, const Url* base) {
  // Gives the parsed URL or the first error met; with a base, a relative reference such as "../x"
  // is resolved against it.
  return UrlParser(clean_input(input), base).run();
}

// This URL is the base only for this call; the result holds its own copies of the base fields it
// takes.
std::expected<Url, UrlError> Url::join(std::string_view relative) const { return parse(relative, this); }

namespace {

// The place in `raw` of each ASCII byte of `clean_input(raw)`, by its place
// there (npos for the others). Cleaning drops only ASCII bytes (C0 controls
// and spaces at the ends, tabs and line breaks inside) and turns only
// non-ASCII bytes into U+FFFD, so the ASCII bytes that stay keep their
// order.
std::vector<std::size_t> raw_places(std::string_view raw, std::string_view cleaned) {
  const auto is_ascii = [](char c) { return static_cast<unsigned char>(c) < 0x80; };
  std::vector<std::size_t> places(cleaned.size(), std::string_view::npos);
  std::size_t i = 0;
  // Skips the same leading bytes up to 0x20 that clean_input trims.
  while (i < raw.size() && static_cast<unsigned char>(raw[i]) <= 0x20) {
    ++i;
  }
  std::size_t k = 0;
  for (; i < raw.size(); ++i) {
    const char c = raw[i];
    // Non-ASCII bytes need not match one to one between raw and cleaned text, since a broken
    // sequence becomes the three bytes of U+FFFD. Both sides skip them, and only ASCII bytes are
    // paired.
    if (!is_ascii(c) || c == '\t' || c == '\n' || c == '\r') {
      continue;
    }
    while (k < cleaned.size() && !is_ascii(cleaned[k])) {
      ++k;
    }
    // Trailing bytes that clean_input trimmed find no partner, and the loop ends here.
    if (k == cleaned.size()) {
      break;
    }
    places[k++] = i;
  }
  return places;
}

TextRange raw_range(const std::vector<std::size_t>& places, const TextRange& cleaned) {
  // Both ends stand next to ASCII bytes: the ":" before, the "@" at the end.
  return TextRange{places[cleaned.begin - 1] + 1, places[cleaned.end]};
}

}  // namespace

// The range indexes the caller's `input` itself, not its cleaned form.
std::optional<TextRange> find_password(std::string_view input, const Url* base) {
  const std::string cleaned = clean_input(input);
  const auto userinfo = UrlParser(cleaned, base).find_userinfo();
  if (!userinfo) {
    return std::nullopt;
  }
  const auto password = password_of_userinfo(cleaned, userinfo->first.begin, userinfo->second);
  if (!password) {
    return std::nullopt;
  }
  return raw_range(raw_places(input, cleaned), *password);
}

// Tries a parse with no base from the start of the text and from just after each ":", skipping
// leading bytes up to 0x20. For each part that reaches an authority it reports that authority's
// password as a range of the raw input.
std::vector<TextRange> find_passwords_of_parts(std::string_view input) {
  const std::string cleaned = clean_input(input);
  const std::string_view text = cleaned;
  const std::size_t n = text.size();
  // From each place: where an authority that holds it ends, in a special
  // URL and in any other; the last "@" before it; the next ":".
  std::vector<std::size_t> end_special(n + 1, n);
  std::vector<std::size_t> end_other(n + 1, n);
  std::vector<std::size_t> next_colon(n + 1, n);
  // Filled from the end backwards, so each entry is the nearest matching place at or after i; n
  // means none before the end.
  for (std::size_t i = n; i-- > 0;) {
    const int c = static_cast<unsigned char>(text[i]);
    end_special[i] = ends_authority(c, true) ? i : end_special[i + 1];
    end_other[i] = ends_authority(c, false) ? i : end_other[i + 1];
    next_colon[i] = c == ':' ? i : next_colon[i + 1];
  }
  // last_at_before[i] is the last "@" strictly before i, or npos. For "a@b" the entries 0 to 3 are
  // npos, npos, 1 and 1.
  std::vector<std::size_t> last_at_before(n + 1, std::string_view::npos);
  for (std::size_t i = 0; i < n; ++i) {
    last_at_before[i + 1] = text[i] == '@' ? i : last_at_before[i];
  }
  std::vector<TextRange> found;
  std::vector<std::size_t> places;
  // The authorities met, by their ends. Of the parts whose authorities end
  // at one place, the first holds the password of every later one: its
  // user information starts earlier and ends at the same last "@".
  std::vector<bool> end_met(n + 1, false);
  // Parts start at 0 and just after each ":". Past the last colon next_colon gives n, and the
  // check at the end of the loop stops there.
  for (std::size_t start = 0; start < n; start = next_colon[start] + 1) {
    std::size_t part = start;
    while (part < n && static_cast<unsigned char>(text[part]) <= 0x20) {
      ++part;
    }
    // Each part is parsed alone and with no base, so only a part that begins with a scheme can
    // reach an authority.
    const auto authority = UrlParser(text.substr(part), nullptr).find_authority();
    if (authority) {
      const std::size_t begin = part + authority->begin;
      // The parser stopped at the authority's first byte, so its end comes from the tables: the
      // first delimiter at or after begin, with "\" counting only for special schemes.
      const std::size_t end = authority->special ? end_special[begin] : end_other[begin];
      const std::size_t last_at = last_at_before[end];
      // An "@" before begin belongs to text in front of this authority, so it gives this authority
      // no user information.
      if (!end_met[end] && last_at != std::string_view::npos && last_at >= begin) {
        if (const auto password = password_of_userinfo(text, begin, last_at)) {
          // The map back to the raw input is built only once, when the first password is found.
          if (places.empty()) {
            places = raw_places(input, cleaned);
          }
          found.push_back(raw_range(places, *password));
        }
      }
      // Marked even when no password was found, so later parts whose authorities end here are
      // skipped as well.
      end_met[end] = true;
    }
    if (next_colon[start] == n) {
      break;
    }
  }
  return found;
}

// Rebuilds href_, and pathname_ unless the path is opaque, in which case pathname_ is the path. It
// has to be called again after any field changes, as with_fragment_removed does.
void Url::serialise() {
  if (!opaque_path_) {
    pathname_.clear();
    for (const std::string& segment : path_) {
      pathname_ += '/';
      pathname_ += segment;
    }
  }
  href_ = scheme_;
  href_ += ':';
  if (host_kind_ != HostKind::none) {
    href_ += "//";
    // User information is written only when present; a password with no username gives "//:p@".
    if (!username_.empty() || !password_.empty()) {
      href_ += username_;
      if (!password_.empty()) {
        href_ += ':';
        href_ += password_;
      }
      href_ += '@';
    }
    href_ += host_;
    if (port_) {
      href_ += ':';
      href_ += std::to_string(*port_);
    }
  } else if (!opaque_path_ && path_.size() > 1 && path_[0].empty()) {
    // Keeps "//" at the start of a path from reading as a host.
    href_ += "/.";
  }
  href_ += pathname_;
  if (query_) {
    href_ += '?';
    href_ += *query_;
  }
  if (fragment_) {
    href_ += '#';
    href_ += *fragment_;
  }
}

// An explicit port comes first; otherwise the scheme's default, which is none for file and for
// non-special schemes.
std::optional<std::uint16_t> Url::port_or_default() const {
  if (port_) {
    return port_;
  }
  const SpecialScheme* special = find_special(scheme_);
  return special != nullptr ? special->default_port : std::nullopt;
}

// Empty both for no query and for an empty one, as "a?" gives ""; query() tells the two apart.
std::string Url::search() const { return query_ && !query_->empty() ? "?" + *query_ : std::string(); }

std::optional<std::string_view> Url::query() const {
  return query_ ? std::optional<std::string_view>(*query_) : std::nullopt;
}

// Follows search: empty for a missing or empty fragment, while fragment() tells the two apart.
std::string Url::hash() const { return fragment_ && !fragment_->empty() ? "#" + *fragment_ : std::string(); }

std::optional<std::string_view> Url::fragment() const {
  return fragment_ ? std::optional<std::string_view>(*fragment_) : std::nullopt;
}

std::string Url::origin() const {
  if (scheme_ == "blob") {
    // A blob URL carries the origin of the web URL in its path.
    auto inner = Url::parse(pathname_);
    if (inner && (inner->scheme_ == "http" || inner->scheme_ == "https")) {
      return inner->origin();
    }
    return "null";
  }
  if (scheme_ == "http" || scheme_ == "https" || scheme_ == "ws" || scheme_ == "wss" || scheme_ == "ftp") {
    std::string out = scheme_ + "://" + host_;
    if (port_) {
      out += ':';
      out += std::to_string(*port_);
    }
    return out;
  }
  return "null";
}

bool Url::same_origin(const Url& other) const {
  const std::string mine = origin();
  // Two "null" origins never match, so a URL with an opaque origin is not same-origin even with
  // itself.
  return mine != "null" && mine == other.origin();
}

Url Url::with_fragment_removed() const {
  // Works on a copy and reserialises it so that its href_ loses the "#..." part; this URL is left
  // unchanged.
  Url copy = *this;
  copy.fragment_.reset();
  copy.serialise();
  return copy;
}

}  // namespace velmora::platform
