#include "entry_duplicates.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>

#include "quoted.hpp"
#include "velmora/platform/keyed_hash.hpp"

namespace velmora::validate {
namespace {

// A set of entries keyed by what the caller compares, with open addressing
// in one array of at least twice as many slots as entries: no allocation per
// entry, and a probe reads neighbouring slots. The keys are texts of the
// document, hashed under the process's key, so that no document can crowd
// them into one run of slots.
class EntryTable {
 public:
  struct Slot {
    std::uint64_t hash = 0;
    std::size_t entry = 0;  // the first entry with this key, plus one; 0: empty
    bool without_version = false;
    bool with_version = false;
  };

  explicit EntryTable(std::size_t entries)
      : slots_(std::bit_ceil(std::max<std::size_t>(2 * entries, 16))), mask_(slots_.size() - 1) {}

  /// The slot of the key of `entry`, whose hash is `hash`: the slot of an
  /// earlier entry for which `same(earlier)` holds, or a new one.
  template <class Same>
  Slot& find_or_add(std::uint64_t hash, std::size_t entry, Same&& same) {
    for (std::size_t i = hash & mask_;; i = (i + 1) & mask_) {
      ++looked_at_;
      Slot& slot = slots_[i];
      if (slot.entry == 0) {
        slot.hash = hash;
        slot.entry = entry + 1;
        return slot;
      }
      if (slot.hash == hash && same(slot.entry - 1)) return slot;
    }
  }

  /// The slots looked at so far.
  std::size_t looked_at() const { return looked_at_; }

 private:
  std::vector<Slot> slots_;
  std::size_t mask_;
  std::size_t looked_at_ = 0;
};

}  // namespace

std::size_t check_duplicates(ValidationContext& context, const std::vector<model::CatalogEntry>& entries) {
  EntryTable identifiers(entries.size());
  EntryTable pairs(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const model::CatalogEntry& entry = entries[i];
    const std::string_view id = entry.identifier;
    const std::uint64_t id_hash = platform::keyed_hash(id);
    EntryTable::Slot& flags =
        identifiers.find_or_add(id_hash, i, [&](std::size_t j) { return entries[j].identifier == id; });
    PathStep step(context, "entries", i);
    if (entry.version && !entry.version->empty()) {
      const std::string_view version = *entry.version;
      if (flags.without_version) context.report(msg::kVersionConflict, ".identifier", quoted(id));
      const std::uint64_t pair_hash = id_hash ^ (platform::keyed_hash(version) * 0x9e3779b97f4a7c15ull);
      const EntryTable::Slot& pair = pairs.find_or_add(
          pair_hash, i, [&](std::size_t j) { return entries[j].identifier == id && entries[j].version == version; });
      if (pair.entry != i + 1) context.report(msg::kDuplicatePair, "", quoted(id), quoted(version));
      flags.with_version = true;
    } else {
      if (flags.without_version || flags.with_version) context.report(msg::kDuplicateIdentifier, "", quoted(id));
      flags.without_version = true;
    }
  }
  return identifiers.looked_at() + pairs.looked_at();
}

}  // namespace velmora::validate
