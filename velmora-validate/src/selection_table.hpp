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

namespace velmora::validate {

/// The point that a selected JWK gives (`signing::read_p256_jwk_point`), in
/// SEC 1 uncompressed form, not yet checked to lie on the curve.
using KeyPoint = std::array<std::uint8_t, 65>;

/// The outcomes of the keys of one document (`reference_key`), read back
/// by key. A key's outcome is why it selects no key, the point of the JWK
/// it selects, or a number that the owner gives it (the index of an outcome
/// that it keeps itself).
class SelectionTable {
 public:
  using Outcome = std::variant<SelectionFailure, KeyPoint, std::size_t>;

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
