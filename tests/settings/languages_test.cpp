/*
 * Checks the language table. LanguageCodeAt gives "en", index 0, for the out-of-range 18 and -1.
 * FindLanguageCode matches whole codes case-sensitively and gives -1 otherwise. LanguageForLocale
 * maps a POSIX locale name to an index.
 */
#include <gtest/gtest.h>

#include "settings/languages.h"

namespace vh::settings {
namespace {

TEST(LanguagesTest, CodesAndIndices) {
    EXPECT_EQ(LanguageCodeAt(0), "en");
    EXPECT_EQ(LanguageCodeAt(12), "pt_BR");
    EXPECT_EQ(LanguageCodeAt(17), "ms");
    EXPECT_EQ(LanguageCodeAt(18), "en");
    EXPECT_EQ(LanguageCodeAt(-1), "en");
    EXPECT_EQ(FindLanguageCode("fr"), 6);
    EXPECT_EQ(FindLanguageCode("zh_TW"), 4);
    EXPECT_EQ(FindLanguageCode("FR"), -1);
    EXPECT_EQ(FindLanguageCode("pt"), -1);
    EXPECT_EQ(FindLanguageCode(""), -1);
}

TEST(LanguagesTest, LocaleChoosesTheLanguageOfItsLanguageAndTerritory) {
    struct Case {
        const char* locale;
        int32_t index;
    } cases[] = {
        {"", 0},
        {"C", 0},
        {"POSIX", 0},
        {"C.UTF-8", 0},
        {"en_US.UTF-8", 0},
        {"zh_CN.UTF-8", 1},
        {"zh_SG.GB2312", 4},
        {"zh_HK", 4},
        {"zh", 1},
        {"ja_JP.eucJP", 2},
        {"ko_KR.UTF-8", 3},
        {"vi_VN", 5},
        {"fr_FR@euro", 6},
        {"fr_CA.UTF-8", 0},
        {"fr", 6},
        {"id_ID", 7},
        {"it_CH.UTF-8", 8},
        {"es_AR.UTF-8", 9},
        {"es_US.UTF-8", 0},
        {"tr_TR", 10},
        {"th_TH.TIS-620", 11},
        {"pt_PT", 12},
        {"pt_BR.UTF-8", 12},
        {"ar_EG.UTF-8", 13},
        {"ar_SA.UTF-8", 0},
        {"ru_RU.KOI8-R", 14},
        {"ru_UA", 0},
        {"de_AT@euro", 15},
        {"de_BE", 0},
        {"pl_PL", 16},
        {"ms_MY", 17},
        {"nl_NL", 0},
    };
    // The encoding after '.' and the modifier after '@' do not matter, and a bare language takes
    // its default (zh to 1, fr to 6). A territory the table lacks falls back to 0 even for a known
    // language, as fr_CA, es_US and ru_UA show.
    for (const auto& c : cases)
        EXPECT_EQ(LanguageForLocale(c.locale), c.index) << c.locale;
}

}  // namespace
}  // namespace vh::settings
