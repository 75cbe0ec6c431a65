// Digest texts: parsing, refusals in their order, and checking content.

#include "velmora/signing/digest.hpp"

#include <gtest/gtest.h>

#include "known_digests.hpp"

namespace velmora::signing {
namespace {

using test::kAbcSha256;
using test::kAbcSha384;
using test::kAbcSha512;
using test::kEmptySha256;

// Folds parse_digest's result into one string. On success it gives the normalized algorithm and
// hex joined by a colon; on failure it gives the error's diagnostic, which names the error kind
// and its argument.
std::string outcome(std::string_view digest) {
  auto r = parse_digest(digest);
  if (!r) return r.error().diagnostic();
  return r->algorithm + ":" + r->value;
}

// The table shows the order of the checks: form first, then weakness, then support, then hex
// length and characters. Weakness comes before any hex check: "md5:not hex at all" is called weak,
// not bad hex. A leading space is not trimmed, so " sha256" is an unsupported name. The hex length
// must suit the algorithm, so 64 hex digits are refused for sha512.
TEST(ParseDigest, Table) {
  // The uppercase algorithm and hex parse to the same lowercase form as kAbcSha256, so both parts
  // are lowercased.
  const std::string upper = "SHA256:" + std::string("BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD");
  const std::string h64(64, 'a');
  const std::pair<std::string, std::string> cases[] = {
      {"sha256:" + std::string(kAbcSha256), "sha256:" + std::string(kAbcSha256)},
      {upper, "sha256:" + std::string(kAbcSha256)},
      {"sha384:" + std::string(kAbcSha384), "sha384:" + std::string(kAbcSha384)},
      {"Sha512:" + std::string(kAbcSha512), "sha512:" + std::string(kAbcSha512)},
      {"sha256" + h64, "InvalidDigestFormat(\"sha256" + h64 + "\")"},
      {"sha256:", "InvalidDigestFormat(\"sha256:\")"},
      {":" + h64, "InvalidDigestFormat(\":" + h64 + "\")"},
      {"sha256:ab:cd", "InvalidDigestFormat(\"sha256:ab:cd\")"},
      {"sha256::" + h64, "InvalidDigestFormat(\"sha256::" + h64 + "\")"},
      {" SHA256 no colon", "InvalidDigestFormat(\" SHA256 no colon\")"},
      {"md5:not hex at all", "WeakDigestAlgorithm(\"md5\")"},
      {"SHA1:" + h64, "WeakDigestAlgorithm(\"sha1\")"},
      {"sha1:" + std::string(40, '0'), "WeakDigestAlgorithm(\"sha1\")"},
      {"sha224:" + std::string(56, '0'), "WeakDigestAlgorithm(\"sha224\")"},
      {"sha3-256:" + h64, "UnsupportedDigestAlgorithm(\"sha3-256\")"},
      {" sha256:" + h64, "UnsupportedDigestAlgorithm(\" sha256\")"},
      {"sha256:" + std::string(63, 'a'), "InvalidDigestHex"},
      {"sha256:" + std::string(65, 'a'), "InvalidDigestHex"},
      {"sha256:" + std::string(63, 'a') + "g", "InvalidDigestHex"},
      {"sha256:" + std::string(kAbcSha256) + "\n", "InvalidDigestHex"},
      {"sha512:" + h64, "InvalidDigestHex"},
  };
  // The digest text is printed on failure to name the row.
  for (const auto& [digest, expected] : cases) EXPECT_EQ(outcome(digest), expected) << digest;
}

// The weak-algorithm message uses the lowercased name, so "SHA1" and "sha1" give identical text.
// The hex "x" is never judged because weakness is found first.
TEST(ParseDigest, WeakTextIsTheSameInAnyCase) {
  auto lower = parse_digest("sha1:x");
  auto upper = parse_digest("SHA1:x");
  ASSERT_FALSE(lower);
  ASSERT_FALSE(upper);
  EXPECT_EQ(lower.error().text(), "digest algorithm 'sha1' is weaker than SHA-256");
  EXPECT_EQ(upper.error().text(), lower.error().text());
}

// verify_digest parses the digest, then checks the content. It answers true or false for a match
// and returns an error only when the digest itself is refused. digest_matches on an already parsed
// md5 digest just answers false.
TEST(DigestMatches, Content) {
  const std::pair<std::string, bool> cases[] = {
      {"sha256:" + std::string(kAbcSha256), true},
      {"SHA256:BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD", true},
      {"sha384:" + std::string(kAbcSha384), true},
      {"sha512:" + std::string(kAbcSha512), true},
      {"sha256:" + std::string(kEmptySha256), false},
  };
  for (const auto& [digest, matches] : cases) {
    auto r = verify_digest(digest, "abc");
    ASSERT_TRUE(r) << digest;
    EXPECT_EQ(*r, matches) << digest;
  }
  // Empty content matches the SHA-256 digest of the empty string, so zero bytes are hashed rather
  // than refused.
  auto empty = verify_digest("sha256:" + std::string(kEmptySha256), "");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(*empty);
  EXPECT_EQ(digest_matches(ParsedDigest{"md5", "900150983cd24fb0d6963f7d28e17f72"}, "abc"), false);
  auto refused = verify_digest("sha1:a9993e364706816aba3e25717850c26c9cd0d89d", "abc");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), TrustErrorKind::WeakDigestAlgorithm);
}

// Feeds "abc" in pieces of 1, 2 and 3 bytes. With 2-byte pieces the last substr takes only the one
// remaining byte, so every split covers the same three bytes.
TEST(DigestStream, MatchesWhatTheWholeContentMatchesWhateverThePieces) {
  for (const char* algorithm : {"sha256", "sha384", "sha512"}) {
    const std::string content(100000, 'x');
    // Picks the known digest of "abc" for the algorithm under test.
    const std::string hex = algorithm == std::string_view("sha256")   ? std::string(kAbcSha256)
                            : algorithm == std::string_view("sha384") ? std::string(kAbcSha384)
                                                                      : std::string(kAbcSha512);
    const auto abc = parse_digest(std::string(algorithm) + ":" + hex);
    ASSERT_TRUE(abc);
    for (const std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{3}}) {
      auto stream = DigestStream::start(*abc);
      ASSERT_TRUE(stream);
      for (std::size_t at = 0; at < 3; at += piece) stream->update(std::string_view("abc").substr(at, piece));
      EXPECT_EQ(stream->matches(), true) << algorithm << " " << piece;
      EXPECT_EQ(stream->matches(), false) << "a stream ends at its first answer";
    }
    auto other = DigestStream::start(*abc);
    ASSERT_TRUE(other);
    // Different, longer content fed in one update must not match the "abc" digest.
    other->update(content);
    EXPECT_EQ(other->matches(), false);
  }
  // A stream can start from a parsed md5 digest, which parse_digest itself refuses as weak, but
  // such a stream never reports a match.
  auto weak = DigestStream::start(ParsedDigest{"md5", "900150983cd24fb0d6963f7d28e17f72"});
  ASSERT_TRUE(weak);
  weak->update("abc");
  EXPECT_EQ(weak->matches(), false);
}

}  // namespace
}  // namespace velmora::signing

namespace velmora::signing {
namespace {

// Checks the known SHA-256 hex of the empty string and of "abc", in lowercase.
TEST(Sha256Hex, KnownValues) {
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // The kept context gives the same result on every call.
  EXPECT_EQ(sha256_hex("abc"), sha256_hex(std::string("abc")));
}

}  // namespace
}  // namespace velmora::signing
