#pragma once

// Changing the registry safely while other commands may change it too.
//
// A command that changes "catalog.json" or "refs.json" does its slow work
// first (fetching, storing objects) without holding anything, then calls
// `update_registry` with a change. The change is applied to the registry as
// it is on disk once the registry's lock is held: both files are read again
// under the lock, the change edits them in memory, and what it changed is
// written (refs.json first, then catalog.json), each file replaced
// atomically, and only then are the objects it gave up deleted, before the
// lock is released: a process killed at any step leaves files that read
// whole and name no object that is gone. Two commands changing the
// registry at once therefore both land, in some order. A change must not
// touch the network: it runs while other commands wait. Once the lock is
// held, the temporary files that writers killed while writing left in the
// folder and in "objects" are removed (those of running writers stay).

#include <concepts>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "velmora/registry/registry_error.hpp"
#include "velmora/registry/registry_files.hpp"

namespace velmora::registry {

/// The two registry files as read together.
struct RegistryState {
  LocalRegistry registry;
  RefsMap refs;
  /// The objects (content hashes) that a change gives up: deleted once both
  /// files are written.
  std::vector<std::string> objects_to_remove;
};

/// The steps by which a change lands, in this order.
enum class ChangeStep : std::uint8_t {
  ReplaceRefs,     ///< "refs.json" is about to be replaced
  ReplaceCatalog,  ///< "catalog.json" is about to be replaced
  RemoveObject,    ///< an object given up is about to be deleted
};

/// Reads "catalog.json" and "refs.json" of `folder` without locking (each
/// file is always whole). Fails as `load_registry` and `read_refs`.
std::expected<RegistryState, RegistryError> read_registry_state(const std::filesystem::path& folder);

namespace detail {
/// Makes every change in this process call `hook` just before each of its
/// steps; nullptr (the default) calls nothing. For tests that stop a
/// process at a step.
void set_change_step_hook(void (*hook)(ChangeStep));

/// Runs `change` on the state read under the lock and writes what it
/// changed; `change` returns false to leave everything as it is.
std::expected<void, RegistryError> update_registry_state(const std::filesystem::path& folder,
                                                         const std::function<bool(RegistryState&)>& change);
}  // namespace detail

/// Applies `change` to the registry of `folder` under the registry's lock.
///
/// `change` is called as `change(RegistryState&)` and returns
/// `std::expected<void, E>`; it edits the state in place, may store objects
/// (local files only) and names the objects to delete in
/// `objects_to_remove`. On success, each file whose content it changed is
/// written, then those objects are deleted; on its error nothing is written
/// and the error is returned. The registry's own failures (reading,
/// locking, writing, deleting) are turned into E by
/// `to_error(const RegistryError&)`.
///
/// When the registry folder does not exist yet, `change` is first tried on
/// the empty registry without creating anything: when it fails or changes
/// nothing, nothing is created. Otherwise the folder is created and
/// `change` runs again, under the lock, on the registry as read then. A
/// change must therefore give the same result when run twice.
template <class Change, class ToError>
auto update_registry(const std::filesystem::path& folder, Change&& change, ToError&& to_error)
    -> std::expected<void, typename std::invoke_result_t<Change&, RegistryState&>::error_type> {
  using Error = typename std::invoke_result_t<Change&, RegistryState&>::error_type;
  std::optional<Error> refused;
  auto done = detail::update_registry_state(folder, [&](RegistryState& state) {
    auto result = change(state);
    if (result) return true;
    refused.emplace(std::move(result.error()));
    return false;
  });
  if (refused) return std::unexpected(std::move(*refused));
  if (!done) return std::unexpected(to_error(done.error()));
  return {};
}

/// `update_registry` for a change whose error is a RegistryError.
template <class Change>
std::expected<void, RegistryError> update_registry(const std::filesystem::path& folder, Change&& change) {
  return update_registry(folder, std::forward<Change>(change), [](const RegistryError& e) { return e; });
}

/// Objects that a command stored before it took the registry's lock, with
/// the mappings it records for them. A catalog remove running meanwhile may
/// delete such an object, and its mapping, as unused: the command makes sure
/// of both under the lock (`keep_fetched_objects`), in the change that
/// registers what uses them.
struct FetchedObjects {
  /// The bytes of each object, by content hash.
  std::map<std::string, std::string, std::less<>> objects;
  /// Source -> content hash: the mappings to add to "refs.json".
  RefsMap mappings;
};

/// For a change made under the lock: stores again each object of `fetched`
/// that is gone from the store of `folder`, and maps each of its sources in
/// `state` (every other mapping stays). Fails as `store_object`.
std::expected<void, RegistryError> keep_fetched_objects(const std::filesystem::path& folder, RegistryState& state,
                                                        const FetchedObjects& fetched);

/// `keep_fetched_objects` as a change of its own: what a command that
/// registers nothing calls after it stored fetched catalogs.
std::expected<void, RegistryError> record_fetched_objects(const std::filesystem::path& folder,
                                                          const FetchedObjects& fetched);

}  // namespace velmora::registry
