/*
 * Rewrites registration entries for display. When an entry has an object bookkeeping member, its
 * display name and its OCI layout path and ref name go through `platform::shown_url`, and its
 * source URL goes through `discover::shown_location`. `shown_registrations` does the same for
 * every entry of a catalog, taken by value.
 */
#include "commands/shown_registration.hpp"

#include <string>

#include "velmora/discover/shown_url.hpp"
#include "velmora/platform/shown_url.hpp"
#include "velmora/registry/bookkeeping.hpp"

namespace velmora::cli {

model::CatalogEntry shown_registration(model::CatalogEntry entry) {
  if (!entry.extensions) return entry;
  model::JsonValue* bookkeeping = entry.extensions->find(registry::kBookkeepingMember);
  // Only registrations, meaning entries with an object bookkeeping member, are changed; every
  // other entry comes back as it was given.
  if (bookkeeping == nullptr || !bookkeeping->is_object()) return entry;
  if (entry.display_name) entry.display_name = platform::shown_url(entry.display_name->view());
  model::JsonObject& members = bookkeeping->as_object();
  // Gives the member only when it is present and a string, so non-string bookkeeping values stay
  // as they are.
  const auto text_of = [&](std::string_view name) {
    model::JsonValue* member = members.find(name);
    return member != nullptr && member->is_string() ? member : nullptr;
  };
  model::JsonValue* source = text_of(registry::kSourceUrlMember);
  model::JsonValue* layout = text_of(registry::kOciLayoutPathMember);
  model::JsonValue* ref = text_of(registry::kOciRefNameMember);
  // The source is shown as every output shows a catalog's source text.
  if (source != nullptr) *source = model::JsonValue(discover::shown_location(source->as_string()));
  // The layout path and ref name get the same treatment, and whichever is absent is skipped.
  for (model::JsonValue* typed : {layout, ref}) {
    if (typed != nullptr) *typed = model::JsonValue(platform::shown_url(typed->as_string()));
  }
  return entry;
}

model::Velmora shown_registrations(model::Velmora catalog) {
  for (model::CatalogEntry& entry : catalog.entries) entry = shown_registration(std::move(entry));
  return catalog;
}

}  // namespace velmora::cli
