/*
 * Checks StringTable from raw text to lookups. Parse applies the line rules. Lookup resolves
 * escapes while RawValue does not. LoadFile swaps in a whole new table only when the file reads,
 * and Override edits but never adds. FormatPlaceholders is checked on its own, pulling each printf
 * conversion out of a format string.
 */
#include "ui/kit/string_table.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace vh::ui {
namespace {

TEST(StringTableTest, ParsesEntriesUnderTheFileRules) {
    StringTable table;
    // The text opens with a UTF-8 byte-order mark and mixes CRLF and LF endings; STRING_FIRST
    // reading back as "first" shows that neither the mark nor the trailing CR stays in the key or
    // value.
    table.Parse(
        "\xEF\xBB\xBF"
        "STRING_FIRST=first\r\n"
        ";通用\n"
        "  STRING_SPACED \t=\t  two words  \r\n"
        "\n"
        "STRING_TWO_EQUALS=a=b\n"
        ";STRING_COMMENTED=hidden\n"
        "STRING_DUP=old\n"
        "STRING_DUP=new\n"
        "NO_EQUALS_AT_ALL\n"
        "=no key\n"
        "STRING_EMPTY=\n"
        "STRING_ESCAPES=line one\\nline two\\rend\n"
        "STRING_LAST=no newline at the end");
    EXPECT_EQ(table.Lookup("STRING_FIRST"), "first");
    EXPECT_EQ(table.Lookup("STRING_SPACED"), "two words");
    // A value holding a second '=' drops the whole line rather than splitting at the first one, so
    // the key is absent and Lookup falls back to an empty string.
    EXPECT_FALSE(table.Contains("STRING_TWO_EQUALS"));
    EXPECT_EQ(table.Lookup("STRING_TWO_EQUALS"), "");
    EXPECT_FALSE(table.Contains(";STRING_COMMENTED"));
    // Of duplicate keys, the later line wins.
    EXPECT_EQ(table.Lookup("STRING_DUP"), "new");
    // An empty value still makes an entry, unlike a line with no '=' or one with an empty key.
    EXPECT_TRUE(table.Contains("STRING_EMPTY"));
    EXPECT_EQ(table.Lookup("STRING_ESCAPES"), "line one\nline two\rend");
    EXPECT_EQ(table.RawValue("STRING_ESCAPES"), "line one\\nline two\\rend");
    EXPECT_EQ(table.Lookup("STRING_LAST"), "no newline at the end");
    EXPECT_EQ(table.Lookup("STRING_MISSING"), "");
    // Keys come back sorted, one per key: the thirteen lines give six.
    EXPECT_EQ(table.Keys(),
              (std::vector<std::string>{"STRING_DUP", "STRING_EMPTY", "STRING_ESCAPES",
                                        "STRING_FIRST", "STRING_LAST", "STRING_SPACED"}));
}

TEST(StringTableTest, EscapesOnlyBackslashRAndN) {
    // Only backslash-n and backslash-r are translated; backslash-t, a doubled backslash and a lone
    // trailing backslash pass through unchanged.
    EXPECT_EQ(ResolveEscapes("a\\tb\\\\c\\"), "a\\tb\\\\c\\");
    EXPECT_EQ(ResolveEscapes("\\n\\n"), "\n\n");
}

TEST(StringTableTest, MissingFileKeepsThePreviousTable) {
    vh::test::TempDir dir;
    StringTable table;
    table.Parse("STRING_KEEP=kept");
    // A failed load returns false and leaves the earlier entries. A successful one replaces them
    // rather than merging, so STRING_KEEP is gone afterwards.
    EXPECT_FALSE(table.LoadFile(dir / "missing.ini"));
    EXPECT_EQ(table.Lookup("STRING_KEEP"), "kept");

    EXPECT_TRUE(table.LoadFile(dir.Write("fr.ini", "STRING_OTHER=Défaut\n")));
    EXPECT_FALSE(table.Contains("STRING_KEEP"));
    EXPECT_EQ(table.Lookup("STRING_OTHER"), "Défaut");
}

TEST(StringTableTest, OverrideChangesOnlyExistingKeys) {
    StringTable table;
    table.Parse("STRING_TITLE=Old");
    // Override returns true only for a key already present and never adds one.
    EXPECT_TRUE(table.Override("STRING_TITLE", "New"));
    EXPECT_FALSE(table.Override("STRING_UNKNOWN", "x"));
    EXPECT_EQ(table.Lookup("STRING_TITLE"), "New");
    EXPECT_FALSE(table.Contains("STRING_UNKNOWN"));
}

TEST(StringTableTest, PlaceholdersOfAFormat) {
    struct Case {
        const char* format;
        std::vector<std::string> expected;
    } cases[] = {
        {"Downloading game resources: %ls", {"%ls"}},
        {"%5.2f%% (%ls/%ls)", {"%5.2f", "%ls", "%ls"}},
        {"%%%d", {"%d"}},
        {"100%% done", {}},
        {"%02d:%02d:%02d", {"%02d", "%02d", "%02d"}},
        // printf reads the blank as a flag and "he" as a conversion: a translation that breaks
        // a format like this is caught by comparing with the English placeholders.
        {"broken % here", {"% he"}},
        {"ends in %", {"%"}},
    };
    // Flags, width and precision stay part of a placeholder, as in "%5.2f". "%%" is a literal
    // percent and yields none, so "%%%d" gives only "%d", and a lone trailing '%' comes back as
    // itself.
    for (const Case& c : cases)
        EXPECT_EQ(FormatPlaceholders(c.format), c.expected) << c.format;
}

}  // namespace
}  // namespace vh::ui
