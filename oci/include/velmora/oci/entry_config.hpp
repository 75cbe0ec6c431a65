#pragma once
// The configuration blob of a packed entry: the members of a catalog entry
// that have no other place in its OCI form, under their catalog names. Its
// JSON form is compact: identifier always; displayName, description, tags
// (when not empty), version, digest, updatedAt, extensions (also when
// empty), publisher and url when present; then the entry's extra members.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/model/catalog.hpp"
#include "velmora/model/json_error.hpp"

namespace velmora::oci {

struct EntryConfig {
  model::CompactText identifier;
  model::OptionalText display_name;
  model::OptionalText description;
  std::vector<model::CompactText> tags;
  model::OptionalText version;
  model::OptionalText digest;
  model::OptionalText updated_at;
  std::optional<model::JsonObject> extensions;
  std::optional<model::Publisher> publisher;
  model::OptionalText url;
  model::JsonObject unknown_members;
};

/// The entry's config: copies of the members above and of its extra members.
/// Packing writes a config straight from its entry, without this copy; the
/// tests use it to state the config's form.
EntryConfig entry_config_from_entry(const model::CatalogEntry& entry);

/// The config's compact JSON form; writing into memory cannot fail. Used by
/// the tests and by the artifact set fuzz program, which writes back the
/// configs it reads.
std::string encode_entry_config(const EntryConfig& config);

/// Reads a config blob: one object (else "invalid type: ..., expected struct
/// EntryConfig"), members in document order, "identifier" required (its
/// absence reported once the whole object has been read), a named member
/// given twice refused, every other member kept as an extra member; only
/// JSON whitespace may follow. Fails with the JSON reader's positioned error.
std::expected<EntryConfig, model::JsonError> load_entry_config_from_slice(std::string_view bytes);

}  // namespace velmora::oci

namespace velmora::model {

template <>
struct RecordTable<oci::EntryConfig> {
  using R = oci::EntryConfig;
  static constexpr std::string_view kExpecting = "struct EntryConfig";
  static constexpr auto kMembers = std::tuple{
      required_member("identifier", &R::identifier),
      Member<R, OptionalText>{"displayName", &R::display_name},
      Member<R, OptionalText>{"description", &R::description},
      Member<R, std::vector<CompactText>>{"tags", &R::tags},
      Member<R, OptionalText>{"version", &R::version},
      Member<R, OptionalText>{"digest", &R::digest},
      Member<R, OptionalText>{"updatedAt", &R::updated_at},
      Member<R, std::optional<JsonObject>>{"extensions", &R::extensions},
      Member<R, std::optional<Publisher>>{"publisher", &R::publisher},
      Member<R, OptionalText>{"url", &R::url},
  };
};

}  // namespace velmora::model

namespace velmora::oci {
using model::operator==;
}  // namespace velmora::oci
