#pragma once
// The canonical form (RFC 8785) written straight from the events of a JSON
// text, without building its value. Values are gathered once, in document
// order, in one buffer. A small object is put in canonical order in place as
// it ends, while its text is still in the cache; a large one keeps its
// members' places in canonical order, and the canonical text is copied out
// of the buffer in one final pass, however deep the large objects nest.
//
// A large array near the top of the document has its elements written in
// runs on helper threads. Where each run begins is guessed from the text
// (the separator and first bytes of its second element), and a run's result
// is used only when the run before it, read from a known element, ends on
// exactly that place: a wrong guess costs time and changes nothing. On any
// doubt (an error, a repeated name, a guess not met) the array is read on
// the calling thread as if no run had been tried.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/model/json_cursor.hpp"
#include "velmora/model/json_events.hpp"
#include "velmora/model/json_writer.hpp"
#include "velmora/platform/run_policy.hpp"
#include "velmora/signing/trust_error.hpp"

namespace velmora::signing::detail {

class CanonicalEventWriter final : public model::JsonEventHandler {
 public:
  /// Every array written one element after another, and the final text
  /// copied on the calling thread.
  static constexpr platform::RunPolicy kNoRuns{
      .run_bytes = ~std::size_t{0}, .runs_from = ~std::size_t{0}, .threads = 1, .deepest = 0, .attempts = 0};

  /// For the events of `document`, whose bytes stay in place while it is
  /// read; the canonical text is expected to be about `expected_size` bytes.
  /// read() writes the long arrays near the top of the document in runs on
  /// helper threads as `runs` says, and take() copies a final text of at
  /// least runs.runs_from / 2 bytes in parts on helper threads.
  explicit CanonicalEventWriter(std::string_view document, const platform::RunPolicy& runs = platform::kRunPolicy);
  CanonicalEventWriter(std::string_view document, const platform::RunPolicy& runs, std::size_t expected_size);

  void null_value() override;
  void bool_value(bool b) override;
  void number_value(const model::JsonValue& number, std::string_view literal) override;
  void string_value(std::string_view text) override;
  void begin_array() override;
  void end_array() override;
  void begin_object() override;
  void member_name(std::string_view name) override;
  void end_object() override;

  /// Reads the document to its end, reporting its values to itself. Every
  /// member is kept, a repeated name included (see repeated_name); fails with
  /// the reader's error on anything else the strict reader refuses.
  std::expected<void, model::JsonError> read();

  /// Whether an object read so far holds a member name more than once.
  bool repeated_name() const { return repeated_name_; }

  /// The canonical text of the document read to its end. When the text must
  /// be copied to put a large object in order, it goes into `spare`'s buffer
  /// where that holds it (its content is no longer needed).
  std::string take(std::string&& spare);

 private:
  // Objects up to this many bytes are put in order in place.
  static constexpr std::size_t kInPlace = std::size_t{1} << 18;
  using Reader = model::JsonCursor;

  // A member's text in the buffer: its name, the colon and its value.
  struct Member {
    std::size_t begin;
    std::size_t end;
    std::size_t first_object;  // the first object that can lie inside its value
  };
  // A large object's text in the buffer, from its "{" to just after its "}"
  // (members in document order); or a run's text, which stands in texts_
  // and takes no room in the buffer (begin == end).
  struct Object {
    std::size_t begin;
    std::size_t end;
    std::size_t first_member;  // in members_, in canonical order
    std::size_t member_count;
    std::size_t after;           // the first object after its own nested ones
    std::size_t text = kNoText;  // in texts_, for a run's text
  };
  static constexpr std::size_t kNoText = ~std::size_t{0};
  struct Pending {
    const char* name;  // in the document, or null when it is in the frame's names
    std::size_t name_at;
    std::size_t name_size;
    std::size_t begin;
    std::size_t first_object;
    std::uint64_t prefix;  // see SortKey
  };
  // A member to put in order: the name's first eight bytes as a big-endian
  // number (zeros after its end), which decides most comparisons alone.
  struct SortKey {
    std::uint64_t prefix;
    std::size_t member;
  };
  struct Frame {
    bool object = false;
    bool first = true;
    std::size_t index = 0;    // of the object in objects_ while it is open
    bool beyond_bmp = false;  // a name holds a character beyond U+FFFF
    std::string names;        // the names that are not in the document as they stand
    std::vector<Pending> members;
  };

  void before_value();
  Frame& push(bool object);
  /// Room for `n` bytes at used_.
  char* room(std::size_t n) {
    if (raw_.size() - used_ < n) grow(n);
    return raw_.data() + used_;
  }
  void grow(std::size_t n);
  void put(char c) {
    *room(1) = c;
    ++used_;
  }
  void put(std::string_view s);
  /// The bytes that can be read from text.data() on when `text` lies in the
  /// document, else 0.
  std::size_t readable_in_document(std::string_view text) const;
  /// Writes `text` quoted, and a colon after it for a name.
  void quoted(std::string_view text, bool name, std::size_t readable);
  /// Hands `put(bytes, size)` the canonical text of [at, end) in the
  /// buffer, whose first object in objects_ is `object`, in pieces.
  template <class Put>
  void write_range(const Put& put, std::size_t at, std::size_t end, std::size_t object) const;
  template <class Put>
  void write_object(const Put& put, const Object& object) const;
  /// At a large array's "[": writes its elements from runs on helper
  /// threads and moves the reader to its "]", or leaves both as they are.
  void elements_in_runs();

  Reader* reader_ = nullptr;  // while read() runs
  platform::RunPolicy runs_;
  int run_attempts_ = 0;

  std::string_view document_;
  // Written up to used_; its size is its capacity, taken without filling it.
  std::string raw_;
  std::size_t used_ = 0;
  model::JsonOutput raw_sink_;
  model::JsonWriter raw_writer_;
  std::vector<Member> members_;
  std::vector<Object> objects_;  // the large ones, in the order they begin
  // A large object's members are not in canonical order, or a run's text
  // is to be put in its place: the final pass is needed.
  bool reordered_ = false;
  std::vector<std::string> texts_;  // runs' texts: "[" and elements
  bool repeated_name_ = false;
  std::string scratch_;
  std::vector<Frame> frames_;  // kept between containers for their buffers
  std::size_t depth_ = 0;
  std::vector<SortKey> order_;
};

/// The canonical form of the JSON text `text`, as canonicalize gives it,
/// with its long arrays written in runs as `runs` says.
std::expected<std::string, TrustError> canonical_text(std::string text, const platform::RunPolicy& runs);

}  // namespace velmora::signing::detail
