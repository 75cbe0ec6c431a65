#pragma once
// Reading records from JSON text (slice or stream) by their member tables.
//
// A failure without position (a repeated member, a trust manifest refused
// after it was read whole) receives its position where the enclosing object
// or array would have closed: the reader skips whitespace and consumes the
// closing brace or bracket (or a comma and the whitespace after it) first.

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "velmora/model/catalog.hpp"
#include "velmora/model/describe.hpp"
#include "velmora/model/detail/json_parser.hpp"
#include "velmora/model/detail/record_runs.hpp"
#include "velmora/model/map_nodes.hpp"
#include "velmora/model/value_reader.hpp"
#include "velmora/platform/heap.hpp"
#include "velmora/platform/helper_threads.hpp"

namespace velmora::model::detail {

template <class P>
class RecordReader {
 public:
  explicit RecordReader(P& parser) : p_(parser) {}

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
    // A long map not deep in the document is read in runs on several threads.
    // Each member is read into a node of its own there, so that this thread
    // only links the nodes into the map.
    if constexpr (P::kRandomAccess) {
      using Map = std::map<std::string, V, C>;
      using Node = typename Map::node_type;
      if (in_runs<true, Node>(
              [](RecordReader& reader, std::string_view name) {
                Node member = make_node<Map>(std::string(name));
                reader.read_member(member.mapped());
                return member;
              },
              [&](Run<Node>&& run) { link_nodes(out, std::span(run.items)); })) {
        return;
      }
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
    if constexpr (P::kRandomAccess && !std::is_same_v<R, TrustManifest>) {
      std::vector<Run<R>> runs;
      if (in_runs<false, R>([](RecordReader& reader, std::string_view) { return reader.template read_record<R>(); },
                            [&](Run<R>&& run) { runs.push_back(std::move(run)); })) {
        std::size_t count = 0;
        for (const Run<R>& run : runs) count += run.items.size();
        out.clear();
        out.reserve(count);
        for (Run<R>& run : runs) {
          std::ranges::move(run.items, std::back_inserter(out));
          run.items = decltype(run.items)();
        }
        return;
      }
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

  // ---- a long list or map, read in runs on several threads ---------------

  // The items of one run (elements, or members with their names), read from
  // the start of one. Records are held in pages of their own, given back to
  // the system as soon as they are moved on; small items (the handles of map
  // nodes) in the heap, as mapping and unmapping pages for them costs more
  // than they weigh.
  template <class Item>
  struct Run : RunEnd {
    using Allocator =
        std::conditional_t<(sizeof(Item) > 4 * sizeof(void*)), platform::PageAllocator<Item>, std::allocator<Item>>;
    std::vector<Item, Allocator> items;
  };

  // Reads a run from `start`, the start of an item of the list (or of the
  // map, `kMembers`), up to the first start of an item at or past `limit`,
  // or the closing bracket, with a reader of its own that sees the document
  // end at `end`. `read_item(reader, name)` reads an item's value.
  template <bool kMembers, class Item, class ReadItem>
  Run<Item> read_run(const std::uint8_t* start, const std::uint8_t* limit, const std::uint8_t* end,
                     const ReadItem& read_item) const {
    const std::uint8_t* const begin = p_.document_begin();
    typename P::SourceType source(
        std::string_view(reinterpret_cast<const char*>(begin), static_cast<std::size_t>(end - begin)), start);
    P parser(source, p_.duplicate_names());
    parser.set_remaining_depth(p_.remaining_depth());
    RecordReader reader(parser);
    reader.in_run_ = true;
    Run<Item> run;
    try {
      // Room for the items of a run's share of the text, at a guess.
      run.items.reserve(std::min<std::size_t>(1024, static_cast<std::size_t>(limit - start) / 512 + 1));
      parser.enter();
      std::string_view name;
      for (bool first = true;;) {
        const bool at_start = first;
        if constexpr (kMembers) {
          // The comma is taken here, so that the next member's start is seen.
          int c = parser.skip_whitespace();
          if (c == '}') {
            run.closed = true;
            break;
          }
          if (!first) {
            if (c != ',') parser.fail_peek(kExpectedObjectCommaOrEnd);
            parser.eat();
            if (parser.skip_whitespace() != '"') parser.fail_peek(kKeyMustBeString);
          }
          first = false;
          if (!at_start && parser.cursor() >= limit) break;
          bool name_first = true;
          parser.next_member_name(name_first, name);
          parser.parse_colon();
        } else {
          if (!parser.next_element(first)) {
            run.closed = true;
            break;
          }
          if (!at_start && parser.cursor() >= limit) break;
        }
        run.items.push_back(read_item(reader, name));
      }
      run.end = parser.cursor();
      run.read = true;
    } catch (const Failure&) {
    }
    return run;
  }

  // Reads the list (or map, `kMembers`) at the reader in runs on several
  // threads (`chain_runs`), when it is long, not deep in the document, and
  // the document can be read anywhere. The items are then those the reader
  // reads one after another: `take(run)` takes the items of each run in
  // document order, as soon as they are read. False, with the reader where
  // it was, when the list is short or any of it failed: the reader then
  // reads it one item after another, with its exact error, and what was
  // taken is to be dropped.
  template <bool kMembers, class Item, class ReadItem, class Take>
  bool in_runs(const ReadItem& read_item, const Take& take) {
    constexpr std::uint8_t kDeepest = 2;  // levels of containers around the list
    constexpr int kAttempts = 8;          // per document: lists that are not long cost little
    if (in_run_ || run_attempts_ >= kAttempts || p_.remaining_depth() + kDeepest < 128) return false;
    if (p_.skip_whitespace() != (kMembers ? '{' : '[')) return false;
    const std::uint8_t* const open = p_.cursor();
    const std::uint8_t* const end = p_.document_end();
    const std::size_t run_bytes = P::SourceType::kRecordRunBytes;
    if (static_cast<std::size_t>(end - open) < 2 * run_bytes) return false;
    ++run_attempts_;
    const std::uint8_t* const begin = p_.document_begin();
    // The list's own length is not known before it is read: runs of about
    // `run_bytes` are guessed up to the document's end, and those past the
    // list are not read (see chain_runs).
    const std::vector<const std::uint8_t*> starts = guess_element_run_starts(
        std::string_view(reinterpret_cast<const char*>(begin), static_cast<std::size_t>(end - begin)), open + 1,
        static_cast<std::size_t>(end - open) / run_bytes, kMembers);
    if (starts.size() < 2) return false;
    const std::uint8_t* list_end = nullptr;
    const bool read = chain_runs(
        starts, end, P::SourceType::kRecordRunThreads,
        [&](const std::uint8_t* start, const std::uint8_t* limit, const std::uint8_t* stop) {
          return read_run<kMembers, Item>(start, limit, stop, read_item);
        },
        [&](Run<Item>&& run) {
          list_end = run.end;
          take(std::move(run));
        });
    if (!read) return false;
    p_.skip_to(list_end);
    p_.eat();
    return true;
  }

  P& p_;
  std::vector<std::uint8_t> byte_scratch_;
  bool in_run_ = false;   // a reader of one run: lists are read one item after another
  int run_attempts_ = 0;  // lists and maps that were tried in runs
};

/// Reads one document with `read(RecordReader&)` over `source`: the value,
/// then only whitespace up to the end of the input.
template <bool kValidate, class Source, class Read>
auto read_document(Source& source, Read&& read)
    -> std::expected<decltype(read(std::declval<RecordReader<Parser<Source, kValidate>>&>())), JsonError> {
  Parser<Source, kValidate> parser(source);
  RecordReader reader(parser);
  try {
    auto result = read(reader);
    parser.end_document();
    return result;
  } catch (const Failure& f) {
    return std::unexpected(parser.to_error(f));
  }
}

}  // namespace velmora::model::detail
