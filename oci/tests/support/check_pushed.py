#!/usr/bin/env python3
"""Reads a pushed catalog back from a registry over the OCI Distribution API
and compares it with the layout it was pushed from.

  check_pushed.py REGISTRY REPOSITORY TAG LAYOUT

Prints one line per check: the root index under TAG (its digest against the
layout's root descriptor, its bytes against the layout's blob), every entry
manifest and referrer manifest of "index.json" by digest, byte for byte, and
for every Cosign signature referrer "verified <payload digest>" once
`openssl dgst -verify` accepted the signature over the trust-manifest layer
with the key of the public-key referrer of the same payload."""
import base64
import hashlib
import json
import os
import subprocess
import sys
import tempfile
import urllib.request

INDEX = "application/vnd.oci.image.index.v1+json"
MANIFEST = "application/vnd.oci.image.manifest.v1+json"


def get(url, accept=None):
    request = urllib.request.Request(url)
    if accept:
        request.add_header("Accept", accept)
    with urllib.request.urlopen(request, timeout=30) as response:
        return response.read(), response.headers.get("Docker-Content-Digest")


def main(registry, repository, tag, layout):
    base = "http://%s/v2/%s" % (registry, repository)
    accept = INDEX + ", " + MANIFEST

    def layout_blob(digest):
        with open(os.path.join(layout, "blobs", *digest.split(":", 1)), "rb") as f:
            return f.read()

    with open(os.path.join(layout, "index.json"), encoding="utf-8") as f:
        index = json.load(f)
    root = index["manifests"][0]
    data, digest = get(base + "/manifests/" + tag, accept)
    served = "sha256:" + hashlib.sha256(data).hexdigest()
    print("root %s" % ("same" if served == root["digest"] == digest and data == layout_blob(root["digest"]) else "DIFFERENT"))
    manifests = {}
    for d in index["manifests"][1:]:
        data, _ = get(base + "/manifests/" + d["digest"], d["mediaType"])
        manifests[d["digest"]] = json.loads(data)
        print("%s %s" % (d.get("artifactType"), "same" if data == layout_blob(d["digest"]) else "DIFFERENT"))
    keys = {}
    for m in manifests.values():
        if m.get("artifactType") == "application/vnd.velmora.cosign.public-key.v1":
            keys[m["annotations"]["velmora.payloadDigest"]] = get(base + "/blobs/" + m["layers"][0]["digest"])[0]
    payloads = {}
    for m in manifests.values():
        if m.get("artifactType") == "application/vnd.velmora.trust-manifest.v1+json":
            data = get(base + "/blobs/" + m["layers"][0]["digest"])[0]
            payloads["sha256:" + hashlib.sha256(data).hexdigest()] = data
    with tempfile.TemporaryDirectory() as folder:
        for m in manifests.values():
            if m.get("artifactType") != "application/vnd.velmora.cosign.signature.v1":
                continue
            payload_digest = m["annotations"]["velmora.payloadDigest"]
            signature = base64.b64decode(get(base + "/blobs/" + m["layers"][0]["digest"])[0])
            paths = {name: os.path.join(folder, name) for name in ("key", "sig", "payload")}
            for name, content in (("key", keys[payload_digest]), ("sig", signature), ("payload", payloads[payload_digest])):
                with open(paths[name], "wb") as f:
                    f.write(content)
            done = subprocess.run(["openssl", "dgst", "-sha256", "-verify", paths["key"], "-signature", paths["sig"],
                                   paths["payload"]], capture_output=True, text=True)
            print(("verified %s" if done.returncode == 0 else "REFUSED %s") % payload_digest)


if __name__ == "__main__":
    main(*sys.argv[1:])
