/*
 * Copies a catalog entry's fields into an entry config record, and writes that record as compact
 * JSON or parses one back from bytes.
 */
#include "velmora/oci/entry_config.hpp"

#include "velmora/model/record_text.hpp"
#include "velmora/model/record_writer.hpp"

namespace velmora::oci {

EntryConfig entry_config_from_entry(const model::CatalogEntry& entry) {
  // unknown_members is copied along with the named fields, so encoding the config keeps them too.
  return EntryConfig{
      .identifier = entry.identifier,
      .display_name = entry.display_name,
      .description = entry.description,
      .tags = entry.tags,
      .version = entry.version,
      .digest = entry.digest,
      .updated_at = entry.updated_at,
      .extensions = entry.extensions,
      .publisher = entry.publisher,
      .url = entry.url,
      .unknown_members = entry.unknown_members,
  };
}

std::string encode_entry_config(const EntryConfig& config) {
  return model::record_to_json(config, model::JsonLayout::Compact);
}

std::expected<EntryConfig, model::JsonError> load_entry_config_from_slice(std::string_view bytes) {
  // A parse failure comes back as the JsonError, with no config.
  return model::parse_record<EntryConfig>(bytes);
}

}  // namespace velmora::oci
