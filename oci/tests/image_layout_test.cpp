// Image layouts: the files an export writes, what an import gives back, the
// choice of the root, and the refusals of both.

#include "velmora/oci/image_layout.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "support/layout_fixtures.hpp"
#include "velmora/oci/cosign_signing.hpp"
#include "velmora/oci/media_types.hpp"
#include "velmora/oci/record_json.hpp"
#include "velmora/platform/process.hpp"
#include "velmora/platform/unique_fd.hpp"

namespace velmora::oci {
namespace {

using testing::kEmptyCatalog;
using testing::kSignedCatalog;
using testing::pack_of;
using testing::read_whole;
using testing::ScratchDir;
using testing::tree_of;
using testing::write_whole;

// Success turns into "(no error)" instead of calling error(), so a wrong success fails the
// EXPECT_EQ with a readable value.
template <class T>
std::string error_of(const std::expected<T, OciError>& result) {
  return result ? std::string("(no error)") : result.error().text();
}

// The signed catalog with Cosign referrers attached to its first two entries.
OciArtifactSet signed_set() {
  OciArtifactSet set = pack_of(kSignedCatalog);
  const std::string first = set.index.manifests[0].digest;
  const std::string second = set.index.manifests[1].digest;
  // The second call passes std::nullopt where the first passes JSON text, so both forms of that
  // argument are exported.
  EXPECT_TRUE(attach_cosign_referrers(set, first, "did:web:alice.example", "sha256:aa", "c2ln", "{\"b\":1}", "KEY\n"));
  EXPECT_TRUE(attach_cosign_referrers(set, second, "did:web:bob.example", "sha256:bb", "c2ln", std::nullopt, "KEY\n"));
  return set;
}

TEST(ImageLayout, ExportWritesTheLayoutFilesAndIsRepeatable) {
  ScratchDir scratch;
  const OciArtifactSet set = signed_set();
  // The folder does not exist yet; export creates it.
  ASSERT_TRUE(export_oci_layout(set, scratch / "layout", "v1")) << "into a missing folder";
  ASSERT_TRUE(std::filesystem::create_directory(scratch / "empty"));
  ASSERT_TRUE(export_oci_layout(set, scratch / "empty", "v1")) << "into an empty folder";
  // Both exports give the same tree, so the result does not depend on whether the folder existed
  // first.
  EXPECT_EQ(tree_of(scratch / "layout"), tree_of(scratch / "empty"));

  // The oci-layout file is fixed byte for byte: two-space indent and no final newline.
  EXPECT_EQ(read_whole(scratch / "empty/oci-layout"), "{\n  \"imageLayoutVersion\": \"1.0.0\"\n}");
  auto index = load_image_index_from_slice(read_whole(scratch / "empty/index.json"));
  ASSERT_TRUE(index);
  EXPECT_EQ(index->schema_version, 2u);
  EXPECT_EQ(index->media_type, "application/vnd.oci.image.index.v1+json");
  EXPECT_FALSE(index->artifact_type);
  EXPECT_TRUE(index->annotations.empty());
  // The root, the three entry manifests, then the referrers by subject digest.
  std::size_t referrers = 0;
  for (const auto& [subject, list] : set.referrers) referrers += list.size();
  // One root descriptor, the three entry manifests, then each referrer manifest, in that order.
  ASSERT_EQ(index->manifests.size(), 1 + 3 + referrers);
  const OciDescriptor& root = index->manifests[0];
  // The root descriptor names the encoded set index, carries the catalog artifact type and puts
  // the tag in the ref.name annotation; import later finds the root by these.
  EXPECT_EQ(root, describe_bytes(encode_image_index(set.index), "application/vnd.oci.image.index.v1+json",
                                 "application/velmora+json", {{"org.opencontainers.image.ref.name", "v1"}})
                      .value());
  // Entry descriptors are copied from the set index unchanged.
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(index->manifests[1 + i], set.index.manifests[i]);
  std::size_t at = 4;
  // Referrers follow in the iteration order of set.referrers, grouped by subject.
  for (const auto& [subject, list] : set.referrers) {
    for (const OciImageManifest& referrer : list) {
      const OciDescriptor& d = index->manifests[at++];
      EXPECT_EQ(d, describe_bytes(encode_image_manifest(referrer), "application/vnd.oci.image.manifest.v1+json",
                                  referrer.artifact_type, referrer.annotations)
                       .value());
    }
  }
  // Every file under blobs holds the bytes its name is the digest of.
  std::size_t blob_files = 0;
  for (const auto& item : std::filesystem::directory_iterator(scratch / "empty/blobs/sha256")) {
    // The file name is the encoded part; prefixed with "sha256:" it must equal the digest of the
    // file's content.
    EXPECT_EQ("sha256:" + item.path().filename().string(), sha256_digest(read_whole(item.path())).value());
    ++blob_files;
  }
  // The root index, each manifest, each referrer and each blob give one file apiece; the count
  // rules out extra files.
  EXPECT_EQ(blob_files, 1 + set.manifests.size() + referrers + set.blobs.size());
}

TEST(ImageLayout, ExportedLayoutsNeedNothingCollected) {
  // umoci's garbage collection removes every blob that nothing in the
  // layout references: an exported layout must come out of it unchanged.
  ScratchDir scratch;
  for (std::string_view name : {"signed", "empty"}) {
    const OciArtifactSet set = name == "signed" ? signed_set() : pack_of(kEmptyCatalog);
    const std::filesystem::path layout = scratch / name;
    const std::filesystem::path copy = scratch / (std::string(name) + "-gc");
    // A different tag here from the other tests has no bearing on the check; any tag names the
    // root.
    ASSERT_TRUE(export_oci_layout(set, layout, "latest"));
    // Collection runs on a copy so the original stays as the reference to compare against.
    std::filesystem::copy(layout, copy, std::filesystem::copy_options::recursive);
    std::vector<std::string> args{"gc", "--layout", copy.string()};
    auto gc = platform::run_process("umoci", args);
    ASSERT_TRUE(gc) << gc.error().text;
    EXPECT_EQ(gc->status.code, 0u) << gc->standard_error;
    EXPECT_EQ(gc->standard_output, "");
    // An unchanged tree means every blob is reachable from index.json.
    EXPECT_EQ(tree_of(copy), tree_of(layout)) << name << ": " << gc->standard_error;
  }
  // The check has teeth: a blob that nothing references is collected.
  const std::filesystem::path stray = scratch / "signed-gc/blobs/sha256" / std::string(64, 'a');
  write_whole(stray, "stray");
  std::vector<std::string> args{"gc", "--layout", (scratch / "signed-gc").string()};
  ASSERT_TRUE(platform::run_process("umoci", args));
  EXPECT_FALSE(std::filesystem::exists(stray));
  // After collection the copy matches the original again, so only the stray file went.
  EXPECT_EQ(tree_of(scratch / "signed-gc"), tree_of(scratch / "signed"));
}

TEST(ImageLayout, ExportThenImportGivesTheSetBack) {
  ScratchDir scratch;
  for (const OciArtifactSet& set : {signed_set(), pack_of(kSignedCatalog), pack_of(kEmptyCatalog)}) {
    // The folder is named by these counts; the names must differ, since export refuses a folder
    // that already holds a layout.
    const std::filesystem::path layout = scratch / std::to_string(set.referrers.size() + set.blobs.size());
    ASSERT_TRUE(export_oci_layout(set, layout, "v1"));
    auto imported = import_oci_layout(layout, "v1");
    ASSERT_TRUE(imported) << imported.error().text();
    EXPECT_EQ(*imported, set);
    // With one root in the layout, no tag is needed to pick it.
    auto only = import_oci_layout(layout, std::nullopt);
    ASSERT_TRUE(only) << only.error().text();
    EXPECT_EQ(*only, set);
  }
}

TEST(ImageLayout, EmptyCatalogHasTheRootAlone) {
  ScratchDir scratch;
  // The scratch folder already exists and is empty, which export accepts.
  ASSERT_TRUE(export_oci_layout(pack_of(kEmptyCatalog), scratch.path(), "latest"));
  auto index = load_image_index_from_slice(read_whole(scratch / "index.json"));
  ASSERT_TRUE(index);
  ASSERT_EQ(index->manifests.size(), 1u);
  auto tree = tree_of(scratch.path());
  // tree_of lists folders as well as files, hence five entries.
  EXPECT_EQ(tree.size(), 5u) << "oci-layout, index.json, blobs, blobs/sha256 and the root index";
}

TEST(ImageLayout, ExportRefusesFoldersWithContentBeforeWriting) {
  ScratchDir scratch;
  const OciArtifactSet set = pack_of(kSignedCatalog);
  // A hidden file counts as content just as a visible one does.
  for (std::string_view content : {"file", "folder", ".hidden"}) {
    const std::filesystem::path dir = scratch / ("with-" + std::string(content));
    std::filesystem::create_directories(dir);
    if (content == "folder") {
      std::filesystem::create_directory(dir / "sub");
    } else {
      write_whole(dir / content, "x");
    }
    // The tree is taken before the attempt so the test can show the refusal wrote nothing.
    auto before = tree_of(dir);
    EXPECT_EQ(error_of(export_oci_layout(set, dir, "latest")),
              "OCI layout output directory '" + dir.string() + "' must be empty or not exist");
    EXPECT_EQ(tree_of(dir), before);
  }
  // A second export into a finished layout is refused even with another tag: layouts are not added
  // to.
  ASSERT_TRUE(export_oci_layout(set, scratch / "twice", "latest"));
  EXPECT_EQ(error_of(export_oci_layout(set, scratch / "twice", "other")),
            "OCI layout output directory '" + (scratch / "twice").string() + "' must be empty or not exist");
  // Only the layout folder itself is made, never through a link.
  write_whole(scratch / "a-file", "x");
  // The link points at a folder that does not exist; it must stay missing.
  std::filesystem::create_directory_symlink(scratch / "elsewhere", scratch / "a-link");
  EXPECT_EQ(error_of(export_oci_layout(set, scratch / "a-file", "latest")),
            "I/O error: '" + (scratch / "a-file").string() + "' is not a folder");
  EXPECT_EQ(error_of(export_oci_layout(set, scratch / "a-link", "latest")),
            "I/O error: '" + (scratch / "a-link").string() + "' is a symbolic link");
  // Only the last component is created; a missing parent is an error and nothing of "a" is made.
  EXPECT_EQ(error_of(export_oci_layout(set, scratch / "a/b/layout", "latest")), "I/O error: No such file or directory");
  EXPECT_FALSE(std::filesystem::exists(scratch / "elsewhere"));
  EXPECT_FALSE(std::filesystem::exists(scratch / "a"));
}

// The folder `dir` open, then moved to `moved` and its path made a link to
// the folder `elsewhere`: what a path written by name would now reach.
platform::UniqueFd open_then_swap(const std::filesystem::path& dir, const std::filesystem::path& moved,
                                  const std::filesystem::path& elsewhere) {
  std::filesystem::create_directories(dir);
  std::filesystem::create_directories(elsewhere);
  // The descriptor refers to the folder itself, so after the rename it still reaches the moved
  // folder.
  platform::UniqueFd folder(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  EXPECT_GE(folder.get(), 0);
  std::filesystem::rename(dir, moved);
  // The old path now leads through a link to `elsewhere`.
  std::filesystem::create_directory_symlink(elsewhere, dir);
  return folder;
}

TEST(ImageLayout, ExportIntoAnOpenFolderWritesThereWhateverItsPathLeadsTo) {
  ScratchDir scratch;
  const OciArtifactSet set = signed_set();
  ASSERT_TRUE(export_oci_layout(set, scratch / "reference", "latest"));
  const platform::UniqueFd folder = open_then_swap(scratch / "out", scratch / "original", scratch / "elsewhere");
  // The descriptor decides where files go; the path only names the folder.
  ASSERT_TRUE(export_oci_layout(set, folder.get(), scratch / "out", "latest"));
  EXPECT_EQ(tree_of(scratch / "original"), tree_of(scratch / "reference"));
  EXPECT_TRUE(std::filesystem::is_empty(scratch / "elsewhere")) << "written through the path";
  // The folder given must be empty; the message names its path.
  EXPECT_EQ(error_of(export_oci_layout(set, folder.get(), "shown/path", "v2")),
            "OCI layout output directory 'shown/path' must be empty or not exist");
  // The refusal left the written layout untouched.
  EXPECT_EQ(tree_of(scratch / "original"), tree_of(scratch / "reference"));
}

// A program that writes layouts by path, given the folder as the
// /proc/self/fd path of a descriptor it inherits, writes into that folder:
// umoci's garbage collection removes a stray blob from the original folder,
// not from where the path now leads.
TEST(ImageLayout, AProgramGivenAnInheritedFolderWritesIntoIt) {
  ScratchDir scratch;
  ASSERT_TRUE(export_oci_layout(signed_set(), scratch / "layout", "latest"));
  const auto clean = tree_of(scratch / "layout");
  const std::string stray = "blobs/sha256/" + std::string(64, 'a');
  // The stray blob is referenced by nothing, so collection removes it.
  write_whole(scratch / "layout" / stray, "stray");
  // The copy holds the stray blob too, so collection there would show as its loss.
  std::filesystem::copy(scratch / "layout", scratch / "elsewhere", std::filesystem::copy_options::recursive);
  const platform::UniqueFd folder = open_then_swap(scratch / "layout", scratch / "original", scratch / "elsewhere");
  const std::vector<int> inherited{folder.get()};
  // The path names descriptor number N inside the child, so this relies on the inherited
  // descriptor keeping its number there.
  std::vector<std::string> args{"gc", "--layout", fmt::format("/proc/self/fd/{}", folder.get())};
  auto gc = platform::run_process("umoci", args, inherited);
  ASSERT_TRUE(gc) << gc.error().text;
  EXPECT_EQ(gc->status.code, 0u) << gc->standard_error;
  // Equal to the clean tree: the stray blob went from the moved folder.
  EXPECT_EQ(tree_of(scratch / "original"), clean);
  // The folder that the path now leads to kept its stray blob.
  EXPECT_TRUE(std::filesystem::exists(scratch / "elsewhere" / stray));
}

TEST(ImageLayout, TagMustHoldMoreThanWhiteSpace) {
  ScratchDir scratch;
  const OciArtifactSet set = pack_of(kSignedCatalog);
  // Empty, ASCII spaces, tab and newline, and the ideographic and no-break spaces all count as
  // white space.
  for (std::string_view tag : {"", "   ", "\t\n", "\u3000\u00a0"}) {
    // Folders are named by the tag's byte length, 0, 3, 2 and 5 (the two Unicode spaces take 3 and
    // 2 bytes in UTF-8), so each case gets its own folder.
    const std::filesystem::path dir = scratch / ("tag" + std::to_string(tag.size()));
    EXPECT_EQ(error_of(export_oci_layout(set, dir, tag)), "OCI layout tag must not be empty");
    // Only a blobs entry is left and no layout file is written.
    EXPECT_EQ(tree_of(dir), (std::map<std::string, std::string>{{"blobs", "/"}}));
  }
  // The tag is kept as given, spaces included: " v1 " matches and "v1" does not.
  ASSERT_TRUE(export_oci_layout(set, scratch / "spaced", " v1 "));
  EXPECT_TRUE(import_oci_layout(scratch / "spaced", " v1 "));
  EXPECT_EQ(error_of(import_oci_layout(scratch / "spaced", "v1")), "OCI layout is missing velmora root reference 'v1'");
}

// A layout holding two catalogs: the signed one tagged `first_tag`, then the
// empty one tagged `second_tag`.
void export_two(const std::filesystem::path& dir, std::string_view first_tag, std::string_view second_tag) {
  ScratchDir other;
  ASSERT_TRUE(export_oci_layout(signed_set(), dir, first_tag));
  ASSERT_TRUE(export_oci_layout(pack_of(kEmptyCatalog), other.path(), second_tag));
  // skip_existing leaves blobs that both layouts hold as they are.
  for (const auto& item : std::filesystem::directory_iterator(other / "blobs/sha256")) {
    std::filesystem::copy_file(item.path(), dir / "blobs/sha256" / item.path().filename(),
                               std::filesystem::copy_options::skip_existing);
  }
  auto index = load_image_index_from_slice(read_whole(dir / "index.json"));
  auto second = load_image_index_from_slice(read_whole(other / "index.json"));
  ASSERT_TRUE(index && second);
  // The second catalog's root goes after all of the first layout's descriptors.
  index->manifests.push_back(second->manifests[0]);
  write_whole(dir / "index.json", write_layout_index_json(*index));
}

TEST(ImageLayout, RootIsChosenByTag) {
  ScratchDir scratch;
  export_two(scratch.path(), "signed", "empty");
  // Two roots and no tag are refused rather than one being picked.
  EXPECT_EQ(error_of(import_oci_layout(scratch.path(), std::nullopt)),
            "OCI layout contains multiple velmora root references; pass an explicit ref name");
  auto signed_one = import_oci_layout(scratch.path(), "signed");
  ASSERT_TRUE(signed_one);
  EXPECT_EQ(*signed_one, signed_set());
  auto empty_one = import_oci_layout(scratch.path(), "empty");
  ASSERT_TRUE(empty_one);
  EXPECT_EQ(*empty_one, pack_of(kEmptyCatalog));
  // Tags match case for case.
  EXPECT_EQ(error_of(import_oci_layout(scratch.path(), "Signed")),
            "OCI layout is missing velmora root reference 'Signed'");

  ScratchDir same;
  export_two(same.path(), "dup", "dup");
  auto first = import_oci_layout(same.path(), "dup");
  ASSERT_TRUE(first);
  // export_two lists the signed root first, so it is the one taken.
  EXPECT_EQ(*first, signed_set()) << "the first candidate carrying the tag";
}

TEST(ImageLayout, RootCandidatesNeedTheCatalogArtifactType) {
  ScratchDir scratch;
  ASSERT_TRUE(export_oci_layout(pack_of(kSignedCatalog), scratch.path(), "latest"));
  auto index = load_image_index_from_slice(read_whole(scratch / "index.json"));
  ASSERT_TRUE(index);
  // Without the catalog artifact type the root descriptor is no candidate.
  index->manifests[0].artifact_type.reset();
  write_whole(scratch / "index.json", write_layout_index_json(*index));
  // With no tag asked and no candidate, the message names 'latest'.
  EXPECT_EQ(error_of(import_oci_layout(scratch.path(), std::nullopt)),
            "OCI layout is missing velmora root reference 'latest'");
  EXPECT_EQ(error_of(import_oci_layout(scratch.path(), "latest")),
            "OCI layout is missing velmora root reference 'latest'");
}

TEST(ImageLayout, ImportRefusesOtherVersionsAndBrokenFiles) {
  ScratchDir scratch;
  ASSERT_TRUE(export_oci_layout(signed_set(), scratch.path(), "latest"));
  const std::string metadata = read_whole(scratch / "oci-layout");
  const std::string index = read_whole(scratch / "index.json");
  struct Case {
    std::string file, content, error;
  };
  for (const Case& c : std::vector<Case>{
           {"oci-layout", R"({"imageLayoutVersion":"1.0.1"})", "OCI layout version must be '1.0.0', found '1.0.1'"},
           {"oci-layout", R"({"imageLayoutVersion":""})", "OCI layout version must be '1.0.0', found ''"},
           {"oci-layout", "{}", "JSON error: missing field `imageLayoutVersion` at line 1 column 2"},
           {"index.json", "[2]",
            "JSON error: invalid length 1, expected struct OciImageIndex with 5 elements at line 1 column 3"},
       }) {
    // Each case overwrites one file; both are restored after it so the cases stay independent.
    write_whole(scratch / c.file, c.content);
    EXPECT_EQ(error_of(import_oci_layout(scratch.path(), std::nullopt)), c.error) << c.content;
    write_whole(scratch / "oci-layout", metadata);
    write_whole(scratch / "index.json", index);
  }
  // A missing file is named; a missing layout folder is named by the command's message.
  std::filesystem::remove(scratch / "index.json");
  // A missing file is named by its path inside the layout.
  EXPECT_EQ(error_of(import_oci_layout(scratch.path(), std::nullopt)),
            "I/O error: 'index.json': No such file or directory");
  std::filesystem::remove(scratch / "oci-layout");
  // With both files gone the error names oci-layout, so that file is read first.
  EXPECT_EQ(error_of(import_oci_layout(scratch.path(), std::nullopt)),
            "I/O error: 'oci-layout': No such file or directory");
  // A missing layout folder gives the system's message without a path.
  EXPECT_EQ(error_of(import_oci_layout(scratch / "missing", std::nullopt)), "I/O error: No such file or directory");
}

TEST(ImageLayout, DigestGrammarGuardsEveryBlobPath) {
  // Separators + . _ - may join algorithm parts; the encoded part may hold upper case, '=', '_'
  // and '-'.
  for (std::string_view good : {"sha256:abc", "sha512:ABC=_-", "a+b.c_d-e:0", "multihash+base58:QmRZx"}) {
    auto parsed = parse_oci_digest(good);
    EXPECT_TRUE(parsed) << good;
  }
  auto parts = parse_oci_digest("sha256:ab:cd");
  // The encoded part may not hold another colon.
  EXPECT_FALSE(parts) << "a colon in the encoded part";
  auto split = parse_oci_digest("sha256:abc");
  ASSERT_TRUE(split);
  EXPECT_EQ(split->algorithm, "sha256");
  EXPECT_EQ(split->encoded, "abc");
  // algorithm:encoded maps to blobs/algorithm/encoded.
  EXPECT_EQ(layout_blob_path("sha256:abc").value(), std::filesystem::path("blobs/sha256/abc"));
  for (std::string_view bad :
       {"sha256:", ":abc", "sha256abc", "SHA256:abc", "sha256:a/b", "sha256:a\\b", "sha256:a.b", "sha256:..", "..:abc",
        "sha+:abc", "+sha:abc", "sh..a:abc", "sha256:a b", "", "sha256:abc\n"}) {
    EXPECT_EQ(error_of(layout_blob_path(bad)), "invalid OCI digest '" + std::string(bad) + "'") << bad;
  }
  ScratchDir scratch;
  // The digest is checked before anything is written, so nothing escapes the folder.
  EXPECT_EQ(error_of(write_layout_blob(scratch.path(), "sha256:../../escape", "x")),
            "invalid OCI digest 'sha256:../../escape'");
  EXPECT_FALSE(std::filesystem::exists(scratch.path().parent_path() / "escape"));

  // A descriptor of index.json whose digest would leave blobs.
  ASSERT_TRUE(export_oci_layout(pack_of(kSignedCatalog), scratch / "layout", "latest"));
  auto index = load_image_index_from_slice(read_whole(scratch / "layout/index.json"));
  ASSERT_TRUE(index);
  index->manifests.push_back(
      OciDescriptor{"application/vnd.oci.image.manifest.v1+json", "sha256:../../../x", 1, {}, {}});
  write_whole(scratch / "layout/index.json", write_layout_index_json(*index));
  // The digest is refused before any blob path is read.
  EXPECT_EQ(error_of(import_oci_layout(scratch / "layout", std::nullopt)), "invalid OCI digest 'sha256:../../../x'");
  ASSERT_TRUE(export_oci_layout(pack_of(kEmptyCatalog), scratch / "bad-key", "latest"));
  OciArtifactSet bad = pack_of(kEmptyCatalog);
  // A blob keyed by an invalid digest is refused by export before it writes it.
  bad.blobs["sha256:.."] = Blob{1};
  EXPECT_EQ(error_of(export_oci_layout(bad, scratch / "bad-export", "latest")), "invalid OCI digest 'sha256:..'");
}

TEST(ImageLayout, ImportReadsRegularFilesOnlyAndFollowsNoLink) {
  ScratchDir scratch;
  const std::filesystem::path layout = scratch / "layout";
  ASSERT_TRUE(export_oci_layout(pack_of(kSignedCatalog), layout, "latest"));
  ASSERT_TRUE(import_oci_layout(layout, std::nullopt));
  const std::filesystem::path index = layout / "index.json";
  const std::string index_bytes = read_whole(index);
  auto parsed = load_image_index_from_slice(index_bytes);
  ASSERT_TRUE(parsed);
  // Dropping the seven characters of "sha256:" leaves the blob's file name.
  const std::string root = parsed->manifests[0].digest.substr(7);
  const std::filesystem::path root_blob = layout / "blobs/sha256" / root;
  const std::string root_bytes = read_whole(root_blob);

  // The same content behind a link is refused all the same.
  write_whole(scratch / "elsewhere.json", index_bytes);
  std::filesystem::remove(index);
  // The same bytes behind a link are refused; the link itself is the reason.
  std::filesystem::create_symlink(scratch / "elsewhere.json", index);
  EXPECT_EQ(error_of(import_oci_layout(layout, std::nullopt)), "I/O error: 'index.json' is a symbolic link");
  std::filesystem::remove(index);

  // A FIFO with no writer would block a plain open: it is refused at once.
  ASSERT_EQ(::mkfifo(index.c_str(), 0600), 0);
  EXPECT_EQ(error_of(import_oci_layout(layout, std::nullopt)), "I/O error: 'index.json' is not a regular file");
  std::filesystem::remove(index);
  write_whole(index, index_bytes);

  std::filesystem::remove(root_blob);
  // A link in place of a blob is refused before anything is read through it.
  std::filesystem::create_symlink("/dev/zero", root_blob);
  EXPECT_EQ(error_of(import_oci_layout(layout, std::nullopt)),
            "I/O error: 'blobs/sha256/" + root + "' is a symbolic link");
  std::filesystem::remove(root_blob);
  // A folder in place of a blob is not a regular file.
  std::filesystem::create_directory(root_blob);
  EXPECT_EQ(error_of(import_oci_layout(layout, std::nullopt)),
            "I/O error: 'blobs/sha256/" + root + "' is not a regular file");
  std::filesystem::remove(root_blob);
  write_whole(root_blob, root_bytes);

  // A folder on the way that is a link.
  std::filesystem::rename(layout / "blobs/sha256", scratch / "moved");
  // A link in the middle of the path is refused, named by its path inside the layout.
  std::filesystem::create_directory_symlink(scratch / "moved", layout / "blobs/sha256");
  EXPECT_EQ(error_of(import_oci_layout(layout, std::nullopt)), "I/O error: 'blobs/sha256' is a symbolic link");
  std::filesystem::remove(layout / "blobs/sha256");
  std::filesystem::rename(scratch / "moved", layout / "blobs/sha256");

  // The layout folder itself may be reached through a link.
  std::filesystem::create_directory_symlink(layout, scratch / "link");
  // Links are checked below the layout folder only; the folder itself may be a link.
  EXPECT_TRUE(import_oci_layout(scratch / "link", std::nullopt));
}

TEST(ImageLayout, ImportKeepsReferrersOfEntriesOnly) {
  ScratchDir scratch;
  OciArtifactSet set = signed_set();
  ASSERT_TRUE(export_oci_layout(set, scratch.path(), "latest"));
  // A referrer whose subject is no entry of the root is left out.
  OciImageManifest stranger = set.referrers.begin()->second.front();
  // The subject now points at a digest that is no entry of the root.
  stranger.subject->digest = "sha256:0000";
  std::string stranger_bytes = encode_image_manifest(stranger);
  OciDescriptor stranger_descriptor =
      describe_bytes(stranger_bytes, "application/vnd.oci.image.manifest.v1+json", stranger.artifact_type).value();
  // The blob exists and is valid, so leaving it out is a choice and not a read failure.
  ASSERT_TRUE(write_layout_blob(scratch.path(), stranger_descriptor.digest, stranger_bytes));
  auto index = load_image_index_from_slice(read_whole(scratch / "index.json"));
  ASSERT_TRUE(index);
  index->manifests.push_back(stranger_descriptor);
  write_whole(scratch / "index.json", write_layout_index_json(*index));
  auto imported = import_oci_layout(scratch.path(), std::nullopt);
  ASSERT_TRUE(imported) << imported.error().text();
  // The import equals the exported set, so the stranger was dropped.
  EXPECT_EQ(*imported, set);

  const std::string digest = set.blobs.begin()->first;
  // A missing blob file is named by its path inside the layout.
  std::filesystem::remove(scratch / "blobs/sha256" / digest.substr(7));
  EXPECT_EQ(error_of(import_oci_layout(scratch.path(), std::nullopt)),
            "I/O error: 'blobs/sha256/" + digest.substr(7) + "': No such file or directory");
  // Without the whole blobs/sha256 folder, the error names that folder.
  std::filesystem::remove_all(scratch / "blobs/sha256");
  EXPECT_EQ(error_of(import_oci_layout(scratch.path(), std::nullopt)),
            "I/O error: 'blobs/sha256': No such file or directory");
}

TEST(ImageLayout, EveryBlobReadIsCheckedAgainstItsDigest) {
  ScratchDir scratch;
  OciArtifactSet set = signed_set();
  ASSERT_TRUE(export_oci_layout(set, scratch.path(), "latest"));
  const OciDescriptor root = load_image_index_from_slice(read_whole(scratch / "index.json"))->manifests[0];
  const std::filesystem::path root_blob = scratch.path() / layout_blob_path(root.digest).value();
  const std::string root_bytes = read_whole(root_blob);

  // White space after a manifest keeps it readable JSON: its size refuses it.
  write_whole(root_blob, root_bytes + " ");
  const std::string longer =
      fmt::format("blob '{}' is {} bytes long, but its descriptor gives {}", root.digest, root.size + 1, root.size);
  EXPECT_EQ(error_of(import_oci_layout(scratch.path(), std::nullopt)), longer);
  // Each read function checks size the same way and gives the same message.
  EXPECT_EQ(error_of(read_layout_index_blob(scratch.path(), root)), longer);
  EXPECT_EQ(error_of(read_layout_blob(scratch.path(), root)), longer);
  // Readable JSON of the same size: the digest refuses it.
  std::string changed = root_bytes;
  // "velmora" becomes "velmorb", seven characters for seven, so the size still matches and only
  // the digest differs.
  changed.replace(changed.find("velmora+json"), 7, "velmorb");
  write_whole(root_blob, changed);
  const std::string mismatch = "blob '" + root.digest + "' does not match its digest";
  EXPECT_EQ(error_of(import_oci_layout(scratch.path(), std::nullopt)), mismatch);
  EXPECT_EQ(error_of(read_layout_index_blob(scratch.path(), root)), mismatch);
  EXPECT_EQ(error_of(read_layout_blob(scratch.path(), root)), mismatch);
  write_whole(root_blob, root_bytes);

  const std::string data = set.blobs.begin()->first;
  const std::filesystem::path data_blob = scratch.path() / layout_blob_path(data).value();
  const std::string data_bytes = read_whole(data_blob);
  // Same length, other bytes: the digest check catches a data blob as well.
  write_whole(data_blob, std::string(data_bytes.size(), 'x'));
  EXPECT_EQ(error_of(import_oci_layout(scratch.path(), std::nullopt)), "blob '" + data + "' does not match its digest");
  write_whole(data_blob, data_bytes);

  // A root stored under a digest of another algorithm: sha384 and sha512
  // are checked as sha256 is; a digest that this program cannot compute
  // vouches for nothing and is refused, also when it is right.
  struct Case {
    std::string algorithm;
    std::string error;  // empty: the import succeeds
  };
  for (const Case& c : std::vector<Case>{{"sha384", ""}, {"sha512", ""}, {"md5", "invalid OCI digest '{}'"}}) {
    SCOPED_TRACE(c.algorithm);
    ScratchDir other;
    ASSERT_TRUE(export_oci_layout(set, other.path(), "latest"));
    // With -r, openssl prints the hex digest, a space, then the file name.
    std::vector<std::string> args{"dgst", "-" + c.algorithm, "-r", root_blob.string()};
    auto hashed = platform::run_process("openssl", args);
    ASSERT_TRUE(hashed && hashed->status.success());
    // The text before the first space is the hex digest, prefixed here with the algorithm name.
    const std::string digest = c.algorithm + ":" + hashed->standard_output.substr(0, hashed->standard_output.find(' '));
    auto index = load_image_index_from_slice(read_whole(other / "index.json"));
    ASSERT_TRUE(index);
    index->manifests[0].digest = digest;
    write_whole(other / "index.json", write_layout_index_json(*index));
    // The root bytes are stored under the new digest; the old sha256 blob stays but is no longer
    // listed.
    ASSERT_TRUE(write_layout_blob(other.path(), digest, root_bytes));
    auto imported = import_oci_layout(other.path(), std::nullopt);
    if (c.error.empty()) {
      ASSERT_TRUE(imported) << imported.error().text();
      EXPECT_EQ(*imported, set);
      // The same-size changed bytes show the other algorithm is really checked, not just accepted.
      write_whole(other.path() / layout_blob_path(digest).value(), changed);
      EXPECT_EQ(error_of(import_oci_layout(other.path(), std::nullopt)),
                "blob '" + digest + "' does not match its digest");
    } else {
      // md5 is refused as an invalid digest although the hash is correct.
      EXPECT_EQ(error_of(imported), fmt::format(fmt::runtime(c.error), digest));
    }
  }
}

// A blob of each kind that a layout of the signed set holds, with the
// descriptor that names it.
struct NamedBlob {
  std::string kind;
  OciDescriptor descriptor;
};

std::vector<NamedBlob> blobs_of_each_kind(const std::filesystem::path& layout) {
  const OciImageIndex index = load_image_index_from_slice(read_whole(layout / "index.json")).value();
  const OciDescriptor& root = index.manifests.at(0);
  const OciImageIndex root_index = read_layout_index_blob(layout, root).value();
  // The first entry holds inline data.
  const OciDescriptor& entry = root_index.manifests.at(0);
  const OciImageManifest entry_manifest = read_layout_manifest(layout, entry).value();
  std::vector<NamedBlob> blobs{{"root index", root},
                               {"entry manifest", entry},
                               {"entry config", entry_manifest.config},
                               {"data layer", entry_manifest.layers.at(0)}};
  bool trust = false;
  bool signature = false;
  // Referrers start after the root and the root's entries, at 1 + entries.
  for (std::size_t i = 1 + root_index.manifests.size(); i < index.manifests.size(); ++i) {
    const OciDescriptor& referrer = index.manifests[i];
    const OciImageManifest manifest = read_layout_manifest(layout, referrer).value();
    // Only the first trust manifest referrer is kept.
    if (!trust && manifest.artifact_type == kTrustManifestMediaType) {
      trust = true;
      blobs.push_back({"trust manifest referrer", referrer});
      blobs.push_back({"trust manifest", manifest.config});
      blobs.push_back({"signing input", manifest.layers.at(0)});
    } else if (!signature && manifest.artifact_type == kCosignSignatureArtifactType && manifest.layers.size() == 2) {
      signature = true;
      blobs.push_back({"signature referrer", referrer});
      blobs.push_back({"signature config", manifest.config});
      blobs.push_back({"signature", manifest.layers[0]});
      blobs.push_back({"signature bundle", manifest.layers[1]});
    }
  }
  // Both referrer kinds must turn up, or the test would miss their blobs.
  EXPECT_TRUE(trust && signature);
  return blobs;
}

TEST(ImageLayout, BlobsAreReadNoFurtherThanTheirDescriptorsSay) {
  ScratchDir scratch;
  const std::filesystem::path layout = scratch / "layout";
  ASSERT_TRUE(export_oci_layout(signed_set(), layout, "latest"));
  // A blob file far larger than its descriptor says, with nothing on disk
  // (it would take that much memory to read), and one a byte short.
  constexpr std::uint64_t kSparse = std::uint64_t{64} << 20;
  struct Size {
    std::string name;
    std::uint64_t (*of)(std::uint64_t described);
  };
  const std::vector<Size> sizes{{"sparse", [](std::uint64_t) { return kSparse; }},
                                {"a byte short", [](std::uint64_t described) { return described - 1; }}};
  for (const NamedBlob& blob : blobs_of_each_kind(layout)) {
    for (const Size& size : sizes) {
      SCOPED_TRACE(blob.kind + ", " + size.name);
      const std::filesystem::path copy = scratch / "copy";
      std::filesystem::remove_all(copy);
      std::filesystem::copy(layout, copy, std::filesystem::copy_options::recursive);
      const std::uint64_t found = size.of(blob.descriptor.size);
      const std::filesystem::path file = copy / layout_blob_path(blob.descriptor.digest).value();
      // truncate grows the file as a hole or cuts it; the descriptor keeps the old size.
      ASSERT_EQ(::truncate(file.c_str(), static_cast<off_t>(found)), 0);
      const std::string refusal = fmt::format("blob '{}' is {} bytes long, but its descriptor gives {}",
                                              blob.descriptor.digest, found, blob.descriptor.size);
      // Both the import and the direct read refuse with the same size message.
      EXPECT_EQ(error_of(import_oci_layout(copy, std::nullopt)), refusal);
      EXPECT_EQ(error_of(read_layout_blob(copy, blob.descriptor)), refusal);
    }
  }
}

TEST(ImageLayout, EveryDescriptorOfASharedBlobGivesItsSize) {
  // Both public-key referrers of the signed set carry the same key: the
  // blob is read once, and a descriptor that gives it another size is
  // refused whether it comes first or second.
  ScratchDir scratch;
  ASSERT_TRUE(export_oci_layout(signed_set(), scratch / "layout", "latest"));
  const OciImageIndex index = load_image_index_from_slice(read_whole(scratch / "layout/index.json")).value();
  std::vector<OciDescriptor> key_referrers;
  for (const OciDescriptor& descriptor : index.manifests) {
    // Only descriptors with the Cosign public key artifact type are collected.
    if (descriptor.artifact_type == kCosignPublicKeyArtifactType) key_referrers.push_back(descriptor);
  }
  // One key referrer for each of the two signed entries.
  ASSERT_EQ(key_referrers.size(), 2u);
  for (const OciDescriptor& referrer : key_referrers) {
    SCOPED_TRACE(referrer.digest);
    const std::filesystem::path copy = scratch / "copy";
    std::filesystem::remove_all(copy);
    std::filesystem::copy(scratch / "layout", copy, std::filesystem::copy_options::recursive);
    OciImageManifest manifest = read_layout_manifest(copy, referrer).value();
    OciDescriptor& key = manifest.layers.at(0);
    // "KEY\n" is four bytes.
    ASSERT_EQ(key.size, 4u) << "KEY and a line feed";
    key.size = 3;
    // The edited manifest takes the listed one's place in the layout.
    testing::replace_listed_blob(copy, referrer.digest, encode_image_manifest(manifest));
    // The message gives the real size 4 against the stated 3, whichever referrer is read first.
    EXPECT_EQ(error_of(import_oci_layout(copy, std::nullopt)),
              "blob '" + key.digest + "' is 4 bytes long, but its descriptor gives 3");
  }
}

}  // namespace
}  // namespace velmora::oci
