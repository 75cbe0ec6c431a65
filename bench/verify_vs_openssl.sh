#!/usr/bin/env bash
# Compares offline trust verification of a generated catalog of signed trust
# manifests (bench/verify_bench.cpp) with OpenSSL's own ECDSA P-256 verify
# rate, in one run on the same machine. Passes when verification reaches at
# least 0.80 of OpenSSL's rate.
#
# usage: bench/verify_vs_openssl.sh [build-dir]
set -euo pipefail
build=${1:-build}

openssl_rate=$(openssl speed -seconds 3 ecdsap256 2>/dev/null | awk '/nistp256\)/ { print $NF; exit }')
ours=$("$build/bench/verify_bench" --benchmark_format=json | python3 -c '
import json, sys
run = json.load(sys.stdin)["benchmarks"][0]
print(run["signatures_per_s"])')

python3 - "$openssl_rate" "$ours" <<'PY'
import sys
openssl_rate, ours = float(sys.argv[1]), float(sys.argv[2])
ratio = ours / openssl_rate
print(f"openssl speed ecdsap256 verify: {openssl_rate:,.0f}/s")
print(f"velmora verify (offline, supplied DID document): {ours:,.0f} signatures/s")
print(f"ratio: {ratio:.2f} (at least 0.80 required)")
sys.exit(0 if ratio >= 0.8 else 1)
PY
