#include "selection_table.hpp"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "velmora/signing/base64url.hpp"

namespace velmora::validate {
namespace {

// The members of a plain JWK besides kty, crv, x and y.
constexpr std::uint8_t kAlg = 1;
constexpr std::uint8_t kUse = 2;
constexpr std::uint8_t kKeyOps = 4;

// Whether the string member `name` of `object` is present and equals `expected`.
bool string_is(const model::JsonValue* value, std::string_view expected) {
  return value != nullptr && value->if_string() == expected;
}

// The entries of a block: the first one holds its whole key.
constexpr std::size_t kBlock = 32;

// What an entry's outcome is; it shares a number with the length of the
// prefix that the entry's key shares with the key before.
enum Tag : std::uint8_t {
  kNoMethod,           // MethodCount, 0 methods
  kMethods,            // MethodCount; the number of methods follows
  kControllerDiffers,  //
  kNoPublicKeyJwk,     //
  kIdDiffers,          //
  kNotAuthorized,      //
  kPlainJwk,           // the members byte and the 64 bytes of x and y follow
  kOwnerNumber,        // the number follows
};
constexpr unsigned kTagBits = 3;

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

std::optional<PlainJwk> PlainJwk::of(const model::JsonValue& jwk) {
  const model::JsonObject* object = jwk.if_object();
  if (object == nullptr || !string_is(object->find("kty"), "EC") || !string_is(object->find("crv"), "P-256") ||
      object->contains("d")) {
    return std::nullopt;
  }
  PlainJwk plain;
  const auto optional_member = [&](std::string_view name, std::uint8_t bit, auto&& holds) {
    const model::JsonValue* value = object->find(name);
    if (value == nullptr) return true;
    plain.members_ |= bit;
    return holds(*value);
  };
  const bool members_hold =
      optional_member("alg", kAlg, [](const model::JsonValue& v) { return string_is(&v, "ES256"); }) &&
      optional_member("use", kUse, [](const model::JsonValue& v) { return string_is(&v, "sig"); }) &&
      optional_member("key_ops", kKeyOps, [](const model::JsonValue& v) {
        const model::JsonArray* ops = v.if_array();
        return ops != nullptr && std::ranges::any_of(*ops, [](const model::JsonValue& op) {
                 return string_is(&op, "verify");
               });
      });
  if (!members_hold) return std::nullopt;
  std::size_t at = 0;
  for (std::string_view name : {"x", "y"}) {
    const model::JsonValue* value = object->find(name);
    const auto text = value != nullptr ? value->if_string() : std::nullopt;
    if (!text) return std::nullopt;
    const auto bytes = signing::base64url_decode(*text);
    if (!bytes || bytes->size() != 32) return std::nullopt;
    std::memcpy(plain.coordinates_.data() + at, bytes->data(), 32);
    at += 32;
  }
  return plain;
}

PlainJwk PlainJwk::of_point(const std::array<std::uint8_t, 65>& sec1) {
  PlainJwk plain;
  std::memcpy(plain.coordinates_.data(), sec1.data() + 1, 64);
  return plain;
}

model::JsonValue PlainJwk::value() const {
  const std::string_view coordinates(reinterpret_cast<const char*>(coordinates_.data()), coordinates_.size());
  model::JsonObject jwk;
  jwk.insert_or_assign("kty", "EC");
  jwk.insert_or_assign("crv", "P-256");
  jwk.insert_or_assign("x", signing::base64url_encode(coordinates.substr(0, 32)));
  jwk.insert_or_assign("y", signing::base64url_encode(coordinates.substr(32)));
  if ((members_ & kAlg) != 0) jwk.insert_or_assign("alg", "ES256");
  if ((members_ & kUse) != 0) jwk.insert_or_assign("use", "sig");
  if ((members_ & kKeyOps) != 0) jwk.insert_or_assign("key_ops", model::JsonArray{"verify"});
  return jwk;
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
    put_number(entries_, shared << kTagBits | tag);
    put_number(entries_, key.size() - shared);
    entries_.append(key.substr(shared));
  };
  std::visit(
      [&](const auto& value) {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, SelectionFailure>) {
          const Tag tag = tag_of(value);
          begin(tag);
          if (tag == kMethods) put_number(entries_, value.methods);
        } else if constexpr (std::is_same_v<T, PlainJwk>) {
          begin(kPlainJwk);
          entries_.push_back(static_cast<char>(value.members_));
          entries_.append(reinterpret_cast<const char*>(value.coordinates_.data()), value.coordinates_.size());
        } else {
          begin(kOwnerNumber);
          put_number(entries_, value);
        }
      },
      outcome);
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
    get_number(bytes, at);
    const std::size_t size = get_number(bytes, at);
    return bytes.substr(at, size);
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
  std::string current;
  for (std::size_t i = block * kBlock; i < size_ && i < (block + 1) * kBlock; ++i) {
    const std::size_t header = get_number(bytes, at);
    const std::size_t rest = get_number(bytes, at);
    current.resize(header >> kTagBits);
    current.append(bytes.substr(at, rest));
    at += rest;
    const auto tag = static_cast<Tag>(header & ((1U << kTagBits) - 1));
    Outcome outcome;
    switch (tag) {
      case kNoMethod:
        outcome = SelectionFailure{SelectionFailure::Kind::MethodCount, 0};
        break;
      case kMethods:
        outcome = SelectionFailure{SelectionFailure::Kind::MethodCount, get_number(bytes, at)};
        break;
      case kControllerDiffers:
        outcome = SelectionFailure{SelectionFailure::Kind::ControllerDiffers};
        break;
      case kNoPublicKeyJwk:
        outcome = SelectionFailure{SelectionFailure::Kind::NoPublicKeyJwk};
        break;
      case kIdDiffers:
        outcome = SelectionFailure{SelectionFailure::Kind::IdDiffers};
        break;
      case kNotAuthorized:
        outcome = SelectionFailure{SelectionFailure::Kind::NotAuthorized};
        break;
      case kPlainJwk: {
        PlainJwk jwk;
        jwk.members_ = static_cast<std::uint8_t>(bytes[at]);
        std::memcpy(jwk.coordinates_.data(), bytes.data() + at + 1, jwk.coordinates_.size());
        at += 1 + jwk.coordinates_.size();
        outcome = jwk;
        break;
      }
      case kOwnerNumber:
        outcome = get_number(bytes, at);
        break;
    }
    const int order = std::string_view(current).compare(key);
    if (order == 0) return outcome;
    if (order > 0) return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace velmora::validate
