#include <gtest/gtest.h>

#include <algorithm>

#include "velmora/platform/http.hpp"

namespace velmora::platform {
namespace {

TEST(IpAddress, WritesIpv4DottedAndIpv6AfterRfc5952) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"127.0.0.1", "127.0.0.1"},
      {"0.0.0.0", "0.0.0.0"},
      {"::", "::"},
      {"::1", "::1"},
      {"2001:DB8:0:0:0:0:0:1", "2001:db8::1"},
      {"2001:db8:0:0:1:0:0:1", "2001:db8::1:0:0:1"},     // the first of two equal runs
      {"2001:db8:0:1:1:1:1:1", "2001:db8:0:1:1:1:1:1"},  // a single zero group stays
      {"fe80:0:0:0:0:0:0:0", "fe80::"},
      {"::ffff:127.0.0.1", "::ffff:127.0.0.1"},
      {"::ffff:7f00:1", "::ffff:127.0.0.1"},
      {"::7f00:1", "::7f00:1"},  // IPv4-compatible addresses keep hex groups
      {"1:2:3:4:5:6:7:8", "1:2:3:4:5:6:7:8"},
  };
  for (const auto& [input, written] : cases) {
    const auto address = IpAddress::parse(input);
    ASSERT_TRUE(address.has_value()) << input;
    EXPECT_EQ(address->to_string(), written) << input;
  }
}

TEST(IpAddress, ParsesOnlyPlainAddresses) {
  for (const std::string_view input : {"", "localhost", "[::1]", "1.2.3", "256.1.1.1", "fe80::1%lo", "1.2.3.4 "}) {
    EXPECT_EQ(IpAddress::parse(input), std::nullopt) << input;
  }
  EXPECT_EQ(IpAddress::parse("10.0.0.1"), IpAddress::v4(10, 0, 0, 1));
  EXPECT_EQ(IpAddress::parse("::1")->family, IpAddress::Family::V6);
}

TEST(ResolveHost, NumericAndLocalNamesResolveWithoutTheNetwork) {
  const auto numeric = resolve_host("127.0.0.1", 443);
  ASSERT_TRUE(numeric.has_value()) << numeric.error().text();
  EXPECT_EQ(*numeric, std::vector{IpAddress::v4(127, 0, 0, 1)});

  const HostResolver resolver = &resolve_host;
  const auto local = resolver("localhost", 80);
  ASSERT_TRUE(local.has_value()) << local.error().text();
  EXPECT_TRUE(std::ranges::any_of(
      *local, [](const IpAddress& a) { return a == IpAddress::v4(127, 0, 0, 1) || a == *IpAddress::parse("::1"); }));
}

TEST(ResolveHost, RefusesANameWithANulByte) {
  const auto result = resolve_host(std::string_view{"localhost\0.example", 18}, 443);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, HttpErrorKind::NameResolution);
}

}  // namespace
}  // namespace velmora::platform
