#pragma once
// The rules of one catalog document, the root or a nested one.

#include <cstdint>

#include "validation_context.hpp"
#include "velmora/model/catalog.hpp"

namespace velmora::validate {

/// The media type of an entry that carries a nested catalog.
inline constexpr std::string_view kCatalogMediaType = "application/velmora+json";

/// Checks `catalog`, whose path is the context's current path and whose
/// nesting depth is `depth` (0 for the root), and the nested catalogs its
/// entries carry in `data`.
void validate_catalog(ValidationContext& context, const model::Velmora& catalog, std::uint64_t depth);

}  // namespace velmora::validate
