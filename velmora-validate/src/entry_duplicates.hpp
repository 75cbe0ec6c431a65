#pragma once
// The duplicate pass over a catalog's entries: later entries that repeat an
// identifier, or an identifier and version, of an earlier one.

#include <cstddef>
#include <vector>

#include "validation_context.hpp"
#include "velmora/model/catalog.hpp"

namespace velmora::validate {

/// Reports, in entry order, each entry that repeats an identifier without a
/// version, repeats an (identifier, version) pair, or gives with a version an
/// identifier seen without one; the issues go to the entry's path under the
/// context's current path. Returns how many table places the pass looked at:
/// a few per entry whatever texts the document chose. Cannot fail.
std::size_t check_duplicates(ValidationContext& context, const std::vector<model::CatalogEntry>& entries);

}  // namespace velmora::validate
