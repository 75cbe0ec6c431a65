// libFuzzer target for reading a catalog's entries in runs: any input, read
// with runs of a few hundred bytes, gives what reading one entry after
// another gives: the same catalog, or the same error at the same place. A
// difference aborts, which libFuzzer reports with the input. The runs are
// read on the calling thread: what is checked is where runs begin and how
// they join.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "run_sources.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string expected = velmora::model::test::read_one_after_another(text);
  const std::string in_runs = velmora::model::test::read_in_runs(text, velmora::model::test::kSmallRunsOneThread);
  if (in_runs != expected) {
    std::fprintf(stderr, "read in runs:\n%s\none entry after another:\n%s\n", in_runs.c_str(), expected.c_str());
    std::abort();
  }
  return 0;
}
