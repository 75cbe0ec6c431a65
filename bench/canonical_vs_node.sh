#!/usr/bin/env bash
# The canonical JSON form of one large catalog: velmora's canonical writer
# (bench/signing_bench.cpp) against the npm package `canonicalize` under Node,
# on the same file; and SHA-256 of the canonical bytes against OpenSSL alone.
# Prints the times and their ratios.
#
#   bench/canonical_vs_node.sh [CATALOG] [BUILD_DIR]
#
# CATALOG defaults to $VELMORA_BENCH_CATALOG (bench/run passes the benchmark
# catalog; bench/make_catalog.py 100000 > FILE makes one).
# BUILD_DIR defaults to build/ beside this folder, with signing_bench built.
# The package is installed for this run only, into a temporary folder that is
# removed at the end; nothing in the build depends on it.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
catalog=${1:-${VELMORA_BENCH_CATALOG:-}}
build=${2:-$here/../build}
bench=$build/bench/signing_bench

if [ -z "$catalog" ]; then
  echo "usage: bench/canonical_vs_node.sh CATALOG [BUILD_DIR] (or VELMORA_BENCH_CATALOG=CATALOG)" >&2
  exit 2
fi
if [ ! -f "$catalog" ]; then
  echo "no catalog at '$catalog'" >&2
  exit 2
fi
if [ ! -x "$bench" ]; then
  echo "no '$bench': build it with cmake --build '$build' --target signing_bench" >&2
  exit 2
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

npm install --prefix "$work" --no-audit --no-fund --no-save --loglevel=error canonicalize@5.1.0 >/dev/null

cat > "$work/node_times.mjs" <<'EOF'
// Best of three: JSON.parse of the file's text, and canonicalize of the parsed value.
import { readFileSync } from 'node:fs';
import canonicalize from 'canonicalize';

const text = readFileSync(process.argv[2], 'utf8');
let parse = Infinity;
let canon = Infinity;
let total = Infinity;
let length = 0;
for (let i = 0; i < 3; i++) {
  const t0 = process.hrtime.bigint();
  const value = JSON.parse(text);
  const t1 = process.hrtime.bigint();
  length = canonicalize(value).length;
  const t2 = process.hrtime.bigint();
  parse = Math.min(parse, Number(t1 - t0) / 1e6);
  canon = Math.min(canon, Number(t2 - t1) / 1e6);
  total = Math.min(total, Number(t2 - t0) / 1e6);
}
console.log(JSON.stringify({ parse, canonicalize: canon, total, length }));
EOF

cat > "$work/report.mjs" <<'EOF'
// Prints the figures of both runs side by side.
import { appendFileSync, readFileSync, statSync } from 'node:fs';

const [nodeFile, benchFile, catalog] = process.argv.slice(2);
const node = JSON.parse(readFileSync(nodeFile, 'utf8'));
const runs = JSON.parse(readFileSync(benchFile, 'utf8')).benchmarks.filter((b) => b.run_type === 'iteration');
const best = (name) => {
  const mine = runs.filter((b) => b.name.startsWith(name + '/'));
  if (mine.length === 0) throw new Error(`no run of ${name}`);
  return {
    ms: Math.min(...mine.map((b) => b.real_time)),
    gbs: Math.max(...mine.map((b) => b.bytes_per_second)) / 1e9,
  };
};
const value = best('BM_CanonicalBytesOfValue');
const text = best('BM_CanonicalizeText');
const read = best('BM_StrictRead');
const digest = best('BM_DigestMatchesSha256');
const openssl = best('BM_OpenSslSha256');
const f = (ms) => `${ms.toFixed(0).padStart(7)} ms`;
const row = (what, ours, theirs) =>
  console.log(`${what.padEnd(34)}${f(ours)}   ${f(theirs)}   ${(ours / theirs).toFixed(3).padStart(6)}`);

console.log(`catalog: ${catalog} (${(statSync(catalog).size / 1e6).toFixed(1)} MB)`);
console.log(`${''.padEnd(34)}${'velmora'.padStart(10)}   ${'node'.padStart(10)}   ratio`);
row('canonical form of the value', value.ms, node.canonicalize);
row('text to canonical form', text.ms, node.total);
row('reading the text into a value', read.ms, node.parse);
console.log(`SHA-256 of the canonical bytes: digest_matches ${digest.gbs.toFixed(2)} GB/s, ` +
            `OpenSSL EVP_Digest alone ${openssl.gbs.toFixed(2)} GB/s`);
// The headline figure, for bench/run's table (bench/headline.py writes the same lines).
if (process.env.VELMORA_BENCH_HEADLINES) {
  appendFileSync(process.env.VELMORA_BENCH_HEADLINES, JSON.stringify({
    work: "canonical form (RFC 8785) of the catalog's text",
    tool: `\`JSON.parse\` + npm \`canonicalize\` (node ${process.version})`,
    velmora: text.ms / 1000, other: node.total / 1000, unit: 's',
  }) + '\n');
}
EOF

echo "timing canonicalize under node ($(node --version))..." >&2
node --max-old-space-size=8192 "$work/node_times.mjs" "$catalog" > "$work/node.json"
echo "timing velmora..." >&2
VELMORA_BENCH_CATALOG=$catalog "$bench" --benchmark_repetitions=3 --benchmark_format=json > "$work/velmora.json"
node "$work/report.mjs" "$work/node.json" "$work/velmora.json" "$catalog"
