// The toolkit on the real package: mounting and reloading, text ids and their overrides, the
// "channel" and "bkimageadaptlanguage" properties, right-to-left windows, the theme's style
// sheet and the string formats.
#include <minizip/zip.h>

#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QPushButton>

#include "tests/ui/toolkit_fixture.h"
#include "ui/kit/image_button.h"

namespace vh::ui {
namespace {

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
    for (const Case& c : cases)
        EXPECT_EQ(FormatText(c.format, c.args).toStdString(), c.expected) << c.format;
}

TEST(LanguageVariant, InsertsTheCodeBeforeTheExtension) {
    EXPECT_EQ(LanguageVariant("/t/main/img_logo.png", "zh_CN"), "/t/main/img_logo_zh_CN.png");
    EXPECT_EQ(LanguageVariant("/t.d/logo", "en"), "/t.d/logo_en");
}

TEST(Theme, CornersAreReorderedForBorderImageAndStatesBecomePseudoStates) {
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
    const QString sheet = theme.StyleSheet("/pkg/themes/default", {{"Sys"}, {"Btn"}});
    // left,top,right,bottom = 1,2,3,4 -> top right bottom left = 2 3 4 1
    EXPECT_TRUE(sheet.contains(
        R"(QWidget[styleClass="panel"] { border-image: url("/pkg/themes/default/public/bk.png") 2 3 4 1 stretch stretch;)"))
        << sheet.toStdString();
    EXPECT_TRUE(sheet.contains(
        R"(QWidget[styleClass="panel"]:hover { border-image: url("/pkg/themes/default/public/bk_hot.png") 2 3 4 1)"))
        << sheet.toStdString();
    EXPECT_TRUE(sheet.contains(R"(*[styleClass="btn"] { font-family: "Btn"; font-size: 16px; )"
                               R"(font-weight: bold; color: rgba(16, 16, 16, 255);)"))
        << sheet.toStdString();
    EXPECT_TRUE(sheet.contains(R"(*[styleClass="btn"]:disabled { color: rgba(255, 0, 0, 128);)"))
        << sheet.toStdString();
    EXPECT_EQ(theme.Color("ink"), QColor(16, 16, 16));
}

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
    for (QLabel* label : settings->findChildren<QLabel*>()) {
        const QString id = label->property("textId").toString();
        if (!id.isEmpty()) {
            EXPECT_EQ(label->text(), toolkit_->Text(id)) << id.toStdString();
            anyGerman = true;
        }
    }
    EXPECT_TRUE(anyGerman);
    EXPECT_FALSE(toolkit_->SetLanguage("xx"));
    EXPECT_FALSE(toolkit_->SetLanguage("../lang/en"));
    EXPECT_EQ(toolkit_->Language(), "de");
}

TEST_F(ToolkitTest, ChannelOverridesReplaceOnlyExistingTexts) {
    auto main = Load("main/skin.xml");
    ASSERT_TRUE(main);
    toolkit_->SetStringOverrides({{"STRING_START_GAME", "PLAY\\nNOW"}, {"STRING_NO_SUCH", "x"}});
    EXPECT_EQ(main->findChild<QPushButton*>("btn_game")->text(), "PLAY\nNOW");
    EXPECT_EQ(toolkit_->Text("STRING_NO_SUCH"), "");
    EXPECT_EQ(toolkit_->Text("STRING_CANCEL"), "CANCEL");
}

TEST_F(ToolkitTest, InsertedTextsKeepTheirOrderInRightToLeftLanguages) {
    EXPECT_EQ(toolkit_->Format("STRING_DOWNLOAD_ASSET", {"1.2 GB"}),
              "Downloading game resources: 1.2 GB");
    ASSERT_TRUE(toolkit_->SetLanguage("ar"));
    const QString text = toolkit_->Format("STRING_DOWNLOAD_ASSET", {"1.2 GB / 2.9 GB"});
    EXPECT_TRUE(text.contains(QChar(0x2068) + QString("1.2 GB / 2.9 GB") + QChar(0x2069)))
        << text.toStdString();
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
    EXPECT_TRUE(publisher->styleSheet().contains("/img_publisher_vn.png\""));
}

TEST_F(ToolkitTest, ArabicMirrorsFreePlacedControlsAndSwitchesBack) {
    auto main = Load("main/skin.xml");
    ASSERT_TRUE(main);
    QWidget* close = main->findChild<QWidget*>("btn_close");
    const QRect ltr = close->geometry();
    ASSERT_TRUE(toolkit_->SetLanguage("ar"));
    EXPECT_EQ(QApplication::layoutDirection(), Qt::RightToLeft);
    EXPECT_EQ(close->geometry(),
              QRect(main->width() - ltr.right() - 1, ltr.y(), ltr.width(), ltr.height()));
    ASSERT_TRUE(toolkit_->SetLanguage("en"));
    EXPECT_EQ(QApplication::layoutDirection(), Qt::LeftToRight);
    EXPECT_EQ(close->geometry(), ltr);
}

TEST_F(ToolkitTest, StyleClassChangeKeepsTheButtonSize) {
    auto page = Load("main/tab_asset_download.xml");
    ASSERT_TRUE(page);
    auto* button = page->findChild<ImageButton*>("btn_download_ctrl");
    ASSERT_TRUE(button);
    const QSize size = button->size();
    toolkit_->SetStyleClass(button, "btn_continue");
    EXPECT_EQ(button->size(), size);
    EXPECT_EQ(button->property("styleClass").toString(), "btn_continue");
    EXPECT_EQ(button->Images().fade, 80);
    EXPECT_FALSE(button->Images().hot.isNull());
}

// Writes the staged package as a zip, with one file's content replaced.
bool WritePackageZip(const std::string& target, const QString& replacedEntry,
                     const QByteArray& replacement) {
    zipFile zip = zipOpen64(target.c_str(), APPEND_STATUS_CREATE);
    if (!zip)
        return false;
    const QString root = VH_RESOURCE_PACKAGE_DIR;
    bool ok = true;
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (ok && it.hasNext()) {
        const QString path = it.next();
        const QString entry = path.mid(root.size() + 1);
        QFile file(path);
        ok = file.open(QIODevice::ReadOnly);
        const QByteArray bytes = entry == replacedEntry ? replacement : file.readAll();
        zip_fileinfo info{};
        ok = ok && zipOpenNewFileInZip64(zip, entry.toUtf8().constData(), &info, nullptr, 0,
                                         nullptr, 0, nullptr, Z_DEFLATED, 6, 0) == ZIP_OK;
        ok = ok && zipWriteInFileInZip(zip, bytes.constData(),
                                       static_cast<unsigned>(bytes.size())) == ZIP_OK;
        ok = ok && zipCloseFileInZip(zip) == ZIP_OK;
    }
    return zipClose(zip, nullptr) == ZIP_OK && ok;
}

TEST_F(ToolkitTest, AChangedPackageIsPickedUpByTheOpenWindows) {
    auto main = Load("main/skin.xml");
    ASSERT_TRUE(main);
    const QString oldMd5 = toolkit_->Package().Md5();
    QFile en(QString(VH_RESOURCE_PACKAGE_DIR) + "/resources/lang/en.ini");
    ASSERT_TRUE(en.open(QIODevice::ReadOnly));
    QByteArray changed = en.readAll();
    changed.replace("STRING_START_GAME=START", "STRING_START_GAME=LAUNCH");
    test::TempDir dir;
    const std::string zip = dir / "tmp_resources.zip";
    ASSERT_TRUE(WritePackageZip(zip, "resources/lang/en.ini", changed));

    QString error;
    ASSERT_TRUE(toolkit_->MountPackageFile(QString::fromStdString(zip), &error))
        << error.toStdString();
    EXPECT_NE(toolkit_->Package().Md5(), oldMd5);
    EXPECT_EQ(main->findChild<QPushButton*>("btn_game")->text(), "LAUNCH");
    // Images now come from the new package's folder.
    EXPECT_TRUE(
        main->findChild<QWidget*>("img_logo")->styleSheet().contains(toolkit_->Package().Md5()));

    // A broken package leaves the mounted one in place.
    const std::string junk = dir.Write("junk.zip", "not a zip");
    EXPECT_FALSE(toolkit_->MountPackageFile(QString::fromStdString(junk), &error));
    EXPECT_EQ(main->findChild<QPushButton*>("btn_game")->text(), "LAUNCH");
}

TEST_F(ToolkitTest, EntriesLeavingThePackageFolderAreRefused) {
    test::TempDir dir;
    const std::string zipPath = dir / "evil.zip";
    zipFile zip = zipOpen64(zipPath.c_str(), APPEND_STATUS_CREATE);
    ASSERT_TRUE(zip);
    for (const char* name : {"resources/lang/en.ini", "../../escaped.txt"}) {
        zip_fileinfo info{};
        ASSERT_EQ(zipOpenNewFileInZip64(zip, name, &info, nullptr, 0, nullptr, 0, nullptr,
                                        Z_DEFLATED, 6, 0),
                  ZIP_OK);
        ASSERT_EQ(zipWriteInFileInZip(zip, "x=y", 3), ZIP_OK);
        ASSERT_EQ(zipCloseFileInZip(zip), ZIP_OK);
    }
    ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
    ResourcePackage package(QString::fromStdString(dir / "cache/a/b"));
    QString error;
    EXPECT_FALSE(package.MountFile(QString::fromStdString(zipPath), &error));
    EXPECT_TRUE(error.contains("outside")) << error.toStdString();
    EXPECT_FALSE(QFile::exists(QString::fromStdString(dir / "cache/escaped.txt")));
    EXPECT_FALSE(package.IsMounted());
}

}  // namespace
}  // namespace vh::ui
