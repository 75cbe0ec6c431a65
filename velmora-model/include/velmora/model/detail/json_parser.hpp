#pragma once
// The one JSON reader core. Every reader kind is this parser over a byte
// source (a slice, with or without UTF-8 validation, or a buffered stream);
// the record readers drive its primitives, the generic value reader is
// `parse_value`. The Parser reads the structure of a document (values,
// arrays, objects, nesting, repeated names) on the tokens of its Tokenizer,
// whose file tells where failures are placed.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/model/detail/json_failure.hpp"
#include "velmora/model/detail/json_grammar.hpp"
#include "velmora/model/detail/json_source.hpp"
#include "velmora/model/detail/json_tokenizer.hpp"
#include "velmora/model/detail/name_set.hpp"
#include "velmora/model/detail/value_builder.hpp"
#include "velmora/model/json_error.hpp"
#include "velmora/model/json_reader.hpp"
#include "velmora/model/json_value.hpp"

namespace velmora::model::detail {

template <class Source, bool kValidateUtf8>
class Parser : public Tokenizer<Source, kValidateUtf8> {
  using Base = Tokenizer<Source, kValidateUtf8>;

 public:
  using SourceType = Source;
  using Base::eat;
  using Base::fail_peek;
  using Base::literal;
  using Base::parse_ident;
  using Base::parse_number;
  using Base::parse_string;
  using Base::positioned;
  using Base::skip_whitespace;

  explicit Parser(Source& src, DuplicateNames duplicates = DuplicateNames::LastWins)
      : Base(src), duplicates_(duplicates) {}

  // ---- nesting and repeated names ------------------------------------------

  /// The levels of nesting left, and the policy on repeated names: a reader
  /// of part of the document takes them from the reader of the whole.
  std::uint8_t remaining_depth() const { return remaining_depth_; }
  void set_remaining_depth(std::uint8_t levels) { remaining_depth_ = levels; }
  DuplicateNames duplicate_names() const { return duplicates_; }

  /// Takes one level of nesting at the bracket that was looked at.
  void enter() {
    if (--remaining_depth_ == 0) fail_peek(kRecursionLimit);
  }
  void leave() { ++remaining_depth_; }

  // ---- closing steps after a failed member or element ----------------------
  // They move the reader as a completed object or array would, so that a
  // failure without position gets the position a reader reaches there. What
  // they find themselves is dropped.

  void close_object_after_error() {
    try {
      if (skip_whitespace() == '}') eat();
    } catch (const Failure&) {
    }
  }
  void close_array_after_error() {
    try {
      int c = skip_whitespace();
      if (c == ']') {
        eat();
      } else if (c == ',') {
        eat();
        skip_whitespace();
      }
    } catch (const Failure&) {
    }
  }

  // ---- generic values ----------------------------------------------------

  /// Reads one complete JSON value (after optional whitespace).
  JsonValue parse_value() {
    builder_.clear();
    parse_events(builder_);
    return builder_.take();
  }

  /// Reads one complete JSON value like parse_value, reporting it to
  /// `handler` (a JsonEventHandler) instead of building it.
  template <class Handler>
  void parse_events(Handler& handler) {
    int c = skip_whitespace();
    switch (c) {
      case -1:
        fail_peek(kEofValue);
      case 'n':
        eat();
        parse_ident("ull");
        handler.null_value();
        return;
      case 't':
        eat();
        parse_ident("rue");
        handler.bool_value(true);
        return;
      case 'f':
        eat();
        parse_ident("alse");
        handler.bool_value(false);
        return;
      case '-':
      case '0':
      case '1':
      case '2':
      case '3':
      case '4':
      case '5':
      case '6':
      case '7':
      case '8':
      case '9': {
        const bool negative = c == '-';
        if (negative) eat();
        const Number number = parse_number(negative);
        handler.number_value(number.to_value(), literal());
        return;
      }
      case '"':
        eat();
        handler.string_value(parse_string());
        return;
      case '[': {
        enter();
        eat();
        handler.begin_array();
        bool first = true;
        while (next_element(first)) parse_events(handler);
        eat();
        leave();
        handler.end_array();
        return;
      }
      case '{': {
        enter();
        eat();
        handler.begin_object();
        // The names met so far, kept only to refuse a repeated one: a
        // reader that lets a later value win keeps none.
        NameSet* const names = duplicates_ == DuplicateNames::Refuse ? &names_at_level() : nullptr;
        bool first = true;
        std::string_view name_view;
        while (next_member_name(first, name_view)) {
          handler.member_name(name_view);
          if (names) names->add(name_view);
          parse_colon();
          parse_events(handler);
          if (names && !names->keep_last()) {
            close_object_after_error();
            throw positioned(Failure::unpositioned("duplicate member name '" + std::string(names->last()) + "'"));
          }
        }
        eat();
        leave();
        handler.end_object();
        return;
      }
      default:
        fail_peek(kExpectedValue);
    }
  }

  /// Reads one complete JSON value (after optional whitespace) and drops it.
  /// Nesting is followed on a stack of its own, so a value nested any number
  /// of levels deep is skipped in constant call depth and without a nesting
  /// limit. Member names repeated within an object are not looked for.
  void skip_value() {
    std::vector<bool>& open = skip_stack_;  // per open container: is an object
    open.clear();
    std::string_view name;
    for (;;) {
      // A value starts here.
      const int c = skip_whitespace();
      bool entered = false;
      switch (c) {
        case -1:
          fail_peek(kEofValue);
        case 'n':
          eat();
          parse_ident("ull");
          break;
        case 't':
          eat();
          parse_ident("rue");
          break;
        case 'f':
          eat();
          parse_ident("alse");
          break;
        case '-':
          eat();
          parse_number(true);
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
          parse_number(false);
          break;
        case '"':
          eat();
          parse_string();
          break;
        case '[': {
          eat();
          open.push_back(false);
          bool first = true;
          entered = next_element(first);
          if (!entered) {
            eat();
            open.pop_back();
          }
          break;
        }
        case '{': {
          eat();
          open.push_back(true);
          bool first = true;
          entered = next_member_name(first, name);
          if (entered) {
            parse_colon();
          } else {
            eat();
            open.pop_back();
          }
          break;
        }
        default:
          fail_peek(kExpectedValue);
      }
      if (entered) continue;
      // The value is complete: close the containers that end after it, up
      // to the one that holds a further element or member.
      for (;;) {
        if (open.empty()) return;
        bool first = false;
        if (open.back()) {
          if (next_member_name(first, name)) {
            parse_colon();
            break;
          }
        } else if (next_element(first)) {
          break;
        }
        eat();
        open.pop_back();
      }
    }
  }

  /// After a document's value: only whitespace may follow.
  void end_document() {
    if (skip_whitespace() >= 0) fail_peek(kTrailingCharacters);
  }

  /// Steps of an array's element loop: skips to the next element and returns
  /// true, or returns false at the closing bracket (looked at, not consumed).
  bool next_element(bool& first) {
    int c = skip_whitespace();
    if (c < 0) fail_peek(kEofList);
    if (c == ']') return false;
    if (first) {
      first = false;
      return true;
    }
    if (c != ',') fail_peek(kExpectedListCommaOrEnd);
    eat();
    c = skip_whitespace();
    if (c == ']') fail_peek(kTrailingComma);
    if (c < 0) fail_peek(kEofValue);
    return true;
  }

  /// Steps of an object's member loop: reads the next member name and returns
  /// it (valid until the reader moves on), or returns false at the closing
  /// brace (looked at, not consumed). The colon is not read.
  bool next_member_name(bool& first, std::string_view& name) {
    int c = skip_whitespace();
    if (c < 0) fail_peek(kEofObject);
    if (c == '}') return false;
    if (first) {
      first = false;
      if (c != '"') fail_peek(kKeyMustBeString);
    } else {
      if (c != ',') fail_peek(kExpectedObjectCommaOrEnd);
      eat();
      c = skip_whitespace();
      if (c == '}') fail_peek(kTrailingComma);
      if (c < 0) fail_peek(kEofValue);
      if (c != '"') fail_peek(kKeyMustBeString);
    }
    eat();
    name = parse_string();
    return true;
  }

  /// Reads the colon after a member name.
  void parse_colon() {
    int c = skip_whitespace();
    if (c == ':') {
      eat();
      return;
    }
    if (c < 0) fail_peek(kEofObject);
    fail_peek(kExpectedColon);
  }

 private:
  // The set of names of the object that begins at the current level.
  NameSet& names_at_level() { return name_sets_.at_level(kNestingLimit - remaining_depth_); }

  std::uint8_t remaining_depth_ = kNestingLimit;
  DuplicateNames duplicates_;
  NameSets name_sets_;
  std::vector<bool> skip_stack_;
  ValueBuilder builder_;
};

/// Reads `bytes` as one JSON document, reporting its values to `handler`
/// (see read_json_events); a handler of a final type has its calls inlined.
template <class Handler>
std::expected<void, JsonError> read_events(std::string_view bytes, JsonReadOptions options, Handler& handler) {
  SliceSource source(bytes);
  auto run = [&](auto& parser) -> std::expected<void, JsonError> {
    try {
      parser.parse_events(handler);
      parser.end_document();
      return {};
    } catch (const Failure& f) {
      return std::unexpected(parser.to_error(f));
    }
  };
  if (options.utf8 == Utf8::Validate) {
    Parser<SliceSource, true> parser(source, options.duplicates);
    return run(parser);
  }
  Parser<SliceSource, false> parser(source, options.duplicates);
  return run(parser);
}

}  // namespace velmora::model::detail
