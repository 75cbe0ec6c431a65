/*
 * Checks a catalog document against the format's rules and collects each broken rule as an issue
 * in a `ValidationContext`. `validate_with_options` sets the context's clock, nesting limit and
 * root path "catalog", then calls `validate_catalog`. That function checks the spec version, host,
 * signature, extension keys and duplicates, then each entry under a `PathStep` that extends the
 * path. An entry of the catalog media type that carries data is read as a catalog and checked one
 * level deeper, so its issues sit under ".data". The report is then built from the errors and
 * warnings the context gathered.
 */
#include "catalog_rules.hpp"

#include <charconv>
#include <vector>

#include "entry_duplicates.hpp"
#include "field_checks.hpp"
#include "patterns.hpp"
#include "quoted.hpp"
#include "signature_rules.hpp"
#include "trust_manifest_rules.hpp"
#include "velmora/model/value_reader.hpp"
#include "velmora/validate/jws_header.hpp"

namespace velmora::validate {
namespace {

// Only a major number above this is reported; any minor number passes, so "1.9" is accepted and
// "2.0" is not.
constexpr std::uint64_t kSupportedMajor = 1;

// An unsigned decimal: an optional single '+', then one or more ASCII digits,
// fitting in 64 bits.
std::optional<std::uint64_t> parse_version_number(std::string_view text) {
  // "+7" gives 7, while a lone "+" leaves nothing and fails; trailing text such as "7a" or a value
  // past 64 bits also fails through `from_chars`.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

void check_spec_version(ValidationContext& context, std::string_view version) {
  constexpr std::string_view step = ".specVersion";
  if (version.empty()) return context.report(msg::kSpecVersionEmpty, step);
  const auto pieces = split_dots(version);
  if (pieces.size() != 2) return context.report(msg::kSpecVersionFormat, step, quoted(version));
  const auto major = parse_version_number(pieces[0]);
  const auto minor = parse_version_number(pieces[1]);
  if (!major || !minor) return context.report(msg::kSpecVersionNotInteger, step, quoted(version));
  if (*major > kSupportedMajor) context.report(msg::kSpecVersionMajor, step, *major, kSupportedMajor);
}

void check_nested_catalog(ValidationContext& context, const model::CatalogEntry& entry, std::uint64_t depth) {
  // The depth check comes before the data check, so an entry at the limit is reported even without
  // data. With a limit of 4, catalogs at depths 0 through 4 are checked, and a catalog-typed entry
  // inside the depth-4 catalog is reported.
  if (depth >= context.max_nesting_depth) return context.report(msg::kNestedDepth, "", context.max_nesting_depth);
  if (!entry.data) return;
  auto nested = model::read_catalog(*entry.data);  // reads a copy; the document stays whole
  // A nested document that cannot be read is reported once, and its contents are not checked.
  if (!nested) return context.report(msg::kNestedCatalog, ".data", nested.error().text());
  PathStep step(context, "data");
  validate_catalog(context, *nested, depth + 1);
}

// The rules of one entry; the context's path is the entry's.
void check_entry(ValidationContext& context, const model::CatalogEntry& entry, std::uint64_t depth) {
  if (entry.identifier.empty()) context.report(msg::kEntryIdentifier, ".identifier");
  if (entry.type.empty()) context.report(msg::kEntryType, ".type");
  // An empty URL string counts as no URL, so it together with absent data is reported as having no
  // source.
  const bool has_url = entry.url && !entry.url->empty();
  if (has_url && entry.data) {
    context.report(msg::kSourceBoth, "");
  } else if (!has_url && !entry.data) {
    context.report(msg::kSourceNone, "");
  }
  validate_timestamp(context, entry.updated_at ? std::string_view(*entry.updated_at) : std::string_view(),
                     ".updatedAt");
  validate_extension_keys(context, entry.extensions, ".extensions");
  check_policy_urls_extension(context, entry.extensions, ".extensions");
  if (entry.publisher) {
    if (entry.publisher->identifier.empty()) context.report(msg::kPublisherIdentifier, ".publisher.identifier");
    if (entry.publisher->display_name.empty()) context.report(msg::kPublisherDisplayName, ".publisher.displayName");
  }
  validate_trust_manifest(context, entry);
  if (entry.type == kCatalogMediaType) check_nested_catalog(context, entry, depth);
  // This check runs last, so its issue follows any issues of the nested catalog in the report.
  if (!entry.identifier.empty() && entry.identifier.view().find(':') == std::string_view::npos) {
    context.report(msg::kIdentifierNotUri, ".identifier");
  }
}

}  // namespace

void validate_catalog(ValidationContext& context, const model::Velmora& catalog, std::uint64_t depth) {
  check_spec_version(context, catalog.spec_version);
  if (catalog.host && catalog.host->display_name.empty()) context.report(msg::kHostDisplayName, ".host.displayName");
  if (catalog.signature) {
    PathStep step(context, "signature");
    validate_signature(context, *catalog.signature, SignedDocumentKind::Catalog);
  }
  validate_extension_keys(context, catalog.extensions, ".extensions");
  // Duplicates are compared across the whole entry list before any single entry is checked.
  check_duplicates(context, catalog.entries);
  for (std::size_t i = 0; i < catalog.entries.size(); ++i) {
    PathStep step(context, "entries", i);
    check_entry(context, catalog.entries[i], depth);
  }
}

ValidationReport validate_with_options(const model::Velmora& catalog, const ValidationOptions& options) {
  ValidationContext context;
  // The clock is read once, so every timestamp rule in the run compares against the same instant.
  context.now = utc_date_time(options.now ? *options.now : std::chrono::system_clock::now());
  context.max_nesting_depth = options.max_nesting_depth;
  context.path = "catalog";
  validate_catalog(context, catalog, 0);

  ValidationReport report;
  report.valid = context.errors.empty();
  // Warnings do not affect validity; a valid catalog without a host stays minimal.
  report.conformance = report.valid && catalog.host ? ConformanceLevel::Discoverable : ConformanceLevel::Minimal;
  report.errors = std::move(context.errors);
  report.warnings = std::move(context.warnings);
  return report;
}

ValidationReport validate(const model::Velmora& catalog) { return validate_with_options(catalog, ValidationOptions{}); }

}  // namespace velmora::validate
