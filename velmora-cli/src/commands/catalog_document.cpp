#include "commands/catalog_document.hpp"

#include <vector>

#include <fmt/format.h>

#include "velmora/cli/read_input.hpp"
#include "velmora/model/record_writer.hpp"
#include "velmora/platform/heap.hpp"
#include "velmora/platform/helper_threads.hpp"
#include "velmora/platform/shown_url.hpp"
#include "velmora/platform/utf8.hpp"

namespace velmora::cli {

namespace {

// The length of the longest valid UTF-8 prefix of `text`, checked in pieces
// on helper threads; with `mapped`, the pages of each piece are given back
// once it is checked. Each piece but the first begins at a byte that is not
// a continuation byte (or three bytes later, which no character reaches
// past): a piece then ends where a character ends or where the text is not
// valid anyway, and the first piece that is not valid throughout holds the
// end of the valid prefix.
std::size_t valid_utf8_prefix(std::string_view text, bool mapped) {
  constexpr std::size_t kPiece = std::size_t{8} << 20;
  auto continues = [&](std::size_t at) { return (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80; };
  std::vector<std::size_t> cuts{0};
  for (std::size_t at = kPiece; at < text.size(); at += kPiece) {
    std::size_t cut = at;
    for (int k = 0; k < 3 && cut < text.size() && continues(cut); ++k) ++cut;
    if (cut < text.size()) cuts.push_back(cut);
  }
  cuts.push_back(text.size());
  std::vector<std::size_t> valid(cuts.size() - 1);
  platform::for_each_run(valid.size(), [&](std::size_t p) {
    const std::string_view piece = text.substr(cuts[p], cuts[p + 1] - cuts[p]);
    valid[p] = platform::utf8_valid_up_to(piece);
    if (mapped) platform::release_mapped_pages(piece.data(), valid[p]);
    return valid[p] == piece.size();
  });
  for (std::size_t p = 0; p < valid.size(); ++p) {
    if (valid[p] != cuts[p + 1] - cuts[p]) return cuts[p] + valid[p];
  }
  return text.size();
}

// The catalog in the loaded file `content`, checked as UTF-8 first.
std::expected<model::Velmora, model::ModelError> parse_file_content(const FileContent& content) {
  const std::string_view text = content.bytes();
  platform::prepare_large_heap(text.size() * 4);
  if (const std::size_t valid = valid_utf8_prefix(text, content.mapped()); valid != text.size()) {
    return std::unexpected(
        model::ModelError::io(fmt::format("file is not valid UTF-8 (invalid byte at offset {})", valid)));
  }
  // A mapped file's pages are given back as the reader passes them: the
  // text and the catalog are never both held whole.
  return content.mapped() ? model::parse_mapped_catalog_str(text) : model::parse_catalog_str(text);
}

}  // namespace

std::expected<model::Velmora, model::ModelError> read_catalog_document(const std::string& path,
                                                                       platform::InputStream& input) {
  if (path == "-") {
    auto catalog = model::load_catalog_from_reader(input);
    if (!catalog) return std::unexpected(model::ModelError::json(catalog.error()));
    return std::move(*catalog);
  }
  auto content = load_file(path, FileRead::Once);
  if (!content) return std::unexpected(model::ModelError::io(std::move(content.error().text)));
  auto catalog = parse_file_content(*content);
  // What was read of a file that changed meanwhile, a catalog or an error,
  // is not the file's.
  if (auto unchanged = content->check_unchanged(); !unchanged) {
    return std::unexpected(model::ModelError::io(std::move(unchanged.error().text)));
  }
  return catalog;
}

std::string parse_failure_message(const std::string& path, const model::ModelError& error) {
  if (path == "-") return fmt::format("failed to parse stdin: {}", error.text());
  return fmt::format("failed to parse '{}': {}", platform::shown_url(path), error.text());
}

RunOutcome write_catalog_document(const model::Velmora& catalog, platform::OutputSink& output, int status) {
  if (auto written = model::write_catalog(catalog, output); !written) {
    platform::IoError failure = std::move(written.error());
    failure.text = model::ModelError::json(model::JsonError{std::move(failure.text)}).text();
    return std::unexpected(std::move(failure));
  }
  return status_after(output.write_all("\n"), status);
}

}  // namespace velmora::cli
