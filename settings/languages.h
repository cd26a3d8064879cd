// The eighteen UI languages, and how the user's locale picks one on the first start.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace vh::settings {

struct Language {
    const char* code;     // language file name and the code channel documents are keyed by
    const char* nameKey;  // text id naming the language in the settings window
};

inline constexpr int32_t kLanguageCount = 18;
// Japanese is in the list but never chosen at start (see LoadSettings).
inline constexpr int32_t kJapaneseLanguage = 2;

extern const std::array<Language, kLanguageCount> kLanguages;

// The code at `index`, or "en" outside the list.
std::string LanguageCodeAt(int32_t index);
// Index of an exactly matching code, or -1.
int32_t FindLanguageCode(const std::string& code);

// The language for a POSIX locale name such as "fr_FR.UTF-8" or "de_AT@euro": the entry for the
// language and territory, or for a name without territory the language's entry; 0 (English)
// when the locale has none.
int32_t LanguageForLocale(const std::string& locale);

// The locale that decides the user's message language: the first non-empty of LC_ALL,
// LC_MESSAGES and LANG.
std::string UserLocaleName();

}  // namespace vh::settings
