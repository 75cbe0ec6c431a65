/*
 * Pulls one resolved catalog entry through a `ContentPipe` into a `PullTarget`. The content is the
 * entry's inline data, the stored nested catalog for a catalog-typed entry, or the document
 * streamed from its URL. With a parseable digest and no inline data, the pipe hashes the bytes as
 * they pass. Inline data is instead canonicalized from its compact JSON and compared. The target's
 * `finish`, which commits or copies the content to its destination, runs only after every digest
 * check has passed.
 */
#include "commands/pull_entry.hpp"

#include <fmt/format.h>

#include "commands/content_pipe.hpp"
#include "commands/pull_file.hpp"
#include "velmora/discover/location.hpp"
#include "velmora/discover/location_stream.hpp"
#include "velmora/discover/shown_url.hpp"
#include "velmora/model/json_writer.hpp"
#include "velmora/registry/entry_lookup.hpp"
#include "velmora/signing/canonical_json.hpp"
#include "velmora/signing/digest.hpp"

namespace velmora::cli {
namespace {

// Location failures go through the registry's error mapping, so they read like the other registry
// errors.
CliError location_error(const discover::LocationError& error) {
  return CliError::registry(registry::from_location_error(error));
}

// The document behind the entry's url, resolved against its catalog's
// location, streamed into `content`.
CommandResult fetch_url(const registry::ResolvedEntry& resolved, ContentPipe& content) {
  // Dereferencing `url` relies on the guard in `pull_entry`, which only lets entries without data
  // or a catalog type through when they have a URL.
  auto location = discover::resolve_reference(resolved.source(), *resolved.entry().url);
  if (!location) return std::unexpected(location_error(location.error()));
  // The resolved location must pass `check_may_load` against the entry's source before any request
  // is made.
  if (auto allowed = registry::check_may_load(*location, resolved.source()); !allowed) {
    return std::unexpected(CliError::registry(allowed.error()));
  }
  const discover::HttpClient client = discover::build_http_client();
  std::optional<CliError> write_failed;
  // Returning false from the callback stops the stream; the pipe's own error is kept in
  // `write_failed`.
  auto streamed = discover::stream_location(*location, client, [&](std::string_view bytes) {
    auto taken = content.take(bytes);
    if (!taken) write_failed = std::move(taken.error());
    return taken.has_value();
  });
  // Checked before `streamed`, so when the callback stopped the stream, the pipe's error is
  // reported rather than the stream's result.
  if (write_failed) return std::unexpected(std::move(*write_failed));
  if (!streamed) return std::unexpected(location_error(streamed.error()));
  return {};
}

// The stored catalog behind a catalog-typed entry.
CommandResult read_stored_catalog(const registry::ResolvedEntry& resolved, const std::filesystem::path& cache,
                                  ContentPipe& content) {
  auto resolver = registry::offline_resolver(cache);
  if (!resolver) return std::unexpected(CliError::registry(std::move(resolver.error())));
  auto nested = registry::resolve_nested_entry(*resolver, resolved.entry(), resolved.place());
  if (!nested) return std::unexpected(CliError::registry(std::move(nested.error())));
  // A nested entry that resolves to nothing is reported as an entry without a URL.
  if (!*nested) {
    return std::unexpected(
        CliError::message(fmt::format("entry \"{}\" has no URL", resolved.entry().identifier.view())));
  }
  return content.take((*nested)->bytes);
}

}  // namespace

CommandResult pull_entry(const registry::ResolvedEntry& resolved, const std::optional<std::string>& output,
                         const std::filesystem::path& cache, platform::OutputSink& out,
                         const platform::TermStyle& style) {
  const model::CatalogEntry& entry = resolved.entry();
  const std::string_view identifier = entry.identifier.view();
  // Guarantees that `fetch_url` is only reached for an entry that has a URL.
  if (!entry.data && !registry::is_catalog_entry(entry) && !entry.url) {
    return std::unexpected(
        CliError::message(fmt::format("entry \"{}\" has neither inline data nor a URL to fetch", identifier)));
  }

  // The extension follows the entry's type, for example "text/plain" gives "txt" and any unknown
  // type gives "json".
  auto target = PullTarget::for_output(output, identifier, extension_for_type(entry.type.view()), cache, out);
  if (!target) return std::unexpected(std::move(target.error()));

  // Empty when the entry has no digest. When the digest does not parse, it holds the error, which
  // is reported only after the content has been gathered, and still before `finish`.
  std::optional<std::expected<signing::ParsedDigest, signing::TrustError>> digest;
  if (entry.digest) digest = signing::parse_digest(entry.digest->view());
  std::optional<signing::DigestStream> hash;
  // The streaming hash is used only for fetched or stored content; inline data is checked from its
  // canonical form instead.
  if (digest && *digest && !entry.data) {
    auto stream = signing::DigestStream::start(**digest);
    if (!stream) return std::unexpected(CliError::message(stream.error().text()));
    hash.emplace(std::move(*stream));
  }
  auto started = ContentPipe::start(*target, std::move(hash));
  if (!started) return std::unexpected(std::move(started.error()));
  ContentPipe& content = **started;

  bool verified = false;
  if (entry.data) {
    // The data is written indented, but the digest is checked against the canonicalized compact
    // form, so layout does not affect the match.
    if (auto taken = content.take(model::to_json(*entry.data, model::JsonLayout::Indented)); !taken) return taken;
    if (auto closed = content.close(); !closed) return closed;
    // Canonicalization runs even when the digest failed to parse, so a canonicalization error is
    // reported ahead of the parse error.
    if (digest) {
      auto canonical = signing::canonicalize(model::to_json(*entry.data, model::JsonLayout::Compact));
      if (!canonical) {
        return std::unexpected(
            CliError::message(fmt::format("cannot canonicalize \"{}\": {}", identifier, canonical.error().text())));
      }
      if (*digest) {
        auto matches = signing::digest_matches(**digest, *canonical);
        if (!matches) return std::unexpected(CliError::message(matches.error().text()));
        verified = *matches;
      }
    }
  } else {
    auto got = registry::is_catalog_entry(entry) ? read_stored_catalog(resolved, cache, content)
                                                 : fetch_url(resolved, content);
    if (!got) return got;
    // The pipe is closed before `matches`, so the hash covers every byte taken.
    if (auto closed = content.close(); !closed) return closed;
    if (digest && *digest) {
      auto matches = content.matches();
      if (!matches) return std::unexpected(std::move(matches.error()));
      verified = *matches;
    }
  }
  // Each failure here returns before `finish`, so the target is neither committed nor copied out.
  if (digest) {
    if (!*digest) {
      return std::unexpected(
          CliError::message(fmt::format("cannot check digest of \"{}\": {}", identifier, digest->error().text())));
    }
    if (!verified) {
      return std::unexpected(CliError::message(
          fmt::format("content of \"{}\" does not match its digest {}", identifier, entry.digest->view())));
    }
  }

  if (auto finished = target->finish(); !finished) return finished;
  // An empty path means standard output or its own file, where a status line would mix into the
  // content.
  if (target->path().empty()) return {};
  std::string lines = fmt::format("{} \"{}\" written to {}\n", style.paint("✓", platform::Style::Green),
                                  style.paint(style.text(identifier), platform::Style::Bold),
                                  style.text(discover::shown_url(target->path().string())));
  if (verified) lines += "  digest verified\n";
  if (auto written = out.write_all(lines); !written) return std::unexpected(CliError::io(written.error()));
  return {};
}

}  // namespace velmora::cli
