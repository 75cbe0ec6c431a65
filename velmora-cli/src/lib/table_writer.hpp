#pragma once
// Tables and labelled blocks for people: catalog list, search, show and
// their oci forms.
//
// Widths are counted in bytes of the UTF-8 texts, the spaces that fill a
// cell up to its width in characters; cuts never split a character and end
// in "…". Styles are applied after the layout, so escape codes never count.
// Every cell and field value is taken as a text that may come from a
// document: on a terminal its control characters are escaped (TermStyle).

#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/platform/term.hpp"

namespace velmora::cli {

/// The number of characters of the UTF-8 text `text`.
std::size_t char_count(std::string_view text);

/// The longest start of `text` that is at most `bytes` bytes long and ends
/// on a character boundary.
std::string_view cut_to_bytes(std::string_view text, std::size_t bytes);

/// `text` when it is at most `width` bytes long; otherwise its longest start
/// of at most width − 1 bytes ending on a character boundary, then "…"
/// (so "…" alone for a width of 0 or 1).
std::string truncate_with_ellipsis(std::string_view text, std::size_t width);

/// Where a cell's text sits when spaces fill it up.
enum class Align { Left, Right };

/// `text` filled with spaces up to `width` characters; a longer text is
/// returned whole.
std::string fill_cell(std::string_view text, std::size_t width, Align align);

/// What happens to a cell longer than its column's width.
enum class Overflow {
  Push,      ///< shown whole, pushing the rest of the line to the right
  Ellipsis,  ///< cut with `truncate_with_ellipsis` to the width
};

/// One column of a table. Its width is the byte length of its longest cell,
/// at least `min_width` and at most `max_width`.
struct Column {
  std::string header;
  std::size_t min_width = 0;
  std::size_t max_width = std::numeric_limits<std::size_t>::max();
  Align align = Align::Left;
  Overflow overflow = Overflow::Push;
  bool fill = true;  ///< false: the cell is not filled up (a last column)
};

/// What a cell of `column` shows of `text`, and all that a table keeps of
/// it: for a column that cuts its cells (`Overflow::Ellipsis`), a start of
/// at most its `max_width` and 8 bytes, ending on a character boundary,
/// which the table cuts, fills and escapes exactly as the whole text; the
/// whole text for any other column. So a table holds of each row what it
/// shows, however long the texts it is given.
std::string_view shown_start(std::string_view text, const Column& column);

/// One cell: its text and the style drawn over the filled cell.
struct Cell {
  std::string text;
  std::optional<platform::Style> style = std::nullopt;
};

/// A table: columns two spaces apart, a bold header line, one line per row.
class Table {
 public:
  Table(std::vector<Column> columns, platform::TermStyle style);

  /// Adds a row; it must have one cell per column. Of each cell it keeps
  /// its `shown_start`.
  void add_row(std::vector<Cell> cells);

  /// The columns, in order.
  [[nodiscard]] const std::vector<Column>& columns() const { return columns_; }

  /// The width of each column in bytes, over the rows added so far.
  [[nodiscard]] std::vector<std::size_t> widths() const;
  /// The header line: each header filled to its column's width and bold,
  /// ending with a line feed.
  [[nodiscard]] std::string header() const;
  /// One line per row, in order, each ending with a line feed.
  [[nodiscard]] std::string rows() const;

 private:
  [[nodiscard]] std::string line(const std::vector<Cell>& cells, const std::vector<std::size_t>& widths,
                                 bool cut) const;

  std::vector<Column> columns_;
  platform::TermStyle style_;
  std::vector<std::vector<Cell>> rows_;
};

/// `glyph` repeated `count` times and a line feed; rules are not styled.
std::string rule_line(std::string_view glyph, std::size_t count);

/// A labelled block of lines, built in order.
class Block {
 public:
  explicit Block(platform::TermStyle style) : style_(style) {}

  /// Adds `glyph` repeated `count` times as a line.
  void rule(std::string_view glyph, std::size_t count);
  /// Adds a field line: two spaces, the bold label, two spaces, the value.
  void field(std::string_view label, std::string_view value);
  /// Adds a line made by the caller (styled and escaped as it needs, see
  /// `style()`); the line feed is added.
  void line(std::string_view text);

  /// The style of the stream the block is for.
  [[nodiscard]] const platform::TermStyle& style() const { return style_; }
  /// The lines so far.
  [[nodiscard]] const std::string& text() const { return text_; }

 private:
  platform::TermStyle style_;
  std::string text_;
};

}  // namespace velmora::cli
