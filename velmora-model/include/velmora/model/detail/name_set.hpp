#pragma once
// The duplicate-name sets of a reader that refuses a member name repeated
// within one object.

#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "velmora/platform/keyed_hash.hpp"

namespace velmora::model::detail {

/// The names met so far in one object, for refusing a repeated one: one
/// after another in one buffer, found by a scan while they are few, by a
/// hash set beyond that. The set hashes under the process's key: the names
/// are the document's, chosen by whoever wrote it.
class NameSet {
 public:
  void clear() {
    text_.clear();
    ends_.clear();
    if (!set_.empty()) set_.clear();
  }
  /// Takes a copy of the next name, to be kept or refused once its value was read.
  void add(std::string_view name) { text_.append(name); }
  /// The name added last.
  std::string_view last() const {
    const std::size_t begin = ends_.empty() ? 0 : ends_.back();
    return std::string_view(text_).substr(begin);
  }
  /// Keeps the name added last; false when it was met before.
  bool keep_last() {
    const std::string_view name = last();
    if (ends_.size() < 16) {
      std::size_t begin = 0;
      for (const std::size_t end : ends_) {
        if (std::string_view(text_.data() + begin, end - begin) == name) return false;
        begin = end;
      }
    } else {
      if (set_.empty()) {
        std::size_t begin = 0;
        for (const std::size_t end : ends_) {
          set_.emplace(text_.data() + begin, end - begin);
          begin = end;
        }
      }
      if (!set_.emplace(name).second) return false;
    }
    ends_.push_back(text_.size());
    return true;
  }
  /// The most names in one bucket of the hash set (0 while the names are
  /// few enough to be scanned): what finding a name may compare it with.
  std::size_t longest_chain() const {
    std::size_t most = 0;
    for (std::size_t b = 0; b < set_.bucket_count(); ++b) most = std::max(most, set_.bucket_size(b));
    return most;
  }

 private:
  std::string text_;
  std::vector<std::size_t> ends_;  // where each kept name ends in text_
  std::unordered_set<std::string, platform::KeyedHash, std::equal_to<>> set_;
};

/// The name sets of the objects being read, one per nesting level; their
/// buffers live as long as the reader.
class NameSets {
 public:
  /// The set of the object beginning at `level`, emptied. Each level's set is
  /// made when an object is first met that deep, and stays where it is when
  /// deeper levels are added: the sets of the levels above are in use.
  NameSet& at_level(std::size_t level) {
    while (sets_.size() <= level) sets_.push_back(std::make_unique<NameSet>());
    NameSet& names = *sets_[level];
    names.clear();
    return names;
  }

 private:
  std::vector<std::unique_ptr<NameSet>> sets_;
};

}  // namespace velmora::model::detail
