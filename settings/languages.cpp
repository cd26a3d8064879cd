/*
 * Holds the language table and maps locale names onto its indices. kLanguages fixes the code at
 * each index, and kLocaleRules names those indices by number, so reordering the table means
 * renumbering the rules. LanguageForLocale strips the codeset and modifier, splits the language
 * from the territory, and walks the rules in order; the first match wins.
 */
#include "settings/languages.h"

#include <initializer_list>
#include <string_view>

#include "platform/process_env.h"

namespace vh::settings {

// The position is the index stored as languageType, so entries keep their places.
const std::array<Language, kLanguageCount> kLanguages = {{
    {"en", "STRING_LANG_ENGLAND"},
    {"zh_CN", "STRING_LANG_CHINA"},
    {"ja", "STRING_LANG_JAPANESE"},
    {"ko", "STRING_LANG_KOREAN"},
    {"zh_TW", "STRING_LANG_TAIWAN"},
    {"vi", "STRING_LANG_VIETNAMESE"},
    {"fr", "STRING_LANG_FRENCH"},
    {"id", "STRING_LANG_INDONESIAN"},
    {"it", "STRING_LANG_ITALIAN"},
    {"es", "STRING_LANG_SPAISH"},
    {"tr", "STRING_LANG_TURKIC"},
    {"th", "STRING_LANG_THAI"},
    {"pt_BR", "STRING_LANG_PORTGUESE"},
    {"ar", "STRING_LANG_ARABIC"},
    {"ru", "STRING_LANG_RUSSIAN"},
    {"de", "STRING_LANG_GERMAN"},
    {"pl", "STRING_LANG_POLISH"},
    {"ms", "STRING_LANG_MALAY"},
}};

namespace {

// The locales that choose a language other than English, as language code plus the
// territories that count. A territory list is deliberately not "all": Portuguese covers
// Brazil and Portugal, French only France, Arabic only the listed countries.
struct LocaleRule {
    std::string_view language;
    int32_t index;
    std::initializer_list<std::string_view> territories;
};

// Rules for the same language are tried in order. A plain "zh" gives 1, while "zh_HK" fails the
// first rule's territories and gives 4.
const LocaleRule kLocaleRules[] = {
    {"zh", 1, {"CN"}},
    {"zh", 4, {"TW", "HK", "SG", "MO"}},
    {"ja", 2, {"JP"}},
    {"ko", 3, {"KR"}},
    {"vi", 5, {"VN"}},
    {"fr", 6, {"FR"}},
    {"id", 7, {"ID"}},
    {"it", 8, {"IT", "CH"}},
    {"es",
     9,
     {"ES", "MX", "GT", "CR", "PA", "DO", "VE", "CO", "PE", "AR", "EC", "CL", "UY", "PY", "BO",
      "SV", "HN", "NI", "PR"}},
    {"tr", 10, {"TR"}},
    {"th", 11, {"TH"}},
    {"pt", 12, {"BR", "PT"}},
    {"ar", 13, {"IQ", "EG", "LY", "DZ", "MA", "JO", "LB", "KW", "AE", "BH"}},
    {"ru", 14, {"RU"}},
    {"de", 15, {"DE", "CH", "AT", "LU", "LI"}},
    {"pl", 16, {"PL"}},
    {"ms", 17, {"MY", "BN"}},
};

}  // namespace

std::string LanguageCodeAt(int32_t index) {
    // An out-of-range index, such as a bad stored languageType, gives English instead of reading
    // past the table.
    if (index < 0 || index >= kLanguageCount)
        return "en";
    return kLanguages[static_cast<size_t>(index)].code;
}

int32_t FindLanguageCode(const std::string& code) {
    for (int32_t i = 0; i < kLanguageCount; ++i) {
        if (code == kLanguages[static_cast<size_t>(i)].code)
            return i;
    }
    return -1;
}

int32_t LanguageForLocale(const std::string& locale) {
    // language[_territory][.codeset][@modifier]
    std::string_view name = locale;
    // When neither '.' nor '@' is present, find_first_of gives npos and substr keeps the whole
    // name. "de_AT@euro" becomes "de_AT".
    name = name.substr(0, name.find_first_of(".@"));
    const size_t underscore = name.find('_');
    // With no underscore, the language is the whole name and the territory is empty.
    const std::string_view language = name.substr(0, underscore);
    const std::string_view territory =
        underscore == std::string_view::npos ? std::string_view() : name.substr(underscore + 1);
    for (const LocaleRule& rule : kLocaleRules) {
        if (rule.language != language)
            continue;
        // Without a territory the language's first entry decides.
        if (territory.empty())
            return rule.index;
        // "fr_CA" matches the fr rule's language but none of its territories, so the loop goes on
        // and ends at 0.
        for (std::string_view t : rule.territories) {
            if (t == territory)
                return rule.index;
        }
    }
    // An empty locale, "C", "POSIX" and unlisted pairs all land here.
    return 0;
}

std::string UserLocaleName() {
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        // An empty value counts as unset, so LANG still decides when LC_ALL is set but empty.
        if (auto value = platform::GetEnv(variable); value && !value->empty())
            return *value;
    }
    return {};
}

}  // namespace vh::settings
