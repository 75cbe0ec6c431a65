#include <map>

#include <fmt/format.h>

#include "commands/titled_list.hpp"
#include "velmora/cli/read_input.hpp"
#include "velmora/cli/verify_command.hpp"
#include "velmora/model/json_writer.hpp"
#include "velmora/platform/heap.hpp"
#include "velmora/platform/shown_url.hpp"
#include "velmora/validate/verify_catalog.hpp"
#include "verify/guarded_fetcher.hpp"
#include "verify/verify_report.hpp"

namespace velmora::cli {
namespace {

// A message for the error stream and the status the command ends with.
struct Refusal {
  std::string message;
  int status;
};

// How the messages name the document: "stdin", or the path in single quotes.
std::string display_name(const std::string& path) {
  return path == "-" ? std::string("stdin") : fmt::format("'{}'", platform::shown_url(path));
}

// The supplied DID documents of the "DID=PATH" values, by DID document URL;
// a later value for the same URL replaces an earlier one.
std::expected<std::map<std::string, std::string>, Refusal> supplied_did_documents(
    const std::vector<std::string>& values) {
  std::map<std::string, std::string> documents;
  for (const std::string& value : values) {
    const std::size_t equals = value.find('=');
    if (equals == std::string::npos) {
      return std::unexpected(
          Refusal{fmt::format("--did-document must be DID=PATH, found '{}'", platform::shown_url(value)), 2});
    }
    auto url = did_override_url(std::string_view(value).substr(0, equals));
    if (!url) return std::unexpected(Refusal{fmt::format("--did-document: {}", url.error()), 2});
    const std::string path = value.substr(equals + 1);
    auto bytes = read_file(path);
    if (!bytes) {
      return std::unexpected(Refusal{
          fmt::format("failed to read DID document '{}': {}", platform::shown_url(path), bytes.error().text), 2});
    }
    documents.insert_or_assign(std::move(*url), std::move(*bytes));
  }
  return documents;
}

// The report on `streams.output`, as JSON or as text; in the text form an
// invalid catalog's errors come first, on `streams.error`.
std::expected<void, platform::IoError> write_report(const validate::VerificationReport& report, bool json,
                                                    CommandStreams streams) {
  if (json) {
    std::string text = model::to_json(render_verification_json(report));
    text.push_back('\n');
    return streams.output.write_all(text);
  }
  if (!report.validation.valid) {
    std::string text = "catalog is invalid\n";
    append_titled_list(text, "errors", report.validation.errors);
    if (auto written = write_message(streams.error, text); !written) return written;
  }
  return write_line(streams.output, "{}", render_verification_text(report));
}

}  // namespace

RunOutcome run_verify(const Command::Verify& request, CommandStreams streams) {
  auto bytes = request.path == "-" ? read_to_end(streams.input) : read_file(request.path);
  if (!bytes) {
    return status_after(
        write_line(streams.error, "failed to read {}: {}", display_name(request.path), bytes.error().text), 1);
  }
  // The strict reading, the catalog and the raw document all stand in memory at once.
  platform::prepare_large_heap(bytes->size() * 6);
  auto documents = supplied_did_documents(request.did_documents);
  if (!documents) {
    return status_after(write_line(streams.error, "{}", documents.error().message), documents.error().status);
  }
  GuardedFetcher fetcher(std::move(*documents), request.offline);
  const validate::ValidationOptions options;  // no trusted signers, nesting limit 4, the clock
  auto report = validate::verify_catalog(*bytes, options, fetcher);
  // The crypto library's failure is the program's, not the document's.
  if (!report && report.error().kind() == validate::VerifyError::Kind::CryptoLibrary) {
    return status_after(write_line(streams.error, "error: {}", report.error().text()), 1);
  }
  if (!report) {
    return status_after(
        write_line(streams.error, "failed to verify {}: {}", display_name(request.path), report.error().text()), 1);
  }
  const VerificationVerdict verdict = verification_verdict(*report);
  return status_after(write_report(*report, request.json, streams),
                      verdict.failure || (request.strict && verdict.inconclusive) ? 1 : 0);
}

}  // namespace velmora::cli
