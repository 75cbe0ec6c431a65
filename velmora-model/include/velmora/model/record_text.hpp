#pragma once
// Reading any record that has a member table from JSON text, also a record
// declared outside the model (such as the OCI packaging's records).

#include <expected>
#include <string_view>

#include "velmora/model/catalog_reader.hpp"
#include "velmora/model/detail/record_reader.hpp"

namespace velmora::model {

template <Record R>
std::expected<R, JsonError> parse_record(std::string_view bytes) {
  detail::SliceSource source(bytes);
  return detail::read_document<true>(source, [](auto& reader) { return reader.template read_record<R>(); });
}

}  // namespace velmora::model
