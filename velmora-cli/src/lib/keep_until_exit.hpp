#pragma once
// Leaving a large document to the end of the process instead of freeing it
// part by part: the process's end gives its memory back at once.

#include <type_traits>
#include <utility>

namespace velmora::cli {

namespace detail {
/// Records `kept` where it stays reachable to the end of the process.
void remember_until_exit(const void* kept);
}  // namespace detail

/// Takes `value` and keeps it, never destroyed, until the process ends;
/// returns the kept value. Only for values whose destruction does nothing
/// but free memory.
template <typename T>
const std::remove_cvref_t<T>& keep_until_exit(T&& value) {
  const auto* kept = new std::remove_cvref_t<T>(std::forward<T>(value));
  detail::remember_until_exit(kept);
  return *kept;
}

}  // namespace velmora::cli
