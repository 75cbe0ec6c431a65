#pragma once
// Registrations as the registry commands show them: the name a catalog was
// registered under and the folder and tag it was registered from, all typed
// by a user, are shown as `platform::shown_url` shows them, and its source as
// every output shows a catalog's source (`discover::shown_location`),
// whether in a table, a block or JSON.

#include "velmora/model/catalog.hpp"

namespace velmora::cli {

/// `entry` with its name and its bookkeeping "ociLayoutPath" and
/// "ociRefName", when it is a registration (it has the bookkeeping member),
/// as `platform::shown_url` shows them, and its "sourceUrl" as
/// `discover::shown_location` shows it; every other member, and every other
/// entry, as it is.
model::CatalogEntry shown_registration(model::CatalogEntry entry);

/// `catalog` with each of its entries as `shown_registration` shows it.
model::Velmora shown_registrations(model::Velmora catalog);

}  // namespace velmora::cli
