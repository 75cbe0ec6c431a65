#pragma once
// The table of found entries that search and oci search print: identifier,
// name, description, type and the catalog each entry came from.

#include <span>
#include <string>
#include <string_view>

#include "velmora/model/catalog.hpp"
#include "velmora/platform/term.hpp"

namespace velmora::cli {

/// An entry and the location of the catalog it was found in.
struct EntryRow {
  const model::CatalogEntry* entry = nullptr;
  std::string_view source;
};

/// The header line, a rule of "-" and one line per row. The identifier
/// column is 10 to 50 bytes wide, the name ("-" when absent) 4 to 30, the
/// description ("-" when absent) 60, the type 4 to 40, each as wide as its
/// longest cell; longer cells and catalogs over 30 bytes are cut with "…".
std::string entry_table(std::span<const EntryRow> rows, const platform::TermStyle& style);

}  // namespace velmora::cli
