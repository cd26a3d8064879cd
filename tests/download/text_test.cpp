/*
 * Tests the text helpers through tables of input and expected output: how URLs are joined, how
 * components and paths are percent-encoded, how byte counts are shown, and what the default gate
 * addresses look like.
 */
#include <gtest/gtest.h>

#include "download/settings.h"
#include "download/text.h"

namespace vh::download {
namespace {

// An empty base gives the path alone. Otherwise exactly one slash ends up between base and path,
// and that slash is added even when the path is empty.
TEST(JoinUrlTest, Table) {
    struct Case {
        std::string base, path, joined;
    } cases[] = {
        {"", "version_map.txt", "version_map.txt"},
        {"https://cdn.example.invalid/", "a/b.bin", "https://cdn.example.invalid/a/b.bin"},
        {"https://cdn.example.invalid", "a/b.bin", "https://cdn.example.invalid/a/b.bin"},
        {"get/urls", "", "get/urls/"},  // a request key without body
        {"get/urls/", "", "get/urls/"},
        {"get/urls", "key=1", "get/urls/key=1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(JoinUrl(c.base, c.path), c.joined) << c.base;
}

// Each byte outside letters, digits and "-._~" becomes %XX with upper-case hex. This covers "/",
// ":", "%" and "+", and each byte of a multi-byte character, as %C3%A9 shows.
TEST(EncodeUrlComponentTest, KeepsOnlyUnreservedCharacters) {
    EXPECT_EQ(EncodeUrlComponent("AMD Ryzen 7 (8 cores) @ 3.6GHz"),
              "AMD%20Ryzen%207%20%288%20cores%29%20%40%203.6GHz");
    EXPECT_EQ(EncodeUrlComponent("a-b.c_d~e&f=g%h+i#\xc3\xa9"),
              "a-b.c_d~e%26f%3Dg%25h%2Bi%23%C3%A9");
    EXPECT_EQ(EncodeUrlComponent("C:/Games/a b"), "C%3A%2FGames%2Fa%20b");
}

// Unlike a component, "/" is kept as it stands, including doubled and trailing slashes. A literal
// "%20" is encoded again, to "%2520".
TEST(EncodeUrlPathTest, EverySegmentPercentEncoded) {
    struct Case {
        std::string name, encoded;
    } cases[] = {
        {"TALO_Data/level0", "TALO_Data/level0"},
        {"A-z.0_9~/x", "A-z.0_9~/x"},  // unreserved characters stay
        {"TALO_Data/unity default resources", "TALO_Data/unity%20default%20resources"},
        {"save #1/a?b&c=d", "save%20%231/a%3Fb%26c%3Dd"},
        {"100%20 sure+more", "100%2520%20sure%2Bmore"},
        {"Donn\xc3\xa9"
         "es/\xc3\xbc"
         "ber.txt",
         "Donn%C3%A9es/%C3%BCber.txt"},
        {"a//b/", "a//b/"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EncodeUrlPath(c.name), c.encoded) << c.name;
}

// The unit is chosen from the raw byte count, so 1048575 stays in the KB band. The number has two
// decimals and is padded to five characters, so 1536 gives " 1.50KB" and 123456789012 / 2^30 gives
// "114.98G".
TEST(FormatSizeTest, Table) {
    struct Case {
        int64_t bytes;
        std::string text;
    } cases[] = {
        {0, " 0.00KB"},
        {1536, " 1.50KB"},
        {1048575, "1024.00KB"},  // 1023.999… rounds up but stays in the KB band
        {1048576, " 1.00M"},
        {1073741823, "1024.00M"},
        {1073741824, " 1.00G"},
        {int64_t{5} << 30, " 5.00G"},
        {123456789012, "114.98G"},  // beyond 32 bits
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatSize(c.bytes), c.text) << c.bytes;
}

// Both default gates are the same https address, end in a slash and sit under ".invalid".
TEST(DefaultEndpointsTest, TheGateStaysUnderTheReservedDomain) {
    auto gates = DefaultGateUrls();
    ASSERT_EQ(gates.size(), 2u);
    EXPECT_EQ(gates[0], gates[1]);
    EXPECT_EQ(gates[0].rfind("https://", 0), 0u);
    EXPECT_EQ(gates[0].back(), '/');
    EXPECT_NE(gates[0].find(".invalid/"), std::string::npos);
}

}  // namespace
}  // namespace vh::download
