// The number form of the canonical writer against ECMAScript's own
// Number-to-String, as Node's JSON.stringify writes it, over many doubles.
// Runs where `node` is on PATH.

#include <gtest/gtest.h>

#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "ecmascript_number.hpp"

namespace velmora::signing {
namespace {

namespace fs = std::filesystem;

// Splits PATH on ':' and looks for an executable file named node, skipping empty entries. It
// returns false when PATH is unset, so the test skips instead of failing.
bool node_on_path() {
  const char* path = std::getenv("PATH");
  if (!path) return false;
  std::stringstream dirs(path);
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (!dir.empty() && access((fs::path(dir) / "node").c_str(), X_OK) == 0) return true;
  }
  return false;
}

// Doubles of every kind: random bit patterns (every exponent), short
// decimals, integers around 2^53 and beyond, and the edges of the
// positional forms.
std::vector<double> sample_doubles() {
  // A fixed seed gives the same sample on every run, so a reported bit pattern can be reproduced.
  std::mt19937_64 rng(20240611);
  std::vector<double> out;
  for (int i = 0; i < 100000; ++i) {
    // Reinterprets random 64 bits as a double, which reaches every exponent. NaN and the
    // infinities are dropped as they arrive.
    const double d = std::bit_cast<double>(rng());
    if (std::isfinite(d)) out.push_back(d);
  }
  std::uniform_int_distribution<int> digits(1, 17);
  std::uniform_int_distribution<int> exponent(-30, 30);
  for (int i = 0; i < 50000; ++i) {
    // Takes the first 1 to 17 digits of a random integer below 10^17 and adds an exponent from -30
    // to 30, for example "1234e-5". The result is negated half the time.
    std::string text = std::to_string(rng() % 100000000000000000ull).substr(0, static_cast<std::size_t>(digits(rng)));
    text += "e" + std::to_string(exponent(rng));
    out.push_back(std::strtod(text.c_str(), nullptr) * (rng() % 2 ? 1 : -1));
  }
  for (int i = 0; i < 20000; ++i) {
    // Shifting by a random count spreads the integers over every magnitude up to 2^64. The next
    // line adds signed values, negatives included.
    out.push_back(static_cast<double>(rng() >> (rng() % 64)));
    out.push_back(static_cast<double>(static_cast<std::int64_t>(rng())));
  }
  // Each power of ten from 1e-325 to 1e308, with its nearest doubles on either side and its
  // negation, probes where one form of the text switches to another.
  for (int e = -325; e <= 308; ++e) {
    const double p = std::pow(10.0, e);
    for (double d : {p, std::nextafter(p, 0.0), std::nextafter(p, INFINITY), -p}) out.push_back(d);
  }
  for (double d : {0.0, -0.0, 5e-324, 2.2250738585072014e-308, 1.7976931348623157e308, 9007199254740992.0,
                   9007199254740993.0, 1e21, 999999999999999900000.0, 1e-6, 1e-7, 0.1, 0.2, 0.30000000000000004}) {
    out.push_back(d);
  }
  // Drops anything non-finite that the power-of-ten loop let through.
  std::erase_if(out, [](double d) { return !std::isfinite(d); });
  return out;
}

TEST(NumberFormAgainstNode, ManyDoubles) {
  if (!node_on_path()) GTEST_SKIP() << "node is not on PATH";
  const std::vector<double> values = sample_doubles();

  // mkdtemp replaces the X characters in place, so dir_template then holds the path it made.
  char dir_template[] = "/tmp/velmora-number-form-XXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  const fs::path dir = dir_template;
  {
    std::ofstream script(dir / "stringify.js");
    // The script reads one 16-digit hex line per value and rebuilds the double from those bits
    // through a DataView. It then prints JSON.stringify of each value, one line each, in input
    // order.
    script << "const lines = require('fs').readFileSync(0, 'utf8').split('\\n').filter(l => l.length);\n"
              "const view = new DataView(new ArrayBuffer(8));\n"
              "const out = lines.map(l => { view.setBigUint64(0, BigInt('0x' + l)); "
              "return JSON.stringify(view.getFloat64(0)); });\n"
              "process.stdout.write(out.join('\\n') + '\\n');\n";
    std::ofstream input(dir / "values.txt");
    char hex[32];
    for (double d : values) {
      // Passing the bit pattern rather than decimal text lets the exact double reach node with no
      // rounding on the way.
      std::snprintf(hex, sizeof hex, "%016llx\n", static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(d)));
      input << hex;
    }
  }
  const std::string command =
      "node '" + (dir / "stringify.js").string() + "' < '" + (dir / "values.txt").string() + "'";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buf[1 << 16];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) output.append(buf, n);
  const int status = pclose(pipe);
  // The directory is removed before the status is asserted, so a failed node run still leaves
  // nothing behind.
  fs::remove_all(dir);
  ASSERT_EQ(status, 0);

  std::stringstream lines(output);
  std::string expected;
  std::size_t i = 0;
  int mismatches = 0;
  // Node's lines are paired with the values by index. The loop stops at whichever runs out first,
  // and the count check below catches any short output.
  for (; std::getline(lines, expected) && i < values.size(); ++i) {
    char ours[detail::kEcmaScriptNumberChars];
    const std::string got(ours, detail::format_ecmascript_number(values[i], ours));
    // Only the first ten mismatches are reported in detail, but all of them are counted.
    if (got != expected && ++mismatches <= 10) {
      ADD_FAILURE() << "bits " << std::hex << std::bit_cast<std::uint64_t>(values[i]) << ": ours " << got
                    << ", ECMAScript " << expected;
    }
  }
  EXPECT_EQ(i, values.size());
  EXPECT_EQ(mismatches, 0);
}

}  // namespace
}  // namespace velmora::signing
