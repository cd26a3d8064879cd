// Checks of the package's language files: every file parses, carries exactly the English keys with
// the same printf placeholders, names every language in that language's own script, and is
// actually translated.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "settings/languages.h"
#include "ui/kit/string_table.h"

namespace vh::ui {
namespace {

// Resolves against VH_RESOURCE_SOURCE_DIR, a folder the build passes in, so these checks read the
// language files in that folder.
const std::filesystem::path kLangDir = std::filesystem::path(VH_RESOURCE_SOURCE_DIR) / "lang";

// The display name of each language, shown the same in every file.
const std::map<std::string, std::string> kDisplayNames = {
    {"STRING_LANG_ENGLAND", "English"},     {"STRING_LANG_CHINA", "简体中文"},
    {"STRING_LANG_JAPANESE", "日本語"},     {"STRING_LANG_KOREAN", "한국어"},
    {"STRING_LANG_TAIWAN", "繁體中文"},     {"STRING_LANG_VIETNAMESE", "Tiếng Việt"},
    {"STRING_LANG_FRENCH", "Français"},     {"STRING_LANG_INDONESIAN", "Indonesia"},
    {"STRING_LANG_ITALIAN", "Italiano"},    {"STRING_LANG_SPAISH", "Español"},
    {"STRING_LANG_TURKIC", "Türkçe"},       {"STRING_LANG_THAI", "ไทย"},
    {"STRING_LANG_PORTGUESE", "Português"}, {"STRING_LANG_ARABIC", "العربية"},
    {"STRING_LANG_RUSSIAN", "Русский"},     {"STRING_LANG_GERMAN", "Deutsch"},
    {"STRING_LANG_POLISH", "Polski"},       {"STRING_LANG_MALAY", "Melayu"},
};

// Texts that stay as in English in every language: the game's name and a unit with a range.
const std::set<std::string> kSameEverywhere = {"STRING_GAME_TITLE",
                                               "STRING_DOWNLOAD_LIMIT_SPEED_RANGE"};
// Loanwords a language really uses as in English.
const std::map<std::string, std::set<std::string>> kSameAsEnglish = {
    {"de", {"STRING_UPDATE_GAME"}},
    {"it", {"STRING_PRIVACY", "STRING_PREDLC_WND_TITLE"}},
};

// Code point ranges of the scripts of the languages not written in Latin letters.
struct Script {
    char32_t first;
    char32_t last;
};
// Languages absent here are written in Latin letters and get only the check that a text differs
// from English. Japanese passes with either kana or CJK ideographs.
const std::map<std::string, std::vector<Script>> kScripts = {
    {"zh_CN", {{0x4E00, 0x9FFF}}},
    {"zh_TW", {{0x4E00, 0x9FFF}}},
    {"ja", {{0x3040, 0x30FF}, {0x4E00, 0x9FFF}}},
    {"ko", {{0xAC00, 0xD7AF}}},
    {"th", {{0x0E00, 0x0E7F}}},
    {"ar", {{0x0600, 0x06FF}}},
    {"ru", {{0x0400, 0x04FF}}},
};

// Binary mode keeps line ends and UTF-8 bytes exactly as stored, so both checks in the line test
// see the raw file.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Decodes UTF-8; false when the bytes are not valid UTF-8.
bool DecodeUtf8(const std::string& text, std::u32string& out) {
    // Clearing first lets a caller reuse one buffer, and it leaves no stale code points on a false
    // return.
    out.clear();
    for (size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // Counts continuation bytes from the lead byte's top bits: 110xxxxx gives 1, 1110xxxx
        // gives 2, 11110xxx gives 3. A stray continuation byte (10xxxxxx) or a byte from 0xF8 up
        // gives -1.
        int extra = byte < 0x80           ? 0
                    : (byte >> 5) == 0x6  ? 1
                    : (byte >> 4) == 0xE  ? 2
                    : (byte >> 3) == 0x1E ? 3
                                          : -1;
        // Rejects a sequence cut short by the end of the text. For example, a two-byte lead as the
        // last byte gives i + 1 == size.
        if (extra < 0 || i + extra >= text.size())
            return false;
        // The mask keeps the lead byte's payload bits: 0x1F, 0x0F or 0x07 for 1, 2 or 3
        // continuation bytes. For "é" (C3 A9): 0xC3 & 0x1F = 0x03, then (0x03 << 6) | (0xA9 &
        // 0x3F) = 0xC0 | 0x29 = 0xE9.
        char32_t cp = extra == 0 ? byte : byte & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (next & 0x3F);
        }
        out.push_back(cp);
        // Skips the lead byte and its continuation bytes together, so the next pass starts on a
        // lead byte.
        i += extra + 1;
    }
    return true;
}

// The language list in settings drives both the test parameters and the expected set of files.
std::vector<std::string> AllCodes() {
    std::vector<std::string> codes;
    for (const auto& language : vh::settings::kLanguages)
        codes.push_back(language.code);
    return codes;
}

class LanguageFileTest : public ::testing::TestWithParam<std::string> {};

TEST_P(LanguageFileTest, HasEveryEnglishKeyWithTheSamePlaceholders) {
    StringTable english;
    ASSERT_TRUE(english.LoadFile((kLangDir / "en.ini").string()));
    // English is the reference. Its entry count is pinned, so adding or removing a key also means
    // updating this number.
    ASSERT_EQ(english.Size(), 108u);

    StringTable table;
    ASSERT_TRUE(table.LoadFile((kLangDir / (GetParam() + ".ini")).string()));
    // Requires equal key sets, so a language can neither lack a key nor carry an extra one.
    EXPECT_EQ(table.Keys(), english.Keys());
    for (const std::string& key : english.Keys()) {
        // Compares what FormatPlaceholders extracts from both values. A translation whose
        // placeholders differ from English fails and names the language and the key.
        EXPECT_EQ(FormatPlaceholders(table.RawValue(key)),
                  FormatPlaceholders(english.RawValue(key)))
            << GetParam() << " " << key;
        EXPECT_FALSE(table.RawValue(key).empty()) << GetParam() << " " << key;
    }
    // Every file must spell each language's name the same way, in that language's own script.
    for (const auto& [key, name] : kDisplayNames)
        EXPECT_EQ(table.RawValue(key), name) << GetParam();
}

TEST_P(LanguageFileTest, EveryLineIsAHeadingOrOneEntryOfValidUtf8) {
    const std::string text = ReadFile(kLangDir / (GetParam() + ".ini"));
    std::u32string decoded;
    // The whole file must decode before any line is inspected.
    ASSERT_TRUE(DecodeUtf8(text, decoded)) << GetParam();
    std::istringstream lines(text);
    std::set<std::string> seen;
    std::string line;
    int number = 0;
    // The count includes skipped lines, so a failure points at the real line of the file.
    while (std::getline(lines, line)) {
        ++number;
        if (line.empty() || line[0] == ';')
            continue;
        // A second "=" or a missing one would make the parser drop the line without a word.
        const size_t eq = line.find('=');
        // ASSERT ends the test at the first line without "=", so no later line is checked.
        ASSERT_NE(eq, std::string::npos) << GetParam() << ":" << number;
        EXPECT_EQ(line.find('=', eq + 1), std::string::npos) << GetParam() << ":" << number;
        // The key is the text before the first "=", exactly as written. set::insert reports false
        // for a key already seen.
        EXPECT_TRUE(seen.insert(line.substr(0, eq)).second)
            << GetParam() << ":" << number << " repeats a key";
    }
}

TEST_P(LanguageFileTest, IsTranslatedIntoTheLanguagesOwnScript) {
    const std::string code = GetParam();
    if (code == "en")
        GTEST_SKIP() << "the reference language";
    StringTable english, table;
    ASSERT_TRUE(english.LoadFile((kLangDir / "en.ini").string()));
    ASSERT_TRUE(table.LoadFile((kLangDir / (code + ".ini")).string()));
    // A language with no loanwords gets an empty set, so every key must differ from English.
    const auto loanwords =
        kSameAsEnglish.count(code) ? kSameAsEnglish.at(code) : std::set<std::string>{};
    const auto script = kScripts.find(code);
    for (const std::string& key : english.Keys()) {
        // Display names and the fixed texts are meant to be identical to English, so they skip the
        // translation check.
        if (kDisplayNames.count(key) || kSameEverywhere.count(key))
            continue;
        const std::string value = table.RawValue(key);
        if (loanwords.count(key)) {
            // A listed loanword must still match English exactly; once it is translated, its entry
            // in kSameAsEnglish has to go.
            EXPECT_EQ(value, english.RawValue(key)) << code << " " << key << " is no loanword now";
            continue;
        }
        EXPECT_NE(value, english.RawValue(key)) << code << " " << key << " is not translated";
        if (script == kScripts.end())
            continue;
        std::u32string decoded;
        ASSERT_TRUE(DecodeUtf8(value, decoded));
        bool inScript = false;
        // Passes if any single code point falls in any range of the language. A katakana-only
        // Japanese text passes through 0x3040–0x30FF; a Russian text written only in Latin letters
        // fails.
        for (char32_t c : decoded) {
            for (const Script& range : script->second)
                inScript = inScript || (c >= range.first && c <= range.last);
        }
        EXPECT_TRUE(inScript) << code << " " << key << " has no letter of its script: " << value;
    }
}

// The name generator uses the code itself as the test suffix, as in
// AllLanguages/LanguageFileTest.IsTranslatedIntoTheLanguagesOwnScript/zh_CN.
INSTANTIATE_TEST_SUITE_P(AllLanguages, LanguageFileTest, ::testing::ValuesIn(AllCodes()),
                         [](const auto& info) { return info.param; });

TEST(LanguageFilesTest, ThePackageHoldsOneFilePerLanguageAndNoOther) {
    std::set<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(kLangDir))
        files.insert(entry.path().filename().string());
    std::set<std::string> expected;
    for (const std::string& code : AllCodes())
        expected.insert(code + ".ini");
    // Set equality reports both a missing language file and any stray file in the folder.
    EXPECT_EQ(files, expected);
    // The settings window names each language by the key the language list gives.
    for (const auto& language : vh::settings::kLanguages)
        EXPECT_TRUE(kDisplayNames.count(language.nameKey)) << language.nameKey;
    // Together with the loop above, and given distinct name keys in the list, equal counts mean no
    // display name is left without a language.
    EXPECT_EQ(kDisplayNames.size(), vh::settings::kLanguages.size());
}

TEST(LanguageFilesTest, EnglishCarriesTheFixedTexts) {
    StringTable english;
    ASSERT_TRUE(english.LoadFile((kLangDir / "en.ini").string()));
    // An English player reads the instance limit in English; the Chinese text is Chinese's.
    EXPECT_EQ(english.Lookup("STRING_ERROR_EXCEED_MAX_GAME_INSTANCE"),
              "Unable to start the game: the maximum number of game instances is running.");
    // Pins the exact English wording, including the %ls and %s specifiers that callers format
    // into.
    EXPECT_EQ(english.Lookup("STRING_DOWNLOAD_SPEED"), "Download speed: %ls/S");
    EXPECT_EQ(english.Lookup("STRING_VERSION_LABEL"), "Current version: %s");
}

}  // namespace
}  // namespace vh::ui
