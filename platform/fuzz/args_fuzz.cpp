// The command-line parser on any words. The input is the argument list with
// NUL bytes between the words; its first byte picks plain or styled texts.
// Nothing crashes or hangs, every value the parse yields can be taken, and a
// usage error or request always carries a text.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "args_test_grammar.hpp"
#include "velmora/platform/args.hpp"

namespace {

using namespace velmora::platform;

/// Takes every value of every argument of `matches` and of its subcommands.
void take_everything(ArgMatches& matches) {
  for (const char* id : {"input", "extra", "output", "include", "mode", "level", "key", "cert", "color", "member"}) {
    (void)matches.take_values(id);
  }
  for (const char* id : {"verbose", "quiet"}) (void)matches.take_flag(id);
  if (auto sub = matches.take_subcommand()) {
    if (sub->name.empty()) std::abort();
    take_everything(sub->matches);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const TextStyle style = (data[0] & 1) != 0 ? TextStyle::styled : TextStyle::plain;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::vector<std::string> args;
  for (std::size_t at = 0; at <= bytes.size();) {
    const std::size_t end = std::min(bytes.find('\0', at), bytes.size());
    args.emplace_back(bytes.substr(at, end - at));
    at = end + 1;
  }
  if (bytes.empty()) args.clear();

  auto parsed = parse_args(testing::tool_grammar(), args, style);
  if (parsed) {
    take_everything(*parsed);
  } else if (parsed.error().text.empty()) {
    std::abort();
  }
  return 0;
}
