/*
 * Wraps a validating slice parser so that callers can read a document step by step: they can
 * stream events, walk array elements and check the end, each getting a JsonError instead of an
 * exception. State owns the source and the parser behind a unique_ptr. The parser reads from the
 * source, so the source is declared first and built first. offset and move_to convert between byte
 * offsets and parser positions, and depth and set_depth express nesting as the levels used out of
 * kNestingLimit.
 */
#include "velmora/model/json_cursor.hpp"

#include "velmora/model/detail/json_parser.hpp"

namespace velmora::model {

struct JsonCursor::State {
  // Reading begins `start` bytes into the document.
  State(std::string_view document, DuplicateNames duplicates, std::size_t start)
      : source(document, reinterpret_cast<const std::uint8_t*>(document.data()) + start), parser(source, duplicates) {}

  // Runs `step` and turns the reader's failure into its error.
  template <class Step>
  auto attempt(const Step& step) -> std::expected<decltype(step()), JsonError> {
    try {
      if constexpr (std::is_void_v<decltype(step())>) {
        step();
        return {};
      } else {
        return step();
      }
    } catch (const detail::Failure& f) {
      // to_error adds the position where the parser stopped.
      return std::unexpected(parser.to_error(f));
    }
  }

  detail::SliceSource source;
  detail::Parser<detail::SliceSource, true> parser;
};

JsonCursor::JsonCursor(std::string_view document, DuplicateNames duplicates, std::size_t start)
    : state_(std::make_unique<State>(document, duplicates, start)) {}

JsonCursor::~JsonCursor() = default;

std::expected<void, JsonError> JsonCursor::read_events(JsonEventHandler& handler) {
  return state_->attempt([&] { state_->parser.parse_events(handler); });
}

std::expected<bool, JsonError> JsonCursor::next_element(bool& first) {
  return state_->attempt([&] { return state_->parser.next_element(first); });
}

std::expected<void, JsonError> JsonCursor::end_document() {
  return state_->attempt([&] { state_->parser.end_document(); });
}

std::size_t JsonCursor::offset() const { return state_->source.offset(state_->parser.cursor()); }

void JsonCursor::move_to(std::size_t offset) { state_->parser.skip_to(state_->source.begin() + offset); }

// The parser counts levels left, so depth is the limit minus what remains.
std::size_t JsonCursor::depth() const { return kNestingLimit - state_->parser.remaining_depth(); }

std::expected<void, JsonError> JsonCursor::set_depth(std::size_t levels) {
  return state_->attempt([&] {
    // Nesting is reset to the full limit first, then entered `levels` times. Any failure from
    // enter comes back as an error.
    state_->parser.set_remaining_depth(static_cast<std::uint8_t>(kNestingLimit));
    for (std::size_t l = 0; l < levels; ++l) state_->parser.enter();
  });
}

}  // namespace velmora::model
