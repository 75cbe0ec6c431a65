// velmora catalog add: finds the catalog at a URL, a domain or a path,
// stores it and the nested catalogs it can reach, and registers it.

#include <fmt/format.h>

#include "commands/registry_output.hpp"
#include "velmora/cli/registry_commands.hpp"
#include "velmora/discover/catalog_source.hpp"
#include "velmora/discover/shown_url.hpp"
#include "velmora/platform/shown_url.hpp"
#include "velmora/platform/unicode.hpp"
#include "velmora/registry/bookkeeping.hpp"
#include "velmora/registry/registration.hpp"
#include "velmora/registry/resolver.hpp"

namespace velmora::cli {
namespace {

using platform::Style;

// Fails when a registered catalog was added from `url` (ASCII case ignored).
CommandResult check_url_not_registered(const std::filesystem::path& cache, std::string_view url) {
  // The outer result fails on a registry error; the inner optional is empty when no registration
  // uses `url`, and otherwise names the one whose source it is.
  auto holder = registry::registered_source_holder(cache, url);
  if (!holder) return std::unexpected(CliError::registry(holder.error()));
  if (*holder) return std::unexpected(catalog_source_taken(**holder));
  return {};
}

}  // namespace

CommandResult run_catalog_add(std::string_view name, std::string_view url) {
  auto opened = open_registry_for_change();
  if (!opened) return std::unexpected(std::move(opened.error()));
  const std::filesystem::path& cache = opened->folder;
  // A taken name fails before anything is printed or fetched.
  if (registry::find_by_name(opened->registry.entries, name)) return std::unexpected(catalog_name_taken(name));

  StandardOutput out;
  // Only the progress line uses the trimmed, shown form; resolution below gets `url` as given.
  const std::string shown = discover::shown_source(platform::trim_white_space(url));
  if (auto printed = out.print(fmt::format("Fetching catalog from {}...\n", out.paint(out.text(shown), Style::Cyan)));
      !printed) {
    return printed;
  }

  auto resolver = registry::online_resolver(cache);
  if (!resolver) return std::unexpected(CliError::registry(resolver.error()));
  discover::HttpDiscoveryFetcher fetcher(discover::build_http_client());
  auto source = discover::resolve_catalog_source(url, fetcher);
  if (!source) return std::unexpected(CliError::registry(registry::from_location_error(source.error())));

  std::string source_url;
  std::string bytes;
  // A Location is read through the resolver; a Discovered source already carries the body fetched
  // during discovery, so it is not read again.
  if (auto* location = std::get_if<discover::ResolvedSource::Location>(&source->value)) {
    source_url = std::move(location->location);
    // The source is checked only after resolution, because a website or domain given on the
    // command line resolves to a different catalog URL.
    if (auto free = check_url_not_registered(cache, source_url); !free) return free;
    auto read = registry::read_catalog_location(*resolver, source_url);
    if (!read) return std::unexpected(CliError::registry(read.error()));
    bytes = std::move(*read);
  } else {
    auto& found = std::get<discover::ResolvedSource::Discovered>(source->value);
    source_url = std::move(found.url);
    // The "Found the catalog at" line is printed only when discovery used a method other than
    // Direct.
    if (found.method != discover::DiscoveryMethod::Direct) {
      const std::string at = out.paint(out.text(platform::shown_url(source_url)), Style::Cyan);
      const std::string_view method = discover::to_string(found.method);
      if (auto printed = out.print(fmt::format("Found the catalog at {} ({})\n", at, method)); !printed) {
        return printed;
      }
    }
    if (auto free = check_url_not_registered(cache, source_url); !free) return free;
    bytes = std::move(found.body);
  }

  // A catalog registered under the same name or from the same source by
  // another command meanwhile is not registered twice.
  auto count = registry::register_fetched_catalog(cache, std::move(*resolver), name, source_url, bytes);
  if (!count) return std::unexpected(registration_error(count.error(), name));
  // The entry count printed is the one register_fetched_catalog returned.
  return out.print(fmt::format("{} \"{}\" added ({} entries)\n", out.paint("\u2713", Style::Green),
                               out.paint(out.text(platform::shown_url(name)), Style::Bold), *count));
}

}  // namespace velmora::cli
