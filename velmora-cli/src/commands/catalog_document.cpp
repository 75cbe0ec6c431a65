#include "commands/catalog_document.hpp"

#include <fmt/format.h>

#include "velmora/model/record_writer.hpp"
#include "velmora/platform/heap.hpp"
#include "velmora/cli/read_input.hpp"
#include "velmora/platform/utf8.hpp"

namespace velmora::cli {

std::expected<model::Velmora, model::ModelError> read_catalog_document(
    const std::string& path, platform::InputStream& input) {
  if (path == "-") {
    auto catalog = model::load_catalog_from_reader(input);
    if (!catalog) return std::unexpected(model::ModelError::json(catalog.error()));
    return std::move(*catalog);
  }
  auto text = read_file(path);
  if (!text) return std::unexpected(model::ModelError::io(std::move(text.error().text)));
  platform::prepare_large_heap(text->size() * 4);
  const std::size_t valid = platform::utf8_valid_up_to(*text);
  if (valid != text->size()) {
    return std::unexpected(model::ModelError::io(
        fmt::format("file is not valid UTF-8 (invalid byte at offset {})", valid)));
  }
  return model::parse_catalog_str(*text);
}

std::string parse_failure_message(const std::string& path, const model::ModelError& error) {
  if (path == "-") return fmt::format("failed to parse stdin: {}", error.text());
  return fmt::format("failed to parse '{}': {}", path, error.text());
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
