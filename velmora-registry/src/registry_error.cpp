/*
 * Turns a registry error into text, prefixing cache-directory errors with a label.
 */
#include "velmora/registry/registry_error.hpp"

namespace velmora::registry {

std::string RegistryError::text() const {
  if (kind == Kind::CacheDir) return "cache directory error: " + detail;
  return detail;
}

}  // namespace velmora::registry
