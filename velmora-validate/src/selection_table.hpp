#pragma once
// What key selection gives each identifier that one DID document
// authorizes, kept without the document: the keys in ascending byte order,
// each written after the prefix it shares with the one before, and their
// outcomes in a few bytes each, all in one buffer. A document of many short
// references, or of many methods, keeps far less than its text, and far
// less again than its parsed value.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "method_index.hpp"
#include "velmora/model/json_value.hpp"

namespace velmora::validate {

/// A JWK in the form nearly every P-256 key is published in, held in 65
/// bytes: kty "EC", crv "P-256", x and y of 32 bytes each in base64url,
/// and whether alg "ES256", use "sig" and a key_ops that holds "verify" are
/// present. The key reader reads no other member, and of key_ops only
/// whether it holds "verify", so a JWK and its plain form read as the same
/// key or fail for the same reason.
class PlainJwk {
 public:
  /// The plain form of `jwk`, or nothing when a member that the key reader
  /// reads holds anything else (a JWK that the reader refuses). Cannot fail.
  static std::optional<PlainJwk> of(const model::JsonValue& jwk);

  /// The plain form of the point `sec1` (0x04, x, y) without optional members.
  static PlainJwk of_point(const std::array<std::uint8_t, 65>& sec1);

  /// The JWK: kty, crv, x and y, and alg, use and key_ops (["verify"]) where present.
  model::JsonValue value() const;

  friend bool operator==(const PlainJwk&, const PlainJwk&) = default;

 private:
  friend class SelectionTable;

  std::uint8_t members_ = 0;  // kAlg | kUse | kKeyOps
  std::array<std::uint8_t, 64> coordinates_{};
};

/// The outcomes of the keys of one document (`reference_key`), read back
/// by key. A key's outcome is why it selects no key, the plain form of the
/// JWK it selects, or a number that the owner gives it (the index of an
/// outcome that it keeps itself).
class SelectionTable {
 public:
  using Outcome = std::variant<SelectionFailure, PlainJwk, std::size_t>;

  /// Fills a table with keys given in strictly ascending byte order.
  class Builder {
   public:
    /// Adds `key` with `outcome`; `key` must follow every key added before.
    void add(std::string_view key, const Outcome& outcome);
    /// The table of the keys added, its buffers at their size.
    SelectionTable finish() &&;

   private:
    std::string previous_;
    std::string entries_;
    std::vector<std::size_t> blocks_;
    std::size_t size_ = 0;
  };

  /// The outcome of `key`, or nothing when the table does not hold it.
  std::optional<Outcome> find(std::string_view key) const;

  /// The number of keys.
  std::size_t size() const { return size_; }

  /// The bytes that the table's buffers take.
  std::size_t bytes() const { return entries_.capacity() + blocks_.capacity() * sizeof(std::size_t); }

 private:
  static Outcome read_outcome(std::uint8_t tag, std::string_view bytes, std::size_t& at);

  // Entries in key order, each: the outcome's tag with the length of the
  // prefix shared with the key before (none for the first of a block) and
  // the length of the rest of the key, that rest, and the outcome's own
  // bytes.
  std::string entries_;
  std::vector<std::size_t> blocks_;  // where every kBlock-th entry begins
  std::size_t size_ = 0;
};

}  // namespace velmora::validate
