"""Writes a velmora registry folder in its on-disk form, for the benchmarks of
the commands that read it (search, show, pull).

A registration is a catalog document stored under its SHA-256 in objects/,
mapped from its source in refs.json, and listed with its bookkeeping in
catalog.json, as `velmora catalog add` leaves them.
"""
import hashlib
import json
from pathlib import Path


def registry_identifier(name):
    return "urn:velmora:local:" + hashlib.sha256(name.lower().encode()).hexdigest()[:8]


def write_registry(folder, catalogs):
    """catalogs: (name, source, bytes) in registry order."""
    folder = Path(folder)
    (folder / "objects").mkdir(parents=True, exist_ok=True)
    entries, refs = [], {}
    for name, source, data in catalogs:
        digest = hashlib.sha256(data).hexdigest()
        (folder / "objects" / f"{digest}.json").write_bytes(data)
        refs[source] = digest
        entries.append({
            "identifier": registry_identifier(name),
            "displayName": name,
            "type": "application/velmora+json",
            "url": f"file://{folder / 'objects' / (digest + '.json')}",
            "updatedAt": "2025-01-02T03:04:05+00:00",
            "extensions": {"org.velmora.velmora-cli": {
                "contentHash": digest, "entryCount": 0,
                "lastUpdated": "2025-01-02T03:04:05+00:00", "sourceUrl": source}},
        })
    registry = {"specVersion": "1.0", "host": {"displayName": "velmora local registry"}, "entries": entries}
    (folder / "catalog.json").write_text(json.dumps(registry, indent=2, ensure_ascii=False))
    (folder / "refs.json").write_text(json.dumps(refs, indent=2))
