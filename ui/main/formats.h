// The figures the main window shows: sizes and speeds by the size rule, time left, and the
// percent texts, whose sign goes first in Turkish.
#pragma once

#include <QString>
#include <cstdint>

namespace vh::ui {

// The language index whose percent texts put the sign first.
inline constexpr int kPercentFirstLanguage = 10;

// "%5.2fG" from 2^30 bytes, "%5.2fM" from 2^20, "%5.2fKB" below; computed in single precision.
QString FormatSizeRule(uint64_t bytes);
// "%02d:%02d:%02d": hours, minutes, seconds.
QString FormatTimeLeft(int64_t seconds);
// The asset download line: "12.50% (done/total)", or "%12.50 (done/total)" percent-first.
QString FormatAssetLine(float percent, const QString& done, const QString& total, int languageType);
// The pre-download percent: "42%", or "%42" percent-first.
QString FormatPreDownloadPercent(int percent, int languageType);

}  // namespace vh::ui
