#pragma once
// A layer over the record reader for documents held in memory: a long list
// of records, or a long map, near the top of the document is read in runs
// on several threads (see run_chain.hpp), each run by a record reader of its
// own that reads one item after another. The items are those of reading one
// item after another; on any doubt the list is left to the reader.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "velmora/model/detail/json_parser.hpp"
#include "velmora/model/map_nodes.hpp"
#include "velmora/model/run_chain.hpp"
#include "velmora/platform/heap.hpp"
#include "velmora/platform/run_policy.hpp"

namespace velmora::model::detail {

/// Lists read one item after another: the record reader's own way.
struct OneAfterAnother {
  static constexpr bool kInRuns = false;
};

template <class P, class Lists = OneAfterAnother>
class RecordReader;

/// Lists and maps read in runs, for the record reader of a parser `P` over
/// a document held whole or mapped, by `policy`.
template <class P>
class RunLists {
 public:
  static constexpr bool kInRuns = true;

  explicit RunLists(const platform::RunPolicy& policy) : policy_(policy) {}

  /// Reads the list of records at `p` into `out` in runs and moves `p` past
  /// it. False, with `p` where it was and `out` as it was, when the list is
  /// short, deep, not a list, or any of it failed.
  template <class R>
  bool read_records(P& p, std::vector<R>& out) {
    std::vector<Run<R>> runs;
    if (!in_runs<false, R>([](auto& reader, std::string_view) { return reader.template read_record<R>(); },
                           [&](Run<R>&& run) { runs.push_back(std::move(run)); }, p)) {
      return false;
    }
    std::size_t count = 0;
    for (const Run<R>& run : runs) count += run.items.size();
    out.clear();
    out.reserve(count);
    for (Run<R>& run : runs) {
      std::ranges::move(run.items, std::back_inserter(out));
      run.items = decltype(run.items)();
    }
    return true;
  }

  /// The same for the map at `p`, read into the empty map `out`; `out` is to
  /// be cleared where this fails. Each member is read into a node of its own
  /// on the runs' threads, so that this thread only links the nodes.
  template <class V, class C>
  bool read_map(P& p, std::map<std::string, V, C>& out) {
    using Map = std::map<std::string, V, C>;
    using Node = typename Map::node_type;
    return in_runs<true, Node>(
        [](auto& reader, std::string_view name) {
          Node member = make_node<Map>(std::string(name));
          reader.read_value(member.mapped());
          return member;
        },
        [&](Run<Node>&& run) { link_nodes(out, std::span(run.items)); }, p);
  }

 private:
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
  // end at `end` and reads its lists one item after another.
  // `read_item(reader, name)` reads an item's value.
  template <bool kMembers, class Item, class ReadItem>
  static Run<Item> read_run(const P& p, const std::uint8_t* start, const std::uint8_t* limit, const std::uint8_t* end,
                            const ReadItem& read_item) {
    const std::uint8_t* const begin = p.document_begin();
    typename P::SourceType source(
        std::string_view(reinterpret_cast<const char*>(begin), static_cast<std::size_t>(end - begin)), start);
    P parser(source, p.duplicate_names());
    parser.set_remaining_depth(p.remaining_depth());
    RecordReader<P> reader(parser);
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

  // Reads the list (or map, `kMembers`) at `p` in runs (`chain_runs`), when
  // it is long and not deep in the document. The items are then those of
  // reading one item after another: `take(run)` takes the items of each run
  // in document order, as soon as they are read. False, with `p` where it
  // was, when the list is short or any of it failed: the reader then reads
  // it one item after another, with its exact error, and what was taken is
  // to be dropped.
  template <bool kMembers, class Item, class ReadItem, class Take>
  bool in_runs(const ReadItem& read_item, const Take& take, P& p) {
    if (attempts_ >= policy_.attempts || p.remaining_depth() + policy_.deepest < kNestingLimit) return false;
    if (p.skip_whitespace() != (kMembers ? '{' : '[')) return false;
    const std::uint8_t* const open = p.cursor();
    const std::uint8_t* const end = p.document_end();
    // The list's own length is not known before it is read: runs are guessed
    // up to the document's end, and those past the list are not read (see
    // chain_runs).
    const std::size_t run_count = policy_.runs_for(static_cast<std::size_t>(end - open));
    if (run_count == 0) return false;
    ++attempts_;
    const std::uint8_t* const begin = p.document_begin();
    const std::vector<const std::uint8_t*> starts = guess_element_run_starts(
        std::string_view(reinterpret_cast<const char*>(begin), static_cast<std::size_t>(end - begin)), open + 1,
        run_count, kMembers);
    if (starts.size() < 2) return false;
    const std::uint8_t* list_end = nullptr;
    const bool read = chain_runs(
        starts, end, policy_.threads,
        [&](const std::uint8_t* start, const std::uint8_t* limit, const std::uint8_t* stop) {
          return read_run<kMembers, Item>(p, start, limit, stop, read_item);
        },
        [&](Run<Item>&& run) {
          list_end = run.end;
          take(std::move(run));
        });
    if (!read) return false;
    p.skip_to(list_end);
    p.eat();
    return true;
  }

  platform::RunPolicy policy_;
  int attempts_ = 0;  // lists and maps of the document tried in runs
};

}  // namespace velmora::model::detail
