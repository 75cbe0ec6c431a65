/*
 * Finds link targets by relation in HTTP Link header values. `collect_link_values` keeps the
 * "link" headers whose bytes are tabs or printable ASCII. `link_header_candidates` parses each
 * value with `LinkReader` and keeps the targets whose rel tokens include the asked relation.
 * `LinkReader` walks a value with one cursor: it finds each "<target>", reads its ";name=value"
 * parameters and drops links that have an anchor or lack a rel. `split_rel_tokens`, which
 * `html_links.cpp` also uses for rel attributes, lower-cases the tokens and splits them on ASCII
 * white space.
 */
#include "velmora/discover/link_header.hpp"

#include <algorithm>
#include <optional>

#include "velmora/platform/unicode.hpp"

namespace velmora::discover {
namespace {

constexpr std::size_t npos = std::string_view::npos;

bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), platform::ascii_lower);
  return out;
}

// A reader over one Link value.
class LinkReader {
 public:
  explicit LinkReader(std::string_view value) : v_(value) {}

  // Text that does not start with '<' is skipped up to the next comma, and a '<' with no '>' ends
  // the read. For example, `<a>; rel=next, junk, <b>; rel="prev next"` yields a with {next} and b
  // with {prev, next}.
  std::vector<ParsedLink> read() {
    std::vector<ParsedLink> links;
    while (true) {
      while (pos_ < v_.size() && (v_[pos_] == ' ' || v_[pos_] == '\t' || v_[pos_] == ',')) ++pos_;
      if (pos_ >= v_.size()) return links;
      if (v_[pos_] != '<') {
        const std::size_t comma = v_.find(',', pos_);
        if (comma == npos) return links;
        pos_ = comma;
        continue;
      }
      const std::size_t close = v_.find('>', pos_ + 1);
      if (close == npos) return links;
      const std::string_view target = platform::trim_white_space(v_.substr(pos_ + 1, close - pos_ - 1));
      pos_ = close + 1;

      std::optional<std::string> rel;
      bool anchored = false;
      bool last = read_parameters(rel, anchored);
      // Whatever follows the parameters up to the next comma is ignored, so a stray token cannot
      // start a new link early.
      if (!last) {
        const std::size_t comma = v_.find(',', pos_);
        pos_ = comma == npos ? v_.size() : comma;
      }
      // A link with an anchor parameter or without a rel is dropped, but reading continues with
      // the next link.
      if (!anchored && rel) links.push_back(ParsedLink{std::string(target), split_rel_tokens(*rel)});
      if (last) return links;
    }
  }

 private:
  void skip_blanks() {
    while (pos_ < v_.size() && (v_[pos_] == ' ' || v_[pos_] == '\t')) ++pos_;
  }

  // Reads the parameters after a target. Returns true when an unterminated
  // quoted string took the rest of the value.
  bool read_parameters(std::optional<std::string>& rel, bool& anchored) {
    while (true) {
      skip_blanks();
      if (pos_ >= v_.size() || v_[pos_] != ';') return false;
      ++pos_;
      skip_blanks();
      const std::size_t start = pos_;
      while (pos_ < v_.size() && !is_ascii_space(v_[pos_]) && v_[pos_] != ',' && v_[pos_] != ';' && v_[pos_] != '=')
        ++pos_;
      const std::string name = lower_ascii(v_.substr(start, pos_ - start));
      skip_blanks();
      std::optional<std::string> value;
      bool unterminated = false;
      if (pos_ < v_.size() && v_[pos_] == '=') {
        ++pos_;
        skip_blanks();
        value = read_value(unterminated);
      }
      // A parameter without a name (";=x") is ignored, only the first rel that has a value counts,
      // and "anchor" counts even without a value.
      if (!name.empty()) {
        if (name == "anchor") anchored = true;
        if (name == "rel" && value && !rel) rel = std::move(value);
      }
      if (unterminated) return true;
    }
  }

  // In a quoted value a backslash keeps the next character as it is, and a missing closing quote
  // takes the rest of the header. An unquoted value stops at white space, ',' or ';'.
  std::string read_value(bool& unterminated) {
    std::string value;
    if (pos_ < v_.size() && v_[pos_] == '"') {
      ++pos_;
      while (pos_ < v_.size()) {
        const char c = v_[pos_++];
        if (c == '"') return value;
        if (c == '\\') {
          if (pos_ < v_.size()) value += v_[pos_++];
        } else {
          value += c;
        }
      }
      unterminated = true;
      return value;
    }
    const std::size_t start = pos_;
    while (pos_ < v_.size() && !is_ascii_space(v_[pos_]) && v_[pos_] != ',' && v_[pos_] != ';') ++pos_;
    return std::string(v_.substr(start, pos_ - start));
  }

  std::string_view v_;
  std::size_t pos_ = 0;
};

}  // namespace

// An empty value passes, since `all_of` holds on an empty range.
bool is_usable_header_value(std::string_view value) {
  return std::all_of(value.begin(), value.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b == '\t' || (b >= 0x20 && b <= 0x7E);
  });
}

std::vector<std::string> collect_link_values(std::span<const platform::HttpHeader> headers) {
  std::vector<std::string> values;
  for (const platform::HttpHeader& header : headers) {
    if (platform::equal_ignoring_ascii_case(header.name, "link") && is_usable_header_value(header.value)) {
      values.push_back(header.value);
    }
  }
  return values;
}

std::vector<ParsedLink> parse_link_header(std::string_view value) { return LinkReader(value).read(); }

// Runs of white space separate tokens. For example, " Alternate  NEXT" gives {"alternate",
// "next"}, and an empty or blank string gives no tokens.
std::vector<std::string> split_rel_tokens(std::string_view rel) {
  std::vector<std::string> tokens;
  std::size_t i = 0;
  while (i < rel.size()) {
    while (i < rel.size() && is_ascii_space(rel[i])) ++i;
    const std::size_t start = i;
    while (i < rel.size() && !is_ascii_space(rel[i])) ++i;
    if (i > start) tokens.push_back(lower_ascii(rel.substr(start, i - start)));
  }
  return tokens;
}

// Tokens are lower case and the compare is exact, so `rel` must be passed in lower case. Targets
// keep header order and duplicates are kept.
std::vector<std::string> link_header_candidates(std::span<const std::string> values, std::string_view rel) {
  std::vector<std::string> targets;
  for (const std::string& value : values) {
    for (ParsedLink& link : parse_link_header(value)) {
      if (std::find(link.rels.begin(), link.rels.end(), rel) != link.rels.end())
        targets.push_back(std::move(link.target));
    }
  }
  return targets;
}

}  // namespace velmora::discover
