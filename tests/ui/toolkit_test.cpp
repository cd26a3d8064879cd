// The toolkit on the real package: mounting and reloading, text ids and their overrides, the
// "channel" and "bkimageadaptlanguage" properties, right-to-left windows, the theme's style
// sheet and the string formats.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>

#include "tests/support/zip_writer.h"
#include "tests/ui/toolkit_fixture.h"
#include "ui/kit/image_button.h"

namespace vh::ui {
namespace {

// Each case fills its format with its arguments as text. Every conversion (%ls, %s, %d, %5.2f) is
// replaced by the argument exactly as given: "3.14" stays "3.14", not "3.14" padded to width five.
// "%%" becomes "%", and a "%" that starts no conversion stays. A missing argument leaves nothing,
// as "only and " shows.
TEST(FormatText, ConversionsTakeTheArgumentsAsText) {
    struct Case {
        const char* format;
        QStringList args;
        const char* expected;
    };
    const Case cases[] = {
        {"Downloading game resources: %ls", {"1.2 GB"}, "Downloading game resources: 1.2 GB"},
        {"Current version: %s", {"2.4.1"}, "Current version: 2.4.1"},
        {"%d%% done", {"42"}, "42% done"},
        {"%ls / %ls", {"a%sb", "c"}, "a%sb / c"},  // an argument is never a format itself
        {"%5.2f MB", {"3.14"}, "3.14 MB"},
        {"%ls and %ls", {"only"}, "only and "},
        {"100%", {}, "100%"},
        {"50% off", {}, "50% off"},
    };
    // The format is streamed with the failure, so a broken case names itself.
    for (const Case& c : cases)
        EXPECT_EQ(FormatText(c.format, c.args).toStdString(), c.expected) << c.format;
}

TEST(LanguageVariant, InsertsTheCodeBeforeTheExtension) {
    EXPECT_EQ(LanguageVariant("/t/main/img_logo.png", "zh_CN"), "/t/main/img_logo_zh_CN.png");
    // The dot of "/t.d" is in a folder, not the file, so the code goes at the end: "logo_en".
    EXPECT_EQ(LanguageVariant("/t.d/logo", "en"), "/t.d/logo_en");
}

TEST(Theme, CornersAreReorderedForBorderImageAndStatesBecomePseudoStates) {
    // A theme file with two fonts, a named text color, an image class with a hot state and
    // corners, and a text class using the bold font and that color.
    test::TempDir dir;
    const std::string file = dir.Write("global.xml", R"(<Global>
  <Font id="system_12" name="system" size="12" default="true"/>
  <Font id="system_button_bold_16" name="button" size="16" bold="true"/>
  <TextColor name="ink" value="#ff101010"/>
  <Class name="panel" normalimage="../public/bk.png" hotimage="../public/bk_hot.png" corner="1,2,3,4"/>
  <Class name="btn" font="system_button_bold_16" normaltextcolor="ink" disabledtextcolor="#80ff0000"/>
</Global>)");
    Theme theme;
    QString error;
    ASSERT_TRUE(theme.Load(QString::fromStdString(file), &error)) << error.toStdString();
    // The sheet is built against a theme folder and a list of families. The expected "Btn" family
    // of the bold "button" font comes from that list, not from the file.
    const QString sheet = theme.StyleSheet("/pkg/themes/default", {{"Sys"}, {"Btn"}});
    // left,top,right,bottom = 1,2,3,4 -> top right bottom left = 2 3 4 1
    EXPECT_TRUE(sheet.contains(
        R"(QWidget[styleClass="panel"] { border-image: url("/pkg/themes/default/public/bk.png") 2 3 4 1 stretch stretch;)"))
        << sheet.toStdString();
    // hotimage becomes the :hover rule with the same reordered corners.
    EXPECT_TRUE(sheet.contains(
        R"(QWidget[styleClass="panel"]:hover { border-image: url("/pkg/themes/default/public/bk_hot.png") 2 3 4 1)"))
        << sheet.toStdString();
    // Colors are read as #AARRGGBB: #ff101010 gives alpha 0xff = 255 and 0x10 = 16 for each
    // channel. The font's size and bold come from the font id the class names.
    EXPECT_TRUE(sheet.contains(R"(*[styleClass="btn"] { font-family: "Btn"; font-size: 16px; )"
                               R"(font-weight: bold; color: rgba(16, 16, 16, 255);)"))
        << sheet.toStdString();
    // #80ff0000 gives alpha 0x80 = 128 with pure red; a disabled color becomes the :disabled rule.
    EXPECT_TRUE(sheet.contains(R"(*[styleClass="btn"]:disabled { color: rgba(255, 0, 0, 128);)"))
        << sheet.toStdString();
    EXPECT_EQ(theme.Color("ink"), QColor(16, 16, 16));
}

// Both windows are open before the switch, so this checks that SetLanguage re-texts windows that
// already exist, not only new ones.
TEST_F(ToolkitTest, TextIdsFollowTheLanguageInEveryOpenWindow) {
    auto main = Load("main/skin.xml");
    auto settings = Load("setting/skin.xml");
    ASSERT_TRUE(main && settings);
    auto* game = main->findChild<ImageButton*>("btn_game");
    ASSERT_TRUE(game);
    EXPECT_EQ(game->text(), "START");
    EXPECT_TRUE(game->HasImages());
    ASSERT_TRUE(toolkit_->SetLanguage("de"));
    EXPECT_EQ(game->text(), toolkit_->Text("STRING_START_GAME"));
    EXPECT_NE(game->text(), "START");
    // The settings window was re-texted too.
    bool anyGerman = false;
    // Every label with a text id must show that id's text in the new language. anyGerman stops a
    // settings window without ids from passing with no check at all.
    for (QLabel* label : settings->findChildren<QLabel*>()) {
        const QString id = label->property("textId").toString();
        if (!id.isEmpty()) {
            EXPECT_EQ(label->text(), toolkit_->Text(id)) << id.toStdString();
            anyGerman = true;
        }
    }
    EXPECT_TRUE(anyGerman);
    // An unknown code and a path-like code are both refused, and the current language stays "de".
    EXPECT_FALSE(toolkit_->SetLanguage("xx"));
    EXPECT_FALSE(toolkit_->SetLanguage("../lang/en"));
    EXPECT_EQ(toolkit_->Language(), "de");
}

TEST_F(ToolkitTest, ChannelOverridesReplaceOnlyExistingTexts) {
    auto main = Load("main/skin.xml");
    ASSERT_TRUE(main);
    // The written "\\n" of an override turns into a real line break. An id the language file lacks
    // is not added, so STRING_NO_SUCH stays empty. Ids without an override keep their file text.
    toolkit_->SetStringOverrides({{"STRING_START_GAME", "PLAY\\nNOW"}, {"STRING_NO_SUCH", "x"}});
    EXPECT_EQ(main->findChild<QPushButton*>("btn_game")->text(), "PLAY\nNOW");
    EXPECT_EQ(toolkit_->Text("STRING_NO_SUCH"), "");
    EXPECT_EQ(toolkit_->Text("STRING_CANCEL"), "CANCEL");
}

TEST_F(ToolkitTest, InsertedTextsKeepTheirOrderInRightToLeftLanguages) {
    EXPECT_EQ(toolkit_->Format("STRING_DOWNLOAD_ASSET", {"1.2 GB"}),
              "Downloading game resources: 1.2 GB");
    ASSERT_TRUE(toolkit_->SetLanguage("ar"));
    // In Arabic each inserted argument is wrapped in U+2068 (first strong isolate) and U+2069 (pop
    // directional isolate). The numbers and slashes then keep their left-to-right order inside the
    // right-to-left sentence.
    const QString text = toolkit_->Format("STRING_DOWNLOAD_ASSET", {"1.2 GB / 2.9 GB"});
    EXPECT_TRUE(text.contains(QChar(0x2068) + QString("1.2 GB / 2.9 GB") + QChar(0x2069)))
        << text.toStdString();
    // The result still starts with the translation's own opening, so only the argument is
    // isolated, not the whole text.
    EXPECT_TRUE(text.startsWith(toolkit_->Text("STRING_DOWNLOAD_ASSET").left(4)));
    // A unit written after the conversion stays with the number.
    EXPECT_TRUE(toolkit_->Format("STRING_DOWNLOAD_SPEED", {"8.4 MB"})
                    .contains(QChar(0x2068) + QString("8.4 MB/S") + QChar(0x2069)));
}

TEST_F(ToolkitTest, ChannelPropertyShowsControlsOnlyForListedChannels) {
    struct Case {
        const char* channel;
        bool visible;
    };
    // An empty channel, "VN", "CN" and "V" are tried. Only "VN" shows the controls; "V" checks
    // that a mere prefix of a listed channel does not count. Each case loads a fresh window after
    // setting the channel.
    for (const Case c : {Case{"", false}, Case{"VN", true}, Case{"CN", false}, Case{"V", false}}) {
        toolkit_->SetChannel(c.channel);
        auto main = Load("main/skin.xml");
        ASSERT_TRUE(main);
        for (const char* name : {"img_publisher", "img_age_rating"})
            EXPECT_EQ(main->findChild<QWidget*>(name)->isVisibleTo(main.get()), c.visible)
                << name << " in channel '" << c.channel << "'";
    }
    // A control whose list is empty is hidden in every channel; a switch applies to open windows.
    auto main = Load("main/skin.xml");
    QWidget* logo = main->findChild<QWidget*>("img_publisher");
    // With the list cleared, the control stays hidden even in "VN". The age rating still showing
    // proves that SetChannel reached this open window.
    logo->setProperty("channel", "");
    toolkit_->SetChannel("VN");
    EXPECT_FALSE(logo->isVisibleTo(main.get()));
    EXPECT_TRUE(main->findChild<QWidget*>("img_age_rating")->isVisibleTo(main.get()));
}

TEST_F(ToolkitTest, LanguageAdaptedImagesFallBackToThePlainImage) {
    auto main = Load("main/skin.xml");
    ASSERT_TRUE(main);
    QWidget* logo = main->findChild<QWidget*>("img_logo");
    struct Case {
        const char* language;
        const char* image;
    };
    // en, zh_CN and zh_TW have their own logo files; ko and ar fall back to the plain one. The
    // quote after the name checks that the url ends there.
    for (const Case c : {Case{"en", "/img_logo_en.png"}, Case{"zh_CN", "/img_logo_zh_CN.png"},
                         Case{"zh_TW", "/img_logo_zh_TW.png"}, Case{"ko", "/img_logo.png"},
                         Case{"ar", "/img_logo.png"}}) {
        ASSERT_TRUE(toolkit_->SetLanguage(c.language));
        EXPECT_TRUE(logo->styleSheet().contains(QString(c.image) + "\""))
            << c.language << ": " << logo->styleSheet().toStdString();
    }
    // Without the property the plain image stays in every language.
    QWidget* publisher = main->findChild<QWidget*>("img_publisher");
    ASSERT_TRUE(toolkit_->SetLanguage("en"));
    // img_publisher keeps its plain "_vn" image, since it does not adapt to the language.
    EXPECT_TRUE(publisher->styleSheet().contains("/img_publisher_vn.png\""));
}

TEST_F(ToolkitTest, ArabicMirrorsFreePlacedControlsAndSwitchesBack) {
    auto main = Load("main/skin.xml");
    ASSERT_TRUE(main);
    QWidget* close = main->findChild<QWidget*>("btn_close");
    const QRect ltr = close->geometry();
    ASSERT_TRUE(toolkit_->SetLanguage("ar"));
    EXPECT_EQ(QApplication::layoutDirection(), Qt::RightToLeft);
    // A mirrored x is width - right - 1. For an 800-wide window and a button at x 760 to 779, that
    // gives 800 - 779 - 1 = 20. y and size stay the same.
    EXPECT_EQ(close->geometry(),
              QRect(main->width() - ltr.right() - 1, ltr.y(), ltr.width(), ltr.height()));
    ASSERT_TRUE(toolkit_->SetLanguage("en"));
    EXPECT_EQ(QApplication::layoutDirection(), Qt::LeftToRight);
    // Switching back restores the exact left-to-right geometry.
    EXPECT_EQ(close->geometry(), ltr);
}

TEST_F(ToolkitTest, StyleClassChangeKeepsTheButtonSize) {
    auto page = Load("main/tab_asset_download.xml");
    ASSERT_TRUE(page);
    auto* button = page->findChild<ImageButton*>("btn_download_ctrl");
    ASSERT_TRUE(button);
    const QSize size = button->size();
    // The new class brings its own images and fade (80 here), yet the button keeps the size its
    // layout gave it.
    toolkit_->SetStyleClass(button, "btn_continue");
    EXPECT_EQ(button->size(), size);
    EXPECT_EQ(button->property("styleClass").toString(), "btn_continue");
    EXPECT_EQ(button->Images().fade, 80);
    EXPECT_FALSE(button->Images().hot.isNull());
}

// The build's package as a zip, with one file's content replaced.
bool WritePackageZip(const std::string& target, const std::string& replacedEntry,
                     const std::string& replacement) {
    // Every file of the build's package directory is zipped, with only the entry replaced.
    return test::WriteZip(
        target, test::PackageEntries(VH_RESOURCE_PACKAGE_DIR, {{replacedEntry, replacement}}));
}

TEST_F(ToolkitTest, AChangedPackageIsPickedUpByTheOpenWindows) {
    auto main = Load("main/skin.xml");
    ASSERT_TRUE(main);
    const QString oldMd5 = toolkit_->Package().Md5();
    QFile en(QString(VH_RESOURCE_PACKAGE_DIR) + "/resources/lang/en.ini");
    ASSERT_TRUE(en.open(QIODevice::ReadOnly));
    QByteArray changed = en.readAll();
    // Only the start button's English text differs, so a re-texted window proves the new package
    // is in use.
    changed.replace("STRING_START_GAME=START", "STRING_START_GAME=LAUNCH");
    const QString oldFolder = QString::fromStdString(cache_ / "cache/") + oldMd5;
    ASSERT_TRUE(QFileInfo::exists(oldFolder));
    test::TempDir dir;
    const std::string zip = dir / "tmp_resources.zip";
    ASSERT_TRUE(WritePackageZip(zip, "resources/lang/en.ini", changed.toStdString()));

    QString error;
    // The new zip's md5 differs, so it is unpacked into a folder of its own. The open window takes
    // its texts and image paths from it, and the old md5's folder is removed.
    ASSERT_TRUE(toolkit_->MountPackageFile(QString::fromStdString(zip), &error))
        << error.toStdString();
    EXPECT_NE(toolkit_->Package().Md5(), oldMd5);
    EXPECT_EQ(main->findChild<QPushButton*>("btn_game")->text(), "LAUNCH");
    // Images now come from the new package's folder.
    EXPECT_TRUE(
        main->findChild<QWidget*>("img_logo")->styleSheet().contains(toolkit_->Package().Md5()));
    EXPECT_FALSE(QFileInfo::exists(oldFolder)) << "the cache of the unused package stays";

    // A broken package leaves the mounted one in place.
    const std::string junk = dir.Write("junk.zip", "not a zip");
    // A file that is no zip is refused, and the mounted package with "LAUNCH" stays in place.
    EXPECT_FALSE(toolkit_->MountPackageFile(QString::fromStdString(junk), &error));
    EXPECT_EQ(main->findChild<QPushButton*>("btn_game")->text(), "LAUNCH");
}

// A package from a server may not leave its folder nor fill the disk; one refused for its
// content is remembered and not unpacked again.
TEST(ResourcePackageBounds, HostilePackagesAreRefusedWholeAndRemembered) {
    // The small limits allow 1 MiB in all and 512 KiB per entry.
    PackageLimits small;
    small.totalBytes = 1 << 20;
    small.entryBytes = 512 << 10;
    struct Case {
        const char* what;
        std::vector<test::ZipEntry> entries;
        PackageLimits limits;
        const char* error;
    };
    const std::string en = "resources/lang/en.ini";
    // Each case includes a valid en.ini, so only the bad entry can cause the refusal. Three 400
    // KiB entries are each under 512 KiB but total 1200 KiB, over 1024. One 600 KiB entry is over
    // 512. The 50 MiB of zeros trips the default limits by its compression ratio.
    const Case cases[] = {
        {"leaves the folder", {{en, "x=y"}, {"../../escaped.txt", "x"}}, {}, "outside"},
        {"a long name",
         {{en, "x=y"}, {"resources/" + std::string(1500, 'a') + ".png", "x"}},
         {},
         "too long"},
        {"a bomb",
         {{en, "x=y"}, {"resources/zero.png", std::string(50 << 20, '\0')}},
         {},
         "compressed too tightly"},
        {"too much in all",
         {{en, "x=y"},
          {"resources/a.png", std::string(400 << 10, 'a')},
          {"resources/b.png", std::string(400 << 10, 'b')},
          {"resources/c.png", std::string(400 << 10, 'c')}},
         small,
         "more than its limit"},
        {"one entry too large",
         {{en, "x=y"}, {"resources/a.png", std::string(600 << 10, 'a')}},
         small,
         "too large"},
    };
    for (const Case& c : cases) {
        test::TempDir dir;
        const std::string zip = dir / "resources.zip";
        ASSERT_TRUE(test::WriteZip(zip, c.entries)) << c.what;
        // The cache sits two levels deep. "../../escaped.txt" unpacked from cache/a/b would land
        // at cache/escaped.txt, which is checked below.
        const QString cache = QString::fromStdString(dir / "cache/a/b");
        ResourcePackage package(cache, c.limits);
        QString error;
        EXPECT_FALSE(package.MountFile(QString::fromStdString(zip), &error)) << c.what;
        EXPECT_TRUE(error.contains(c.error)) << c.what << ": " << error.toStdString();
        EXPECT_FALSE(package.IsMounted()) << c.what;
        // A refusal leaves no folder, hidden ones included, in the cache.
        EXPECT_TRUE(
            QDir(cache).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty())
            << c.what << ": something of the package stayed in the cache";
        EXPECT_FALSE(QFile::exists(QString::fromStdString(dir / "cache/escaped.txt")));
        // Also after a restart, the package is not unpacked again.
        ResourcePackage again(cache, c.limits);
        error.clear();
        // A second package object on the same cache refuses at once, so the refusal outlives the
        // object that made it.
        EXPECT_FALSE(again.MountFile(QString::fromStdString(zip), &error)) << c.what;
        EXPECT_TRUE(error.contains("refused before")) << c.what << ": " << error.toStdString();
    }
}

// A package whose main window does not load would keep the launcher from its own update.
TEST_F(ToolkitTest, ALayoutThatDoesNotLoadFallsBackToTheBuiltInPackage) {
    const QString builtIn = toolkit_->Package().Md5();
    QStringList logged;
    // The fallback is the built-in package, and its logger collects each line it is given.
    toolkit_->SetFallbackPackage(EmbeddedResourcePackage(),
                                 [&](const QString& line) { logged << line; });
    test::TempDir dir;
    const std::string zip = dir / "tmp_resources.zip";
    // The replaced main layout is cut-off XML. Mounting still succeeds, so the fault only shows
    // when the layout is loaded.
    ASSERT_TRUE(WritePackageZip(zip, "resources/themes/default/main/skin.xml",
                                "<ui version=\"4.0\"><widget class=\"QWidget\""));
    QString error;
    ASSERT_TRUE(toolkit_->MountPackageFile(QString::fromStdString(zip), &error))
        << error.toStdString();
    const QString broken = toolkit_->Package().Md5();
    ASSERT_NE(broken, builtIn);

    // Loading the broken layout swaps the built-in package back in and returns its window with the
    // start button. Exactly one line is logged, naming the layout and the broken package's md5.
    auto main = Load("main/skin.xml");
    ASSERT_TRUE(main);
    EXPECT_TRUE(main->findChild<QPushButton*>("btn_game"));
    EXPECT_EQ(toolkit_->Package().Md5(), builtIn);
    ASSERT_EQ(logged.size(), 1) << logged.join('\n').toStdString();
    EXPECT_TRUE(logged[0].contains("main/skin.xml") && logged[0].contains(broken))
        << logged[0].toStdString();
    // The package that failed is now remembered, so mounting it again is refused without
    // unpacking.
    EXPECT_FALSE(toolkit_->MountPackageFile(QString::fromStdString(zip), &error));
    EXPECT_TRUE(error.contains("refused before")) << error.toStdString();
}

}  // namespace
}  // namespace vh::ui
