#include "velmora/oci/unpack.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <optional>
#include <span>

#include "digest_order.hpp"
#include "velmora/model/json_reader.hpp"
#include "velmora/model/read_back.hpp"
#include "velmora/oci/entry_config.hpp"
#include "velmora/oci/media_types.hpp"
#include "velmora/platform/heap.hpp"
#include "velmora/platform/helper_threads.hpp"
#include "velmora/platform/run_policy.hpp"

namespace velmora::oci {

namespace {

std::string_view as_text(const Blob& blob) {
  return std::string_view(reinterpret_cast<const char*>(blob.data()), blob.size());
}

// The manifests, referrer lists and blobs of a set by their exact keys. A
// set holds hundreds of thousands of them: each key is found through an
// open-addressed table over the leading hex digits of the digest (as a
// number), so that a lookup touches a few places in memory rather than
// every step of a search. Keys a document chose so that they crowd one
// place of the table make it give way to a sorted array searched by
// halves: no input makes a lookup take more than logarithmic time.
template <class V>
class KeyIndex {
 public:
  using Map = std::map<std::string, V, std::less<>>;

  // An index of `map` is made in two steps: the slots of each key range are
  // gathered (`gather`, ranges apart on any threads), then the table is
  // built (`build`).
  explicit KeyIndex(const Map& map) {
    // Walking the nodes of a large map is a chain of loads from memory: a
    // large map is walked in key ranges, cut where the first hex digit of a
    // digest changes (any keys give the same slots, only the ranges' sizes
    // vary).
    bounds_.push_back(map.begin());
    if (map.size() >= kRangesFrom) {
      for (const char digit : std::string_view("123456789abcdef")) {
        bounds_.push_back(map.lower_bound(std::string("sha256:") + digit));
      }
    }
    bounds_.push_back(map.end());
    ranges_.resize(bounds_.size() - 1);
    slot_count_ = map.size();
  }

  std::size_t range_count() const { return ranges_.size(); }

  void gather(std::size_t r) {
    for (auto it = bounds_[r]; it != bounds_[r + 1]; ++it) {
      ranges_[r].push_back(Slot{digest_leading_digits(it->first), it->first, &it->second});
    }
  }

  void build() {
    slots_.reserve(slot_count_);
    for (const std::vector<Slot>& range : ranges_) slots_.insert(slots_.end(), range.begin(), range.end());
    ranges_ = {};
    if (slots_.size() >= kEmpty / 2) {
      std::sort(slots_.begin(), slots_.end());
      return;
    }
    std::size_t size = 16;
    while (size < 2 * slots_.size()) size *= 2;
    table_.assign(size, kEmpty);
    shift_ = static_cast<unsigned>(std::countl_zero(size - 1));
    for (std::uint32_t k = 0; k < slots_.size(); ++k) {
      std::size_t at = home(slots_[k].leading);
      std::size_t probes = 1;
      while (table_[at] != kEmpty) {
        if (++probes > kMaxProbes) {
          table_.clear();
          std::sort(slots_.begin(), slots_.end());
          return;
        }
        at = (at + 1) & (table_.size() - 1);
      }
      table_[at] = k;
    }
  }

  const V* find(std::string_view key) const {
    const Slot probe{digest_leading_digits(key), key, nullptr};
    if (table_.empty()) {
      auto it = std::lower_bound(slots_.begin(), slots_.end(), probe);
      return it != slots_.end() && it->key == key ? it->value : nullptr;
    }
    // Every key stands within kMaxProbes places of its home.
    std::size_t at = home(probe.leading);
    for (std::size_t probes = 0; probes < kMaxProbes; ++probes, at = (at + 1) & (table_.size() - 1)) {
      const std::uint32_t k = table_[at];
      if (k == kEmpty) return nullptr;
      const Slot& slot = slots_[k];
      if (slot.leading == probe.leading && slot.key == key) return slot.value;
    }
    return nullptr;
  }

 private:
  struct Slot {
    std::uint64_t leading;
    std::string_view key;
    const V* value;
    bool operator<(const Slot& o) const { return leading != o.leading ? leading < o.leading : key < o.key; }
  };
  static constexpr std::uint32_t kEmpty = UINT32_MAX;
  static constexpr std::size_t kMaxProbes = 64;
  // Keys from which the slots are gathered in ranges.
  static constexpr std::size_t kRangesFrom = 1 << 12;

  std::size_t home(std::uint64_t leading) const {
    return static_cast<std::size_t>((leading * 0x9E3779B97F4A7C15ull) >> shift_);
  }

  std::vector<typename Map::const_iterator> bounds_;
  std::vector<std::vector<Slot>> ranges_;  // the slots of each key range until built
  std::size_t slot_count_ = 0;
  std::vector<Slot> slots_;
  std::vector<std::uint32_t> table_;  // indexes into slots_; empty once it gave way
  unsigned shift_ = 0;
};

// The three indexes of a set, made together: the key ranges of all three
// maps are gathered on helper threads, then the three tables are built side
// by side.
struct SetIndex {
  explicit SetIndex(const OciArtifactSet& set) : manifests(set.manifests), referrers(set.referrers), blobs(set.blobs) {
    const std::size_t b = blobs.range_count();
    const std::size_t m = manifests.range_count();
    platform::for_each_run(b + m + referrers.range_count(), [&](std::size_t r) {
      if (r < b) {
        blobs.gather(r);
      } else if (r < b + m) {
        manifests.gather(r - b);
      } else {
        referrers.gather(r - b - m);
      }
      return true;
    });
    platform::for_each_run(3, [&](std::size_t k) {
      if (k == 0) {
        blobs.build();
      } else if (k == 1) {
        manifests.build();
      } else {
        referrers.build();
      }
      return true;
    });
  }
  KeyIndex<OciImageManifest> manifests;
  KeyIndex<std::vector<OciImageManifest>> referrers;
  KeyIndex<Blob> blobs;
};

const std::string* find_annotation(const Annotations& annotations, std::string_view key) {
  auto it = annotations.find(key);
  return it == annotations.end() ? nullptr : &it->second;
}

template <class T>
std::expected<T, OciError> json_or_error(std::expected<T, model::JsonError> read) {
  if (!read) return std::unexpected(OciError::json(std::move(read.error())));
  return std::move(*read);
}

// Reads the annotation `key` with `load` when it is present.
template <class Load>
auto read_annotation(const Annotations& annotations, std::string_view key, Load load)
    -> std::expected<std::optional<typename decltype(load(std::string_view()))::value_type>, OciError> {
  const std::string* text = find_annotation(annotations, key);
  if (!text) return std::nullopt;
  auto read = load(*text);
  if (!read) return std::unexpected(OciError::json(std::move(read.error())));
  return std::move(*read);
}

// The trust manifests of a referrer list (none: no manifests), in list
// order, their config blobs taken from `blobs`; manifests of another
// artifactType are skipped. Stops at the first failure.
std::expected<std::vector<model::TrustManifest>, OciError> trust_manifests_of(
    const std::vector<OciImageManifest>* referrers, const KeyIndex<Blob>& blobs) {
  std::vector<model::TrustManifest> manifests;
  if (!referrers) return manifests;
  for (const OciImageManifest& referrer : *referrers) {
    if (referrer.artifact_type != kTrustManifestMediaType) continue;
    const Blob* config = blobs.find(referrer.config.digest);
    if (!config) return std::unexpected(OciError::of(OciErrorKind::MissingBlob, referrer.config.digest));
    auto manifest = json_or_error(model::load_trust_manifest_from_slice(as_text(*config)));
    if (!manifest) return std::unexpected(std::move(manifest.error()));
    manifests.push_back(std::move(*manifest));
  }
  return manifests;
}

using platform::kEntriesPerRun;

std::expected<model::CatalogEntry, OciError> unpack_entry(const OciDescriptor& listed, const SetIndex& set) {
  const OciImageManifest* found = set.manifests.find(listed.digest);
  if (!found) return std::unexpected(OciError::of(OciErrorKind::MissingManifest, listed.digest));
  const OciImageManifest& manifest = *found;
  const Blob* config_blob = set.blobs.find(manifest.config.digest);
  if (!config_blob) return std::unexpected(OciError::of(OciErrorKind::MissingBlob, manifest.config.digest));
  auto config = json_or_error(load_entry_config_from_slice(as_text(*config_blob)));
  if (!config) return std::unexpected(std::move(config.error()));

  model::CatalogEntry entry;
  if (config->url) {
    entry.url = std::move(config->url);
  } else if (manifest.layers.empty()) {
    return std::unexpected(OciError::of(OciErrorKind::MissingEntryContent, config->identifier.str()));
  } else {
    const Blob* layer = set.blobs.find(manifest.layers.front().digest);
    if (!layer) return std::unexpected(OciError::of(OciErrorKind::MissingBlob, manifest.layers.front().digest));
    auto data = json_or_error(model::parse_json(as_text(*layer)));
    if (!data) return std::unexpected(std::move(data.error()));
    entry.data = std::move(*data);
  }

  auto trust = trust_manifests_of(set.referrers.find(listed.digest), set.blobs);
  if (!trust) return std::unexpected(std::move(trust.error()));

  if (listed.artifact_type) {
    entry.type = *listed.artifact_type;
  } else if (manifest.artifact_type) {
    entry.type = *manifest.artifact_type;
  }
  entry.identifier = std::move(config->identifier);
  entry.display_name = std::move(config->display_name);
  entry.version = std::move(config->version);
  entry.description = std::move(config->description);
  entry.tags = std::move(config->tags);
  entry.publisher = std::move(config->publisher);
  entry.digest = std::move(config->digest);
  entry.trust_manifests = std::move(*trust);
  entry.updated_at = std::move(config->updated_at);
  entry.extensions = std::move(config->extensions);
  entry.unknown_members = std::move(config->unknown_members);
  return entry;
}

}  // namespace

std::expected<std::optional<model::JsonObject>, OciError> read_extra_fields_annotation(const Annotations& annotations) {
  return read_annotation(annotations, kExtraFieldsAnnotation, model::load_json_object_from_slice);
}

std::expected<model::Velmora, OciError> unpack_artifact_set(const OciArtifactSet& set) {
  const OciImageIndex& index = set.index;
  if (index.artifact_type != kCatalogMediaType) {
    return std::unexpected(OciError::of(OciErrorKind::UnsupportedIndexArtifactType));
  }
  const std::string* spec_version = find_annotation(index.annotations, kSpecVersionAnnotation);
  if (!spec_version) return std::unexpected(OciError::of(OciErrorKind::MissingSpecVersion));

  model::Velmora catalog;
  catalog.spec_version = *spec_version;
  auto host = read_annotation(index.annotations, kHostAnnotation, model::load_host_info_from_str);
  if (!host) return std::unexpected(std::move(host.error()));
  catalog.host = std::move(*host);
  auto extensions = read_annotation(index.annotations, kExtensionsAnnotation, model::load_json_object_from_slice);
  if (!extensions) return std::unexpected(std::move(extensions.error()));
  catalog.extensions = std::move(*extensions);
  auto signature = read_annotation(index.annotations, kSignatureAnnotation, model::load_signature_from_str);
  if (!signature) return std::unexpected(std::move(signature.error()));
  catalog.signature = std::move(*signature);
  auto additional = read_annotation(index.annotations, kAdditionalSignaturesAnnotation,
                                    [](std::string_view text) { return model::parse_json(text); });
  if (!additional) return std::unexpected(std::move(additional.error()));
  catalog.additional_signatures = std::move(*additional);
  auto extra = read_extra_fields_annotation(index.annotations);
  if (!extra) return std::unexpected(std::move(extra.error()));
  if (*extra) catalog.unknown_members = std::move(**extra);

  // Entries are unpacked in runs, on several threads when there are many,
  // each into its own place; the first failure in index order is reported.
  const std::span<const OciDescriptor> listed(index.manifests);
  const SetIndex by_key(set);
  // The entries' place is taken from the system on several threads at once.
  platform::resize_taking_pages(catalog.entries, listed.size());
  // Of each run, the error of its first entry that could not be unpacked.
  std::vector<std::optional<OciError>> failures((listed.size() + kEntriesPerRun - 1) / kEntriesPerRun);
  platform::for_each_run(failures.size(), [&](std::size_t r) {
    const std::size_t first = r * kEntriesPerRun;
    const std::size_t end = std::min(listed.size(), first + kEntriesPerRun);
    for (std::size_t i = first; i < end; ++i) {
      auto entry = unpack_entry(listed[i], by_key);
      if (!entry) {
        failures[r] = std::move(entry.error());
        return false;
      }
      catalog.entries[i] = std::move(*entry);
    }
    return true;
  });
  for (std::optional<OciError>& failure : failures) {
    if (failure) return std::unexpected(std::move(*failure));
  }
  return catalog;
}

}  // namespace velmora::oci
