#!/usr/bin/env python3
"""Writes a large, realistic catalog document for velmora's benchmarks.

usage: make_catalog.py ENTRIES [SEED] > catalog.json

The same ENTRIES and SEED always give the same bytes. Each entry has the text
members of a catalog entry, tags, a publisher, a digest, inline data or a URL,
and extensions; one entry in three carries a trust manifest with a subject, a
signature, a trust schema, attestations and provenance links. Texts mix ASCII,
other scripts and emoji, written raw or as \\u escapes, with quotes,
backslashes and control characters; numbers come in every form: small and
64-bit integers, negative integers, and doubles from 5e-324 to 1.7976931348623157e308,
-0.0 included. 100000 entries make about 130 MB.
"""
import base64
import hashlib
import json
import random
import sys

WORDS = [
    "river", "station", "ledger", "harbor", "signal", "orchard", "lattice", "meadow",
    "quartz", "beacon", "tundra", "cipher", "glacier", "atlas", "compass", "ember",
    "Zürich", "Kraków", "Ærøskøbing", "São Paulo", "Dvořák", "naïve", "façade", "smørbrød",
    "東京", "数据", "서울", "Москва", "Αθήνα", "القاهرة", "עברית", "हिन्दी",
    "😀", "🚀", "🧪", "✓", "€", "—", "…", "\u00a0",
]
TYPES = [
    "application/json", "text/csv", "text/plain", "application/octet-stream",
    "application/vnd.example.model+json", "application/zip", "image/png",
]
TAGS = ["dataset", "model", "weather", "finance", "open-data", "internal", "beta",
        "geo", "time-series", "nlp", "vision", "audio", "archive", "draft"]
COMPACT = (",", ":")
DOMAINS = ["example.org", "data.example.com", "research.example.net", "tools.example.org"]
NUMBERS = [
    0, 1, 42, -1, -273, 65535, 4294967296, 9007199254740993, 18446744073709551615,
    -9223372036854775808, 0.1, -0.0, 0.0, 1.5, -2.75, 3.141592653589793, 1e-7, 6.02214076e23,
    5e-324, 2.2250738585072014e-308, 1.7976931348623157e308, -1e300, 123456.789,
]


def text(rnd, n):
    """n words, with now and then a quote, a backslash, a tab or a line break."""
    out = []
    for _ in range(n):
        w = rnd.choice(WORDS)
        r = rnd.random()
        if r < 0.04:
            w = '"' + w + '"'
        elif r < 0.06:
            w += "\\"
        elif r < 0.08:
            w += "\t"
        elif r < 0.09:
            w += "\n"
        out.append(w)
    return " ".join(out)


def number(rnd):
    if rnd.random() < 0.5:
        return rnd.choice(NUMBERS)
    if rnd.random() < 0.5:
        return rnd.randint(-10**6, 10**12)
    return rnd.uniform(-1e6, 1e6) * 10 ** rnd.randint(-12, 12)


def digest(*parts):
    return "sha256:" + hashlib.sha256("\0".join(parts).encode()).hexdigest()


def timestamp(rnd):
    return "20%02d-%02d-%02dT%02d:%02d:%02d%s" % (
        rnd.randint(19, 26), rnd.randint(1, 12), rnd.randint(1, 28), rnd.randint(0, 23),
        rnd.randint(0, 59), rnd.randint(0, 59), rnd.choice(["Z", "+02:00", "-05:30", ".250Z"]))


def b64url(raw):
    return base64.urlsafe_b64encode(raw).rstrip(b"=").decode()


def detached_jws(rnd, typ, kid):
    header = json.dumps({"alg": "ES256", "typ": typ, "kid": kid}, separators=COMPACT)
    return b64url(header.encode()) + ".." + b64url(rnd.randbytes(64))


def signature(rnd, signer, typ):
    return {
        "signer": signer,
        "profile": "https://example.org/profiles/trust/v1",
        "issuedAt": "2025-01-%02dT10:00:00Z" % rnd.randint(1, 28),
        "expiresAt": "2030-01-01T00:00:00Z",
        "jws": detached_jws(rnd, typ, signer + "#key-1"),
    }


def data_value(rnd, depth=0):
    """An inline artifact: an object of numbers, texts, flags and lists."""
    value = {
        "name": text(rnd, 2),
        "enabled": rnd.random() < 0.5,
        "threshold": number(rnd),
        "series": [number(rnd) for _ in range(rnd.randint(1, 5))],
        "labels": {rnd.choice(TAGS): text(rnd, 1) for _ in range(rnd.randint(1, 2))},
        "note": None,
    }
    if depth < 2 and rnd.random() < 0.15:
        value["children"] = [data_value(rnd, depth + 1) for _ in range(rnd.randint(1, 2))]
    return value


def trust_manifest(rnd, entry, domain):
    contributor = "did:web:" + domain
    return {
        "contributor": contributor,
        "subject": {
            "identifier": entry["identifier"],
            "version": entry["version"],
            "type": entry["type"],
            "digest": entry["digest"],
        },
        "signature": signature(rnd, contributor, "velmora-trust-manifest+jws"),
        "trustSchema": {
            "identifier": "https://example.org/schemas/trust",
            "version": "1.%d" % rnd.randint(0, 3),
            "governanceUri": "https://%s/governance" % domain,
            "verificationMethods": [contributor + "#key-1"],
        },
        "attestations": [
            {
                "type": rnd.choice(["https://slsa.dev/provenance/v1", "https://example.org/attestations/scan"]),
                "uri": "https://%s/attestations/%s/%d.json" % (domain, entry["version"], k),
                "digest": digest(entry["identifier"], "attestation", str(k)),
                "size": rnd.randint(200, 5_000_000),
                "description": text(rnd, 4),
            }
            for k in range(1 if rnd.random() < 0.75 else 2)
        ],
        "provenance": [
            {
                "relation": rnd.choice(["derivedFrom", "builtFrom", "mirrorOf"]),
                "sourceId": "urn:example:source:%d" % rnd.randint(1, 10**6),
                "sourceDigest": digest(entry["identifier"], "source"),
                "registryUri": "https://registry.%s/v2/" % domain,
                "statementUri": "https://%s/statements/%d" % (domain, rnd.randint(1, 10**6)),
                "signatureRef": "sha256:" + hashlib.sha256(entry["digest"].encode()).hexdigest(),
            }
        ],
        "extensions": {"org.example.review": {"reviewer": text(rnd, 2), "score": number(rnd)}},
    }


def entry(rnd, i):
    domain = rnd.choice(DOMAINS)
    kind = rnd.choice(["dataset", "model", "config", "tool"])
    ident = ("urn:example:%s:%s:%07d" % (domain, kind, i) if rnd.random() < 0.7
             else "https://%s/%s/%07d" % (domain, kind, i))
    version = "%d.%d.%d" % (rnd.randint(0, 9), rnd.randint(0, 99), rnd.randint(0, 99))
    e = {
        "identifier": ident,
        "displayName": "%s %d – %s" % (kind.capitalize(), i, text(rnd, 2)),
        "type": rnd.choice(TYPES),
    }
    if rnd.random() < 0.5:
        e["url"] = "https://%s/artifacts/%s/%07d-%s.bin?rev=%d" % (domain, kind, i, version, rnd.randint(1, 99))
    else:
        e["data"] = data_value(rnd)
    e["version"] = version
    e["description"] = text(rnd, rnd.randint(2, 10))
    e["tags"] = rnd.sample(TAGS, rnd.randint(1, 4))
    e["publisher"] = {"identifier": "did:web:" + domain, "displayName": text(rnd, 2)}
    if rnd.random() < 0.5:
        e["publisher"]["identityType"] = "did"
    e["digest"] = digest(ident, version)
    if i % 3 == 0:
        e["trustManifests"] = [trust_manifest(rnd, e, domain)]
    e["updatedAt"] = timestamp(rnd)
    e["extensions"] = {"org.example.metrics": {"downloads": rnd.randint(0, 10**9), "rating": number(rnd)}}
    if rnd.random() < 0.5:
        e["extensions"]["https://%s/extensions/lineage" % domain] = {"parents": [rnd.randint(0, i + 1)]}
    return e


def main():
    if len(sys.argv) not in (2, 3) or not all(a.isdigit() for a in sys.argv[1:]):
        sys.stderr.write("usage: make_catalog.py ENTRIES [SEED] > catalog.json\n")
        return 2
    count = int(sys.argv[1])
    seed = int(sys.argv[2]) if len(sys.argv) == 3 else 1
    rnd = random.Random(seed)
    out = sys.stdout
    head = {
        "specVersion": "1.0",
        "host": {
            "displayName": "Benchmark host – données de test",
            "identifier": "did:web:example.org",
            "documentationUrl": "https://example.org/docs",
            "logoUrl": "https://example.org/logo.png",
        },
    }
    out.write(json.dumps(head, ensure_ascii=False, separators=COMPACT)[:-1] + ',"entries":[')
    for i in range(count):
        if i:
            out.write(",")
        # One entry in eight is written with \u escapes for all non-ASCII text.
        out.write(json.dumps(entry(rnd, i), ensure_ascii=rnd.random() < 0.125, separators=COMPACT))
    tail = {
        "signature": signature(rnd, "did:web:example.org", "velmora+jws"),
        "extensions": {"org.example.generator": {"entries": count, "seed": seed}},
    }
    out.write("]," + json.dumps(tail, ensure_ascii=False, separators=COMPACT)[1:] + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
