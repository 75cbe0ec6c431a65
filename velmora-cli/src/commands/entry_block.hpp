#pragma once
// The labelled block that show and oci show print for one entry.

#include <span>
#include <string>

#include "commands/entry_table.hpp"
#include "velmora/model/catalog.hpp"
#include "velmora/platform/term.hpp"

namespace velmora::cli {

/// The block of `entry` between two rules of 60 "─": one line per present
/// field (label bold), one group of lines per trust manifest, the extension
/// members as compact JSON, and, when `nested` is not empty, the "Nested
/// entries:" line with up to ten of them. Inline data is never shown. Every
/// line ends in a line break.
std::string entry_block(const model::CatalogEntry& entry, std::span<const EntryRow> nested,
                        const platform::TermStyle& style);

}  // namespace velmora::cli
