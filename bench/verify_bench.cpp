// Trust verification of a generated catalog of signed trust manifests, with
// the signer's DID document supplied and the network off, as
// `velmora verify --offline --did-document ...` runs it. Reports signatures
// verified per second; bench/verify_vs_openssl.sh compares that with
// OpenSSL's own ES256 verification rate.

#include <benchmark/benchmark.h>

#include <cstdlib>

#include "../velmora-cli/src/verify/guarded_fetcher.hpp"
#include "../velmora-validate/tests/verify_fixture.hpp"
#include "velmora/signing/canonical_json.hpp"
#include "velmora/validate/verify_catalog.hpp"

namespace {

using namespace velmora;
using namespace velmora::validate::test;

// The number of entries, each with one signed manifest: VELMORA_BENCH_MANIFESTS, else 10000.
std::size_t manifest_count() {
  // strtoul parses base 10. Text that does not start with digits gives 0, and then the catalog has
  // no entries and no signatures.
  const char* text = std::getenv("VELMORA_BENCH_MANIFESTS");
  return text != nullptr && *text != '\0' ? std::strtoul(text, nullptr, 10) : 10000;
}

// Holds the generated catalog: each entry's data and digest, a manifest naming that digest signed
// by the one publisher, and the whole catalog written compact as the bytes verify_catalog reads.
struct SignedCatalog {
  TestSigner publisher{"did:web:example.com"};
  std::string bytes;
  std::size_t signatures = 0;

  SignedCatalog() {
    JsonArray entries;
    signatures = manifest_count();
    for (std::size_t i = 0; i < signatures; ++i) {
      const std::string identifier = "urn:qor:example.com:package-" + std::to_string(i);
      // Example: for i = 2 the data is name "package 2", size 74 and tags a and b. Its digest is
      // the SHA-256 of its canonical bytes, which the subject repeats.
      const JsonValue data = object({{"name", "package " + std::to_string(i)}, {"size", i * 37}, {"tags", JsonArray{"a", "b"}}});
      const std::string digest = sha256_digest(*signing::canonical_bytes_of_value(data));
      // The manifest is completed before it is signed and only then moved into its entry, so the
      // catalog carries the manifest as signed.
      JsonValue manifest = object({{"contributor", publisher.did},
                                   {"subject", object({{"identifier", identifier}, {"type", "application/json"}, {"digest", digest}})},
                                   {"signature", publisher.signature()}});
      publisher.sign(manifest, kManifestTyp);
      entries.push_back(object({{"identifier", identifier},
                                {"type", "application/json"},
                                {"data", data},
                                {"digest", digest},
                                {"trustManifests", JsonArray{std::move(manifest)}}}));
    }
    bytes = model::to_json(object({{"specVersion", "1.0"},
                                   {"host", object({{"displayName", "Generated"}})},
                                   {"entries", std::move(entries)}}),
                           model::JsonLayout::Compact);
  }
};

void BM_VerifySignedCatalogOffline(benchmark::State& state) {
  // Static, so generating and signing every manifest happens once, on the benchmark's first run,
  // outside the timed loop.
  static const SignedCatalog catalog;
  // The DID document is served from this map under its URL, so verification does not need the
  // network.
  const std::map<std::string, std::string> supplied{
      {catalog.publisher.document_url(), model::to_json(catalog.publisher.did_document())}};
  validate::ValidationOptions options;
  for (auto _ : state) {
    // A fresh fetcher is built from the supplied map in every iteration, so no pass reuses an
    // earlier pass's fetcher.
    cli::GuardedFetcher fetcher(supplied, true);
    auto report = validate::verify_catalog(catalog.bytes, options, fetcher);
    // Any failure, or a conformance level other than Trusted, ends the run, so a reported rate
    // counts only catalogs that verified as trusted.
    if (!report || report->conformance != validate::ConformanceLevel::Trusted) {
      state.SkipWithError("the generated catalog did not verify as trusted");
      break;
    }
    benchmark::DoNotOptimize(report);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * catalog.signatures));
  state.counters["signatures"] = static_cast<double>(catalog.signatures);
  // kIsIterationInvariantRate multiplies the count by the iterations and divides by elapsed time.
  // For example, 10000 signatures over 5 iterations in 2.5 s gives 20000 per second.
  state.counters["signatures_per_s"] =
      benchmark::Counter(static_cast<double>(catalog.signatures), benchmark::Counter::kIsIterationInvariantRate);
}
// MinTime(2.0) keeps it running for at least two seconds.
BENCHMARK(BM_VerifySignedCatalogOffline)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

// BENCHMARK_MAIN rather than VELMORA_BENCHMARK_MAIN, so this program neither tunes the heap nor
// prepares one for the catalog.
BENCHMARK_MAIN();
