/*
 * Turns text, mapped text or a stream into a catalog, a map of strings or a list of bytes. Each
 * entry point wraps its input in a source and hands read_document a callback that asks the reader
 * for the wanted value. The parse_* catalog forms turn a JsonError into a ModelError, while the
 * load_* forms and the other parsers return the JsonError as it is. The explicit instantiations
 * make parse_record for the listed record types available from this translation unit.
 */
#include "velmora/model/catalog_reader.hpp"

#include "velmora/model/detail/record_reader.hpp"
#include "velmora/model/record_text.hpp"

namespace velmora::model {

namespace {

using detail::read_document;

// Keeps a read value as it is, and wraps a failure's JsonError as a ModelError of the JSON kind.
std::expected<Velmora, ModelError> as_model_error(std::expected<Velmora, JsonError> r) {
  if (!r) return std::unexpected(ModelError::json(r.error()));
  return std::move(*r);
}

// Generic over the reader type, so that one callback serves every source; `template` is required
// because read_record is called on a dependent type.
constexpr auto kReadCatalog = [](auto& reader) { return reader.template read_record<Velmora>(); };

}  // namespace

// Prefixes the cause with its kind; a kind outside the three cases returns the cause alone.
std::string ModelError::text() const {
  switch (kind) {
    case Kind::Io:
      return "I/O error: " + cause;
    case Kind::Json:
      return "JSON error: " + cause;
    case Kind::Regex:
      return "regex error: " + cause;
  }
  return cause;
}

std::expected<Velmora, ModelError> parse_catalog_str(std::string_view text) {
  detail::SliceSource source(text);
  return as_model_error(read_document<false>(source, kReadCatalog));
}

std::expected<Velmora, ModelError> parse_mapped_catalog_str(std::string_view text) {
  detail::MappedSource source(text);
  return as_model_error(read_document<false>(source, kReadCatalog));
}

// Reads exactly as load_catalog_from_slice does and differs only in the error type it returns.
std::expected<Velmora, ModelError> parse_catalog_bytes(std::string_view bytes) {
  return as_model_error(load_catalog_from_slice(bytes));
}

std::expected<Velmora, JsonError> load_catalog_from_slice(std::string_view bytes) {
  detail::SliceSource source(bytes);
  return read_document<true>(source, kReadCatalog);
}

std::expected<Velmora, JsonError> load_catalog_from_reader(platform::InputStream& in) {
  detail::StreamSource source(in);
  return read_document<true>(source, kReadCatalog);
}

template std::expected<Velmora, JsonError> parse_record<Velmora>(std::string_view);
template std::expected<CatalogEntry, JsonError> parse_record<CatalogEntry>(std::string_view);
template std::expected<HostInfo, JsonError> parse_record<HostInfo>(std::string_view);
template std::expected<Publisher, JsonError> parse_record<Publisher>(std::string_view);
template std::expected<Signature, JsonError> parse_record<Signature>(std::string_view);
template std::expected<TrustManifest, JsonError> parse_record<TrustManifest>(std::string_view);
template std::expected<Subject, JsonError> parse_record<Subject>(std::string_view);
template std::expected<Attestation, JsonError> parse_record<Attestation>(std::string_view);
template std::expected<TrustSchema, JsonError> parse_record<TrustSchema>(std::string_view);
template std::expected<ProvenanceLink, JsonError> parse_record<ProvenanceLink>(std::string_view);

std::expected<std::map<std::string, std::string>, JsonError> parse_string_map(std::string_view bytes) {
  detail::SliceSource source(bytes);
  return read_document<true>(source, [](auto& reader) {
    std::map<std::string, std::string> map;
    // insert_or_assign: where a name appears twice in the document, the later value replaces the
    // earlier one.
    reader.read_string_map(
        [&](std::string&& name, std::string&& value) { map.insert_or_assign(std::move(name), std::move(value)); });
    return map;
  });
}

std::expected<std::vector<std::uint8_t>, JsonError> parse_blob_byte_list(std::string_view bytes) {
  detail::SliceSource source(bytes);
  return read_document<true>(source, [](auto& reader) { return reader.read_byte_list(); });
}

}  // namespace velmora::model
