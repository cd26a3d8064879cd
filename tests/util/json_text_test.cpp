/*
 * Tests the JSON helpers (parsing with an error message, member search, string lists, typed
 * lookups with fallbacks, tab-indented files and byte-exact round trips) and the text helpers for
 * splitting, version parsing, duration formatting and control-byte escaping. Parse() wraps
 * ParseJsonText and records a test failure when a fixture does not parse. The table-driven tests
 * print the input with each failure.
 */
#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"
#include "util/json.h"
#include "util/text.h"

namespace vh::util {
namespace {

Json::Value Parse(const std::string& text) {
    Json::Value value;
    std::string error;
    // On failure the test is marked failed but still gets back whatever value the parser left.
    EXPECT_TRUE(ParseJsonText(text, value, error)) << error;
    return value;
}

TEST(JsonTest, ParseJsonTextReportsReaderErrors) {
    Json::Value value;
    std::string error;
    EXPECT_FALSE(ParseJsonText("", value, error));
    EXPECT_FALSE(ParseJsonText("{\"a\": ", value, error));
    EXPECT_FALSE(error.empty());
    // 100000 nested brackets must be rejected, not overflow the stack.
    EXPECT_FALSE(ParseJsonText(std::string(100000, '['), value, error));  // no crash
    EXPECT_TRUE(ParseJsonText("{\"a\": 1}", value, error));
    // Success clears the error text left by the failure above.
    EXPECT_TRUE(error.empty());
}

TEST(JsonTest, FindMemberSearchesArraysButNotNestedObjects) {
    Json::Value root = Parse(R"({
        "a": null,
        "b": [ {"x": 1}, {"key": "in-array"} ],
        "c": { "key": "nested object, not searched" },
        "key": null
    })");
    Json::Value out;
    // The top-level "key" is null, so it is skipped. The search goes into the array "b" but not
    // into the nested object "c", so it finds "in-array".
    EXPECT_TRUE(FindMember(root, "key", out));
    EXPECT_EQ(out.asString(), "in-array");
    EXPECT_FALSE(FindMember(root, "x2", out));
    EXPECT_FALSE(FindMember(Json::Value("text"), "key", out));
    // A non-null direct member wins over one inside an array.
    EXPECT_TRUE(FindMember(Parse(R"({"key": "direct", "z": [{"key": "later"}]})"), "key", out));
    EXPECT_EQ(out.asString(), "direct");
}

TEST(JsonTest, StringListFromArrayOrSingleValue) {
    std::vector<std::string> list = {"stale"};
    EXPECT_TRUE(ParseJsonStringList(Parse(R"({"k": ["a", "b"]})"), "k", list));
    EXPECT_EQ(list, (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(ParseJsonStringList(Parse(R"({"k": "one"})"), "k", list));
    EXPECT_EQ(list, (std::vector<std::string>{"one"}));
    // An empty array fails and also empties the list.
    EXPECT_FALSE(ParseJsonStringList(Parse(R"({"k": []})"), "k", list));
    EXPECT_TRUE(list.empty());
    // Wrong element types never throw.
    EXPECT_TRUE(ParseJsonStringList(Parse(R"({"k": [{"o": 1}, 5, "s"]})"), "k", list));
    // An object becomes "" and the number 5 becomes "5"; the call still succeeds.
    EXPECT_EQ(list, (std::vector<std::string>{"", "5", "s"}));
}

TEST(JsonTest, SafeConversions) {
    Json::Value root = Parse(R"({"s": "12", "i": 12, "big": 1e30, "neg": -3, "d": 2.5,
                                 "b": true, "o": {}, "huge": 18446744073709551615})");
    // Only integral JSON numbers count: the string "12", the double 2.5, 1e30 and true all give
    // the fallback.
    EXPECT_EQ(JsonInt64Or(root, "s", -1), -1);
    EXPECT_EQ(JsonInt64Or(root, "i", -1), 12);
    EXPECT_EQ(JsonInt64Or(root, "big", -1), -1);
    EXPECT_EQ(JsonInt64Or(root, "neg", 0), -3);
    EXPECT_EQ(JsonInt64Or(root, "d", -1), -1);
    EXPECT_EQ(JsonInt64Or(root, "b", -1), -1);
    // 18446744073709551615 is the unsigned 64-bit maximum and does not fit int64, so the fallback
    // is used.
    EXPECT_EQ(JsonInt64Or(root, "huge", -1), -1);
    EXPECT_EQ(JsonTextOr(root, "o", "fallback"), "fallback");
    // An integer is turned into text; an object falls back, as shown above.
    EXPECT_EQ(JsonTextOr(root, "i", ""), "12");
    EXPECT_EQ(JsonBoolOr(root, "b", false), true);
    EXPECT_EQ(JsonBoolOr(root, "s", false), false);
    EXPECT_EQ(JsonInt64Or(Json::Value(5), "x", 7), 7);  // not an object
}

TEST(JsonTest, WriteJsonFileIsTabIndented) {
    test::TempDir tmp;
    Json::Value value(Json::objectValue);
    value["b"] = 1;
    value["a"] = "x";
    ASSERT_TRUE(WriteJsonFile(tmp / "out.json", value));
    // "a" comes first even though "b" was set first. The expected text has tab indentation, " : "
    // between name and value and no trailing newline.
    EXPECT_EQ(tmp.Read("out.json"), "{\n\t\"a\" : \"x\",\n\t\"b\" : 1\n}");
}

// Found by fuzzing: written as \u escapes, bytes that are not UTF-8 came back as U+FFFD, so a
// game folder or manifest name with such a byte read back as another name.
TEST(JsonTest, SerializedTextsReadBackByteForByte) {
    for (const std::string& text : std::vector<std::string>{
             "/home/pl\xe4yer/Game #1",
             "Stra\xc3\x9f"
             "e 100%",
             "\xff\xfe", std::string("nul\0inside", 11), "tab\tquote\"back\\"}) {
        // The text is both the member name and its value, so keys and values are checked on the
        // same bytes.
        Json::Value value(Json::objectValue);
        value[text] = text;
        Json::Value read = Parse(SerializeJson(value));
        ASSERT_TRUE(read.isObject());
        ASSERT_EQ(read.getMemberNames(), std::vector<std::string>{text});
        EXPECT_EQ(read[text].asString(), text);
    }
}

TEST(TextTest, SplitString) {
    struct Case {
        std::string text, delimiter;
        std::vector<std::string> pieces;
    } cases[] = {
        {"1_2_3", "_", {"1", "2", "3"}}, {"_a", "_", {"", "a"}}, {"a_", "_", {"a"}},
        {"a__b", "_", {"a", "", "b"}},   {"", "_", {}},          {"abc", "", {}},
        {"abc", "_", {"abc"}},           {"_", "_", {""}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitString(c.text, c.delimiter), c.pieces) << c.text;
}

TEST(TextTest, ParseVersionTriple) {
    struct Case {
        std::string text;
        bool ok;
        // third comes before second: the call's second output gets the third number, so "1_2_3"
        // gives a=1, b=3, d=2.
        int32_t first, third, second;
    } cases[] = {
        {"1_2_3", true, 1, 3, 2},         {"1001002_0_3", true, 1001002, 3, 0},
        {" 7_+8_-9x", true, 7, -9, 8},    {"1_2", false, 0, 0, 0},
        {"1_2_3_4", false, 0, 0, 0},      {"1_x_3", false, 0, 0, 0},
        {"1_2_3_", true, 1, 3, 2},        {"1_2_99999999999", false, 0, 0, 0},
        {"1_0_9/../../x", true, 1, 9, 0},
    };
    for (const auto& c : cases) {
        int32_t a = -1, b = -1, d = -1;
        EXPECT_EQ(ParseVersionTriple(c.text, a, b, d), c.ok) << c.text;
        EXPECT_EQ(a, c.first) << c.text;
        EXPECT_EQ(b, c.third) << c.text;
        EXPECT_EQ(d, c.second) << c.text;
    }
}

TEST(TextTest, FormatDuration) {
    EXPECT_EQ(FormatDuration(0), "00:00:00");
    EXPECT_EQ(FormatDuration(59), "00:00:59");
    // 3661 seconds give 1 hour, 1 minute and 1 second.
    EXPECT_EQ(FormatDuration(3600 + 61), "01:01:01");
    // Hours do not wrap at 24.
    EXPECT_EQ(FormatDuration(25 * 3600 + 61), "25:01:01");
    // A negative duration is clamped to zero.
    EXPECT_EQ(FormatDuration(-5), "00:00:00");
}

TEST(TextTest, PrintableTextEscapesControlBytesOnly) {
    struct Case {
        std::string text;
        bool keepLineBreaks;
        std::string shown;
    } cases[] = {
        {"plain name #2 100%.txt", false, "plain name #2 100%.txt"},
        {"Données/über.txt", false, "Données/über.txt"},  // UTF-8 passes
        {"\x1b]0;title\x07", false, "\\x1b]0;title\\x07"},
        {std::string("a\0b", 3), false, "a\\x00b"},
        {"line\nnext\r\x7f", false, "line\\x0anext\\x0d\\x7f"},
        {"line\nnext\r", true, "line\nnext\\x0d"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PrintableText(c.text, c.keepLineBreaks), c.shown) << c.text;
}

}  // namespace
}  // namespace vh::util
