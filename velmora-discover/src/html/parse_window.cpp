#include "parse_window.hpp"

#include <array>
#include <string>

namespace velmora::discover::html_detail {
namespace {

constexpr std::size_t kMargin = 64 * 1024;
// Bound of the estimated parser work (see `Scan::weigh_tag`).
constexpr std::size_t kWorkBudget = 20'000'000;

constexpr std::size_t npos = std::string_view::npos;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// The elements that the tree builder keeps in the head; any other start tag
// (and any text other than white space) begins the body.
bool stays_in_head(std::string_view name) {
  static constexpr std::array<std::string_view, 13> names{"html",  "head",   "base",    "basefont", "bgsound",
                                                          "link",  "meta",   "title",   "noscript", "noframes",
                                                          "style", "script", "template"};
  for (std::string_view n : names)
    if (n == name) return true;
  return false;
}

// Elements whose content the tokenizer reads as text up to their end tag.
bool has_text_content(std::string_view name) {
  static constexpr std::array<std::string_view, 8> names{"title",  "textarea", "style",    "xmp",
                                                         "iframe", "noembed",  "noframes", "script"};
  for (std::string_view n : names)
    if (n == name) return true;
  return false;
}

struct Scan {
  PageSearch page;
  std::string_view text = page.text;
  std::size_t body = npos;         // estimated start of the body
  std::size_t template_depth = 0;  // templates open in the head
  std::size_t template_start = 0;  // where the outermost open one began
  std::size_t template_bytes = 0;  // the content of the closed ones
  std::size_t work = 0;            // estimated work of the tree builder so far
  std::size_t merged_attributes = 0;

  // The end of the window so far.
  std::size_t limit() const {
    std::size_t end = text.size();
    if (body != npos) end = std::min(end, body + kMargin);
    if (template_depth > 0) end = std::min(end, template_start + (kMargin - std::min(kMargin, template_bytes)));
    return end;
  }

  bool in_head() const { return body == npos && template_depth == 0; }

  void open_template(std::size_t pos) {
    if (template_depth++ == 0) template_start = pos;
  }

  void close_template(std::size_t pos) {
    if (--template_depth == 0) template_bytes += pos - template_start;
  }

  void body_at(std::size_t pos) {
    if (body == npos) body = pos;
  }

  // Searches `what` (lower case, starting with "<") from `from`, ASCII case
  // ignored.
  std::size_t find_ci(std::string_view what, std::size_t from) {
    while (true) {
      from = page.find('<', from);
      if (from == npos || text.size() - from < what.size()) return npos;
      std::size_t i = 1;
      while (i < what.size() && lower(text[from + i]) == what[i]) ++i;
      page.passed(from + 1, from + std::min(i + 1, what.size()));
      if (i == what.size()) return from;
      ++from;
    }
  }

  // Skips the tag that begins at `pos` ("<" then a letter, or "</" then a
  // letter); returns the position after its ">" (npos when the text ends
  // first), its lower-case name and its number of attributes.
  std::size_t skip_tag(std::size_t pos, std::string& name, std::size_t& attributes) const {
    const std::size_t n = text.size();
    std::size_t i = pos + (text[pos + 1] == '/' ? 2 : 1);
    name.clear();
    while (i < n && !is_space(text[i]) && text[i] != '/' && text[i] != '>') name += lower(text[i++]);
    attributes = 0;
    while (i < n) {
      while (i < n && (is_space(text[i]) || text[i] == '/')) ++i;
      if (i >= n) return npos;
      if (text[i] == '>') return i + 1;
      ++attributes;
      ++i;  // the first character belongs to the name, even "="
      while (i < n && !is_space(text[i]) && text[i] != '/' && text[i] != '>' && text[i] != '=') ++i;
      while (i < n && is_space(text[i])) ++i;
      if (i < n && text[i] == '=') {
        ++i;
        while (i < n && is_space(text[i])) ++i;
        if (i < n && (text[i] == '"' || text[i] == '\'')) {
          const std::size_t close = text.find(text[i], i + 1);
          if (close == npos) return npos;
          i = close + 1;
        } else {
          while (i < n && !is_space(text[i]) && text[i] != '>') ++i;
        }
      }
    }
    return npos;
  }

  // Attributes are checked against the tag's earlier ones, and those of
  // "html" and "body" tags against the element's: work quadratic in them.
  bool weigh_tag(std::string_view name, std::size_t attributes) {
    work += attributes * attributes + 1;
    if (name == "html" || name == "body") {
      work += attributes * (merged_attributes + 1);
      merged_attributes += attributes;
    }
    return work <= kWorkBudget;
  }

  std::size_t run() {
    const std::size_t n = text.size();
    std::size_t pos = 0;
    std::string name;
    while (pos < limit()) {
      const std::size_t lt = page.find('<', pos);
      if (in_head()) {
        for (std::size_t i = pos; i < std::min(lt, n); ++i) {
          if (!is_space(text[i])) {
            body_at(i);
            break;
          }
        }
      }
      if (lt == npos || lt >= limit()) break;
      pos = lt;
      const char next = lt + 1 < n ? text[lt + 1] : '\0';
      if (text.substr(lt, 4) == "<!--") {
        const std::size_t end = comment_end(page, lt + 2);
        if (end == npos) return n;  // a comment to the end
        pos = end;
      } else if (next == '!' || next == '?' || (next == '/' && !(lt + 2 < n && is_alpha(text[lt + 2])))) {
        const std::size_t gt = page.find('>', lt + 1);
        if (gt == npos) return n;
        pos = gt + 1;
      } else if (is_alpha(next) || next == '/') {
        const bool end_tag = next == '/';
        std::size_t attributes = 0;
        const std::size_t after = skip_tag(lt, name, attributes);
        page.passed(lt + 1, after == npos ? n : after);
        if (!weigh_tag(name, attributes)) return lt;
        if (after == npos) return n;  // a tag cut short by the end is dropped
        pos = after;
        if (end_tag) {
          if (name == "template" && body == npos && template_depth > 0) close_template(lt);
          continue;
        }
        if (in_head() && !stays_in_head(name)) body_at(lt);
        if (name == "template" && body == npos) open_template(lt);
        if (name == "plaintext") {
          if (template_depth == 0) body_at(lt);
          break;
        }
        if (has_text_content(name)) {
          const std::string close = "</" + name;
          std::size_t end = pos;
          while ((end = find_ci(close, end)) != npos) {
            const std::size_t k = end + close.size();
            if (k >= n || is_space(text[k]) || text[k] == '/' || text[k] == '>') break;
            ++end;
          }
          if (end == npos) return n;
          pos = end;
        }
      } else {
        if (in_head()) body_at(lt);  // a "<" that is text
        pos = lt + 1;
      }
    }
    const std::size_t end = limit();
    if (end >= n) return n;
    // End at the last "<" inside the window when there is one after the
    // body's start, so that the tokens before the end read as in the page.
    const std::size_t lt = text.rfind('<', end);
    page.passed(lt == npos ? 0 : lt, end);
    return lt != npos && (lt > body || body == npos) ? lt : end;
  }
};

}  // namespace

std::size_t PageSearch::find(std::string_view what, std::size_t from) {
  const std::size_t at = text.find(what, from);
  passed(from, at == npos ? text.size() : at + what.size());
  return at;
}

std::size_t PageSearch::find(char what, std::size_t from) { return find(std::string_view(&what, 1), from); }

void PageSearch::passed(std::size_t from, std::size_t to) {
  if (to > from) scanned += to - from;
}

std::size_t comment_end(PageSearch& page, std::size_t from) {
  for (std::size_t dashes = page.find("--", from); dashes != npos; dashes = page.find("--", dashes + 1)) {
    const std::string_view rest = page.text.substr(dashes + 2);
    if (rest.starts_with('>')) return dashes + 3;
    if (rest.starts_with("!>")) return dashes + 4;
  }
  return npos;
}

std::size_t parse_window(std::string_view text, std::size_t* scanned) {
  Scan scan{PageSearch{text}};
  const std::size_t window = scan.run();
  if (scanned != nullptr) *scanned = scan.page.scanned;
  return window;
}

}  // namespace velmora::discover::html_detail
