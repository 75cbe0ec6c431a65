#!/usr/bin/env bash
# Compares offline trust verification of a generated catalog of signed trust
# manifests (bench/verify_bench.cpp) with OpenSSL's own ECDSA P-256 verify
# rate, in one run on the same machine, both by wall-clock time (`openssl
# speed` divides by CPU time unless told `-elapsed`). Passes when
# verification reaches at least 0.80 of OpenSSL's rate.
#
# usage: bench/verify_vs_openssl.sh [build-dir]
set -euo pipefail
build=${1:-build}

# Three rounds, one of each in turn; the medians are compared, so that a
# passing load on the machine weighs on both alike.
openssl_rates=()
our_rates=()
for round in 1 2 3; do
  openssl_rates+=("$(openssl speed -elapsed -seconds 3 ecdsap256 2>/dev/null | awk '/nistp256\)/ { print $NF; exit }')")
  our_rates+=("$("$build/bench/verify_bench" --benchmark_format=json | python3 -c '
import json, sys
run = json.load(sys.stdin)["benchmarks"][0]
print(run["signatures_per_s"])')")
done

python3 - "${openssl_rates[*]}" "${our_rates[*]}" "$(dirname "$0")" <<'PY'
import statistics, sys
sys.path.insert(0, sys.argv[3])
from headline import record
openssl_rates = [float(x) for x in sys.argv[1].split()]
ours = [float(x) for x in sys.argv[2].split()]
openssl_rate, our_rate = statistics.median(openssl_rates), statistics.median(ours)
ratio = our_rate / openssl_rate
print(f"openssl speed ecdsap256 verify: {openssl_rate:,.0f}/s (median of {', '.join(f'{r:,.0f}' for r in openssl_rates)})")
print(f"velmora verify (offline, supplied DID document): {our_rate:,.0f} signatures/s "
      f"(median of {', '.join(f'{r:,.0f}' for r in ours)})")
print(f"ratio: {ratio:.2f} (at least 0.80 required)")
record("offline verification of ES256 signatures, DID document supplied", "`openssl speed -elapsed ecdsap256`",
       our_rate, openssl_rate, unit="/s")
sys.exit(0 if ratio >= 0.8 else 1)
PY
