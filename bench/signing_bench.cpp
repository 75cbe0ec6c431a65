// The canonical form, the strict reader, the signing input and SHA-256 of
// the canonical bytes on a large catalog, named by VELMORA_BENCH_CATALOG.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include <openssl/evp.h>

#include "bench_catalog.hpp"
#include "bench_main.hpp"
#include "velmora/signing/canonical_json.hpp"
#include "velmora/signing/digest.hpp"
#include "velmora/signing/signing_input.hpp"
#include "velmora/signing/strict_reader.hpp"

namespace {

using namespace velmora;

// The catalog's text, its value and its canonical bytes, read once.
struct Catalog {
  std::string text;
  model::JsonValue value;
  std::string canonical;
  // Non-empty only when the catalog could not be prepared. The other members then stay as far as
  // they got, and ready() skips every benchmark with this text.
  std::string error;
};

// Built on first call by the lambda and kept as a function-local static. It reads the environment
// itself instead of calling catalog_path, so an unset variable skips the benchmarks rather than
// exiting the process.
const Catalog& catalog() {
  static const Catalog c = [] {
    Catalog c;
    const char* path = std::getenv("VELMORA_BENCH_CATALOG");
    if (!path) {
      c.error = "set VELMORA_BENCH_CATALOG to a catalog file";
      return c;
    }
    c.text = bench::read_file(path);
    auto value = signing::parse_json_strict(c.text);
    if (!value) {
      c.error = "the catalog does not read: " + value.error().text();
      return c;
    }
    c.value = std::move(*value);
    // value() on the std::expected throws bad_expected_access if the canonical writer fails on a
    // value the strict reader accepted.
    c.canonical = signing::canonical_bytes_of_value(c.value).value();
    return c;
  }();
  return c;
}

// Called first by each benchmark. On an error it marks the run skipped and returns false, so the
// benchmark leaves before entering its loop.
bool ready(benchmark::State& state) {
  if (!catalog().error.empty()) {
    state.SkipWithError(catalog().error.c_str());
    return false;
  }
  return true;
}

void BM_StrictRead(benchmark::State& state) {
  if (!ready(state)) return;
  for (auto _ : state) benchmark::DoNotOptimize(signing::parse_json_strict(catalog().text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * catalog().text.size()));
}

// Text to canonical bytes: the strict reader and the canonical writer.
void BM_CanonicalizeText(benchmark::State& state) {
  if (!ready(state)) return;
  for (auto _ : state) {
    // The text is copied with the timer paused because canonicalize takes its argument by move.
    // Only the reading and canonical writing are timed.
    state.PauseTiming();
    std::string text = catalog().text;
    state.ResumeTiming();
    benchmark::DoNotOptimize(signing::canonicalize(std::move(text)));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * catalog().text.size()));
}

// A value already read to canonical bytes: the canonical writer alone.
void BM_CanonicalBytesOfValue(benchmark::State& state) {
  if (!ready(state)) return;
  for (auto _ : state) benchmark::DoNotOptimize(signing::canonical_bytes_of_value(catalog().value));
  // Bytes processed counts the canonical output here, not the input text, so the rate sits on the
  // same scale as the signing-input and digest benchmarks.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * catalog().canonical.size()));
}

void BM_SigningInputOfValue(benchmark::State& state) {
  if (!ready(state)) return;
  for (auto _ : state) benchmark::DoNotOptimize(signing::signing_input_of_value(catalog().value));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * catalog().canonical.size()));
}

// SHA-256 of the canonical bytes through the digest check...
void BM_DigestMatchesSha256(benchmark::State& state) {
  if (!ready(state)) return;
  // Only the cost is measured. The result goes to DoNotOptimize and is never checked, and the
  // algorithm name selects the SHA-256 path.
  const signing::ParsedDigest digest{"sha256", std::string(64, '0')};
  for (auto _ : state) benchmark::DoNotOptimize(signing::digest_matches(digest, catalog().canonical));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * catalog().canonical.size()));
}

// ...and straight through OpenSSL, for comparison.
void BM_OpenSslSha256(benchmark::State& state) {
  if (!ready(state)) return;
  // EVP_MAX_MD_SIZE bounds every digest OpenSSL produces, so the buffer holds SHA-256's 32 bytes,
  // and length receives the size written.
  unsigned char hash[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  for (auto _ : state) {
    // A one-shot EVP_Digest with no engine over the same canonical bytes as the digest check, so
    // both rates cover the same input.
    EVP_Digest(catalog().canonical.data(), catalog().canonical.size(), hash, &length, EVP_sha256(), nullptr);
    benchmark::DoNotOptimize(hash);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * catalog().canonical.size()));
}

// MinTime(2) runs each benchmark for at least two seconds. Unlike the other benchmark files, these
// use CPU time, since UseRealTime is not set.
BENCHMARK(BM_StrictRead)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_CanonicalizeText)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_CanonicalBytesOfValue)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_SigningInputOfValue)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_DigestMatchesSha256)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_OpenSslSha256)->Unit(benchmark::kMillisecond)->MinTime(2);

}  // namespace

VELMORA_BENCHMARK_MAIN()
