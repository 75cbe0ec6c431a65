#!/usr/bin/env python3
"""Times `velmora search` over a registry of 100 registered catalogs that
hold 100,000 entries in all against jq filtering the same stored objects for
the same keyword.

usage: bench/search_vs_jq.py [build-dir]

The entries come from the benchmark generator (bench/make_catalog.py), split
into 100 catalogs of equal parts, registered in a registry folder written in
its on-disk form. velmora searches the identifier, name, description and tags
without regard to case and prints every match (-n above the entry count);
jq does the same over the 100 stored objects. Both print to /dev/null and are
timed by hyperfine. Passes when velmora takes at most a fifth of jq's time.

Environment: VELMORA_BENCH_RUNS (default 5); VELMORA_BENCH_KEYWORD (default
"harbor"); VELMORA_BENCH_ENTRIES (default 100000).
"""
import json
import os
import subprocess
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from headline import record  # noqa: E402
from registry_setup import write_registry  # noqa: E402

ROOT = Path(__file__).resolve().parent.parent
BUILD = Path(sys.argv[1]).resolve() if len(sys.argv) > 1 else ROOT / "build"
RUNS = os.environ.get("VELMORA_BENCH_RUNS", "5")
KEYWORD = os.environ.get("VELMORA_BENCH_KEYWORD", "harbor")
ENTRIES = int(os.environ.get("VELMORA_BENCH_ENTRIES", "100000"))
PARTS = 100

JQ_FILTER = """
.entries[] | select(
  ([.identifier, .displayName, .description] + (.tags // []))
  | map(select(. != null) | ascii_downcase | contains($k)) | any)
"""


def main():
    generated = subprocess.run([sys.executable, str(ROOT / "bench" / "make_catalog.py"), str(ENTRIES)],
                               check=True, capture_output=True).stdout
    entries = json.loads(generated)["entries"]
    per = len(entries) // PARTS
    with tempfile.TemporaryDirectory(prefix="velmora-search-bench-") as tmp:
        registry = Path(tmp) / "registry"
        catalogs = []
        for i in range(PARTS):
            part = {"specVersion": "1.0", "entries": entries[i * per:(i + 1) * per]}
            catalogs.append((f"part-{i:03}", f"https://bench.example/part-{i:03}.json",
                             json.dumps(part, indent=2, ensure_ascii=False).encode()))
        write_registry(registry, catalogs)
        objects = sorted(str(p) for p in (registry / "objects").glob("*.json"))
        velmora = f"env VELMORA_CACHE_DIR={registry} {BUILD / 'velmora-cli' / 'velmora'} search -n 10000000 {KEYWORD}"
        jq = ["jq", "-c", "--arg", "k", KEYWORD, JQ_FILTER, *objects]
        script = Path(tmp) / "jq.sh"
        script.write_text("#!/bin/sh\nexec " + " ".join(f"'{a}'" for a in jq) + "\n")
        script.chmod(0o755)
        out = Path(tmp) / "hyperfine.json"
        ours = subprocess.run(velmora.split(), capture_output=True, text=True, check=True).stdout
        theirs = subprocess.run(jq, capture_output=True, text=True, check=True).stdout
        # Lines, not entries: a cell holding a line break spans two lines of a table.
        print(f"{ENTRIES} entries in {PARTS} registered catalogs; keyword {KEYWORD!r}: velmora prints "
              f"{len(ours.splitlines())} table lines, jq {len(theirs.splitlines())} entries")
        subprocess.run(["hyperfine", "-N", "--warmup", "1", "--runs", RUNS, "--output", "null",
                        "--export-json", str(out), velmora, str(script)], check=True)
        results = json.loads(out.read_text())["results"]
    ours_s, jq_s = results[0]["mean"], results[1]["mean"]
    ratio = ours_s / jq_s
    print(f"velmora search: {ours_s:.3f} s; jq: {jq_s:.3f} s; ratio {ratio:.3f} (at most 0.20 required)")
    record(f"search of {ENTRIES:,} entries in {PARTS} registered catalogs", "`jq` over the stored catalogs",
           ours_s, jq_s)
    sys.exit(0 if ratio <= 0.2 else 1)


if __name__ == "__main__":
    main()
