#pragma once
// The registry commands' changes, made through the library as the commands
// make them, for tests that set a registry up.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>

#include "velmora/registry/registration.hpp"
#include "velmora/registry/resolver.hpp"

namespace velmora::registry::testing {

/// catalog add `name` from `source` into the registry in `folder`.
inline void add_catalog(const std::filesystem::path& folder, const std::string& name, const std::string& source) {
  auto resolver = online_resolver(folder);
  ASSERT_TRUE(resolver);
  auto bytes = read_catalog_location(*resolver, source);
  ASSERT_TRUE(bytes);
  ASSERT_TRUE(register_fetched_catalog(folder, std::move(*resolver), name, source, *bytes));
}

}  // namespace velmora::registry::testing
