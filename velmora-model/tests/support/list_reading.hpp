#pragma once
// Reading a record's long lists and maps in the ways that tests and fuzz
// programs compare: every way gives the same record, or the same error at
// the same place.

#include <expected>
#include <string_view>

#include "small_runs.hpp"
#include "velmora/model/detail/record_reader.hpp"
#include "velmora/model/record_text.hpp"

namespace velmora::model::test {

/// How the long lists and maps near the top of a document are read.
enum class ListReading {
  /// In runs of some megabytes on helper threads, as `parse_record` reads.
  InRuns,
  /// In runs of a few hundred bytes on helper threads: a small document is
  /// read in many runs.
  InSmallRuns,
  /// In runs of a few hundred bytes, one after another on the calling thread.
  InSmallRunsHere,
  /// One member after another, as a stream is read.
  MemberByMember,
};

/// The document held whole, read as a source that cannot move elsewhere is.
struct MemberByMemberSource : detail::SliceSource {
  using SliceSource::SliceSource;
  static constexpr bool kWhole = false;
  static constexpr bool kRandomAccess = false;
};

/// Reads `bytes` as a record of type R from a `Source` over them, its long
/// lists and maps in runs by `runs` where the source allows.
template <Record R, class Source>
std::expected<R, JsonError> parse_record_from(std::string_view bytes, const platform::RunPolicy& runs) {
  Source source(bytes);
  return detail::read_document<true>(
      source, [](auto& reader) { return reader.template read_record<R>(); }, runs);
}

/// Reads `bytes` as `parse_record` does, its long lists and maps read the
/// way `how` says.
template <Record R>
std::expected<R, JsonError> parse_record_with(std::string_view bytes, ListReading how) {
  switch (how) {
    case ListReading::InSmallRuns:
      return parse_record_from<R, detail::SliceSource>(bytes, small_runs(512));
    case ListReading::InSmallRunsHere:
      return parse_record_from<R, detail::SliceSource>(bytes, small_runs(512, 1));
    case ListReading::MemberByMember:
      return parse_record_from<R, MemberByMemberSource>(bytes, platform::kRunPolicy);
    case ListReading::InRuns:
      break;
  }
  return parse_record<R>(bytes);
}

}  // namespace velmora::model::test
