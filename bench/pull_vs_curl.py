#!/usr/bin/env python3
"""Times `velmora pull` of a 1 GiB artifact from a loopback https server
against `curl -o` of the same URL followed by `sync FILE`, and against
`curl -o` alone, and measures pull's peak memory.

usage: bench/pull_vs_curl.py [build-dir]

The artifact is served by `openssl s_server -WWW` with a throwaway
certificate for 127.0.0.1 (pull fetches artifacts over https only), which
both programs trust. The entry carries the artifact's sha256 digest, so pull
hashes what it streams. Pull has its file written to disk before it gives
it its name, where `curl -o` leaves it in the page cache: the fair yardstick
is curl followed by a sync of the file it wrote, timed together; curl alone
is shown beside it. Passes when pull's peak memory stays under 32 MiB and its
median time is at most 1.5 times that of curl and sync.

Environment: VELMORA_BENCH_RUNS (default 3) runs per program; VELMORA_BENCH_GIB
(default 1) the artifact's size in GiB, a fraction such as 0.05 for a short trial.
"""
import hashlib
import json
import os
import socket
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from headline import record  # noqa: E402
from registry_setup import write_registry  # noqa: E402

ROOT = Path(__file__).resolve().parent.parent
BUILD = Path(sys.argv[1]).resolve() if len(sys.argv) > 1 else ROOT / "build"
RUNS = int(os.environ.get("VELMORA_BENCH_RUNS", "3"))
SIZE = int(float(os.environ.get("VELMORA_BENCH_GIB", "1")) * 1024) * 1024 ** 2


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def timed(argvs, cwd, env):
    """Wall seconds of the programs run one after the other, and the peak
    resident bytes of the first (GNU time measures the program alone, not
    the process that starts it)."""
    report = Path(cwd) / "time.txt"
    start = time.perf_counter()
    subprocess.run(["/usr/bin/time", "-o", str(report), "-f", "%M", *argvs[0]], cwd=cwd, env=env,
                   stdout=subprocess.DEVNULL, check=True)
    for argv in argvs[1:]:
        subprocess.run(argv, cwd=cwd, env=env, stdout=subprocess.DEVNULL, check=True)
    elapsed = time.perf_counter() - start
    return elapsed, int(report.read_text().split()[-1]) * 1024


def main():
    with tempfile.TemporaryDirectory(prefix="velmora-pull-bench-") as tmp:
        tmp = Path(tmp)
        site = tmp / "site"
        site.mkdir()
        block = os.urandom(1024 * 1024)
        digest = hashlib.sha256()
        with open(site / "big.bin", "wb") as out:
            for _ in range(SIZE // len(block)):
                out.write(block)
                digest.update(block)
        subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                        "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                        "-keyout", str(tmp / "key.pem"), "-out", str(tmp / "cert.pem")],
                       check=True, capture_output=True)
        port = free_port()
        server = subprocess.Popen(["openssl", "s_server", "-quiet", "-accept", f"127.0.0.1:{port}", "-WWW",
                                   "-cert", str(tmp / "cert.pem"), "-key", str(tmp / "key.pem")],
                                  cwd=site, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        try:
            for _ in range(100):
                with socket.socket() as s:
                    if s.connect_ex(("127.0.0.1", port)) == 0:
                        break
                time.sleep(0.05)
            url = f"https://127.0.0.1:{port}/big.bin"
            catalog = {"specVersion": "1.0", "entries": [{
                "identifier": "urn:bench:big", "type": "application/octet-stream", "url": url,
                "digest": "sha256:" + digest.hexdigest()}]}
            write_registry(tmp / "registry", [("bench", f"https://127.0.0.1:{port}/catalog.json",
                                               json.dumps(catalog).encode())])
            env = dict(os.environ, VELMORA_CACHE_DIR=str(tmp / "registry"), SSL_CERT_FILE=str(tmp / "cert.pem"))
            for proxy in ("http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"):
                env.pop(proxy, None)
            velmora = [str(BUILD / "velmora-cli" / "velmora"), "pull", "urn:bench:big", "-o", str(tmp / "pulled.bin")]
            curl = ["curl", "-sS", "--noproxy", "*", "--cacert", str(tmp / "cert.pem"), "-o", str(tmp / "curl.bin"), url]
            ours, synced, plain = [], [], []
            for _ in range(RUNS):
                ours.append(timed([velmora], tmp, env))
                os.unlink(tmp / "pulled.bin")
                synced.append(timed([curl, ["sync", str(tmp / "curl.bin")]], tmp, env))
                os.unlink(tmp / "curl.bin")
                plain.append(timed([curl], tmp, env))
                os.unlink(tmp / "curl.bin")
        finally:
            server.terminate()
            server.wait()
    pull_time, synced_time, plain_time = (statistics.median(t for t, _ in runs) for runs in (ours, synced, plain))
    peak = max(p for _, p in ours)
    curl_peak = max(p for _, p in synced + plain)
    ratio = pull_time / synced_time
    size = f"{SIZE // 1024 ** 3} GiB" if SIZE % 1024 ** 3 == 0 else f"{SIZE // 1024 ** 2} MiB"
    print(f"artifact: {size} over https from 127.0.0.1 (openssl s_server -WWW), {RUNS} runs each")
    print(f"velmora pull (sha256 checked): median {pull_time:.2f} s, peak memory {peak / 1024 ** 2:.1f} MiB")
    print(f"curl -o, then sync FILE:       median {synced_time:.2f} s, peak memory {curl_peak / 1024 ** 2:.1f} MiB (curl)")
    print(f"curl -o alone:                 median {plain_time:.2f} s")
    print(f"time ratio pull/(curl + sync): {ratio:.2f} (at most 1.50 required); "
          f"pull/curl alone: {pull_time / plain_time:.2f}; peak memory under 32 MiB required")
    work = f"pull of {size} over loopback https, sha256 checked"
    record(work, "`curl -o` + `sync FILE`", pull_time, synced_time)
    record(work, "`curl -o` alone", pull_time, plain_time)
    sys.exit(0 if ratio <= 1.5 and peak < 32 * 1024 ** 2 else 1)


if __name__ == "__main__":
    main()
