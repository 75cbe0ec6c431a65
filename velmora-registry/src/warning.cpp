/*
 * Keeps distinct warning texts in the order they were first added, finding duplicates by a hash of
 * the text and then comparing the full text. An instance made by discarded() stores nothing.
 * print_warnings_once shares one process-wide Warnings behind a mutex, so each text reaches stderr
 * at most once across all its calls. seen and remember link a subject's address and a problem's
 * hash to the index of a stored text, and remember also keeps the subject's owning pointer under
 * that address. forget_subjects drops only those links; clear and take drop everything.
 */
#include "velmora/registry/warning.hpp"

#include <functional>
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "velmora/platform/io.hpp"
#include "velmora/platform/term.hpp"

namespace velmora::registry {

void print_warning(std::string_view text) {
  // File descriptor 2 is stderr, and the style is chosen for that stream; the result of write_all
  // is discarded, so a failed write goes unreported.
  const platform::TermStyle style = platform::TermStyle::for_stream(2);
  platform::FdOutputSink err(2);
  (void)err.write_all(fmt::format("warning: {}\n", style.text(text)));
}

void print_warnings_once(std::vector<std::string> texts) {
  // Function-local statics are shared by every caller, and holding the mutex for the whole loop
  // keeps two threads from both finding a text new and printing it twice.
  static std::mutex lock;
  static Warnings printed;
  const std::scoped_lock locked(lock);
  for (std::string& text : texts) {
    // The text has been moved from, so the printed copy is read back from the end of texts(),
    // where place appends a new text.
    if (printed.add(std::move(text))) print_warning(printed.texts().back());
  }
}

Warnings Warnings::discarded() {
  Warnings warnings;
  warnings.discards_ = true;
  return warnings;
}

bool Warnings::add(std::string text) {
  if (discards_) return false;
  return place(std::move(text)).second;
}

// Returns the index of the text and whether it was new. For example, adding "x" to an empty set
// gives {0, true}, and adding "x" again gives {0, false}.
std::pair<std::size_t, bool> Warnings::place(std::string text) {
  const std::size_t hash = std::hash<std::string_view>{}(text);
  const auto [first, last] = by_hash_.equal_range(hash);
  for (auto at = first; at != last; ++at) {
    // Texts with equal hashes are told apart by comparing the full text.
    if (texts_[at->second] == text) return {at->second, false};
  }
  by_hash_.emplace(hash, texts_.size());
  texts_.push_back(std::move(text));
  return {texts_.size() - 1, true};
}

void Warnings::forget_subjects() {
  problems_.clear();
  subjects_.clear();
}

void Warnings::clear() {
  texts_.clear();
  by_hash_.clear();
  forget_subjects();
}

std::vector<std::string> Warnings::take() {
  // The remaining indices in by_hash_ and problems_ point into the moved-out vector, so clear()
  // must reset them along with it.
  std::vector<std::string> texts = std::move(texts_);
  clear();
  return texts;
}

bool Warnings::seen(const void* subject, std::string_view problem) const {
  const auto [first, last] = problems_.equal_range({subject, std::hash<std::string_view>{}(problem)});
  for (auto at = first; at != last; ++at) {
    // The stored text only has to end with the problem, so a text with a prefix in front of the
    // problem still counts as seen.
    if (texts_[at->second].ends_with(problem)) return true;
  }
  return false;
}

void Warnings::remember(const std::shared_ptr<const void>& subject, std::string_view problem, std::size_t at) {
  // try_emplace keeps the first owner stored for an address, so remembering the same subject twice
  // keeps one entry.
  subjects_.try_emplace(subject.get(), subject);
  problems_.emplace(std::pair{subject.get(), std::hash<std::string_view>{}(problem)}, at);
}

}  // namespace velmora::registry
