#pragma once
// Warnings of the registry commands: problems that do not stop a command.

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace velmora::registry {

/// Prints "warning: " and `text` on standard error, control characters
/// escaped when it is a terminal. A failure to write is not reported:
/// standard error has nowhere to report it.
void print_warning(std::string_view text);

/// Prints each of `texts` as `print_warning` does, in order, except those
/// that this program printed through here before: a command that walks the
/// same catalogs twice gives each warning once.
void print_warnings_once(std::vector<std::string> texts);

/// The warnings of one command, each text once, in the order they first
/// arose. A warning that arises again costs what recognising it costs, not
/// its text: one about a thing and a problem already met (a place in a
/// document that many walks share, and a short text) is recognised before
/// its text is made; any other is made once and compared with the texts
/// given before. Nothing is kept per warning but its text and a few words.
class Warnings {
 public:
  /// Warnings that keep nothing and make no text: for walks whose warnings
  /// nobody reads.
  static Warnings discarded();

  /// Adds the text that `make()` returns, which ends with `problem`, unless
  /// a warning about `subject` with `problem` was added before (then `make`
  /// is not called) or an equal text was. `subject` is kept alive until the
  /// warnings forget it: no other thing can take its address meanwhile.
  template <class Make>
  void add(const std::shared_ptr<const void>& subject, std::string_view problem, Make&& make) {
    if (discards_ || seen(subject.get(), problem)) return;
    remember(subject, problem, place(make()).first);
  }

  /// Adds `text` unless an equal text was added before; returns whether it did.
  bool add(std::string text);

  /// The texts, in the order they first arose.
  const std::vector<std::string>& texts() const { return texts_; }

  /// Lets go of the subjects: a warning about one of them that arises again
  /// is recognised by its text alone from now on. For a walk that lets go
  /// of the documents its subjects lie in.
  void forget_subjects();

  /// Forgets every warning.
  void clear();

  /// The texts, in the order they first arose; forgets every warning.
  std::vector<std::string> take();

 private:
  // Whether a warning about `subject` with `problem` was added.
  bool seen(const void* subject, std::string_view problem) const;
  // Adds `text` unless an equal text is there: the position of the text,
  // and whether it is new.
  std::pair<std::size_t, bool> place(std::string text);
  // Records that the warning about `subject` with `problem` is the text at `at`.
  void remember(const std::shared_ptr<const void>& subject, std::string_view problem, std::size_t at);

  std::vector<std::string> texts_;
  // The position of each text in `texts_`, by the hash of the text.
  std::unordered_multimap<std::size_t, std::size_t> by_hash_;
  // The position of the text of each warning about a subject and a problem
  // (a text that ends with the problem), by the subject's address and the
  // problem's hash.
  std::multimap<std::pair<const void*, std::size_t>, std::size_t> problems_;
  // The subjects of those warnings, kept alive, by address.
  std::map<const void*, std::shared_ptr<const void>> subjects_;
  bool discards_ = false;
};

}  // namespace velmora::registry
