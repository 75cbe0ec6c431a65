#!/usr/bin/env python3
"""Runs a docker-registry on a free 127.0.0.1 port with its storage in a
temporary folder, for one test program. Prints "port=N" once the registry
answers, then stops it and removes the folder when standard input ends (the
test program closed it or ended) or after --lifetime seconds."""
import argparse
import os
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--lifetime", type=float, default=300)
    options = parser.parse_args()
    folder = tempfile.mkdtemp(prefix="velmora-registry-test-")
    child = None
    try:
        for _ in range(5):
            port = free_port()
            config = os.path.join(folder, "config.yml")
            with open(config, "w", encoding="utf-8") as f:
                f.write("version: 0.1\nlog:\n  level: error\n  accesslog:\n    disabled: true\n"
                        "storage:\n  filesystem:\n    rootdirectory: %s\n  delete:\n    enabled: true\n"
                        "http:\n  addr: 127.0.0.1:%d\n" % (os.path.join(folder, "storage"), port))
            log = open(os.path.join(folder, "registry.log"), "ab")
            child = subprocess.Popen(["docker-registry", "serve", config], stdin=subprocess.DEVNULL,
                                     stdout=log, stderr=log)
            log.close()
            # Ready once it answers; the bound only ends a server that never
            # starts (a busy machine may take long).
            deadline = time.monotonic() + 120
            ready = False
            while time.monotonic() < deadline and child.poll() is None:
                try:
                    with urllib.request.urlopen("http://127.0.0.1:%d/v2/" % port, timeout=1) as r:
                        ready = r.status == 200
                        break
                except OSError:
                    time.sleep(0.05)
            if ready:
                break
            child.kill()
            child.wait()
            child = None
        if child is None:
            with open(os.path.join(folder, "registry.log"), encoding="utf-8", errors="replace") as f:
                sys.stderr.write(f.read())
            sys.stderr.write("registry_server: docker-registry did not start\n")
            return 1
        sys.stdout.write("port=%d\n" % port)
        sys.stdout.flush()
        end = time.monotonic() + options.lifetime
        while time.monotonic() < end:
            readable, _, _ = select.select([sys.stdin], [], [], max(0.0, end - time.monotonic()))
            if readable and not os.read(sys.stdin.fileno(), 4096):
                break
        return 0
    finally:
        if child is not None:
            child.terminate()
            try:
                child.wait(timeout=5)
            except subprocess.TimeoutExpired:
                child.kill()
                child.wait()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
