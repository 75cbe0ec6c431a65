#pragma once
// Sources for comparing the reading of long entry lists in runs with reading
// one entry after another: the first cuts runs of a few hundred bytes, so
// that small documents are read in many runs; the second reads the same
// bytes one entry after another.

#include <string>

#include "velmora/model/detail/record_reader.hpp"
#include "velmora/model/record_writer.hpp"

namespace velmora::model::test {

struct SmallRunSource : detail::SliceSource {
  using SliceSource::SliceSource;
  static constexpr std::size_t kRecordRunBytes = 200;
};

/// Runs one after another on the calling thread, for programs that read
/// many documents and must not start threads for each.
struct SmallRunOneThreadSource : SmallRunSource {
  using SmallRunSource::SmallRunSource;
  static constexpr std::size_t kRecordRunThreads = 1;
};

struct OneAfterAnotherSource : detail::SliceSource {
  using SliceSource::SliceSource;
  static constexpr bool kRandomAccess = false;
};

/// The catalog read from `source`, written indented, or "error: " and the
/// error's text.
template <bool kValidate = true, class Source>
std::string catalog_read_with(Source& source) {
  auto r =
      detail::read_document<kValidate>(source, [](auto& reader) { return reader.template read_record<Velmora>(); });
  if (!r) return "error: " + r.error().text();
  return record_to_json(*r, JsonLayout::Indented);
}

template <bool kValidate = true>
std::string read_one_after_another(const std::string& text) {
  OneAfterAnotherSource source(text);
  return catalog_read_with<kValidate>(source);
}

template <class Source = SmallRunSource>
std::string read_in_runs(const std::string& text) {
  Source source(text);
  return catalog_read_with(source);
}

}  // namespace velmora::model::test
