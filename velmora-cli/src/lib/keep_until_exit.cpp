#include "lib/keep_until_exit.hpp"

#include <vector>

namespace velmora::cli::detail {

void remember_until_exit(const void* kept) {
  // Never destroyed either, so that leak checkers still see the values.
  static auto* const all = new std::vector<const void*>();
  all->push_back(kept);
}

}  // namespace velmora::cli::detail
