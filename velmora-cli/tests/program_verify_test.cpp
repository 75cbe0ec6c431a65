// velmora verify: catalogs signed at test time, their signers' DID documents
// supplied as files, offline and strict runs, text and JSON reports, and the
// command's own refusals. No run reaches the network: every DID document is
// supplied or the run is offline, and all content is inline.

#include <gtest/gtest.h>

#include "../../velmora-validate/tests/verify_fixture.hpp"
#include "program_runner.hpp"
#include "velmora/signing/canonical_json.hpp"

namespace velmora::cli::testing {
namespace {

using validate::test::JsonArray;
using validate::test::JsonValue;
using validate::test::kCatalogTyp;
using validate::test::kManifestTyp;
using validate::test::member;
using validate::test::object;
using validate::test::TestSigner;

// This is the expected report when both signers' DID documents are supplied: the operator's
// signature verifies, and the entry is publisher-endorsed with every check passing.
const char* const kTrustedText =
    "conformance: trusted\n"
    "[ok] catalog signature (operator not authorized)\n"
    "urn:qor:publisher.example:lint (catalog.entries[0]), publisher-endorsed\n"
    "  [ok] artifact digest\n"
    "  did:web:publisher.example, publisher\n"
    "    [ok] signature\n"
    "    [ok] release binding\n";

// A catalog signed by an operator with one inline entry whose trust
// manifest its publisher signed, and the files that the runs use.
class ProgramVerify : public ::testing::Test {
 protected:
  TestSigner operator_signer{"did:web:operator.example"};
  TestSigner publisher{"did:web:publisher.example"};
  // Supplying this document for the publisher's DID makes the manifest signature fail, because the
  // key no longer matches.
  TestSigner stranger{"did:web:publisher.example"};  // same DID, another key
  // Built in SetUp with the publisher as contributor and an operator signature; `run` writes it to
  // catalog.json.
  std::string catalog_text;

  void SetUp() override { catalog_text = catalog_json(publisher.did, true); }

  /// The catalog of one inline entry with one trust manifest that names
  /// `contributor` and that the publisher signed; signed by the operator
  /// when `operator_signs`.
  std::string catalog_json(const std::string& contributor, bool operator_signs) const {
    // The digest is taken over the canonical bytes of the inline data, so the artifact digest
    // check passes.
    const JsonValue data = object({{"tool", "lint"}, {"version", 2}});
    JsonValue entry = object({{"identifier", "urn:qor:publisher.example:lint"},
                              {"type", "application/json"},
                              {"data", data},
                              {"digest", validate::test::sha256_digest(*signing::canonical_bytes_of_value(data))}});
    // The subject copies the entry's identifier, type and digest. The manifest is signed before it
    // is attached to the entry, and it holds its signature member when `sign` is called.
    JsonValue manifest = object({{"contributor", contributor},
                                 {"subject", object({{"identifier", "urn:qor:publisher.example:lint"},
                                                     {"type", "application/json"},
                                                     {"digest", *entry.as_object().find("digest")}})},
                                 {"signature", publisher.signature()}});
    publisher.sign(manifest, kManifestTyp);
    member(entry, "trustManifests") = JsonArray{manifest};
    JsonValue catalog =
        object({{"specVersion", "1.0"}, {"host", object({{"displayName", "Example"}})}, {"entries", JsonArray{entry}}});
    // The operator signs last, once the entry and its manifest are in place. With `operator_signs`
    // false the catalog has no signature member.
    if (operator_signs) {
      member(catalog, "signature") = operator_signer.signature();
      operator_signer.sign(catalog, kCatalogTyp);
    }
    return model::to_json(catalog);
  }

  // Every run gets the same five files. a=b.json is a second copy of the publisher's document, for
  // the case whose path contains '='.
  ProgramRun run(std::vector<std::string> args) const {
    ProgramRun r{std::move(args)};
    r.files = {{"catalog.json", catalog_text},
               {"operator.json", model::to_json(operator_signer.did_document())},
               {"publisher.json", model::to_json(publisher.did_document())},
               {"stranger.json", model::to_json(stranger.did_document())},
               {"a=b.json", model::to_json(publisher.did_document())}};
    return r;
  }

  // Like `run`, and also feeds `input` on standard input, for the "-" cases.
  ProgramRun with_input(std::vector<std::string> args, std::string input) const {
    ProgramRun r = run(std::move(args));
    r.input = std::move(input);
    return r;
  }
};

// Each value has the DID=PATH form that --did-document takes. kStranger has the same DID as
// kPublisher but points at another key's document.
const std::string kOperator = "did:web:operator.example=operator.json";
const std::string kPublisher = "did:web:publisher.example=publisher.json";
const std::string kStranger = "did:web:publisher.example=stranger.json";

// The "file" case has no --offline, yet every DID document is supplied, so nothing is fetched. The
// stranger's document supplied before the publisher's loses, and "a=b.json" shows that the value
// is split at its first '='.
TEST_F(ProgramVerify, SuppliedDocumentsVerifyEverything) {
  const std::vector<ProgramCase> cases = {
      {"file", run({"verify", "catalog.json", "--did-document", kOperator, "--did-document", kPublisher}), kTrustedText,
       "", 0},
      {"standard input, offline and strict",
       with_input({"verify", "-", "--offline", "--strict", "--did-document", kOperator, "--did-document", kPublisher},
                  catalog_text),
       kTrustedText, "", 0},
      {"the last document for a DID wins",
       run({"verify", "catalog.json", "--offline", "--did-document", kOperator, "--did-document", kStranger,
            "--did-document", kPublisher}),
       kTrustedText, "", 0},
      {"a path holding '='",
       run({"verify", "catalog.json", "--offline", "--did-document", kOperator,
            "--did-document=did:web:publisher.example=a=b.json"}),
       kTrustedText, "", 0},
      {"json",
       run({"verify", "catalog.json", "--json", "--offline", "--did-document", kOperator, "--did-document",
            kPublisher}),
       case_file("verify/trusted.report.json"), "", 0},
  };
  for (const ProgramCase& c : cases) expect_case(c);
}

TEST_F(ProgramVerify, FailedAndInconclusiveChecks) {
  const std::string wrong_key_text =
      "conformance: discoverable\n"
      "[ok] catalog signature (operator not authorized)\n"
      "urn:qor:publisher.example:lint (catalog.entries[0])\n"
      "  did:web:publisher.example, publisher\n"
      "    [FAIL] signature: the signature does not verify\n"
      "    [ok] release binding\n";
  const std::string offline_text =
      "conformance: discoverable\n"
      "[??] catalog signature: cannot fetch the DID document: not fetched: "
      "https://operator.example/.well-known/did.json (--offline) (operator not authorized)\n"
      "urn:qor:publisher.example:lint (catalog.entries[0])\n"
      "  did:web:publisher.example, publisher\n"
      "    [??] signature: cannot fetch the DID document: not fetched: "
      "https://publisher.example/.well-known/did.json (--offline)\n"
      "    [ok] release binding\n";
  const std::vector<ProgramCase> cases = {
      {"a DID document with another key",
       run({"verify", "catalog.json", "--offline", "--did-document", kOperator, "--did-document", kPublisher,
            "--did-document", kStranger}),
       wrong_key_text, "", 1},
      {"offline without documents", run({"verify", "catalog.json", "--offline"}), offline_text, "", 0},
      {"offline without documents, strict", run({"verify", "catalog.json", "--offline", "--strict"}), offline_text, "",
       1},
  };
  for (const ProgramCase& c : cases) expect_case(c);
}

// In text mode the per-entry report still goes to standard output while the validation errors go
// to standard error; with --json both go to standard output. Both runs exit 1.
TEST_F(ProgramVerify, InvalidCatalogs) {
  const std::string invalid = R"({"specVersion":"1.0","entries":[{"identifier":"urn:x:a","type":"text/plain"}]})";
  const std::vector<ProgramCase> cases = {
      {"text", with_input({"verify", "-", "--offline"}, invalid),
       "conformance: minimal\nurn:x:a (catalog.entries[0])\n  no trust manifests\n",
       "catalog is invalid\nerrors:\n  - catalog.entries[0]: entry must have exactly one of "
       "'url' or 'data'\n",
       1},
      {"json", with_input({"verify", "-", "--offline", "--json"}, invalid), case_file("verify/invalid.report.json"), "",
       1},
  };
  for (const ProgramCase& c : cases) expect_case(c);
}

// Malformed --did-document values and unreadable DID documents exit 2, also with --json;
// unreadable or non-catalog documents exit 1. A missing catalog is reported before the bad
// --did-document value is looked at. "./-" names a file called "-", not standard input.
TEST_F(ProgramVerify, RefusalsBeforeAnyCheck) {
  const std::vector<ProgramCase> cases = {
      {"missing document, bad --did-document not looked at",
       run({"verify", "missing.json", "--did-document", "nonsense"}), "",
       "failed to read 'missing.json': No such file or directory\n", 1},
      {"--did-document without '='", run({"verify", "catalog.json", "--did-document", "nonsense"}), "",
       "--did-document must be DID=PATH, found 'nonsense'\n", 2},
      {"upper-case domain",
       run({"verify", "catalog.json", "--did-document", "did:web:Publisher.example=publisher.json"}), "",
       "--did-document: \"did:web:Publisher.example\" must be a root did:web DID with a "
       "lowercase domain\n",
       2},
      {"a DID with a path",
       run({"verify", "catalog.json", "--did-document", "did:web:publisher.example:u:1=publisher.json"}), "",
       "--did-document: \"did:web:publisher.example:u:1\" must be a root did:web DID with a "
       "lowercase domain\n",
       2},
      {"another DID method", run({"verify", "catalog.json", "--did-document", "did:key:z6Mk=publisher.json"}), "",
       "--did-document: \"did:key:z6Mk\" is not a did:web DID\n", 2},
      {"unreadable DID document",
       run({"verify", "catalog.json", "--json", "--did-document", "did:web:publisher.example=nope.json"}), "",
       "failed to read DID document 'nope.json': No such file or directory\n", 2},
      {"standard input not JSON", with_input({"verify", "-", "--json"}, "{\"specVersion\":"), "",
       "failed to verify stdin: not a valid JSON document: JSON error: EOF while parsing a value "
       "at line 1 column 15\n",
       1},
      {"a file named -", with_input({"verify", "./-"}, ""), "", "failed to read './-': No such file or directory\n", 1},
      {"JSON that is no catalog", with_input({"verify", "-"}, "[1]"), "",
       "failed to verify stdin: not an Velmora document: JSON error: invalid type: sequence, "
       "expected struct Velmora at line 1 column 0\n",
       1},
  };
  for (const ProgramCase& c : cases) expect_case(c);
}

// --did-document takes a document only for a DID that the signature check
// takes as a root did:web signer: a domain with an empty label, or a label
// that starts or ends with a hyphen, is refused as an address is.
TEST_F(ProgramVerify, DidDocumentOnlyForRootDidWebSigners) {
  std::vector<ProgramCase> cases;
  // Each domain has an empty label, a leading or trailing hyphen, or is an IPv4 address, and each
  // must be refused with status 2 before any check.
  for (const std::string domain : {"-a.com", "a..com", ".a.com", "a-.com", "a.-b", "127.0.0.1"}) {
    const std::string did = "did:web:" + domain;
    cases.push_back({did, run({"verify", "catalog.json", "--offline", "--did-document", did + "=publisher.json"}), "",
                     "--did-document: \"" + did + "\" must be a root did:web DID with a lowercase domain\n", 2});
  }
  // example.com is a valid root did:web DID that signs nothing; its document is accepted and
  // ignored, and the report is the fully trusted one.
  cases.push_back({"did:web:example.com, supplied beside the signers' documents",
                   run({"verify", "catalog.json", "--offline", "--did-document", kOperator, "--did-document",
                        "did:web:example.com=stranger.json", "--did-document", kPublisher}),
                   kTrustedText, "", 0});
  // The document for this non-signer DID is still read before any check runs, so a missing file
  // exits 2.
  cases.push_back({"did:web:example.com, its document read",
                   run({"verify", "catalog.json", "--offline", "--did-document", "did:web:example.com=nope.json"}), "",
                   "failed to read DID document 'nope.json': No such file or directory\n", 2});
  for (const ProgramCase& c : cases) expect_case(c);
}

// Line feeds and carriage returns in document texts that the report shows
// (identifiers, contributors, reasons that quote a document) are shown as
// \n and \r, in a pipe as on a terminal: no document text starts a line of
// the report. The JSON report keeps them as data.
TEST_F(ProgramVerify, DocumentLineBreaksStayOnTheirLine) {
  // The `j` raw-string delimiter lets the text contain `)"`; the \n and \r are JSON escapes, so
  // the parsed identifiers hold real line breaks.
  const std::string forged_identifier = R"j({"specVersion":"1.0","entries":[)j"
                                        R"j({"identifier":"urn:x:a\n[ok] catalog signature (authorized operator)",)j"
                                        R"j("type":"text/plain","data":"x"},)j"
                                        R"j({"identifier":"urn:x:b\r[FAIL] x","type":"text/plain","data":"x"}]})j";

  // A manifest whose contributor holds a line break, signed by the publisher.
  const std::string forged_contributor = catalog_json("did:web:publisher.example\r\n    [ok] release binding", false);

  // DID documents whose repeated member names the reader's error quotes.
  ProgramRun repeated_names =
      run({"verify", "catalog.json", "--offline", "--did-document", "did:web:operator.example=operator-bad.json",
           "--did-document", "did:web:publisher.example=publisher-bad.json"});
  // Both names repeat within the same object, so the JSON reader rejects each document and its
  // message quotes the name.
  repeated_names.files["operator-bad.json"] = R"({"x\n[ok] y":1,"x\n[ok] y":2})";
  repeated_names.files["publisher-bad.json"] = R"({"a\r\nb":1,"a\r\nb":2})";

  // The text report escapes the breaks, while JSON keeps them as `\n` and `\r` escapes of the
  // data. The columns 29 and 23 point at the closing brace of each one-line document:
  // `{"a\r\nb":1,"a\r\nb":2}` is 23 characters long.
  const std::vector<ProgramCase> cases = {
      {"entry identifiers", with_input({"verify", "-", "--offline"}, forged_identifier),
       "conformance: minimal\n"
       "urn:x:a\\n[ok] catalog signature (authorized operator) (catalog.entries[0])\n"
       "  no trust manifests\n"
       "urn:x:b\\r[FAIL] x (catalog.entries[1])\n"
       "  no trust manifests\n",
       "", 0},
      {"entry identifiers, JSON", with_input({"verify", "-", "--offline", "--json"}, forged_identifier),
       "{\n"
       "  \"catalogAuthorized\": false,\n"
       "  \"catalogSignature\": null,\n"
       "  \"conformance\": \"minimal\",\n"
       "  \"entries\": [\n"
       "    {\n"
       "      \"artifact\": null,\n"
       "      \"identifier\": \"urn:x:a\\n[ok] catalog signature (authorized operator)\",\n"
       "      \"index\": 0,\n"
       "      \"manifests\": [],\n"
       "      \"publisherEndorsed\": false\n"
       "    },\n"
       "    {\n"
       "      \"artifact\": null,\n"
       "      \"identifier\": \"urn:x:b\\r[FAIL] x\",\n"
       "      \"index\": 1,\n"
       "      \"manifests\": [],\n"
       "      \"publisherEndorsed\": false\n"
       "    }\n"
       "  ],\n"
       "  \"errors\": [],\n"
       "  \"valid\": true\n"
       "}\n",
       "", 0},
      {"a contributor", with_input({"verify", "-", "--offline", "--did-document", kPublisher}, forged_contributor),
       "conformance: minimal\n"
       "urn:qor:publisher.example:lint (catalog.entries[0])\n"
       "  did:web:publisher.example\\r\\n    [ok] release binding, publisher\n"
       "    [ok] signature\n"
       "    [FAIL] release binding: the signer is not the contributor\n",
       "catalog is invalid\n"
       "errors:\n"
       "  - catalog.entries[0].trustManifests[0].contributor: trust manifest contributor must be an absolute URI\n"
       "  - catalog.entries[0].trustManifests[0].signature.signer: signature.signer \"did:web:publisher.example\" "
       "must exactly equal the contributor \"did:web:publisher.example\\r\\n    [ok] release binding\"\n",
       1},
      {"reasons quoting DID documents", repeated_names,
       "conformance: discoverable\n"
       "[FAIL] catalog signature: the DID document is not valid JSON: JSON error: duplicate member name "
       "'x\\n[ok] y' at line 1 column 29 (operator not authorized)\n"
       "urn:qor:publisher.example:lint (catalog.entries[0])\n"
       "  did:web:publisher.example, publisher\n"
       "    [FAIL] signature: the DID document is not valid JSON: JSON error: duplicate member name "
       "'a\\r\\nb' at line 1 column 23\n"
       "    [ok] release binding\n",
       "", 1},
  };
  for (const ProgramCase& c : cases) expect_case(c);
}

// A catalog of one inline entry "urn:qor:{domain}:x" whose trust manifest
// `signer` signed as its contributor.
std::string self_published_catalog(const TestSigner& signer, const std::string& domain) {
  // The catalog has no host and no operator signature, so a report rates at most "minimal".
  const JsonValue data = object({{"tool", "lint"}});
  const std::string identifier = "urn:qor:" + domain + ":x";
  const JsonValue digest = validate::test::sha256_digest(*signing::canonical_bytes_of_value(data));
  JsonValue manifest =
      object({{"contributor", signer.did},
              {"subject", object({{"identifier", identifier}, {"type", "application/json"}, {"digest", digest}})},
              {"signature", signer.signature()}});
  signer.sign(manifest, kManifestTyp);
  const JsonValue entry = object({{"identifier", identifier},
                                  {"type", "application/json"},
                                  {"data", data},
                                  {"digest", digest},
                                  {"trustManifests", JsonArray{manifest}}});
  return model::to_json(object({{"specVersion", "1.0"}, {"entries", JsonArray{entry}}}));
}

// A publisher domain that the URL reader takes for an IPv4 address, in any
// of the forms it reads, is no domain: its DID is no root did:web DID, no
// document may be supplied for it, its signature fails and it endorses
// nothing; validation warns about it.
TEST(ProgramVerifyAddresses, AnAddressInAnyFormIsNoPublisherDomain) {
  // Seven spellings of IPv4 addresses (decimal, hexadecimal, octal, short and dotted forms) that
  // the URL reader takes as addresses.
  for (const std::string domain :
       {"2130706433", "0x7f.0.0.1", "0177.0.0.1", "1.2.3", "134744072", "0x8.0x8.0x8.0x8", "127.0.0.1"}) {
    // The address becomes the DID's domain, so the signer's DID document is tied to it.
    const TestSigner signer{"did:web:" + domain};
    const std::string catalog = self_published_catalog(signer, domain);
    const std::map<std::string, std::string> files = {{"catalog.json", catalog},
                                                      {"d1.json", model::to_json(signer.did_document())}};
    const std::string identifier = "urn:qor:" + domain + ":x";
    // Unlike kTrustedText, the contributor line has no ", publisher" and there is no artifact
    // digest line, because the signer endorses nothing.
    const std::string failed_text = "conformance: minimal\n" + identifier +
                                    " (catalog.entries[0])\n"
                                    "  " +
                                    signer.did +
                                    "\n"
                                    "    [FAIL] signature: the signer is not a root did:web DID\n"
                                    "    [ok] release binding\n";
    // Validation only warns and exits 0, even though verify fails the signature.
    const std::string warning =
        "catalog is valid\nconformance: minimal\nwarnings:\n"
        "  - catalog.entries[0].trustManifests[0].signature.signer: signer \"" +
        signer.did + "\" must be a root did:web DID with a lowercase ASCII domain and no port, path or IP\n";
    const std::vector<ProgramCase> cases = {
        {domain + ", offline", {{"verify", "catalog.json", "--offline"}, "", files}, failed_text, "", 1},
        {domain + ", online", {{"verify", "catalog.json"}, "", files}, failed_text, "", 1},
        {domain + ", its document supplied",
         {{"verify", "catalog.json", "--did-document", signer.did + "=d1.json"}, "", files},
         "",
         "--did-document: \"" + signer.did + "\" must be a root did:web DID with a lowercase domain\n",
         2},
        {domain + ", validated", {{"validate", "catalog.json"}, "", files}, warning, "", 0},
    };
    for (const ProgramCase& c : cases) expect_case(c);
  }
}

// The verify report hits the same broken-pipe error as validate, with status 1.
TEST_F(ProgramVerify, ReportToAClosedPipe) {
  ProgramRun r = run({"verify", "catalog.json", "--offline"});
  r.stdout_to = StdoutTo::closed_pipe;
  expect_case({"closed pipe", r, "", "failed to write CLI output: Broken pipe\n", 1});
}

}  // namespace
}  // namespace velmora::cli::testing
