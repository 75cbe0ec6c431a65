#include "velmora/registry/warning.hpp"

#include <functional>
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "velmora/platform/io.hpp"
#include "velmora/platform/term.hpp"

namespace velmora::registry {

void print_warning(std::string_view text) {
  const platform::TermStyle style = platform::TermStyle::for_stream(2);
  platform::FdOutputSink err(2);
  (void)err.write_all(fmt::format("warning: {}\n", style.text(text)));
}

void print_warnings_once(std::vector<std::string> texts) {
  static std::mutex lock;
  static Warnings printed;
  const std::scoped_lock locked(lock);
  for (std::string& text : texts) {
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
  const std::size_t hash = std::hash<std::string_view>{}(text);
  const auto [first, last] = by_hash_.equal_range(hash);
  for (auto at = first; at != last; ++at) {
    if (texts_[at->second] == text) return false;
  }
  by_hash_.emplace(hash, texts_.size());
  texts_.push_back(std::move(text));
  return true;
}

void Warnings::clear() {
  texts_.clear();
  by_hash_.clear();
  problems_.clear();
  subjects_.clear();
}

std::vector<std::string> Warnings::take() {
  std::vector<std::string> texts = std::move(texts_);
  clear();
  return texts;
}

bool Warnings::note(const std::shared_ptr<const void>& subject, std::string_view problem) {
  auto [at, fresh] = problems_.try_emplace(subject.get());
  if (fresh) subjects_.push_back(subject);
  if (at->second.contains(problem)) return false;
  at->second.emplace(problem);
  return true;
}

}  // namespace velmora::registry
