// velmora pull: the content of one entry of the registered catalogs, to a
// file or to standard output, checked against the entry's digest first; or
// a catalog fetched by its address.

#include <fmt/format.h>

#include "commands/pull_entry.hpp"
#include "commands/pull_file.hpp"
#include "velmora/cli/registry_commands.hpp"
#include "velmora/platform/shown_url.hpp"
#include "velmora/registry/entry_lookup.hpp"
#include "velmora/registry/registry_files.hpp"
#include "velmora/registry/registry_folder.hpp"

namespace velmora::cli {
namespace {

CommandResult print(platform::OutputSink& out, const std::string& text) {
  if (auto written = out.write_all(text); !written) return std::unexpected(CliError::io(written.error()));
  return {};
}

// Fetches the catalog at `url` with its nested catalogs into the object
// store and writes its bytes out. When they go to standard output, the
// progress lines go to standard error, so that standard output holds the
// catalog alone.
CommandResult pull_catalog_address(const std::string& url, const std::optional<std::string>& output,
                                   const std::filesystem::path& cache, platform::OutputSink& out) {
  const bool data_on_output = PullTarget::goes_to_standard_output(output);
  platform::FdOutputSink err(2);
  platform::OutputSink& progress = data_on_output ? static_cast<platform::OutputSink&>(err) : out;
  const platform::TermStyle style = platform::TermStyle::for_stream(data_on_output ? 2 : 1);
  // A password in the address is never shown, nor made part of a file name.
  const std::string shown_url = platform::shown_url(url);
  if (auto shown = print(progress, fmt::format("Fetching catalog from {}...\n",
                                               style.paint(style.text(shown_url), platform::Style::Cyan)));
      !shown) {
    return shown;
  }
  auto resolver = registry::online_resolver(cache);
  if (!resolver) return std::unexpected(CliError::registry(std::move(resolver.error())));
  // Only the count of the artifacts is wanted: no entry is gathered.
  resolver->gathering.at_most = 0;
  auto hash = registry::fetch_and_store_catalog(*resolver, url);
  if (!hash) return std::unexpected(CliError::registry(std::move(hash.error())));
  const std::size_t count = resolver->artifact_entries;
  (void)registry::take_resolver_warnings(std::move(*resolver));
  if (auto shown = print(progress, fmt::format("{} fetched {} entries from {}\n",
                                               style.paint("✓", platform::Style::Green), count, style.text(shown_url)));
      !shown) {
    return shown;
  }
  auto bytes = registry::read_cached_catalog(cache, *hash);
  if (!bytes) return std::unexpected(CliError::registry(std::move(bytes.error())));

  auto target = PullTarget::for_output(output, shown_url, "json", cache, out);
  if (!target) return std::unexpected(std::move(target.error()));
  if (auto written = target->write(*bytes); !written) return written;
  if (auto finished = target->finish(); !finished) return finished;
  if (target->path().empty()) return {};
  return print(progress, fmt::format("{} written to {}\n", style.paint("✓", platform::Style::Green),
                                     style.text(platform::shown_url(target->path().string()))));
}

}  // namespace

CommandResult run_pull(const PullArgs& args, const std::optional<std::string>& scope) {
  auto cache = registry::cache_dir();
  if (!cache) return std::unexpected(CliError::registry(std::move(cache.error())));
  platform::FdOutputSink out(1);
  const platform::TermStyle style = platform::TermStyle::for_stream(1);
  auto found = scope ? registry::resolve_scope_source(args.identifier, *scope, *cache)
                     : registry::resolve_registry_for_lookup(args.identifier, *cache, std::nullopt);
  if (!found) return std::unexpected(CliError::registry(std::move(found.error())));
  if (!*found) {
    if (scope) return std::unexpected(CliError::entry_not_found(platform::shown_url(args.identifier)));
    if (args.identifier.starts_with("http://") || args.identifier.starts_with("https://")) {
      return pull_catalog_address(args.identifier, args.output, *cache, out);
    }
    return std::unexpected(CliError::entry_not_found(
        fmt::format("{0} — run `velmora search {0}` or `velmora catalog add <name> <url>` first",
                    platform::shown_url(args.identifier))));
  }
  auto selected = registry::select_entry(std::move(**found), args.media_type, *cache, registry::SelectionUse::Pull);
  if (!selected) return std::unexpected(CliError::registry(std::move(selected.error())));
  return pull_entry(*selected, args.output, *cache, out, style);
}

}  // namespace velmora::cli
