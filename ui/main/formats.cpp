/*
 * Formats download figures as display strings for the main window's panels: sizes in KB, M or G,
 * time left as hours:minutes:seconds, and percent lines whose sign goes first or last by language.
 */
#include "ui/main/formats.h"

#include <cstdio>

namespace vh::ui {

// Width 5 with two decimals pads short values, for example 1536 bytes gives " 1.50KB".
QString FormatSizeRule(uint64_t bytes) {
    constexpr uint64_t kGiB = uint64_t{1} << 30;
    constexpr uint64_t kMiB = uint64_t{1} << 20;
    if (bytes >= kGiB)
        return QString::asprintf("%5.2fG", static_cast<double>(static_cast<float>(bytes) / kGiB));
    if (bytes < kMiB)
        return QString::asprintf("%5.2fKB",
                                 static_cast<double>(static_cast<float>(bytes) / 1024.0f));
    return QString::asprintf("%5.2fM", static_cast<double>(static_cast<float>(bytes) / kMiB));
}

// Negative times show 00:00:00; for example, 3725 seconds gives 01:02:05.
QString FormatTimeLeft(int64_t seconds) {
    if (seconds < 0)
        seconds = 0;
    const int64_t hours = seconds / 3600;
    return QString::asprintf("%02d:%02d:%02d", static_cast<int>(hours),
                             static_cast<int>((seconds % 3600) / 60),
                             static_cast<int>(seconds % 60));
}

QString FormatAssetLine(float percent, const QString& done, const QString& total,
                        int languageType) {
    const QString number = QString::asprintf("%5.2f", static_cast<double>(percent));
    const QString sizes = " (" + done + "/" + total + ")";
    return languageType == kPercentFirstLanguage ? "%" + number + sizes : number + "%" + sizes;
}

QString FormatPreDownloadPercent(int percent, int languageType) {
    return languageType == kPercentFirstLanguage ? "%" + QString::number(percent)
                                                 : QString::number(percent) + "%";
}

}  // namespace vh::ui
