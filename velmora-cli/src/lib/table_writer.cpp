#include "table_writer.hpp"

#include <algorithm>
#include <cassert>

namespace velmora::cli {
namespace {

constexpr std::string_view kEllipsis = "\xE2\x80\xA6";

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::size_t char_count(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) { return !is_continuation(c); }));
}

std::string_view cut_to_bytes(std::string_view text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  while (bytes > 0 && is_continuation(text[bytes])) --bytes;
  return text.substr(0, bytes);
}

std::string truncate_with_ellipsis(std::string_view text, std::size_t width) {
  if (text.size() <= width) return std::string(text);
  std::string out(cut_to_bytes(text, width == 0 ? 0 : width - 1));
  out += kEllipsis;
  return out;
}

std::string fill_cell(std::string_view text, std::size_t width, Align align) {
  const std::size_t chars = char_count(text);
  if (chars >= width) return std::string(text);
  const std::string spaces(width - chars, ' ');
  return align == Align::Left ? std::string(text) + spaces : spaces + std::string(text);
}

std::string_view shown_start(std::string_view text, const Column& column) {
  // A text longer than the width is cut to its first width − 1 bytes and
  // "…". A start that holds at least 4 bytes past the width is cut the
  // same: it is longer than the width, and every character (or stray
  // byte) that begins 4 bytes or more before its end is read, replaced
  // and escaped as in the whole text, escaping never making a text shorter.
  constexpr std::size_t kSlack = 8;
  if (column.overflow != Overflow::Ellipsis || column.max_width >= text.size() ||
      text.size() - column.max_width <= kSlack) {
    return text;
  }
  // Where a character starts, when one starts among the last 4 bytes.
  std::size_t end = column.max_width + kSlack;
  for (int back = 0; back < 3 && is_continuation(text[end]); ++back) --end;
  return text.substr(0, end);
}

Table::Table(std::vector<Column> columns, platform::TermStyle style) : columns_(std::move(columns)), style_(style) {}

void Table::add_row(std::vector<Cell> cells) {
  assert(cells.size() == columns_.size());
  for (std::size_t c = 0; c < cells.size(); ++c) {
    cells[c].text = style_.text(shown_start(cells[c].text, columns_[c]));
  }
  rows_.push_back(std::move(cells));
}

std::vector<std::size_t> Table::widths() const {
  std::vector<std::size_t> widths;
  for (std::size_t c = 0; c < columns_.size(); ++c) {
    std::size_t longest = 0;
    for (const auto& row : rows_) longest = std::max(longest, row[c].text.size());
    widths.push_back(std::min(std::max(longest, columns_[c].min_width), columns_[c].max_width));
  }
  return widths;
}

std::string Table::line(const std::vector<Cell>& cells, const std::vector<std::size_t>& widths, bool cut) const {
  std::string out;
  for (std::size_t c = 0; c < columns_.size(); ++c) {
    const Column& column = columns_[c];
    if (c > 0) out += "  ";
    std::string text =
        cut && column.overflow == Overflow::Ellipsis ? truncate_with_ellipsis(cells[c].text, widths[c]) : cells[c].text;
    if (column.fill) text = fill_cell(text, widths[c], column.align);
    out += cells[c].style ? style_.paint(text, *cells[c].style) : text;
  }
  out += '\n';
  return out;
}

std::string Table::header() const {
  std::vector<Cell> cells;
  for (const Column& column : columns_) cells.push_back(Cell{column.header, platform::Style::Bold});
  return line(cells, widths(), false);
}

std::string Table::rows() const {
  const std::vector<std::size_t> w = widths();
  std::string out;
  for (const auto& row : rows_) out += line(row, w, true);
  return out;
}

std::string rule_line(std::string_view glyph, std::size_t count) {
  std::string out;
  out.reserve(glyph.size() * count + 1);
  for (std::size_t i = 0; i < count; ++i) out += glyph;
  out += '\n';
  return out;
}

void Block::rule(std::string_view glyph, std::size_t count) { text_ += rule_line(glyph, count); }

void Block::field(std::string_view label, std::string_view value) {
  text_ += "  ";
  text_ += style_.paint(label, platform::Style::Bold);
  text_ += "  ";
  text_ += style_.text(value);
  text_ += '\n';
}

void Block::line(std::string_view text) {
  text_ += text;
  text_ += '\n';
}

}  // namespace velmora::cli
