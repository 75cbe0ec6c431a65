#pragma once
// Locations as the registry commands show them: the password of a URL a
// catalog was registered from never reaches the screen, whether in a table,
// a block, a message or JSON.

#include <string>
#include <string_view>

#include "velmora/model/catalog.hpp"

namespace velmora::cli {

/// `text` with the password of its URL replaced by "***"
/// (`discover::shown_url`) when it holds "://"; any other text (a name, an
/// identifier, the source of a catalog added from an OCI layout) comes back
/// unchanged.
std::string shown_location(std::string_view text);

/// `entry` with its bookkeeping "sourceUrl", when it is a string, as
/// `shown_location` shows it; every other member as it is.
model::CatalogEntry shown_registration(model::CatalogEntry entry);

/// `catalog` with each of its entries as `shown_registration` shows it.
model::Velmora shown_registrations(model::Velmora catalog);

}  // namespace velmora::cli
