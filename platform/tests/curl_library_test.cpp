#include "curl_library.hpp"

#include <gtest/gtest.h>

#include <type_traits>

namespace velmora::platform {
namespace {

// Each option and information function takes only the value type of its
// kind (that a name of another kind does not compile is checked when it is
// converted, which no trait can observe).
template <auto set_option, typename Value>
constexpr bool takes = std::is_invocable_v<decltype(set_option), const CurlLibrary&, CURL*, CURLoption, Value>;
template <auto get_info, typename Target>
constexpr bool fills = std::is_invocable_v<decltype(get_info), const CurlLibrary&, CURL*, CURLINFO, Target>;

static_assert(takes<&CurlLibrary::setopt_long, long> && takes<&CurlLibrary::setopt_long, int>);
static_assert(!takes<&CurlLibrary::setopt_long, const char*> && !takes<&CurlLibrary::setopt_long, void*>);
static_assert(takes<&CurlLibrary::setopt_text, const char*> && !takes<&CurlLibrary::setopt_text, long> &&
              !takes<&CurlLibrary::setopt_text, void*>);
static_assert(takes<&CurlLibrary::setopt_pointer, void*> && takes<&CurlLibrary::setopt_pointer, curl_slist*> &&
              takes<&CurlLibrary::setopt_pointer, char*>);
static_assert(!takes<&CurlLibrary::setopt_pointer, const char*> && !takes<&CurlLibrary::setopt_pointer, long>);
static_assert(fills<&CurlLibrary::getinfo_long, long*> && !fills<&CurlLibrary::getinfo_long, int*> &&
              !fills<&CurlLibrary::getinfo_long, const char**>);
static_assert(fills<&CurlLibrary::getinfo_text, const char**> && !fills<&CurlLibrary::getinfo_text, long*>);

TEST(CurlLibrary, ALibraryThatCannotBeFoundGivesNoTable) {
  EXPECT_FALSE(CurlLibrary::load("libvelmora-absent-http-library.so.4").has_value());
}

TEST(CurlLibrary, ALibraryWithoutTheFunctionsGivesNoTable) {
  // The C library is there, and lacks every function of the table.
  EXPECT_FALSE(CurlLibrary::load("libc.so.6").has_value());
}

TEST(CurlLibrary, TheSystemsHttpLibraryFillsTheTable) {
  const auto library = CurlLibrary::load("libcurl.so.4");
  ASSERT_TRUE(library.has_value());
  CURL* handle = library->easy_init();
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(library->setopt_long(handle, CURLOPT_NOSIGNAL, 1L), CURLE_OK);
  EXPECT_EQ(library->setopt_text(handle, CURLOPT_URL, "http://127.0.0.1/"), CURLE_OK);
  library->easy_cleanup(handle);
  ASSERT_NE(curl_library(), nullptr);
  EXPECT_EQ(curl_library(), curl_library());
}

}  // namespace
}  // namespace velmora::platform
