#include "velmora/registry/warning.hpp"

#include <fmt/format.h>

#include "velmora/platform/io.hpp"
#include "velmora/platform/term.hpp"

namespace velmora::registry {

void print_warning(std::string_view text) {
  const platform::TermStyle style = platform::TermStyle::for_stream(2);
  platform::FdOutputSink err(2);
  (void)err.write_all(fmt::format("warning: {}\n", style.text(text)));
}

}  // namespace velmora::registry
