#include "velmora/registry/registry_update.hpp"

#include <sys/stat.h>

#include <cerrno>

#include "velmora/platform/fs.hpp"
#include "velmora/registry/registry_folder.hpp"

namespace velmora::registry {
namespace {

namespace fs = std::filesystem;

RegistryState empty_state() { return RegistryState{new_registry(), {}}; }

// Removes what writers killed while writing the registry's files left
// behind: their temporary files, told from those of running writers by the
// process id in their names. Files of other names stay, also in a registry
// folder that is the working folder.
void remove_abandoned_registry_temporaries(const fs::path& folder) {
  platform::remove_abandoned_temporaries(folder, is_replaced_file_name);
  platform::remove_abandoned_temporaries(folder / kObjectsFolderName, [](std::string_view target) {
    return target.ends_with(".json") && is_content_hash(target.substr(0, target.size() - 5));
  });
}

void (*change_step_hook)(ChangeStep) = nullptr;

void before(ChangeStep step) {
  if (change_step_hook != nullptr) change_step_hook(step);
}

// Runs `change` on `state` and writes the files whose content it changed,
// "refs.json" first, then "catalog.json"; then deletes the objects it gave
// up. Fails with the first write's or deletion's error.
std::expected<void, RegistryError> change_and_write(const fs::path& folder, RegistryState state,
                                                    const std::function<bool(RegistryState&)>& change) {
  const std::string catalog_before = catalog_to_pretty_json(state.registry);
  const RefsMap refs_before = state.refs;
  if (!change(state)) return {};
  if (state.refs != refs_before) {
    before(ChangeStep::ReplaceRefs);
    if (auto written = write_refs(folder, state.refs); !written) return written;
  }
  if (std::string catalog = catalog_to_pretty_json(state.registry); catalog != catalog_before) {
    before(ChangeStep::ReplaceCatalog);
    if (auto written = save_registry(folder, state.registry); !written) return written;
  }
  for (const std::string& hash : state.objects_to_remove) {
    before(ChangeStep::RemoveObject);
    if (auto removed = remove_object(folder, hash); !removed) return std::unexpected(std::move(removed.error()));
  }
  return {};
}

// Whether the change alters the empty registry (tried without writing).
bool changes_empty_registry(const std::function<bool(RegistryState&)>& change) {
  RegistryState state = empty_state();
  const std::string catalog_before = catalog_to_pretty_json(state.registry);
  if (!change(state)) return false;
  return !state.refs.empty() || catalog_to_pretty_json(state.registry) != catalog_before;
}

}  // namespace

std::expected<RegistryState, RegistryError> read_registry_state(const fs::path& folder) {
  auto registry = load_registry(folder);
  if (!registry) return std::unexpected(std::move(registry.error()));
  auto refs = read_refs(folder);
  if (!refs) return std::unexpected(std::move(refs.error()));
  return RegistryState{std::move(*registry), std::move(*refs)};
}

namespace detail {

void set_change_step_hook(void (*hook)(ChangeStep)) { change_step_hook = hook; }

std::expected<void, RegistryError> update_registry_state(const fs::path& folder,
                                                         const std::function<bool(RegistryState&)>& change) {
  // The empty path stands for the working folder, which exists.
  const fs::path lock_folder = folder.empty() ? fs::path(".") : folder;
  struct stat info {};
  if (::stat(lock_folder.c_str(), &info) != 0 && errno == ENOENT) {
    if (!changes_empty_registry(change)) return {};
    if (auto created = create_registry_folder(folder); !created) return created;
  }
  auto lock = platform::FileLock::acquire(lock_folder / kLockFileName, kRegistryFileMode);
  if (!lock) return std::unexpected(RegistryError::io(lock.error()));
  remove_abandoned_registry_temporaries(lock_folder);
  auto state = read_registry_state(folder);
  if (!state) return std::unexpected(std::move(state.error()));
  return change_and_write(folder, std::move(*state), change);
}

}  // namespace detail

std::expected<void, RegistryError> keep_fetched_objects(const fs::path& folder, RegistryState& state,
                                                        const FetchedObjects& fetched) {
  for (const auto& [hash, bytes] : fetched.objects) {
    if (auto stored = store_object(folder, hash, bytes); !stored) return stored;
  }
  for (const auto& [source, hash] : fetched.mappings) state.refs.insert_or_assign(source, hash);
  return {};
}

std::expected<void, RegistryError> record_fetched_objects(const fs::path& folder, const FetchedObjects& fetched) {
  return update_registry(folder, [&](RegistryState& state) { return keep_fetched_objects(folder, state, fetched); });
}

}  // namespace velmora::registry
