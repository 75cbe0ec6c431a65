#pragma once
// How large-document work is shared among threads: one set of numbers for
// every step that produces runs or pieces in parallel (reading long lists
// and maps, writing the canonical form, writing long lists in pieces,
// copying a large text in parts). Behaviour never depends on them; only
// the time and the memory a step takes do.

#include <cstddef>

namespace velmora::platform {

/// The most threads at work on one step, the calling one among them: the
/// process's pool holds at most kMostThreads - 1 helpers, fewer on a machine
/// with fewer processors.
inline constexpr std::size_t kMostThreads = 4;

/// When and how a long list (or map) in a document held in memory is cut
/// into runs that are read on several threads.
struct RunPolicy {
  /// About this many bytes of the document per run.
  std::size_t run_bytes;
  /// Lists with fewer bytes than this after their opening bracket (up to the
  /// document's end) are read one element after another.
  std::size_t runs_from;
  /// Threads at work on the runs of one list, the calling one among them.
  std::size_t threads;
  /// The most containers around a list that is read in runs.
  std::size_t deepest;
  /// The most lists of one document tried in runs: a list that turns out
  /// not to be long costs a guess of its runs.
  int attempts;

  /// How many runs of about run_bytes to guess for a list with `bytes` bytes
  /// from its opening bracket to the document's end; 0 when the list is read
  /// one element after another: it is shorter than runs_from, or too short
  /// for two runs.
  constexpr std::size_t runs_for(std::size_t bytes) const {
    const std::size_t size = run_bytes > 0 ? run_bytes : 1;
    return bytes < runs_from || bytes / size < 2 ? 0 : bytes / size;
  }
};

/// The policy of the program's reading and canonical writing.
inline constexpr RunPolicy kRunPolicy{
    .run_bytes = std::size_t{4} << 20,
    .runs_from = std::size_t{8} << 20,
    .threads = kMostThreads,
    .deepest = 2,
    .attempts = 8,
};

/// Long lists of records, and long maps, are written in pieces of this many
/// records or members, each piece written into a buffer of its own on a
/// helper thread: a piece of catalog entries or of OCI manifests is some
/// hundred kilobytes of text, one of OCI blobs some megabytes.
inline constexpr std::size_t kRecordsPerPiece = 256;
/// Pieces written ahead of the one being passed on, per thread at work.
inline constexpr std::size_t kPiecesAheadPerThread = 2;

/// Catalog entries are packed into OCI artifacts, and unpacked from them, in
/// runs of this many entries on helper threads: enough that a run costs far
/// more than handing it out.
inline constexpr std::size_t kEntriesPerRun = 1024;

/// A large text put together from many places is copied in this many parts,
/// on several threads, when it has at least runs_from / 2 bytes.
inline constexpr std::size_t kCopyParts = 16;

}  // namespace velmora::platform
