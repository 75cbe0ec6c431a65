#pragma once
// Reading any record that has a member table from JSON text, also a record
// declared outside the model (such as the OCI packaging's records).

#include <cstddef>
#include <expected>
#include <string_view>

#include "velmora/model/catalog_reader.hpp"
#include "velmora/model/detail/record_reader.hpp"
#include "velmora/platform/run_policy.hpp"

namespace velmora::model {

template <Record R>
std::expected<R, JsonError> parse_record(std::string_view bytes) {
  detail::SliceSource source(bytes);
  return detail::read_document<true>(source, [](auto& reader) { return reader.template read_record<R>(); });
}

/// How the long lists and maps near the top of a document are read. Every
/// way gives the same record, or the same error at the same place; the ways
/// other than `InRuns` are there for the tests and fuzz programs that
/// compare them.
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

namespace detail {

// Runs of a few hundred bytes, so that a small document is read in many runs.
inline constexpr platform::RunPolicy kSmallRuns{
    .run_bytes = 256, .runs_from = 512, .threads = platform::kMostThreads, .deepest = 2, .attempts = 8};

// The document held whole, read as a source that cannot move elsewhere is.
struct MemberByMemberSource : SliceSource {
  using SliceSource::SliceSource;
  static constexpr bool kWhole = false;
  static constexpr bool kRandomAccess = false;
};

template <Record R, class Source>
std::expected<R, JsonError> parse_record_from(std::string_view bytes, const platform::RunPolicy& runs) {
  Source source(bytes);
  return read_document<true>(
      source, [](auto& reader) { return reader.template read_record<R>(); }, runs);
}

}  // namespace detail

/// Reads `bytes` as `parse_record` does, its long lists and maps read the
/// way `how` says.
template <Record R>
std::expected<R, JsonError> parse_record(std::string_view bytes, ListReading how) {
  switch (how) {
    case ListReading::InSmallRuns:
      return detail::parse_record_from<R, detail::SliceSource>(bytes, detail::kSmallRuns);
    case ListReading::InSmallRunsHere: {
      platform::RunPolicy here = detail::kSmallRuns;
      here.threads = 1;
      return detail::parse_record_from<R, detail::SliceSource>(bytes, here);
    }
    case ListReading::MemberByMember:
      return detail::parse_record_from<R, detail::MemberByMemberSource>(bytes, platform::kRunPolicy);
    case ListReading::InRuns:
      break;
  }
  return parse_record<R>(bytes);
}

}  // namespace velmora::model
