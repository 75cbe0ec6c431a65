#pragma once
// Reading records from JSON text (slice or stream) by their member tables.
// Lists and maps are read one item after another; a layer given as `Lists`
// (RunLists, see run_lists.hpp) may read long ones in runs first.
//
// A failure without position (a repeated member, a trust manifest refused
// after it was read whole) receives its position where the enclosing object
// or array would have closed: the reader skips whitespace and consumes the
// closing brace or bracket (or a comma and the whitespace after it) first.

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "velmora/model/catalog.hpp"
#include "velmora/model/describe.hpp"
#include "velmora/model/detail/json_parser.hpp"
#include "velmora/model/detail/run_lists.hpp"
#include "velmora/model/map_nodes.hpp"
#include "velmora/model/value_reader.hpp"
#include "velmora/platform/run_policy.hpp"

namespace velmora::model::detail {

template <class P, class Lists>
class RecordReader {
 public:
  explicit RecordReader(P& parser, Lists lists = Lists()) : p_(parser), lists_(std::move(lists)) {}

  template <Record R>
  R read_record() {
    const int c = p_.skip_whitespace();
    if (c < 0) p_.fail_peek(kEofValue);
    if constexpr (HasArrayForm<R>) {
      if (c == '[') return read_array_form<R>();
    }
    if (c != '{') refuse_found(RecordTable<R>::kExpecting);
    p_.enter();
    p_.eat();
    R record{};
    std::uint32_t seen = 0;
    std::vector<JsonMember> unknown;
    try {
      bool first = true;
      std::string_view name;
      while (p_.next_member_name(first, name)) {
        const int index = find_member<R>(name);
        if (index < 0) {
          if constexpr (KeepsUnknownMembers<R>) {
            MemberName key(name);
            p_.parse_colon();
            unknown.push_back(JsonMember{std::move(key), p_.parse_value()});
          } else {
            // Dropped: checked as JSON and skipped, however deep.
            p_.parse_colon();
            p_.skip_value();
          }
          continue;
        }
        const std::uint32_t bit = 1u << index;
        if (seen & bit) {
          throw Failure::unpositioned(
              fmt::format("duplicate field `{}`", member_name<R>(static_cast<std::size_t>(index))));
        }
        seen |= bit;
        p_.parse_colon();
        visit_member<R>(static_cast<std::size_t>(index), [&](const auto& m) { read_member(record.*(m.field)); });
      }
      if (const std::string_view missing = missing_required_member<R>(seen); !missing.empty()) {
        throw Failure::unpositioned(fmt::format("missing field `{}`", missing));
      }
    } catch (Failure& f) {
      if (f.kind == Failure::Kind::Unpositioned) {
        p_.close_object_after_error();
        throw p_.positioned(std::move(f));
      }
      throw;
    }
    p_.eat();
    p_.leave();
    if constexpr (KeepsUnknownMembers<R>) {
      if (!unknown.empty()) record.unknown_members = JsonObject::from_document_order(std::span<JsonMember>(unknown));
    }
    return record;
  }

  /// An object whose member values are all strings, each handed to
  /// `put(name, value)` in document order (a repeated name comes again).
  template <class Put>
  void read_string_map(Put&& put) {
    const int c = p_.skip_whitespace();
    if (c < 0) p_.fail_peek(kEofValue);
    if (c != '{') refuse_found("a map");
    p_.enter();
    p_.eat();
    bool first = true;
    std::string_view name;
    std::string key;
    std::string value;
    while (p_.next_member_name(first, name)) {
      key.assign(name);
      p_.parse_colon();
      read_member(value);
      put(std::move(key), std::move(value));
    }
    p_.eat();
    p_.leave();
  }

  /// The blob byte list: a JSON array of integers from 0 to 255.
  std::vector<std::uint8_t> read_byte_list() {
    std::vector<std::uint8_t> bytes;
    read_member(bytes);
    return bytes;
  }

  /// A member's value, of any member kind.
  template <class V>
  void read_value(V& out) {
    read_member(out);
  }

  /// A JSON object read whole into a map ordered by name (a repeated name
  /// keeps its later value); any other value is refused as "a map".
  JsonObject read_json_object() {
    JsonObject object;
    read_member(object);
    return object;
  }

 private:
  // "invalid type" naming the value that stands at the reader, positioned
  // after it (a scalar) or before it (an array or object, not consumed).
  [[noreturn]] void refuse_found(std::string_view expected) {
    std::string found;
    const int c = p_.skip_whitespace();
    switch (c) {
      case 'n':
        p_.eat();
        p_.parse_ident("ull");
        found = "null";
        break;
      case 't':
        p_.eat();
        p_.parse_ident("rue");
        found = "boolean `true`";
        break;
      case 'f':
        p_.eat();
        p_.parse_ident("alse");
        found = "boolean `false`";
        break;
      case '-':
        p_.eat();
        found = describe_found(p_.parse_number(true).to_value());
        break;
      case '0':
      case '1':
      case '2':
      case '3':
      case '4':
      case '5':
      case '6':
      case '7':
      case '8':
      case '9':
        found = describe_found(p_.parse_number(false).to_value());
        break;
      case '"':
        p_.eat();
        found = describe_string(p_.parse_string());
        break;
      case '[':
        found = "sequence";
        break;
      case '{':
        found = "map";
        break;
      default:
        p_.fail_peek(kExpectedValue);
    }
    throw p_.positioned(Failure::unpositioned(invalid_type(found, expected)));
  }

  // The record given as an array of its member values in table order, the
  // opening bracket looked at. Optional members left out at the end take
  // their defaults; the first required one left out is refused.
  template <Record R>
  R read_array_form() {
    R record{};
    in_array([&] {
      bool first = true;
      bool ended = false;
      std::size_t index = 0;
      std::size_t missing = kMemberCount<R>;
      for_each_member<R>([&](const auto& m) {
        if (!ended && !p_.next_element(first)) ended = true;
        if (!ended) {
          read_member(record.*(m.field));
        } else if (m.required && missing == kMemberCount<R>) {
          missing = index;
        }
        ++index;
      });
      if (!ended) {
        // Only the closing bracket may follow the last member.
        int c = p_.skip_whitespace();
        if (c == ',') {
          p_.eat();
          c = p_.skip_whitespace();
          p_.fail_peek(c == ']' ? kTrailingComma : kTrailingCharacters);
        }
        if (c < 0) p_.fail_peek(kEofList);
        if (c != ']') p_.fail_peek(kTrailingCharacters);
      }
      if (missing != kMemberCount<R>) {
        constexpr std::size_t count = kMemberCount<R>;
        throw Failure::unpositioned(fmt::format("invalid length {}, expected {} with {} element{}", missing,
                                                RecordTable<R>::kExpecting, count, count == 1 ? "" : "s"));
      }
    });
    return record;
  }

  // Runs `body` inside the array whose opening bracket was looked at: one
  // level of nesting, the brackets consumed around it, and a failure without
  // position given the place where the array would have closed.
  template <class F>
  void in_array(F&& body) {
    p_.enter();
    p_.eat();
    try {
      body();
    } catch (Failure& f) {
      if (f.kind == Failure::Kind::Unpositioned) {
        p_.close_array_after_error();
        throw p_.positioned(std::move(f));
      }
      throw;
    }
    p_.eat();
    p_.leave();
  }

  // Reads the array at the reader, calling `element` for each element;
  // `before_element(first)` may read ahead of the general loop first.
  template <class F, class G>
  void read_list(F&& element, G&& before_element) {
    const int c = p_.skip_whitespace();
    if (c < 0) p_.fail_peek(kEofValue);
    if (c != '[') refuse_found("a sequence");
    in_array([&] {
      bool first = true;
      for (;;) {
        before_element(first);
        if (!p_.next_element(first)) break;
        element();
      }
    });
  }
  template <class F>
  void read_list(F&& element) {
    read_list(element, [](bool&) {});
  }

  // Member kinds, by the member's type.

  template <TextMember S>
  void read_member(S& out) {
    const int c = p_.skip_whitespace();
    if (c < 0) p_.fail_peek(kEofValue);
    if (c != '"') refuse_found("a string");
    p_.eat();
    out = S(p_.parse_string());
  }

  void read_member(std::uint64_t& out) { out = read_unsigned(UINT64_MAX, "u64"); }
  void read_member(std::uint32_t& out) { out = static_cast<std::uint32_t>(read_unsigned(UINT32_MAX, "u32")); }

  // A byte string: an array of integers from 0 to 255.
  // Gathered in a buffer kept for the whole read, then copied once into a
  // string of exactly its size.
  void read_member(std::vector<std::uint8_t>& out) {
    std::vector<std::uint8_t>& bytes = byte_scratch_;
    bytes.clear();
    read_list([&] { bytes.push_back(static_cast<std::uint8_t>(read_unsigned(255, "u8"))); },
              [&](bool& first) { p_.scan_byte_elements(bytes, first); });
    out.assign(bytes.begin(), bytes.end());
  }

  // A map: a JSON object whose member values are read as V; a name given
  // twice keeps its later value.
  template <class V, class C>
  void read_member(std::map<std::string, V, C>& out) {
    out.clear();
    if constexpr (Lists::kInRuns) {
      if (lists_.read_map(p_, out)) return;
      out.clear();
    }
    const int c = p_.skip_whitespace();
    if (c < 0) p_.fail_peek(kEofValue);
    if (c != '{') refuse_found("a map");
    p_.enter();
    p_.eat();
    bool first = true;
    std::string_view name;
    while (p_.next_member_name(first, name)) {
      std::string key(name);
      p_.parse_colon();
      V value{};
      read_member(value);
      // Written maps come in key order: the end is the place to look first.
      out.insert_or_assign(out.end(), std::move(key), std::move(value));
    }
    p_.eat();
    p_.leave();
  }

  // A non-negative integer up to `max`: a negative or larger integer is an
  // invalid value, any other value an invalid type, both naming `expected`.
  std::uint64_t read_unsigned(std::uint64_t max, std::string_view expected) {
    const int c = p_.skip_whitespace();
    if (c < 0) p_.fail_peek(kEofValue);
    if (c != '-' && (c < '0' || c > '9')) refuse_found(expected);
    if (c == '-') p_.eat();
    const Number n = p_.parse_number(c == '-');
    if (n.form == Number::Form::Unsigned && n.u <= max) return n.u;
    const std::string found = describe_found(n.to_value());
    throw p_.positioned(Failure::unpositioned(n.form == Number::Form::Double ? invalid_type(found, expected)
                                                                             : invalid_value(found, expected)));
  }

  void read_member(JsonValue& out) { out = p_.parse_value(); }

  void read_member(JsonObject& out) {
    const int c = p_.skip_whitespace();
    if (c < 0) p_.fail_peek(kEofValue);
    if (c != '{') refuse_found("a map");
    out = std::move(p_.parse_value().as_object());
  }

  template <Record R>
  void read_member(R& out) {
    out = read_record<R>();
  }

  template <OptionalMember O>
  void read_member(O& out) {
    if (p_.skip_whitespace() == 'n') {
      p_.eat();
      p_.parse_ident("ull");
      out.reset();
      return;
    }
    read_member(out.emplace());
  }

  template <TextMember S>
  void read_member(std::vector<S>& out) {
    read_list([&] { read_member(out.emplace_back()); });
  }

  template <Record R>
  void read_member(std::vector<R>& out) {
    if constexpr (Lists::kInRuns && !std::is_same_v<R, TrustManifest>) {
      if (lists_.read_records(p_, out)) return;
    }
    read_list([&] {
      if constexpr (std::is_same_v<R, TrustManifest>) {
        out.push_back(read_trust_manifest_element());
      } else {
        out.push_back(read_record<R>());
      }
    });
  }

  // A trust manifest is read whole as a value first, then member by member
  // from that value, which it keeps as its source. Errors of the second
  // stage have no position: the list gives them one.
  TrustManifest read_trust_manifest_element() {
    auto manifest = deserialize_trust_manifest(p_.parse_value());
    if (!manifest) throw Failure::unpositioned(std::move(manifest.error().message));
    return std::move(*manifest);
  }

  P& p_;
  Lists lists_;
  std::vector<std::uint8_t> byte_scratch_;
};

/// Reads one document with `read(RecordReader&)` over `source`: the value,
/// then only whitespace up to the end of the input. Long lists and maps of a
/// document that can be read anywhere are read in runs by `runs`.
template <bool kValidate, class Source, class Read>
auto read_document(Source& source, Read&& read, const platform::RunPolicy& runs = platform::kRunPolicy)
    -> std::expected<decltype(read(std::declval<RecordReader<Parser<Source, kValidate>>&>())), JsonError> {
  using P = Parser<Source, kValidate>;
  P parser(source);
  try {
    auto result = [&] {
      if constexpr (Source::kRandomAccess) {
        RecordReader<P, RunLists<P>> reader(parser, RunLists<P>(runs));
        return read(reader);
      } else {
        (void)runs;
        RecordReader<P> reader(parser);
        return read(reader);
      }
    }();
    parser.end_document();
    return result;
  } catch (const Failure& f) {
    return std::unexpected(parser.to_error(f));
  }
}

}  // namespace velmora::model::detail
