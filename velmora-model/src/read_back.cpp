/*
 * Reads single records or objects back from JSON text. Host info and signatures go through
 * parse_record, and a bare object goes through the record reader. A trust manifest is first parsed
 * into a JsonValue and then converted by deserialize_trust_manifest. Parser failures become
 * positioned errors.
 */
#include "velmora/model/read_back.hpp"

#include "velmora/model/catalog_reader.hpp"
#include "velmora/model/detail/json_parser.hpp"
#include "velmora/model/detail/record_reader.hpp"
#include "velmora/model/value_reader.hpp"

namespace velmora::model {

std::expected<HostInfo, JsonError> load_host_info_from_str(std::string_view text) {
  return parse_record<HostInfo>(text);
}

std::expected<Signature, JsonError> load_signature_from_str(std::string_view text) {
  return parse_record<Signature>(text);
}

std::expected<JsonObject, JsonError> load_json_object_from_slice(std::string_view text) {
  detail::SliceSource source(text);
  return detail::read_document<true>(source, [](auto& reader) { return reader.read_json_object(); });
}

std::expected<TrustManifest, JsonError> load_trust_manifest_from_slice(std::string_view bytes) {
  detail::SliceSource source(bytes);
  detail::Parser<detail::SliceSource, true> parser(source);
  try {
    // The member stage's errors have no position: they are returned as they are.
    auto manifest = deserialize_trust_manifest(parser.parse_value());
    // The end of the document is checked only after conversion succeeds, so a conversion error is
    // returned before any trailing bytes are looked at.
    if (manifest) parser.end_document();
    return manifest;
  } catch (const detail::Failure& f) {
    return std::unexpected(parser.to_error(f));
  }
}

}  // namespace velmora::model
