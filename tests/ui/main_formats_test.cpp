// The main window's figures: the size rule at its edges, time left, and the percent texts.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontDatabase>

#include "app/fonts.h"
#include "tests/support/temp_dir.h"
#include "tests/support/window_platform.h"
#include "ui/kit/resource_package.h"
#include "ui/main/formats.h"
#include "ui/main/toolkit_port.h"

namespace vh::ui {
namespace {

// Each pair sits on a unit edge. 2^20-1 bytes is 1023.999 KiB, which rounds up to "1024.00KB" and
// stays in KB; exactly 2^20 switches to M. Values with a one-digit whole part carry a leading
// space.
TEST(MainFormats, SizeRuleSwitchesUnitsAtExactPowersOfTwo) {
    const struct {
        uint64_t bytes;
        const char* text;
    } cases[] = {
        {0, " 0.00KB"},
        {1536, " 1.50KB"},
        {(uint64_t{1} << 20) - 1, "1024.00KB"},
        {uint64_t{1} << 20, " 1.00M"},
        {(uint64_t{1} << 30) - (uint64_t{1} << 20), "1023.00M"},
        {uint64_t{1} << 30, " 1.00G"},
        {uint64_t{5} << 40, "5120.00G"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatSizeRule(c.bytes).toStdString(), c.text) << c.bytes;
}

TEST(MainFormats, TimeLeftIsHoursMinutesSeconds) {
    EXPECT_EQ(FormatTimeLeft(0), "00:00:00");
    EXPECT_EQ(FormatTimeLeft(59), "00:00:59");
    EXPECT_EQ(FormatTimeLeft(3599), "00:59:59");
    EXPECT_EQ(FormatTimeLeft(3661), "01:01:01");
    // 360000 s is 100 hours, so hours neither wrap at 24 nor stop at two digits.
    EXPECT_EQ(FormatTimeLeft(360000), "100:00:00");
    // A negative count of seconds shows as zero instead of going negative.
    EXPECT_EQ(FormatTimeLeft(-5), "00:00:00");
}

TEST(MainFormats, TurkishPutsThePercentSignFirst) {
    EXPECT_EQ(FormatAssetLine(12.5f, " 1.00M", " 8.00M", 0), "12.50% ( 1.00M/ 8.00M)");
    EXPECT_EQ(FormatAssetLine(12.5f, " 1.00M", " 8.00M", kPercentFirstLanguage),
              "%12.50 ( 1.00M/ 8.00M)");
    // Any language code other than kPercentFirstLanguage, here 9, keeps the sign last.
    EXPECT_EQ(FormatAssetLine(5.0f, "a", "b", 9), " 5.00% (a/b)");
    EXPECT_EQ(FormatPreDownloadPercent(42, 0), "42%");
    EXPECT_EQ(FormatPreDownloadPercent(42, kPercentFirstLanguage), "%42");
}

// The face names the start-up gives the toolkit are families the launcher's fonts really
// hold, so the windows draw in them and not in a fallback.
TEST(MainToolkitPort, LauncherFontsGiveTheFacesTheStartUpNames) {
    test::UseWindowPlatform();
    // These are static because QApplication keeps references to argc and argv for its whole
    // lifetime.
    static int argc = 1;
    static char name[] = "ui_main_formats_tests";
    static char* argv[] = {name, nullptr};
    // Only one QApplication may exist per process, and an earlier test in this binary may already
    // have made it.
    if (!QApplication::instance())
        new QApplication(argc, argv);
    test::TempDir dir;
    Toolkit toolkit(QString::fromStdString(dir / "cache"));
    QtToolkitPort port(toolkit, dir.path());
    for (const app::LauncherFont& font : app::kLauncherFonts) {
        // The font must load through the port before hasFamily can see its family.
        ASSERT_TRUE(port.LoadApplicationFont(font.fileName)) << font.fileName;
        EXPECT_TRUE(QFontDatabase::hasFamily(font.faceName)) << font.faceName;
    }
    EXPECT_TRUE(QFontDatabase::hasFamily(app::kRegularFace));
    EXPECT_TRUE(QFontDatabase::hasFamily(app::kBoldFace));
    // The bold face must scale as an outline font, not only at fixed bitmap sizes.
    EXPECT_TRUE(QFontDatabase::isSmoothlyScalable(app::kBoldFace, "Bold"));
    port.SetFaceSet("system", {app::kRegularFace, app::kBoldFace, app::kRegularFace});
    EXPECT_EQ(toolkit.CurrentFaces().system, QStringList{app::kRegularFace});
    QString error;
    // Faces per language come from the mounted package, so it is mounted before the language
    // changes.
    ASSERT_TRUE(toolkit.MountPackage(EmbeddedResourcePackage(), &error)) << error.toStdString();
    ASSERT_TRUE(toolkit.SetLanguage("th"));
    EXPECT_EQ(toolkit.CurrentFaces().system.value(0), "Loma");
}

}  // namespace
}  // namespace vh::ui
