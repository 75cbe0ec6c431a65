"""The headline figures of the comparison scripts, which bench/run gathers
into one table at its end.

When VELMORA_BENCH_HEADLINES names a file, `record` appends one JSON line to
it: the work, the other tool, and velmora's and the tool's figures, both in
seconds (unit "s") or both a rate per second (unit "/s").
"""
import json
import os


def record(work, tool, velmora, other, unit="s"):
    path = os.environ.get("VELMORA_BENCH_HEADLINES")
    if path:
        with open(path, "a", encoding="utf-8") as out:
            out.write(json.dumps({"work": work, "tool": tool, "velmora": velmora, "other": other,
                                  "unit": unit}) + "\n")
