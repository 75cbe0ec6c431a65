// Long lists of catalog entries are read in runs and written in pieces on
// several threads. The runs must give exactly what reading one entry after
// another gives: the same records, or the same error at the same place. The
// sources here cut runs of a few hundred bytes, so that small documents are
// read in many runs; the reference reads the same bytes one entry after
// another. The pieces must give the text that writing one entry after
// another gives, and a failed write must leave a start of that text.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "catalog_generator.hpp"
#include "run_sources.hpp"
#include "velmora/model/catalog_reader.hpp"

namespace velmora::model {
namespace {

using test::read_in_runs;
using test::read_one_after_another;

// The text in a file mapping, as the program reads large files.
std::string in_runs_mapped(const std::string& text) {
  // mkstemp replaces the trailing XXXXXX in place, so the path is edited through path.data() and
  // then holds the created file's name.
  std::string path = (std::filesystem::temp_directory_path() / "catalog_threads_test_XXXXXX").string();
  const int fd = ::mkstemp(path.data());
  if (fd < 0) return "no temporary file";
  // A short write counts as failure. It leaves mapped at MAP_FAILED, which is reported as "no
  // mapping".
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  void* mapped = written ? ::mmap(nullptr, text.size(), PROT_READ, MAP_PRIVATE, fd, 0) : MAP_FAILED;
  ::close(fd);
  ::unlink(path.c_str());
  // The file is already closed and unlinked here. On success the mapping keeps the bytes
  // reachable.
  if (mapped == MAP_FAILED) return "no mapping";
  // The source only views the mapped bytes, so the read must finish before munmap releases them.
  detail::MappedSource source(std::string_view(static_cast<const char*>(mapped), text.size()));
  std::string result = test::catalog_read_with<false>(source);
  ::munmap(mapped, text.size());
  return result;
}

// The in-memory runs are compared with the default reference. The mapped path is compared with the
// <false> form of the reference, matching the <false> read done on the mapping.
void expect_as_one_after_another(const std::string& text, const std::string& what) {
  const std::string expected = read_one_after_another(text);
  EXPECT_EQ(read_in_runs(text), expected) << what << "\n" << text;
  EXPECT_EQ(in_runs_mapped(text), read_one_after_another<false>(text)) << what << "\n" << text;
}

// Every entry has a numbered identifier and a type. extra is placed just before the closing brace,
// so it must begin with a comma.
std::string entry(int i, const std::string& extra = "") {
  return R"({"identifier":"urn:velmora:example.com:)" + std::to_string(i) + R"(","type":"text/plain")" + extra + "}";
}

// Entries whose text holds what looks like a place between two entries.
std::string decoy(int i, const std::string& lead) {
  // Each case hides a comma, the lead and a brace (or a member name) inside an entry, where a run
  // might start. The four places are a string, the data array, the trust manifest list and a
  // nested object. Since lead is also what separates real entries, the decoy looks exactly like a
  // boundary between two entries.
  switch (i % 4) {
    case 0:
      return entry(i, R"(,"description":"a },)" + lead + R"({ b")");
    case 1:
      return entry(i, R"(,"data":[{"identifier":1},)" + lead + R"({"identifier":2}])");
    case 2:
      return entry(i, R"(,"trustManifests":[{"contributor":"did:web:a.example"},)" + lead +
                          R"({"contributor":"did:web:b.example"}])");
    default:
      return entry(i, R"(,"x":{"y":{}},)" + lead + R"("z":{})");
  }
}

// lead follows the '[' and every comma between entries. after goes between the entry list's ']'
// and the catalog's closing brace, so it holds further members and must start with a comma.
std::string catalog(const std::vector<std::string>& entries, const std::string& lead, const std::string& after = "") {
  std::string text = R"({"specVersion":"1.0","entries":[)" + lead;
  for (std::size_t i = 0; i < entries.size(); ++i) text += (i > 0 ? "," + lead : "") + entries[i];
  return text + "]" + after + "}";
}

// guess_element_run_starts returns candidate starts inside the entry list that opens at open.
TEST(RecordRuns, StartsAreGuessedAtEntries) {
  std::vector<std::string> entries;
  for (int i = 0; i < 100; ++i) entries.push_back(entry(i));
  const std::string text = catalog(entries, "\n    ");
  const auto* open = reinterpret_cast<const std::uint8_t*>(text.data()) + text.find('[') + 1;
  const auto starts = guess_element_run_starts(text, open, 10);
  ASSERT_GT(starts.size(), 5u);
  // The lead "\n    " is 5 bytes long, so open + 5 is the first entry's '{'.
  EXPECT_EQ(starts.front(), open + 5);
  for (std::size_t i = 1; i < starts.size(); ++i) {
    EXPECT_GT(starts[i], starts[i - 1]);
    // Every later start must sit right after ",\n    " (6 bytes). The 24-byte window then has to
    // read the separator followed by the opening of an entry.
    EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(starts[i]) - 6, 24), ",\n    {\"identifier\":\"urn");
  }
  // A list of fewer than two elements, or whose first element is not sound.
  for (const std::string list : {"[]", "[{}]", "[{\"a\":}, {}]"}) {
    const auto* at = reinterpret_cast<const std::uint8_t*>(list.data()) + 1;
    EXPECT_TRUE(guess_element_run_starts(list, at, 4).empty()) << list;
  }
}

// The runs of a list of numbers, read by a small reader of its own: each
// run counts its elements, and may throw at one start.
struct NumberRun : RunEnd {
  int count = 0;
};

// 200 numbers 0, 7, …, 1393, separated by commas with no spaces and closed by ']'.
struct NumberList {
  std::string text = "[";
  NumberList() {
    for (int i = 0; i < 200; ++i) text += (i ? "," : "") + std::to_string(i * 7);
    text += "]";
  }
  const std::uint8_t* begin() const { return reinterpret_cast<const std::uint8_t*>(text.data()); }
  const std::uint8_t* end() const { return begin() + text.size(); }
  // The start of element `i`.
  const std::uint8_t* element(int i) const {
    const std::uint8_t* p = begin() + 1;
    for (int k = 0; k < i; ++k) p = static_cast<const std::uint8_t*>(std::memchr(p, ',', end() - p)) + 1;
    return p;
  }
  // Reads whole numbers from start. It gives up, leaving read false, when the start is not a
  // digit, when a number or separator is not followed by more text before stop, or when an
  // unexpected byte follows a number. It stops after a comma once limit is reached, so a run may
  // pass limit but always ends at the start of an element. A ']' ends the run with closed set and
  // end pointing at that bracket.
  NumberRun read(const std::uint8_t* start, const std::uint8_t* limit, const std::uint8_t* stop) const {
    NumberRun run;
    const std::uint8_t* p = start;
    for (;;) {
      if (p >= stop || *p < '0' || *p > '9') return run;
      while (p < stop && *p >= '0' && *p <= '9') ++p;
      ++run.count;
      if (p >= stop) return run;
      if (*p == ']') {
        run.closed = true;
        break;
      }
      if (*p != ',') return run;
      ++p;
      if (p >= limit) break;
    }
    run.end = p;
    run.read = true;
    return run;
  }
};

// The starts are every tenth element, 20 in all.
TEST(RecordRuns, RunsAreHandedOnInOrderAndTheirExceptionsPassedOn) {
  const NumberList list;
  std::vector<const std::uint8_t*> starts;
  for (int i = 0; i < 200; i += 10) starts.push_back(list.element(i));
  // Moved one byte into element 70, 490, this start would read "90" as a number. The total must
  // still come to 200, so what is read from that start cannot be counted as it stands.
  starts[7] += 1;  // inside a number: not the start of an element
  auto read = [&](const std::uint8_t* start, const std::uint8_t* limit, const std::uint8_t* stop) {
    return list.read(start, limit, stop);
  };
  int total = 0;
  const std::uint8_t* at = starts.front();
  auto count = [&](NumberRun&& run) {
    total += run.count;
    // Runs must arrive in list order, each one ending past the previous run's end.
    EXPECT_GT(run.end, at);
    at = run.end;
  };
  // Both one thread and four must give the same total and the same final end.
  for (const std::size_t threads : {1, 4}) {
    total = 0;
    at = starts.front();
    EXPECT_TRUE(chain_runs(starts, list.end(), threads, read, count));
    EXPECT_EQ(total, 200);
    // The last run ends at the closing ']', the list's final byte.
    EXPECT_EQ(at, list.end() - 1);

    auto throwing = [&](const std::uint8_t* start, const std::uint8_t* limit, const std::uint8_t* stop) {
      // An exception thrown while reading a run must leave chain_runs unchanged, on any thread.
      if (start == starts[12]) throw std::runtime_error("run");
      return list.read(start, limit, stop);
    };
    EXPECT_THROW(chain_runs(starts, list.end(), threads, throwing, [](NumberRun&&) {}), std::runtime_error);
    int used = 0;
    auto use_throws = [&](NumberRun&&) {
      // An exception thrown by the consumer on its third run must also propagate.
      if (++used == 3) throw std::runtime_error("use");
    };
    EXPECT_THROW(chain_runs(starts, list.end(), threads, read, use_throws), std::runtime_error);
  }
}

// Each shape is tried with no lead, a newline and indent, and a single space. The same bytes that
// separate entries also appear inside the decoys.
TEST(RecordRuns, ReadAsOneEntryAfterAnother) {
  for (const std::string lead : {"", "\n    ", " "}) {
    std::vector<std::string> plain, decoys, one_large;
    for (int i = 0; i < 60; ++i) {
      plain.push_back(entry(i));
      decoys.push_back(decoy(i, lead));
      // 3000 bytes is much longer than the few-hundred-byte runs, so several guessed starts fall
      // inside this one entry.
      one_large.push_back(i == 30 ? entry(i, R"(,"description":")" + std::string(3000, 'x') + "\"") : entry(i));
    }
    expect_as_one_after_another(catalog(plain, lead), "plain");
    expect_as_one_after_another(catalog(decoys, lead), "decoys");
    expect_as_one_after_another(catalog(one_large, lead), "an entry longer than many runs");
    expect_as_one_after_another(catalog(plain, lead, R"(,"extensions":{"a":[{"b":1},)" + lead + R"({"c":2}]})"),
                                "members after the entries");
    expect_as_one_after_another(catalog(plain, lead, "," + std::string(2000, ' ') + R"("x":1)"),
                                "a long tail after the entries");
  }
}

TEST(RecordRuns, FailuresAreThoseOfOneEntryAfterAnother) {
  std::vector<std::string> plain;
  for (int i = 0; i < 60; ++i) plain.push_back(entry(i));
  const std::string good = catalog(plain, "\n  ");
  const std::size_t middle = good.find("urn:velmora:example.com:30");
  const std::size_t late = good.find("urn:velmora:example.com:58");
  struct Change {
    const char* what;
    std::size_t at;
    std::size_t erase;
    std::string insert;
  };
  // Each change is applied to the valid catalog at a point near entry 30 or entry 58. Erasing
  // std::string::npos cuts off everything from that point on.
  const std::vector<Change> changes{
      {"a missing comma", good.find(",\n  {", middle), 1, ""},
      {"a repeated member", middle + 30, 0, R"(,"type":"x")"},
      {"a trust manifest refused once read whole", middle + 30, 0, R"(,"trustManifests":[{"subject":7}])"},
      {"a member of the wrong type", middle + 30, 0, R"(,"tags":7)"},
      {"bytes that are not UTF-8", middle + 5, 0, "\xFF"},
      {"an element that is not an object", good.find(",\n  {", late), 0, ",\n  7"},
      {"a trailing comma", good.rfind(']'), 0, ","},
      {"the end cut off", late, std::string::npos, ""},
      {"the end cut off after an entry", good.rfind(']'), std::string::npos, ""},
      {"the end cut off after a comma", good.find(",\n  {", late) + 1, std::string::npos, ""},
      {"a closing brace too many", good.find(",\n  {", middle), 0, "}"},
  };
  for (const Change& c : changes) {
    std::string bad = good;
    bad.replace(c.at, c.erase, c.insert);
    const std::string expected = read_one_after_another(bad);
    // The reference must itself fail, so that each change really tests error agreement, not just
    // agreement on valid input.
    ASSERT_TRUE(expected.starts_with("error: ")) << c.what << ": " << expected;
    EXPECT_EQ(read_in_runs(bad), expected) << c.what;
  }
  // Entries nested to the reader's limit.
  std::string deep = R"({"specVersion":"1.0","entries":[)";
  for (int i = 0; i < 60; ++i)
    deep += (i > 0 ? "," : "") + entry(i, i == 40 ? R"(,"data":)" + std::string(200, '[') : "");
  expect_as_one_after_another(deep + "]}", "nesting past the limit");
}

// Fixed seeds make every round repeatable. Odd rounds overwrite one or two random bytes with
// characters that matter to JSON, or with 0xC3, a UTF-8 lead byte standing alone.
TEST(RecordRuns, GeneratedCatalogsAndDamagedOnes) {
  test::CatalogGenerator gen(23);
  std::mt19937 rng(7);
  const std::string alphabet = "{}[]\",:\\ \n0123456789.-ntf\xC3";
  int errors = 0;
  for (int round = 0; round < 150; ++round) {
    std::string doc = gen.catalog(20 + round % 40);
    if (round % 2 == 1) {
      for (int k = 1 + static_cast<int>(rng() % 2); k > 0; --k) {
        const std::size_t at = rng() % doc.size();
        doc[at] = alphabet[rng() % alphabet.size()];
      }
    }
    const std::string expected = read_one_after_another(doc);
    errors += expected.starts_with("error: ") ? 1 : 0;
    EXPECT_EQ(read_in_runs(doc), expected) << doc;
  }
  // More than 30 of the 150 rounds must fail, so the damaged half really exercises error
  // agreement.
  EXPECT_GT(errors, 30);
}

// The catalog written with its entries one after another on this thread.
std::string written_one_after_another(const Velmora& catalog) {
  // The reference writer does the whole job with one JsonWriter on this thread. The entry list is
  // written element by element through write_record, every other named member through write_value,
  // and unnamed members last.
  std::string out;
  JsonOutput o(out);
  JsonWriter w(o, JsonLayout::Indented);
  w.begin_object();
  for_each_written_member(catalog, [&](std::string_view name, const auto& value) {
    w.name(name);
    // Only the entry list needs its own loop, since it is the member write_catalog splits into
    // pieces.
    if constexpr (std::is_same_v<std::remove_cvref_t<decltype(value)>, std::vector<CatalogEntry>>) {
      w.begin_array();
      for (const CatalogEntry& e : value) {
        w.element();
        write_record(w, e);
      }
      w.end_array();
    } else {
      write_detail::write_value(w, value);
    }
  });
  write_detail::write_members(w, catalog.unknown_members);
  w.end_object();
  return out;
}

TEST(PieceWriter, LongEntryListsAreWrittenAsOneAfterAnother) {
  test::CatalogGenerator gen(31);
  constexpr int kPiece = static_cast<int>(write_detail::kRecordsPerPiece);
  // Entry counts just below, at and above one piece, plus several pieces with a remainder, so
  // every piece boundary case is written.
  for (const int entries : {kPiece - 1, kPiece, kPiece + 1, 5 * kPiece + 3}) {
    auto catalog = parse_catalog_str(gen.catalog(entries));
    ASSERT_TRUE(catalog) << catalog.error().text();
    const std::string expected = written_one_after_another(*catalog);
    EXPECT_EQ(write_catalog(*catalog), expected) << entries;
    std::string streamed;
    platform::StringSink sink(streamed);
    ASSERT_TRUE(write_catalog(*catalog, sink));
    EXPECT_EQ(streamed, expected) << entries;
  }
}

// Whatever limit makes the write fail, the sink must hold a start of the full text.
TEST(PieceWriter, AFailedWriteLeavesAStartOfTheText) {
  // Takes writes up to a limit, then fails every one.
  class FailingSink final : public platform::OutputSink {
   public:
    FailingSink(std::string& out, std::size_t limit) : out_(out), limit_(limit) {}
    // A write that would pass the limit is refused whole, with EIO. written therefore holds only
    // complete writes.
    std::expected<void, platform::IoError> write_all(std::string_view bytes) override {
      if (out_.size() + bytes.size() > limit_) return std::unexpected(platform::IoError::from_errno(EIO));
      out_.append(bytes);
      return {};
    }

   private:
    std::string& out_;
    std::size_t limit_;
  };
  test::CatalogGenerator gen(37);
  auto catalog = parse_catalog_str(gen.catalog(8 * static_cast<int>(write_detail::kRecordsPerPiece)));
  ASSERT_TRUE(catalog) << catalog.error().text();
  const std::string whole = write_catalog(*catalog);
  // Limit 0 refuses the very first write. whole.size() - 1 fails only on the write that carries
  // the last byte.
  for (const std::size_t limit : {std::size_t{0}, std::size_t{70000}, whole.size() / 2, whole.size() - 1}) {
    std::string written;
    FailingSink sink(written, limit);
    auto result = write_catalog(*catalog, sink);
    ASSERT_FALSE(result) << limit;
    // The sink's EIO must reach the caller as the error code.
    EXPECT_EQ(result.error().code, EIO);
    // What was written, possibly nothing, must equal the start of the full text.
    EXPECT_EQ(written, whole.substr(0, written.size())) << limit;
  }
}

}  // namespace
}  // namespace velmora::model
