#include "selection_table.hpp"

#include <algorithm>
#include <cstring>
#include <stdexcept>


namespace velmora::validate {
namespace {

// The entries of a block: the first one holds its whole key.
constexpr std::size_t kBlock = 32;

// What an entry's outcome is.
enum Tag : std::uint8_t {
  kNoMethod,           // MethodCount, 0 methods
  kMethods,            // MethodCount; the number of methods follows
  kControllerDiffers,  //
  kNoPublicKeyJwk,     //
  kIdDiffers,          //
  kNotAuthorized,      //
  kKeyPoint,           // the 64 bytes of x and y follow
  kOwnerNumber,        // the number follows
};

void put_number(std::string& out, std::size_t n) {
  while (n >= 0x80) {
    out.push_back(static_cast<char>((n & 0x7F) | 0x80));
    n >>= 7;
  }
  out.push_back(static_cast<char>(n));
}

// The number that begins at `at` in `bytes`; `at` moves past it.
std::size_t get_number(std::string_view bytes, std::size_t& at) {
  std::size_t n = 0;
  for (unsigned shift = 0;; shift += 7) {
    const auto byte = static_cast<std::uint8_t>(bytes[at++]);
    n |= static_cast<std::size_t>(byte & 0x7F) << shift;
    if ((byte & 0x80) == 0) return n;
  }
}

// How an entry begins: one byte holds the outcome's tag in its low 3 bits,
// the length of the rest of the key in the next 2 (0 to 2, or 3: a number
// follows, the length less 3) and the length of the prefix shared with the
// key before in the high 3 (0 to 6, or 7: a number follows, the length less
// 7), that number first. Most keys of a document that names many take 2
// bytes: this byte and the one byte in which they differ from the key before.
struct EntryHead {
  Tag tag;
  std::size_t shared;
  std::size_t rest;
};
constexpr std::size_t kRestInByte = 3;
constexpr std::size_t kSharedInByte = 7;

void put_head(std::string& out, const EntryHead& head) {
  const std::size_t rest = std::min(head.rest, kRestInByte);
  const std::size_t shared = std::min(head.shared, kSharedInByte);
  out.push_back(static_cast<char>(head.tag | rest << 3 | shared << 5));
  if (shared == kSharedInByte) put_number(out, head.shared - kSharedInByte);
  if (rest == kRestInByte) put_number(out, head.rest - kRestInByte);
}

EntryHead get_head(std::string_view bytes, std::size_t& at) {
  const auto byte = static_cast<std::uint8_t>(bytes[at++]);
  EntryHead head{static_cast<Tag>(byte & 7), static_cast<std::size_t>(byte >> 5),
                 static_cast<std::size_t>(byte >> 3 & 3)};
  if (head.shared == kSharedInByte) head.shared += get_number(bytes, at);
  if (head.rest == kRestInByte) head.rest += get_number(bytes, at);
  return head;
}

Tag tag_of(const SelectionFailure& failure) {
  switch (failure.kind) {
    case SelectionFailure::Kind::MethodCount:
      return failure.methods == 0 ? kNoMethod : kMethods;
    case SelectionFailure::Kind::ControllerDiffers:
      return kControllerDiffers;
    case SelectionFailure::Kind::NoPublicKeyJwk:
      return kNoPublicKeyJwk;
    case SelectionFailure::Kind::IdDiffers:
      return kIdDiffers;
    case SelectionFailure::Kind::NotAuthorized:
      return kNotAuthorized;
  }
  return kNotAuthorized;
}

}  // namespace

// The outcome of the entry tagged `tag` whose own bytes begin at `at` in
// `bytes`; `at` moves past them.
SelectionTable::Outcome SelectionTable::read_outcome(std::uint8_t tag, std::string_view bytes, std::size_t& at) {
  switch (tag) {
    case kNoMethod:
      return SelectionFailure{SelectionFailure::Kind::MethodCount, 0};
    case kMethods:
      return SelectionFailure{SelectionFailure::Kind::MethodCount, get_number(bytes, at)};
    case kControllerDiffers:
      return SelectionFailure{SelectionFailure::Kind::ControllerDiffers};
    case kNoPublicKeyJwk:
      return SelectionFailure{SelectionFailure::Kind::NoPublicKeyJwk};
    case kIdDiffers:
      return SelectionFailure{SelectionFailure::Kind::IdDiffers};
    case kNotAuthorized:
      return SelectionFailure{SelectionFailure::Kind::NotAuthorized};
    case kKeyPoint: {
      KeyPoint point{0x04};
      std::memcpy(point.data() + 1, bytes.data() + at, point.size() - 1);
      at += point.size() - 1;
      return point;
    }
    default:
      return get_number(bytes, at);
  }
}

void SelectionTable::Builder::add(std::string_view key, const Outcome& outcome) {
  if (size_ > 0 && key <= std::string_view(previous_)) throw std::invalid_argument("selection table keys must ascend");
  std::size_t shared = 0;
  if (size_ % kBlock == 0) {
    blocks_.push_back(entries_.size());
  } else {
    shared = static_cast<std::size_t>(std::ranges::mismatch(key, previous_).in1 - key.begin());
  }
  const auto begin = [&](Tag tag) {
    put_head(entries_, {tag, shared, key.size() - shared});
    entries_.append(key.substr(shared));
  };
  if (const auto* failure = std::get_if<SelectionFailure>(&outcome)) {
    const Tag tag = tag_of(*failure);
    begin(tag);
    if (tag == kMethods) put_number(entries_, failure->methods);
  } else if (const auto* point = std::get_if<KeyPoint>(&outcome)) {
    begin(kKeyPoint);
    entries_.append(reinterpret_cast<const char*>(point->data() + 1), point->size() - 1);
  } else {
    begin(kOwnerNumber);
    put_number(entries_, std::get<std::size_t>(outcome));
  }
  previous_.assign(key);
  ++size_;
}

SelectionTable SelectionTable::Builder::finish() && {
  SelectionTable table;
  entries_.shrink_to_fit();
  blocks_.shrink_to_fit();
  table.entries_ = std::move(entries_);
  table.blocks_ = std::move(blocks_);
  table.size_ = size_;
  return table;
}

std::optional<SelectionTable::Outcome> SelectionTable::find(std::string_view key) const {
  const std::string_view bytes = entries_;
  // The whole key of the entry at `at`, which shares nothing with the one before.
  const auto first_key = [&](std::size_t at) {
    const EntryHead head = get_head(bytes, at);
    return bytes.substr(at, head.rest);
  };
  // The number of blocks whose first key is not after `key`.
  std::size_t low = 0;
  std::size_t high = blocks_.size();
  while (low < high) {
    const std::size_t middle = low + (high - low) / 2;
    if (first_key(blocks_[middle]) <= key) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  if (low == 0) return std::nullopt;
  const std::size_t block = low - 1;
  std::size_t at = blocks_[block];
  // The entries of the block in order, each compared with `key` past the
  // bytes that the one before matched, so that no key is rebuilt and no byte
  // of `key` is compared twice.
  std::size_t matched = 0;  // bytes of `key` that the entry before begins with
  for (std::size_t i = block * kBlock; i < size_ && i < (block + 1) * kBlock; ++i) {
    const EntryHead head = get_head(bytes, at);
    const std::string_view rest = bytes.substr(at, head.rest);
    at += head.rest;
    Outcome outcome = read_outcome(head.tag, bytes, at);
    // The entry before is less than `key`; this one is more than that one.
    if (head.shared > matched) continue;             // it goes on as the one before did: still less
    if (head.shared < matched) return std::nullopt;  // it leaves that one where `key` follows it: more
    const std::string_view wanted = key.substr(matched);
    const std::size_t same = static_cast<std::size_t>(std::ranges::mismatch(rest, wanted).in1 - rest.begin());
    if (same == wanted.size()) return same == rest.size() ? std::optional(outcome) : std::nullopt;
    if (same < rest.size() && static_cast<unsigned char>(rest[same]) > static_cast<unsigned char>(wanted[same])) {
      return std::nullopt;  // more than `key`
    }
    matched += same;  // less than `key`
  }
  return std::nullopt;
}

}  // namespace velmora::validate
