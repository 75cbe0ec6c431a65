#include "velmora/discover/html_links.hpp"

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <new>

#include <gumbo.h>

#include "parse_window.hpp"
#include "velmora/discover/link_header.hpp"
#include "velmora/platform/unicode.hpp"
#include "velmora/platform/utf8.hpp"

namespace velmora::discover {
namespace {

// The parser's memory: every block it takes is on one list, so that all of
// it is released at once, whatever the shape of the tree (the parser's own
// release walks the tree recursively). Live memory is bounded: past the
// budget the parse is abandoned through `jump`.
struct ParserMemory {
  struct alignas(std::max_align_t) Block {
    Block* prev;
    Block* next;
    std::size_t size;
  };

  Block head{&head, &head, 0};
  std::size_t live = 0;
  std::size_t budget = 0;
  std::jmp_buf jump;

  ParserMemory() = default;
  ParserMemory(const ParserMemory&) = delete;
  ParserMemory& operator=(const ParserMemory&) = delete;
  ~ParserMemory() {
    for (Block* b = head.next; b != &head;) {
      Block* next = b->next;
      std::free(b);
      b = next;
    }
  }

  static void* allocate(void* self, std::size_t size) {
    auto& m = *static_cast<ParserMemory*>(self);
    m.live += size;
    Block* b = m.live > m.budget ? nullptr : static_cast<Block*>(std::malloc(sizeof(Block) + size));
    if (b == nullptr) std::longjmp(m.jump, 1);
    *b = Block{m.head.prev, &m.head, size};
    m.head.prev->next = b;
    m.head.prev = b;
    return b + 1;
  }

  static void release(void* self, void* p) {
    if (p == nullptr) return;
    auto& m = *static_cast<ParserMemory*>(self);
    Block* b = static_cast<Block*>(p) - 1;
    b->prev->next = b->next;
    b->next->prev = b->prev;
    m.live -= b->size;
    std::free(b);
  }
};

// Parses `text`; null when the parse outgrew its memory budget. Nothing
// with a destructor lives in this frame, which the budget may leave by a
// long jump out of the parser.
GumboOutput* parse(ParserMemory& memory, const GumboOptions& options, std::string_view text) {
  if (setjmp(memory.jump) != 0) return nullptr;
  return gumbo_parse_with_options(&options, text.data(), text.size());
}

const GumboNode* head_of(const GumboOutput& output) {
  const GumboNode* root = output.root;
  if (root == nullptr || root->type != GUMBO_NODE_ELEMENT) return nullptr;
  const GumboVector& children = root->v.element.children;
  for (unsigned i = 0; i < children.length; ++i) {
    const auto* child = static_cast<const GumboNode*>(children.data[i]);
    if (child->type == GUMBO_NODE_ELEMENT && child->v.element.tag == GUMBO_TAG_HEAD) return child;
  }
  return nullptr;
}

bool rel_holds(std::string_view rel_value, std::string_view rel) {
  for (const std::string& token : split_rel_tokens(rel_value))
    if (platform::equal_ignoring_ascii_case(token, rel)) return true;
  return false;
}

HtmlLinks links_of_head(const GumboNode& head, std::string_view rel) {
  HtmlLinks links;
  const GumboVector& children = head.v.element.children;
  for (unsigned i = 0; i < children.length; ++i) {
    const auto* node = static_cast<const GumboNode*>(children.data[i]);
    if (node->type != GUMBO_NODE_ELEMENT || node->v.element.tag_namespace != GUMBO_NAMESPACE_HTML) continue;
    const GumboElement& element = node->v.element;
    const GumboAttribute* href = gumbo_get_attribute(&element.attributes, "href");
    if (href == nullptr) continue;
    if (element.tag == GUMBO_TAG_BASE) {
      if (!links.base_href) links.base_href = href->value;
    } else if (element.tag == GUMBO_TAG_LINK) {
      const GumboAttribute* rel_attribute = gumbo_get_attribute(&element.attributes, "rel");
      if (rel_attribute == nullptr || !rel_holds(rel_attribute->value, rel)) continue;
      const std::string_view target = platform::trim_white_space(href->value);
      if (!target.empty()) links.hrefs.emplace_back(target);
    }
  }
  return links;
}

// The parser adds up the digits of a numeric character reference in an
// `int`, so a long one wraps around: to a wrong character, or to a byte that
// is not UTF-8. Any reference past U+10FFFF stands for U+FFFD; such
// references are rewritten to the least of them, which the parser reads
// right. Digits are only ever replaced by digits, so the markup reads the
// same. Returns false, leaving `out` alone, when there is none.
bool cap_numeric_references(std::string_view text, std::string& out) {
  constexpr std::uint64_t kPastLast = 0x110000;
  auto digit = [](char c, bool hex) -> int {
    if (hex) return platform::hex_digit_value(c);
    return platform::is_ascii_digit(c) ? c - '0' : -1;
  };
  std::string result;
  std::size_t copied = 0;
  for (std::size_t pos = text.find("&#"); pos != std::string_view::npos; pos = text.find("&#", pos)) {
    std::size_t i = pos + 2;
    const bool hex = i < text.size() && (text[i] == 'x' || text[i] == 'X');
    if (hex) ++i;
    const std::size_t first = i;
    std::uint64_t value = 0;
    for (int d; i < text.size() && (d = digit(text[i], hex)) >= 0; ++i)
      value = std::min(value * (hex ? 16 : 10) + static_cast<std::uint64_t>(d), kPastLast);
    if (value >= kPastLast) {
      result.append(text.substr(copied, first - copied));
      result.append(hex ? "110000" : "1114112");
      copied = i;
    }
    pos = i;
  }
  if (copied == 0) return false;
  result.append(text.substr(copied));
  out = std::move(result);
  return true;
}

// The length of the longest start of `text`, at most `limit` bytes, that
// ends before a "<": the tokens before it read as in the whole text.
std::size_t start_ending_at_a_tag(std::string_view text, std::size_t limit) {
  const std::size_t lt = text.rfind('<', limit);
  return lt == std::string_view::npos ? 0 : lt;
}

}  // namespace

namespace html_detail {

HtmlLinks parse_head_links(std::string_view text, std::string_view rel) {
  // The parser counts positions in 32 bits.
  constexpr std::size_t kMaxParsed = std::size_t{1} << 31;
  if (text.size() > kMaxParsed) text = text.substr(0, start_ending_at_a_tag(text, kMaxParsed));

  GumboOptions options = kGumboDefaultOptions;
  options.allocator = &ParserMemory::allocate;
  options.deallocator = &ParserMemory::release;
  options.max_errors = 0;  // the parse errors are not wanted
  while (true) {
    ParserMemory memory;
    memory.budget = 64 * 1024 * 1024 + 64 * text.size();
    options.userdata = &memory;
    const GumboOutput* output = parse(memory, options, text);
    if (output != nullptr) {
      const GumboNode* head = head_of(*output);
      return head == nullptr ? HtmlLinks{} : links_of_head(*head, rel);
    }
    // Too much memory: read a shorter start of the page.
    text = text.substr(0, start_ending_at_a_tag(text, text.size() / 2));
  }
}

}  // namespace html_detail

HtmlLinks extract_html_links(std::string_view page, std::string_view rel) {
  std::string decoded;
  std::string_view text = page;
  if (!platform::is_valid_utf8(page)) text = decoded = platform::utf8_with_replacement(page);
  std::string capped;
  if (cap_numeric_references(text, capped)) text = capped;
  return html_detail::parse_head_links(text.substr(0, html_detail::parse_window(text)), rel);
}

}  // namespace velmora::discover
