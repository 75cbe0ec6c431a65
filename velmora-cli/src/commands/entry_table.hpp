#pragma once
// The table of found entries that search and oci search print: identifier,
// name, description, type and the catalog each entry came from.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "commands/output_style.hpp"
#include "velmora/model/catalog.hpp"

namespace velmora::cli {

/// An entry and the location of the catalog it was found in.
struct EntryRow {
  const model::CatalogEntry* entry = nullptr;
  std::string_view source;
};

/// `text` when it is at most `width` bytes long; otherwise its longest
/// prefix of at most `width` - 1 bytes that ends on a character boundary,
/// followed by "…" (so "…" alone for a width of 0 or 1).
std::string truncate_with_ellipsis(std::string_view text, std::size_t width);

/// The header line, the rule and one line per row, each ending in a line
/// break. Column widths are counted in bytes over `rows` (identifier 10 to
/// 50, name 4 to 30, description 60, type 4 to 40, catalog cut to 30); cells
/// are cut with `truncate_with_ellipsis` and filled up to their width
/// counting characters; the header is bold.
std::string entry_table(std::span<const EntryRow> rows, const OutputStyle& style);

}  // namespace velmora::cli
