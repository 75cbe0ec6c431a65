#include "velmora/oci/record_json.hpp"

#include <atomic>
#include <condition_variable>
#include <exception>
#include <iterator>
#include <mutex>
#include <optional>
#include <vector>

#include "velmora/model/record_text.hpp"
#include "velmora/model/record_writer.hpp"
#include "velmora/platform/helper_threads.hpp"

namespace velmora::oci {

using model::JsonError;
using model::JsonLayout;

std::expected<OciArtifactSet, JsonError> load_artifact_set_from_slice(std::string_view bytes) {
  return model::parse_record<OciArtifactSet>(bytes);
}

std::expected<OciImageIndex, JsonError> load_image_index_from_slice(std::string_view bytes) {
  return model::parse_record<OciImageIndex>(bytes);
}

std::expected<OciImageManifest, JsonError> load_image_manifest_from_slice(std::string_view bytes) {
  return model::parse_record<OciImageManifest>(bytes);
}

std::expected<OciLayoutMetadata, JsonError> load_layout_metadata_from_slice(std::string_view bytes) {
  return model::parse_record<OciLayoutMetadata>(bytes);
}

std::string encode_image_manifest(const OciImageManifest& manifest) {
  return model::record_to_json(manifest, JsonLayout::Compact);
}

std::string encode_image_index(const OciImageIndex& index) { return model::record_to_json(index, JsonLayout::Compact); }

std::string write_layout_index_json(const OciImageIndex& index) {
  return model::record_to_json(index, JsonLayout::Indented);
}

std::string write_layout_metadata_json(const OciLayoutMetadata& metadata) {
  return model::record_to_json(metadata, JsonLayout::Indented);
}

namespace {

// Members of a map per piece written on a helper thread: a piece of blobs
// is some megabytes of text, one of manifests some hundred kilobytes.
constexpr std::size_t kMembersPerPiece = 256;

// Writes the members of `map` into the open object of `w`, whose output is
// `out`, in pieces: helper threads write the pieces ahead into buffers, a
// few at a time, and this thread passes them on in order.
template <class V>
void write_members_in_pieces(model::JsonWriter& w, model::JsonOutput& out,
                             const std::map<std::string, V, std::less<>>& map) {
  using Iterator = typename std::map<std::string, V, std::less<>>::const_iterator;
  std::vector<Iterator> starts;
  std::size_t i = 0;
  for (auto it = map.begin(); it != map.end(); ++it, ++i) {
    if (i % kMembersPerPiece == 0) starts.push_back(it);
  }
  starts.push_back(map.end());
  const std::size_t pieces = starts.size() - 1;
  auto write_piece = [&](std::size_t p, model::JsonOutput& to) {
    model::JsonWriter piece(to, model::JsonLayout::Indented, w.depth(), p > 0);
    for (auto it = starts[p]; it != starts[p + 1]; ++it) model::write_detail::write_member(piece, it->first, it->second);
  };

  // Buffer p % slots holds piece p once it is written, until it is passed on.
  struct Slot {
    std::string text;
    std::optional<std::size_t> piece;  // the piece written into it
    std::exception_ptr thrown;
  };
  const std::size_t threads = platform::threads_for(pieces);
  std::vector<Slot> slots(2 * threads);
  std::mutex mutex;
  std::condition_variable written;
  std::condition_variable passed_on;
  std::size_t next_out = 0;  // the piece to pass on next
  bool stop = false;
  std::atomic<std::size_t> next_piece{0};
  auto write_pieces = [&] {
    for (std::size_t p; (p = next_piece.fetch_add(1, std::memory_order_relaxed)) < pieces;) {
      Slot& slot = slots[p % slots.size()];
      {
        std::unique_lock lock(mutex);
        passed_on.wait(lock, [&] { return stop || p < next_out + slots.size(); });
        if (stop) return;
      }
      slot.text.clear();
      try {
        model::JsonOutput to(slot.text);
        write_piece(p, to);
      } catch (...) {
        slot.thrown = std::current_exception();
      }
      {
        std::lock_guard lock(mutex);
        slot.piece = p;
      }
      written.notify_all();
    }
  };
  // A single piece is written here, without a thread.
  auto helpers = pieces > 1 ? platform::start_helpers(threads, write_pieces) : std::vector<std::jthread>();
  // However this ends, helpers that wait for room stop before they are joined.
  struct StopHelpers {
    std::mutex& mutex;
    bool& stop;
    std::condition_variable& passed_on;
    ~StopHelpers() {
      {
        std::lock_guard lock(mutex);
        stop = true;
      }
      passed_on.notify_all();
    }
  } const stop_helpers{mutex, stop, passed_on};
  if (helpers.empty()) {
    for (std::size_t p = 0; p < pieces; ++p) write_piece(p, out);
  } else {
    for (; next_out < pieces;) {
      Slot& slot = slots[next_out % slots.size()];
      {
        std::unique_lock lock(mutex);
        written.wait(lock, [&] { return slot.piece == next_out; });
      }
      if (slot.thrown) std::rethrow_exception(slot.thrown);
      out.write(slot.text);
      {
        std::lock_guard lock(mutex);
        slot.piece.reset();
        ++next_out;
      }
      passed_on.notify_all();
    }
  }
  if (pieces > 0) w.elements_written_elsewhere();
}

}  // namespace

std::expected<void, platform::IoError> write_oci_artifact_set(const OciArtifactSet& set, platform::OutputSink& out) {
  // The set's members as the record writer writes them, but the members of
  // its maps, most of the text, are written in pieces on helper threads.
  static_assert(!model::KeepsUnknownMembers<OciArtifactSet>);
  model::JsonOutput o(out);
  model::JsonWriter w(o, model::JsonLayout::Indented);
  w.begin_object();
  model::for_each_written_member(set, [&](std::string_view name, const auto& value) {
    w.name(name);
    if constexpr (model::IsMap<std::remove_cvref_t<decltype(value)>>::value) {
      w.begin_object();
      write_members_in_pieces(w, o, value);
      w.end_object();
    } else {
      model::write_detail::write_value(w, value);
    }
  });
  w.end_object();
  return o.finish();
}

}  // namespace velmora::oci
