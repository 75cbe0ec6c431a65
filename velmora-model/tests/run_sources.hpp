#pragma once
// Reading long entry lists in runs compared with reading one entry after
// another: the policies here cut runs of a few hundred bytes, so that small
// documents are read in many runs; the source reads the same bytes one
// entry after another.

#include <string>

#include "support/small_runs.hpp"
#include "velmora/model/detail/record_reader.hpp"
#include "velmora/model/record_writer.hpp"
#include "velmora/platform/run_policy.hpp"

namespace velmora::model::test {

inline constexpr platform::RunPolicy kSmallRuns = small_runs(400);

/// Runs one after another on the calling thread.
inline constexpr platform::RunPolicy kSmallRunsOneThread = small_runs(400, 1);

struct OneAfterAnotherSource : detail::SliceSource {
  using SliceSource::SliceSource;
  static constexpr bool kRandomAccess = false;
};

/// The catalog read from `source` with `runs`, written indented, or "error: "
/// and the error's text.
template <bool kValidate = true, class Source>
std::string catalog_read_with(Source& source, const platform::RunPolicy& runs = kSmallRuns) {
  auto r = detail::read_document<kValidate>(
      source, [](auto& reader) { return reader.template read_record<Velmora>(); }, runs);
  if (!r) return "error: " + r.error().text();
  return record_to_json(*r, JsonLayout::Indented);
}

template <bool kValidate = true>
std::string read_one_after_another(const std::string& text) {
  OneAfterAnotherSource source(text);
  return catalog_read_with<kValidate>(source);
}

inline std::string read_in_runs(const std::string& text, const platform::RunPolicy& runs = kSmallRuns) {
  detail::SliceSource source(text);
  return catalog_read_with(source, runs);
}

}  // namespace velmora::model::test
