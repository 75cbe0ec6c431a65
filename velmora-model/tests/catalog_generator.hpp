/*
 * Builds catalog value trees from a single seeded generator and writes them as JSON text. catalog
 * fills the top object. entry, manifest, host and signature fill the nested records, using maybe
 * to drop members or null them and unnamed to add extra ones. any and object make free values, and
 * their depth argument bounds nesting. The same seed and call order give the same sequence of
 * documents.
 */
#pragma once
// Random catalog documents for property tests: every member kind, unnamed
// members, nested values, numbers of all forms, escapes and non-ASCII text.

#include <random>
#include <string>

#include "velmora/model/json_writer.hpp"

namespace velmora::model::test {

class CatalogGenerator {
 public:
  // The same seed with the same calls yields the same documents.
  explicit CatalogGenerator(unsigned seed) : rng_(seed) {}

  /// A catalog document as indented or compact JSON text.
  std::string catalog(int entries) {
    JsonObject doc;
    doc.insert_or_assign("specVersion", JsonValue("1.0"));
    if (coin()) doc.insert_or_assign("host", host());
    JsonArray list;
    for (int i = 0; i < entries; ++i) list.push_back(entry(i));
    doc.insert_or_assign("entries", JsonValue(std::move(list)));
    if (coin()) doc.insert_or_assign("signature", signature());
    // The writer gets an arbitrary value here, not necessarily a list of signatures.
    if (coin()) doc.insert_or_assign("additionalSignatures", any(2));
    if (coin()) doc.insert_or_assign("extensions", object(2));
    // name() can give "SpecVersion", which differs from "specVersion" only in case, or "".
    if (coin()) doc.insert_or_assign(name(), any(2));
    return to_json(JsonValue(std::move(doc)), coin() ? JsonLayout::Indented : JsonLayout::Compact);
  }

 private:
  // Each draw advances rng_, so adding or reordering calls changes every later document.
  bool coin() { return rng_() % 2 == 0; }
  // Gives a value in [0, n).
  int pick(int n) { return static_cast<int>(rng_() % static_cast<unsigned>(n)); }

  std::string text() {
    static const char* parts[] = {"a",
                                  "Z",
                                  " ",
                                  "\"",
                                  "\\",
                                  "/",
                                  "\n",
                                  "\t",
                                  "\x01",
                                  "\xC3\xA9",
                                  "\xE2\x82\xAC",
                                  "\xF0\x9F\x98\x80",
                                  "urn:velmora:x",
                                  "did:web:example.com",
                                  "1.0",
                                  ""};
    std::string s;
    // Joins 0 to 4 parts. The empty part and a zero count both allow an empty text.
    for (int i = pick(5); i > 0; --i) s += parts[pick(16)];
    return s;
  }
  std::string name() {
    static const char* names[] = {"x", "Z", "a", "extra", "SpecVersion", "Tags", "k\xC3\xA9", ""};
    return names[pick(8)];
  }
  JsonValue number() {
    switch (pick(6)) {
      case 0:
        // The product can reach about 1.14e19, which is above the int64 range but within uint64.
        return JsonValue(static_cast<std::uint64_t>(rng_()) * 2654435761u);
      case 1:
        // Gives values from -1 down to -100000.
        return JsonValue(-static_cast<std::int64_t>(rng_() % 100000) - 1);
      case 2:
        return JsonValue(static_cast<double>(rng_()) / 7.0);
      case 3:
        return JsonValue(-0.0);
      case 4:
        // pick(100) can be 0, which gives 0.0.
        return JsonValue(1e-7 * pick(100));
      default:
        return JsonValue(1.5e300);
    }
  }
  JsonValue any(int depth) {
    // At depth 0 only the five scalar cases can be picked, which ends the recursion. Text takes
    // two of the cases, so it comes up twice as often as each other kind.
    switch (pick(depth > 0 ? 7 : 5)) {
      case 0:
        return JsonValue();
      case 1:
        return JsonValue(coin());
      case 2:
        return number();
      case 3:
      case 4:
        return JsonValue(text());
      case 5: {
        JsonArray a;
        for (int i = pick(4); i > 0; --i) a.push_back(any(depth - 1));
        return JsonValue(std::move(a));
      }
      default:
        return object(depth - 1);
    }
  }
  JsonValue object(int depth) {
    JsonObject o;
    // Keys are drawn with insert_or_assign, so a repeated key overwrites the earlier one and the
    // object may end up with fewer members than were drawn.
    for (int i = pick(4); i > 0; --i) o.insert_or_assign(name() + text(), any(depth));
    return JsonValue(std::move(o));
  }
  void maybe(JsonObject& o, const char* key, JsonValue v) {
    // A third of the time the key is left out. Otherwise it gets v, except that 1 in 8 of those
    // calls puts null in its place.
    if (pick(3) != 0) o.insert_or_assign(key, coin() ? std::move(v) : (pick(4) == 0 ? JsonValue() : std::move(v)));
  }
  JsonValue strings() {
    JsonArray a;
    for (int i = pick(3); i > 0; --i) a.push_back(JsonValue(text()));
    return JsonValue(std::move(a));
  }
  void unnamed(JsonObject& o) {
    // These names can coincide with each other, and a later one replaces the earlier value.
    for (int i = pick(3); i > 0; --i) o.insert_or_assign(name(), any(1));
  }
  JsonValue host() {
    JsonObject o;
    if (coin()) o.insert_or_assign("displayName", JsonValue(text()));
    maybe(o, "identifier", JsonValue(text()));
    maybe(o, "documentationUrl", JsonValue(text()));
    maybe(o, "logoUrl", JsonValue(text()));
    unnamed(o);
    return JsonValue(std::move(o));
  }
  JsonValue signature() {
    JsonObject o;
    for (const char* k : {"signer", "profile", "issuedAt", "jws"}) {
      if (coin()) o.insert_or_assign(k, JsonValue(text()));
    }
    maybe(o, "expiresAt", JsonValue(text()));
    unnamed(o);
    return JsonValue(std::move(o));
  }
  JsonValue manifest() {
    JsonObject o;
    if (coin()) o.insert_or_assign("contributor", JsonValue(text()));
    JsonObject subject;
    subject.insert_or_assign("identifier", JsonValue(text()));
    subject.insert_or_assign("type", JsonValue(text()));
    subject.insert_or_assign("digest", JsonValue(text()));
    maybe(subject, "version", JsonValue(text()));
    // Subject and trustSchema always carry their required keys when present, but maybe can drop
    // the whole object.
    maybe(o, "subject", JsonValue(std::move(subject)));
    maybe(o, "signature", signature());
    maybe(o, "additionalSignatures", any(2));
    JsonObject schema;
    schema.insert_or_assign("identifier", JsonValue(text()));
    schema.insert_or_assign("version", JsonValue(text()));
    if (coin()) schema.insert_or_assign("verificationMethods", strings());
    maybe(o, "trustSchema", JsonValue(std::move(schema)));
    JsonArray attestations;
    // Adds 0 to 2 attestations. The array is added only on a coin and can be empty.
    for (int i = pick(3); i > 0; --i) {
      JsonObject a;
      a.insert_or_assign("type", JsonValue(text()));
      a.insert_or_assign("uri", JsonValue(text()));
      maybe(a, "size", JsonValue(static_cast<std::uint64_t>(pick(1000))));
      maybe(a, "digest", JsonValue(text()));
      unnamed(a);
      attestations.push_back(JsonValue(std::move(a)));
    }
    if (coin()) o.insert_or_assign("attestations", JsonValue(std::move(attestations)));
    JsonArray provenance;
    // pick(2) gives at most one provenance record.
    for (int i = pick(2); i > 0; --i) {
      JsonObject p;
      p.insert_or_assign("relation", JsonValue(text()));
      p.insert_or_assign("sourceId", JsonValue(text()));
      maybe(p, "statementUri", JsonValue(text()));
      provenance.push_back(JsonValue(std::move(p)));
    }
    if (coin()) o.insert_or_assign("provenance", JsonValue(std::move(provenance)));
    maybe(o, "extensions", object(1));
    unnamed(o);
    return JsonValue(std::move(o));
  }
  JsonValue entry(int i) {
    JsonObject o;
    // Only the identifier is always present, and it is unique per index.
    o.insert_or_assign("identifier", JsonValue("urn:velmora:example.com:" + std::to_string(i)));
    if (coin()) o.insert_or_assign("type", JsonValue(text()));
    for (const char* k : {"displayName", "url", "version", "description", "digest", "updatedAt"}) {
      maybe(o, k, JsonValue(text()));
    }
    maybe(o, "data", any(3));
    if (coin()) o.insert_or_assign("tags", strings());
    JsonObject publisher;
    publisher.insert_or_assign("identifier", JsonValue(text()));
    maybe(publisher, "identityType", JsonValue(text()));
    maybe(o, "publisher", JsonValue(std::move(publisher)));
    if (coin()) {
      JsonArray manifests;
      // Adds 0 to 2 manifests, so the array can be empty.
      for (int k = pick(3); k > 0; --k) manifests.push_back(manifest());
      o.insert_or_assign("trustManifests", JsonValue(std::move(manifests)));
    }
    maybe(o, "extensions", object(2));
    unnamed(o);
    return JsonValue(std::move(o));
  }

  // This is the only source of randomness, and every draw comes from it.
  std::mt19937 rng_;
};

}  // namespace velmora::model::test
