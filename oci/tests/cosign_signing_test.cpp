// Signing trust manifests through cosign (the stand-in of the test tree):
// the exact argument lists, the referrers attached, the built-in signing
// configuration, and every failure, after which no signing folder is left.

#include "velmora/oci/cosign_signing.hpp"

#include <gtest/gtest.h>

#include <regex>

#include "support/standin_env.hpp"
#include "velmora/oci/media_types.hpp"
#include "velmora/oci/record_json.hpp"

namespace velmora::oci {
namespace {

using testing::catalog_of;
using testing::kEmptyCatalog;
using testing::kSignedCatalog;
using testing::log_line;
using testing::pack_of;
using testing::read_whole;
using testing::ScopedEnv;
using testing::StandinEnv;

std::string text_of(const Blob& blob) { return std::string(blob.begin(), blob.end()); }

class CosignSigningTest : public ::testing::Test {
 protected:
  CosignSigning signing() const { return CosignSigning{env.key().string(), std::nullopt, false, false, std::nullopt}; }

  // Signs the signed catalog; returns "signed N" or the error text.
  std::string sign(OciArtifactSet& set, const CosignSigning& how) {
    // Signing always reads kSignedCatalog's catalog, so each caller packs `set` from that same
    // catalog for the subject digests to match.
    auto signed_count = sign_trust_manifests(set, catalog_of(kSignedCatalog), how);
    // Returning the error text rather than a flag lets a failing case show its message beside the
    // expected one in the assertion output.
    if (!signed_count) return signed_count.error().text;
    return "signed " + std::to_string(*signed_count);
  }

  // Every test gets its own env; tests read the key file, the log of cosign runs, the scratch
  // folder, the tmp folder and any leftover signing folders through it.
  StandinEnv env;
};

// The three paths of a sign-blob run, checked to lie in one fresh folder of $TMPDIR.
struct SignBlobPaths {
  std::string folder, bundle, config, payload;
};

// Parses one logged sign-blob run: m[1] is the bundle path, m[2] the signing config, m[3] the
// payload, and the folder is the payload's parent. When the line does not match, `m` is empty and
// empty paths are returned, so later checks fail on them instead of reading a failed match.
SignBlobPaths paths_of(const std::string& line, const std::filesystem::path& tmp) {
  std::smatch m;
  std::regex shape(
      R"re(\["sign-blob", "--yes", "--key", "[^"]*", "--bundle", "([^"]*)", "--signing-config", "([^"]*)", "([^"]*)"\])re");
  EXPECT_TRUE(std::regex_match(line, m, shape)) << line;
  if (m.empty()) return {};
  SignBlobPaths p{std::filesystem::path(m[3].str()).parent_path().string(), m[1], m[2], m[3]};
  // The folder must sit directly in tmp and be named after this process and a number; process 4242
  // could give velmora-cosign-4242-7.
  EXPECT_EQ(std::filesystem::path(p.folder).parent_path(), tmp);
  EXPECT_TRUE(std::regex_match(std::filesystem::path(p.folder).filename().string(),
                               std::regex("velmora-cosign-" + std::to_string(::getpid()) + "-[0-9]+")));
  // Bundle and payload names are fixed inside the folder; the config path is left unchecked here
  // because a given signing config file takes its place.
  EXPECT_EQ(p.bundle, p.folder + "/trust-manifest.bundle.json");
  EXPECT_EQ(p.payload, p.folder + "/trust-manifest.json");
  return p;
}

TEST_F(CosignSigningTest, SignsEveryTrustManifestAndAttachesReferrers) {
  OciArtifactSet set = pack_of(kSignedCatalog);
  const OciArtifactSet packed = set;
  // kSignedCatalog holds three trust manifests across its entries, so the count is three.
  ASSERT_EQ(sign(set, signing()), "signed 3");

  std::vector<std::string> log = env.take_log();
  // One public-key run to read the key, then one sign-blob run per trust manifest: 1 + 3 = 4
  // lines.
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[0], log_line({"public-key", "--key", env.key().string()}));
  std::set<std::string> folders;
  for (std::size_t i = 1; i < 4; ++i) {
    SignBlobPaths p = paths_of(log[i], env.tmp());
    EXPECT_EQ(log[i], log_line({"sign-blob", "--yes", "--key", env.key().string(), "--bundle", p.bundle,
                                "--signing-config", p.folder + "/signing-config.json", p.payload}));
    folders.insert(p.folder);
  }
  // Three distinct folders show each manifest got a fresh one, and empty leftovers show each was
  // removed after its run.
  EXPECT_EQ(folders.size(), 3u) << "a folder of its own per trust manifest";
  EXPECT_TRUE(env.leftovers().empty());

  // Entry manifests and blobs of the packed set stay; referrers grow.
  EXPECT_EQ(set.index, packed.index);
  EXPECT_EQ(set.manifests, packed.manifests);
  const std::string first = set.index.manifests[0].digest;
  const auto& list = set.referrers.at(first);
  // The first entry had two trust-manifest referrers; each gains a signature and a public-key
  // referrer, so 2 + 2 × 2 = 6, with the originals kept in the first two places.
  ASSERT_EQ(list.size(), 6u);
  EXPECT_EQ(std::vector(list.begin(), list.begin() + 2), packed.referrers.at(first));
  // The identity is the signed manifest's contributor; the first entry's second manifest has none,
  // so its two referrers carry an empty identity.
  std::vector<std::string> expected_identity{"did:web:alice.example", "did:web:alice.example", "", ""};
  std::vector<std::string> kinds{"cosign-signature", "cosign-public-key", "cosign-signature", "cosign-public-key"};
  std::set<std::string> key_layers;
  // Added referrers alternate signature then public key, and list[2 + i] belongs to trust manifest
  // i / 2; for example i = 3 is the key referrer of the second manifest.
  for (std::size_t i = 0; i < 4; ++i) {
    const OciImageManifest& referrer = list[2 + i];
    const bool is_signature = i % 2 == 0;
    const OciImageManifest& tm = packed.referrers.at(first)[i / 2];
    const std::string payload = text_of(set.blobs.at(tm.layers[0].digest));
    // The payload digest is the sha256 of the trust-manifest blob, which ties each referrer to the
    // exact bytes that were signed.
    const std::string payload_digest = sha256_digest(payload).value();
    EXPECT_EQ(referrer.schema_version, 2u);
    EXPECT_EQ(referrer.media_type, "application/vnd.oci.image.manifest.v1+json");
    EXPECT_EQ(referrer.artifact_type, is_signature ? "application/vnd.velmora.cosign.signature.v1"
                                                   : "application/vnd.velmora.cosign.public-key.v1");
    EXPECT_EQ(referrer.subject, set.index.manifests[0]);
    EXPECT_EQ(referrer.annotations,
              (Annotations{{"velmora.identity", expected_identity[i]},
                           {"velmora.payloadDigest", payload_digest},
                           {"velmora.payloadMediaType", "application/vnd.velmora.trust-manifest.v1+json"},
                           {"velmora.verificationMaterial", kinds[i]}}));
    EXPECT_EQ(referrer.config.media_type, is_signature ? "application/vnd.velmora.cosign.signature.config.v1+json"
                                                       : "application/vnd.velmora.cosign.public-key.config.v1+json");
    EXPECT_FALSE(referrer.config.artifact_type);
    EXPECT_TRUE(referrer.config.annotations.empty());
    // Config blobs are compact JSON with members in a fixed order; a signature config names the
    // payload media type, a key config names format "pem".
    EXPECT_EQ(text_of(set.blobs.at(referrer.config.digest)),
              is_signature ? R"({"identity":")" + expected_identity[i] + R"(","payloadDigest":")" + payload_digest +
                                 R"(","payloadMediaType":"application/vnd.velmora.trust-manifest.v1+json"})"
                           : R"({"identity":")" + expected_identity[i] + R"(","payloadDigest":")" + payload_digest +
                                 R"(","format":"pem"})");
    if (is_signature) {
      ASSERT_EQ(referrer.layers.size(), 2u);
      EXPECT_EQ(referrer.layers[0].media_type, "application/vnd.dev.sigstore.cosign.signature");
      EXPECT_EQ(referrer.layers[1].media_type, "application/vnd.dev.sigstore.bundle.v0.3+json");
      auto bundle = load_cosign_bundle_from_slice(text_of(set.blobs.at(referrer.layers[1].digest)));
      ASSERT_TRUE(bundle);
      // The signature layer must hold the bundle's signature string byte for byte, not a decoded
      // form of it.
      EXPECT_EQ(text_of(set.blobs.at(referrer.layers[0].digest)), bundle->message_signature.signature)
          << "the signature text itself, not its decoding";
    } else {
      ASSERT_EQ(referrer.layers.size(), 1u);
      EXPECT_EQ(referrer.layers[0].media_type, "application/vnd.dev.sigstore.cosign.public-key");
      key_layers.insert(referrer.layers[0].digest);
      EXPECT_TRUE(text_of(set.blobs.at(referrer.layers[0].digest)).starts_with("-----BEGIN PUBLIC KEY-----\n"));
      EXPECT_TRUE(text_of(set.blobs.at(referrer.layers[0].digest)).ends_with("-----END PUBLIC KEY-----\n"));
    }
  }
  // Every public-key referrer shares one layer digest, since all of them reuse the single key read
  // at the start.
  EXPECT_EQ(key_layers.size(), 1u) << "one public key blob for every public-key referrer";
  // The second entry's one trust-manifest referrer gains two more, making 3; the third entry has
  // no trust manifest and so gets no referrer list at all.
  EXPECT_EQ(set.referrers.at(set.index.manifests[1].digest).size(), 3u);
  EXPECT_FALSE(set.referrers.contains(set.index.manifests[2].digest));
}

TEST_F(CosignSigningTest, PublicKeyFileAndSigningConfigFileReplaceTheirRuns) {
  testing::write_whole(env.scratch() / "given.pub", "KEY");
  testing::write_whole(env.scratch() / "config.json", "{}");
  CosignSigning how = signing();
  how.public_key_path = (env.scratch() / "given.pub").string();
  how.signing_config_path = (env.scratch() / "config.json").string();
  how.transparency_log = true;
  OciArtifactSet set = pack_of(kSignedCatalog);
  ASSERT_EQ(sign(set, how), "signed 3");
  std::vector<std::string> log = env.take_log();
  // With a key file given there is no public-key run, leaving three sign-blob runs, and each one
  // names the given config file rather than a written one.
  ASSERT_EQ(log.size(), 3u) << "no public-key run";
  for (const std::string& line : log) {
    SignBlobPaths p = paths_of(line, env.tmp());
    EXPECT_EQ(p.config, *how.signing_config_path);
  }
  // In the second entry's list, [0] is its trust manifest, [1] the signature and [2] the key
  // referrer.
  const OciImageManifest& key_referrer = set.referrers.at(set.index.manifests[1].digest)[2];
  EXPECT_EQ(text_of(set.blobs.at(key_referrer.layers[0].digest)), "KEY") << "the file's bytes";
  EXPECT_TRUE(env.leftovers().empty());

  // An empty key file is no key: nothing is signed.
  testing::write_whole(env.scratch() / "given.pub", "");
  OciArtifactSet unsigned_set = pack_of(kSignedCatalog);
  // An empty key file fails before any cosign run, as the absent log file in scratch shows.
  EXPECT_EQ(sign(unsigned_set, how), "public key file '" + *how.public_key_path + "' is empty");
  EXPECT_FALSE(std::filesystem::exists(env.scratch() / "log"));
}

TEST_F(CosignSigningTest, NothingRunsWithoutTrustManifests) {
  OciArtifactSet set = pack_of(kEmptyCatalog);
  // Called directly so the zero count can be checked; the set must equal a fresh pack, meaning
  // nothing was attached.
  auto count = sign_trust_manifests(set, catalog_of(kEmptyCatalog), signing());
  ASSERT_TRUE(count);
  EXPECT_EQ(*count, 0u);
  EXPECT_EQ(set, pack_of(kEmptyCatalog));
  EXPECT_FALSE(std::filesystem::exists(env.scratch() / "log"));
}

TEST_F(CosignSigningTest, FailuresStopSigningAndLeaveNoFolder) {
  struct Case {
    std::string behaviour;
    std::string error;
  };
  // Each behaviour tells the cosign program how to fail. The expected texts show the rule: trimmed
  // stderr wins when present, stdout is used when it stands alone, and otherwise the exit status
  // is reported, a kill by signal 9 giving 128 + 9 = 137. Malformed bundles surface the JSON
  // reader's error with its line and column.
  const std::vector<Case> cases{
      {R"({"public-key": {"exit": 1}})", "cosign public-key failed: exited with status exit code: 1"},
      {R"({"public-key": {"exit": 2, "stderr": "  no key here\n", "stdout": "ignored"}})",
       "cosign public-key failed: no key here"},
      {R"({"sign-blob": {"exit": 1}})", "cosign sign-blob failed: exited with status exit code: 1"},
      {R"({"sign-blob": {"exit": 7, "stdout": "out wins when alone"}})",
       "cosign sign-blob failed: out wins when alone"},
      {R"({"sign-blob": {"exit": 7, "stdout": "much more text on standard output\n", "stderr": "err\n"}})",
       "cosign sign-blob failed: err"},
      {R"({"sign-blob": {"exit": 1, "stderr": "bad \u00ff byte"}})", "cosign sign-blob failed: bad \u00ff byte"},
      {R"({"sign-blob": {"kill": 9}})", "cosign sign-blob failed: exited with status exit code: 137"},
      {R"({"sign-blob": {"kill": 15, "stderr": "terminated\n"}})", "cosign sign-blob failed: terminated"},
      {R"({"sign-blob": {"exit": 3, "call": 2}})", "cosign sign-blob failed: exited with status exit code: 3"},
      {R"({"sign-blob": {"bundle": "{}"}})", "missing field `messageSignature` at line 1 column 2"},
      {R"({"sign-blob": {"bundle": "{\"messageSignature\": {}}"}})", "missing field `signature` at line 1 column 23"},
      {R"({"sign-blob": {"bundle": "{\"messageSignature\": {\"signature\": 5}}"}})",
       "invalid type: integer `5`, expected a string at line 1 column 36"},
      {R"({"sign-blob": {"bundle": "[]"}})",
       "invalid length 0, expected struct CosignBlobBundle with 1 element at line 1 column 2"},
      {R"({"sign-blob": {"bundle": "not json"}})", "expected ident at line 1 column 2"},
      {R"({"sign-blob": {"bundle": ""}})", "EOF while parsing a value at line 1 column 0"},
  };
  for (const Case& c : cases) {
    ScopedEnv behaviour("STANDIN_BEHAVIOUR", c.behaviour);
    OciArtifactSet set = pack_of(kSignedCatalog);
    // Runs that cannot reach sign-blob read the public key from a file.
    CosignSigning how = signing();
    if (c.behaviour.find("public-key") == std::string::npos) how.public_key_path = env.key().string();
    // Each failure must also remove the signing folder of the failed run, which the leftovers
    // check confirms case by case.
    EXPECT_EQ(sign(set, how), c.error) << c.behaviour;
    EXPECT_TRUE(env.leftovers().empty()) << c.behaviour;
    // The log is taken after each case so that the next case starts from its own runs.
    env.take_log();
  }
  {
    // A bundle with more members than read is accepted.
    ScopedEnv behaviour(
        "STANDIN_BEHAVIOUR",
        R"({"sign-blob": {"bundle": "{\"x\":[1],\"messageSignature\":{\"a\":{},\"signature\":\"s\\u0069g\"}}"}})");
    OciArtifactSet set = pack_of(kSignedCatalog);
    // Extra members at either level of the bundle are ignored, so signing still succeeds.
    ASSERT_EQ(sign(set, signing()), "signed 3");
    const OciImageManifest& sig = set.referrers.at(set.index.manifests[1].digest)[1];
    // The second entry's [1] referrer is its signature, and its layer holds the JSON string's
    // decoded value, as the equality with "sig" shows.
    EXPECT_EQ(text_of(set.blobs.at(sig.layers[0].digest)), "sig");
    env.take_log();
  }
  for (std::string program : {"", "/nonexistent/cosign"}) {
    ScopedEnv cosign("VELMORA_COSIGN_BIN", program);
    OciArtifactSet set = pack_of(kSignedCatalog);
    // An empty or nonexistent program path fails to start, with the system's error text. The same
    // text comes back when the public key file is missing.
    EXPECT_EQ(sign(set, signing()), "No such file or directory") << program;
    CosignSigning with_key = signing();
    with_key.public_key_path = (env.scratch() / "missing.pub").string();
    EXPECT_EQ(sign(set, with_key), "No such file or directory");
    EXPECT_TRUE(env.leftovers().empty());
  }
}

TEST(CosignSigning, BuiltInSigningConfiguration) {
  // With both flags off, every service URL list is empty; with both on, one transparency-log entry
  // and one timestamp entry appear, built by sigstore_service_entry.
  EXPECT_EQ(builtin_signing_config(false, false),
            R"({"caUrls":[],"mediaType":"application/vnd.dev.sigstore.signingconfig.v0.2+json","oidcUrls":[],)"
            R"("rekorTlogConfig":{"selector":"ANY"},"rekorTlogUrls":[],"tsaConfig":{"selector":"ANY"},"tsaUrls":[]})");
  EXPECT_EQ(builtin_signing_config(true, true),
            R"({"caUrls":[],"mediaType":"application/vnd.dev.sigstore.signingconfig.v0.2+json","oidcUrls":[],)"
            R"("rekorTlogConfig":{"selector":"ANY"},"rekorTlogUrls":[)" +
                sigstore_service_entry("https://rekor.sigstore.dev", "2021-01-12T11:53:27.000Z") +
                R"(],"tsaConfig":{"selector":"ANY"},"tsaUrls":[)" +
                sigstore_service_entry("https://timestamp.sigstore.dev/api/v1/timestamp", "2025-07-04T00:00:00Z") +
                "]}");
  // A service entry is compact JSON: API version 1, the operator, the URL and a validFor start.
  EXPECT_EQ(sigstore_service_entry("https://a.example", "2020-01-01T00:00:00Z"),
            R"({"majorApiVersion":1,"operator":"sigstore.dev","url":"https://a.example",)"
            R"("validFor":{"start":"2020-01-01T00:00:00Z"}})");
}

TEST(CosignSigning, AttachNeedsTheSubjectInTheIndex) {
  OciArtifactSet set = pack_of(kSignedCatalog);
  const OciArtifactSet before = set;
  auto attached = attach_cosign_referrers(set, "sha256:0123", "id", "sha256:aa", "sig", std::nullopt, "key");
  ASSERT_FALSE(attached);
  // A subject digest missing from the index is an error, and the set must be left exactly as it
  // was.
  EXPECT_EQ(attached.error().text(), "missing OCI subject descriptor for digest 'sha256:0123'");
  EXPECT_EQ(set, before);
  ASSERT_TRUE(
      attach_cosign_referrers(set, set.index.manifests[2].digest, "id", "sha256:aa", "sig", std::nullopt, "key"));
  const auto& list = set.referrers.at(set.index.manifests[2].digest);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].layers.size(), 1u) << "no bundle, no bundle layer";
}

TEST(CosignSigning, CollectsTrustManifestsPerEntryDescriptor) {
  model::Velmora catalog = catalog_of(kSignedCatalog);
  OciArtifactSet set = pack_of(kSignedCatalog);
  // Items follow entry order and pair each trust manifest with its entry's descriptor digest: two
  // for the first entry, one for the second.
  auto items = collect_trust_manifests_to_sign(catalog.entries, set.index.manifests);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].subject_digest, set.index.manifests[0].digest);
  EXPECT_EQ(items[1].subject_digest, set.index.manifests[0].digest);
  EXPECT_EQ(items[1].manifest.contributor.view(), "");
  EXPECT_EQ(items[2].subject_digest, set.index.manifests[1].digest);
  set.index.manifests.resize(1);
  // With descriptors cut to one, the second entry's item is dropped because it has no descriptor,
  // leaving the first entry's two.
  EXPECT_EQ(collect_trust_manifests_to_sign(catalog.entries, set.index.manifests).size(), 2u);
}

}  // namespace
}  // namespace velmora::oci
