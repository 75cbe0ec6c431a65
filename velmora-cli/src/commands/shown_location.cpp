/*
 * Prepares locations for display. Text holding "://" goes through `discover::shown_url`, and any
 * other text stays as it is. A registration's bookkeeping source URL is rewritten this way on a
 * by-value copy of the entry, or of each entry of a catalog.
 */
#include "commands/shown_location.hpp"

#include "velmora/discover/shown_url.hpp"
#include "velmora/registry/bookkeeping.hpp"

namespace velmora::cli {

std::string shown_location(std::string_view text) {
  // Without "://" the text is a name, identifier or layout path, and it is returned unchanged.
  if (text.find("://") == std::string_view::npos) return std::string(text);
  return discover::shown_url(text);
}

model::CatalogEntry shown_registration(model::CatalogEntry entry) {
  if (!entry.extensions) return entry;
  model::JsonValue* bookkeeping = entry.extensions->find(registry::kBookkeepingMember);
  // An entry without an object bookkeeping member is returned untouched.
  if (bookkeeping == nullptr || !bookkeeping->is_object()) return entry;
  model::JsonValue* source = bookkeeping->as_object().find(registry::kSourceUrlMember);
  if (source != nullptr && source->is_string()) *source = model::JsonValue(shown_location(source->as_string()));
  return entry;
}

model::Velmora shown_registrations(model::Velmora catalog) {
  for (model::CatalogEntry& entry : catalog.entries) entry = shown_registration(std::move(entry));
  return catalog;
}

}  // namespace velmora::cli
