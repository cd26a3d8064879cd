// The install-path window, the pre-download window and its popup, and the channel configuration
// with the links it opens.
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <fstream>

#include "download/text.h"
#include "platform/files.h"
#include "settings/languages.h"
#include "tests/ui/dialogs_fixture.h"
#include "ui/dialogs/install_forms.h"
#include "ui/kit/channel_config.h"

namespace vh::ui {
namespace {

// Reuses DialogsTest's launcher context, scratch folder and recording main window, and adds only
// the helper that turns the install answer into a number.
class InstallFormTest : public DialogsTest {
  protected:
    // The install window's answer: 1 install into `folder`, 0 cancel; the folder must be the
    // game folder either way.
    std::function<void(bool, const std::string&)> RememberInstall(std::vector<int>& results) {
        // The folder check runs inside the callback, so it compares with the game path at the
        // moment the window answers, after any folder the player picked.
        return [this, &results](bool install, const std::string& folder) {
            EXPECT_EQ(folder, context_->GamePath());
            results.push_back(install ? 1 : 0);
        };
    }
};

// A size as the windows write it: "55.02G", "287.00M", "12.00KB".
const QRegularExpression& SizePattern() {
    // Static, so the pattern is built once; the fraction is optional and the match may sit
    // anywhere in the text: in "Free 287.00M" it captures "287.00" and "M".
    static const QRegularExpression size(R"(([0-9]+(?:\.[0-9]+)?)(G|M|KB))");
    return size;
}

// The bytes the size in `text` stands for; -1 when it holds none.
double BytesIn(const QString& text) {
    // Only the first size found in the text counts.
    const QRegularExpressionMatch match = SizePattern().match(text);
    if (!match.hasMatch())
        return -1;
    // Units are binary: "1.50G" gives 1.5 × 1073741824 = 1610612736 bytes, and any unit other than
    // G or M is taken as KB.
    const double unit = match.captured(2) == "G"   ? 1073741824.0
                        : match.captured(2) == "M" ? 1048576.0
                                                   : 1024.0;
    return match.captured(1).toDouble() * unit;
}

// Removes every size from the text, so the sentence around it can be compared exactly while the
// figure is compared with a tolerance.
QString WithoutSize(QString text) {
    return text.remove(SizePattern());
}

// Spells the bytes the way the launcher's own formatter does, with surrounding spaces trimmed, so
// the expected texts match the windows.
QString Size(uint64_t bytes) {
    return QString::fromStdString(download::FormatSize(static_cast<int64_t>(bytes))).trimmed();
}

// The game folder name is appended to the picked folder, and doubled or trailing slashes collapse:
// "/" gives "/Varnholt Game", not "//Varnholt Game".
TEST(InstallTargetTest, GameFolderGoesInsideThePickedFolder) {
    EXPECT_EQ(InstallTarget("/"), "/Varnholt Game");
    EXPECT_EQ(InstallTarget("/srv/Spiele 100% #1/"), "/srv/Spiele 100% #1/Varnholt Game");
    EXPECT_EQ(InstallTarget("/srv//Jeux"), "/srv/Jeux/Varnholt Game");
}

TEST_F(InstallFormTest, ShowsNeededAndFreeSpaceAndTakesAPickedFolder) {
    context_->SetGamePath(root_ / "Varnholt Game");
    // Free space is read once here, while each window reads its own later; hence the tolerance on
    // the free-space figure.
    const uint64_t free = platform::QueryDiskSpace(root_.path())->availableToUser;
    std::vector<int> results;
    // What the manifest needs, against the free space: red while it does not fit.
    struct Case {
        uint64_t needed;
        const char* color;
        QString shown;
    };
    // One byte more than free shows red and half the free space shows graya2; a need of 0 is shown
    // as "8.00G", so its colour depends on whether free space reaches 8 << 30 bytes. The floor of
    // 1 keeps the half case from turning into that 0 case on a nearly full disk.
    for (const Case& c : {Case{free + 1, "red", Size(free + 1)},
                          Case{free > 2 ? free / 2 : 1, "graya2", Size(free > 2 ? free / 2 : 1)},
                          Case{0, free < (uint64_t{8} << 30) ? "red" : "graya2", "8.00G"}}) {
        SCOPED_TRACE(c.color);
        // Each round opens a fresh window; Escape cancels it, and its callback records 0.
        dialogs_->ChooseInstallFolder(c.needed, RememberInstall(results));
        QWidget* form = WaitForWindow("SetupPathForm");
        ASSERT_TRUE(form);
        EXPECT_EQ(form->findChild<QLabel*>("text_set_path")->text().toStdString(),
                  root_ / "Varnholt Game");
        EXPECT_EQ(form->findChild<QLabel*>("lable_need_space")->text(),
                  toolkit_->Format("STRING_INSTALL_NEED_SPACE", {c.shown}));
        // The disk is shared with whatever else runs, so its free space moves while the window
        // opens: the shown figure must be the free space, give or take what others wrote.
        auto* freeLabel = form->findChild<QLabel*>("lable_free_space");
        const QString expected = toolkit_->Format("STRING_INSTALL_FREE_SPACE", {Size(free)});
        EXPECT_EQ(WithoutSize(freeLabel->text()), WithoutSize(expected));
        // The tolerance is 256 MiB plus 1% of free space: with 100 GiB free, the shown figure may
        // be off by 1.25 GiB either way.
        EXPECT_NEAR(BytesIn(freeLabel->text()), double(free), 256.0 * 1048576 + free / 100.0)
            << freeLabel->text().toStdString();
        // The colour is read from the label's textColor property, not from its palette.
        EXPECT_EQ(freeLabel->property("textColor").toString(), c.color);
        Press(form, Qt::Key_Escape);
        ASSERT_TRUE(WaitUntilGone("SetupPathForm"));
    }
    // Answers may arrive after their windows have gone, so the test waits for all three before
    // checking them.
    ASSERT_TRUE(WaitFor([&] { return results.size() == 3; }));
    EXPECT_EQ(results, (std::vector<int>{0, 0, 0}));

    // A picked folder gets the game's folder name and becomes the game folder at once.
    results.clear();
    // Writing a file creates the nested folders, whose names again carry a hash, a space and a
    // percent sign.
    root_.Write("Bibliothek #2/Jeux 100%/keep.txt", "");
    dialogs_->ChooseInstallFolder(1, RememberInstall(results));
    QWidget* form = WaitForWindow("SetupPathForm");
    ASSERT_TRUE(form);
    form->findChild<QPushButton*>("btn_change")->click();
    auto* picker = form->findChild<QFileDialog*>("folder_picker");
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->windowTitle(), toolkit_->Text("STRING_SELECT_PATH"));
    // The player picks the parent folder; the window appends the game folder name to it.
    picker->selectFile(QString::fromStdString(root_ / "Bibliothek #2/Jeux 100%"));
    QMetaObject::invokeMethod(picker, "accept");
    const std::string target = root_ / "Bibliothek #2/Jeux 100%/Varnholt Game";
    // The game path changes as soon as the picker accepts, before the form is confirmed, and the
    // main window gets message 2126 exactly once.
    ASSERT_TRUE(WaitFor([&] { return context_->GamePath() == target; }));
    EXPECT_EQ(form->findChild<QLabel*>("text_set_path")->text().toStdString(), target);
    ASSERT_TRUE(WaitFor([&] { return sink_->Count(2126) == 1; }));
    Press(form, Qt::Key_Return);
    ASSERT_TRUE(WaitFor([&] { return !results.empty(); }));
    EXPECT_EQ(results, std::vector<int>{1});
    // Reloading the stored configuration shows the new path was saved, not only held by the
    // context.
    ASSERT_TRUE(context_->LoadEnvConfig());
    EXPECT_EQ(context_->Settings().gamePath, target);
}

TEST_F(InstallFormTest, RefusesAFolderThatTakesNoFiles) {
    const std::string before = root_ / "Varnholt Game";
    context_->SetGamePath(before);
    std::vector<int> results;
    dialogs_->ChooseInstallFolder(1, RememberInstall(results));
    QWidget* form = WaitForWindow("SetupPathForm");
    ASSERT_TRUE(form);
    form->findChild<QPushButton*>("btn_change")->click();
    auto* picker = form->findChild<QFileDialog*>("folder_picker");
    ASSERT_TRUE(picker);
    // /proc takes no files, not even from root.
    picker->selectFile("/proc/self");
    QMetaObject::invokeMethod(picker, "accept");
    // A refused folder brings up a message box with the not-writable text; the check that this
    // text is non-empty keeps the comparison from passing on two missing strings.
    QWidget* box = WaitForWindow("MsgBox");
    ASSERT_TRUE(box);
    EXPECT_EQ(box->findChild<QLabel*>("content")->text(),
              toolkit_->Text("STRING_ERROR_PATH_NOT_WRITABLE"));
    EXPECT_FALSE(toolkit_->Text("STRING_ERROR_PATH_NOT_WRITABLE").isEmpty());
    Press(box, Qt::Key_Return);
    ASSERT_TRUE(WaitUntilGone("MsgBox"));
    // After the refusal nothing changes: the game path, the path label and the 2126 count keep
    // their earlier state, and Escape still answers 0.
    EXPECT_EQ(context_->GamePath(), before);
    EXPECT_EQ(form->findChild<QLabel*>("text_set_path")->text().toStdString(), before);
    EXPECT_EQ(sink_->Count(2126), 0);
    Press(form, Qt::Key_Escape);
    ASSERT_TRUE(WaitFor([&] { return !results.empty(); }));
    EXPECT_EQ(results, std::vector<int>{0});
}

TEST_F(InstallFormTest, ArabicPreDownloadRowsReadFromTheRight) {
    // Half of 3 << 30 is 1610612736 bytes, which the window writes as "1.50G".
    context_->preDownloadBytes = (uint64_t{3} << 30) / 2;
    for (const char* code : {"en", "ar"}) {
        SCOPED_TRACE(code);
        settings::LauncherSettings wanted = context_->Settings();
        wanted.languageType = settings::FindLanguageCode(code);
        StartWith(wanted);
        ASSERT_TRUE(toolkit_->SetLanguage(code));
        std::vector<int> results;
        dialogs_->OpenPreDownload(Remember(results));
        QWidget* form = WaitForWindow("PreDlcForm");
        ASSERT_TRUE(form);
        for (const char* row : {"size", "space"}) {
            QWidget* box = form->findChild<QWidget*>(QString(row) + "_box");
            auto* title = form->findChild<QLabel*>(QString("text_%1_title").arg(row));
            auto* value = form->findChild<QLabel*>(QString("text_%1_value").arg(row));
            ASSERT_TRUE(box && title && value);
            // Both origins are mapped into the form, so title and value compare in one coordinate
            // space whatever their parents are.
            const int titleX = title->mapTo(form, QPoint(0, 0)).x();
            const int valueX = value->mapTo(form, QPoint(0, 0)).x();
            // In Arabic the title sits right of its value and flush with the box's right content
            // edge; in English it sits left of the value, flush with the left edge.
            if (std::string(code) == "ar") {
                EXPECT_GT(titleX, valueX);
                EXPECT_EQ(title->geometry().right(), box->contentsRect().right());
            } else {
                EXPECT_LT(titleX, valueX);
                EXPECT_EQ(title->geometry().left(), box->contentsRect().left());
            }
        }
        EXPECT_EQ(form->findChild<QLabel*>("text_size_value")->text(), "1.50G");
        EXPECT_FALSE(form->findChild<QLabel*>("text_space_value")->text().isEmpty());
        Press(form, Qt::Key_Return);
        ASSERT_TRUE(WaitFor([&] { return !results.empty(); }));
        EXPECT_EQ(results, std::vector<int>{1});
    }
}

TEST_F(InstallFormTest, PopupSitsAboveItsPanelAtTheMainWindowsRightEdge) {
    main_->move(200, 300);
    // Events settle after the move, so the main window's global position is final before the popup
    // is placed against it.
    Settle();
    const QRect panel(20, 420, 300, 90);  // in the main window
    dialogs_->ShowPreDownloadPopup(panel, "(1.20G/3.00G)", "00:10:00", "8.40M/S");
    QWidget* popup = WaitForWindow("PreDlcPopupForm");
    ASSERT_TRUE(popup);
    const int mainShadow = main_->property("shadowSize").toInt();
    const int shadow = popup->property("shadowSize").toInt();
    // Both windows draw a shadow margin around their body; each geometry is shrunk by it on every
    // side, so the checks compare the visible bodies.
    const QRect body = popup->geometry().adjusted(shadow, shadow, -shadow, -shadow);
    const QRect mainBody = QRect(main_->mapToGlobal(QPoint(0, 0)), main_->size())
                               .adjusted(mainShadow, mainShadow, -mainShadow, -mainShadow);
    // The popup's body ends 5 pixels inside the main body's right edge, and its bottom lies 5
    // pixels above the panel's top in global coordinates; QRect::bottom is inclusive, hence the
    // +1.
    EXPECT_EQ(body.right(), mainBody.right() - 5);
    EXPECT_EQ(body.bottom() + 1, main_->mapToGlobal(panel.topLeft()).y() - 5);
    EXPECT_EQ(popup->findChild<QLabel*>("text_dlc_size")->text(), "(1.20G/3.00G)");
    // An update changes only the time and speed labels; the size label keeps its first text.
    dialogs_->UpdatePreDownloadPopup("00:09:59", "9.00M/S");
    EXPECT_EQ(popup->findChild<QLabel*>("text_dlc_time")->text(), "00:09:59");
    EXPECT_EQ(popup->findChild<QLabel*>("text_dlc_speed")->text(), "9.00M/S");
    dialogs_->ClosePreDownloadPopup();
    EXPECT_TRUE(WaitUntilGone("PreDlcPopupForm"));

    // Without a main window there is no popup.
    dialogs_->SetMainWindow(nullptr);
    dialogs_->ShowPreDownloadPopup(panel, "", "", "");
    EXPECT_FALSE(dialogs_->PreDownloadPopupOpen());
}

TEST(ChannelConfigTest, TakesTheLanguagesValuesAndSkipsMalformedEntries) {
    const std::string document = R"({
        "OverwriteStrings": [{"key": "STRING_CONFIRM", "value": "Jawohl"}, {"key": 5, "value": "x"},
                             {"key": "STRING_CANCEL"}],
        "Titles": {"en": {"title_main": "North", "title_sub": 3}, "de": {"title_main": "Norden"}},
        "Privacy": {"en": "https://example.org/privacy", "ja": "https://example.jp/privacy"},
        "Forum": {"de": [
            {"name": "Discord", "url": "https://discord.example/värnholt", "NormalImage": "a.png",
             "HotImage": "b.png", "Tooltips": "Chat"},
            {"name": "Broken", "url": "https://x.example", "NormalImage": "a.png"},
            {"name": "Wiki", "url": "https://wiki.example/#Start", "NormalImage": "c.png",
             "HotImage": "d.png"}]},
        "FAQ": {"NormalImage": "f.png", "HotImage": "g.png",
                "en": {"url": "https://faq.example/en", "Tooltips": "FAQ"}}
    })";
    // For "de", only entries with a string key and a string value become overrides, so key 5 and
    // the entry without a value are dropped; titles come from "de" alone, so nothing of the
    // English set is mixed in.
    const auto config = ParseChannelConfig(document, "de");
    ASSERT_TRUE(config);
    EXPECT_EQ(config->stringOverrides,
              (std::map<std::string, std::string>{{"STRING_CONFIRM", "Jawohl"}}));
    EXPECT_EQ(config->data.titles, (std::map<std::string, std::string>{{"title_main", "Norden"}}));
    // "de" has no privacy address: the English one; no "Service" section: no entry.
    EXPECT_EQ(config->data.links.at("Privacy"), "https://example.org/privacy");
    EXPECT_EQ(config->data.links.count("Service"), 0u);
    // The Broken forum entry has no HotImage and is skipped entirely, as neither link nor button.
    EXPECT_EQ(config->data.links.count("Forum_Broken"), 0u);
    // FAQ has no "de" part, so the English address is used.
    EXPECT_EQ(config->data.links.at("FAQ"), "https://faq.example/en");
    std::vector<std::string> ids;
    for (const settings::LinkButton& button : config->data.linkButtons)
        ids.push_back(button.id);
    // Buttons keep document order: forum entries first, each with an id of "Forum_" plus its name,
    // then FAQ.
    EXPECT_EQ(ids, (std::vector<std::string>{"Forum_Discord", "Forum_Wiki", "FAQ"}));
    EXPECT_EQ(config->data.linkButtons[0].tooltip, "Chat");

    // Malformed or empty text gives no config at all, not an empty one.
    EXPECT_FALSE(ParseChannelConfig("{ not json", "en"));
    EXPECT_FALSE(ParseChannelConfig("", "en"));
}

TEST_F(InstallFormTest, ShippedChannelDocumentAndItsOverridesReachTheWindows) {
    const auto config = LoadChannelConfig(*toolkit_, "en");
    ASSERT_TRUE(config);
    ASSERT_FALSE(config->data.linkButtons.empty());
    // These pin the shipped channel document: FAQ is the last button, and the English main title
    // is fixed text.
    EXPECT_EQ(config->data.linkButtons.back().id, "FAQ");
    EXPECT_EQ(config->data.titles.at("title_main"), "Forge Your Northern Kingdom");

    // Overrides replace the language file's text in the open windows.
    std::vector<int> results;
    context_->ShowMessageBox(0, "STRING_NOTICE", "STRING_ERROR_UPDATE", "STRING_CANCEL",
                             "STRING_CONFIRM", Remember(results));
    QWidget* box = WaitForWindow("MsgBox");
    ASSERT_TRUE(box);
    // Overrides set while the box is open change its button text at once, without reopening it.
    toolkit_->SetStringOverrides({{"STRING_CONFIRM", "Play on"}});
    EXPECT_EQ(box->findChild<QPushButton*>("btn_yes")->text(), "Play on");
    Press(box, Qt::Key_Escape);
    ASSERT_TRUE(WaitFor([&] { return !results.empty(); }));
}

TEST_F(InstallFormTest, OnlyWebAndMailLinksOpen) {
    settings::ChannelData channel;
    channel.links["Forum_Discord"] = "https://discord.example/v%C3%A4rnholt";
    context_->SetChannel(channel);
    struct Case {
        const char* text;
        bool isKey;
        bool opens;
    };
    // Keys resolve through the channel's links, and a missing key opens nothing. Plain texts open
    // only with http, https or mailto, so file, javascript, ftp, a bare path and the empty text
    // are refused, while the space in the news address does not stop it opening.
    for (const Case& c :
         {Case{"Forum_Discord", true, true}, Case{"Forum_Missing", true, false},
          Case{"http://news.example/a b", false, true},
          Case{"mailto:support@varnholt.example", false, true},
          Case{"file:///etc/passwd", false, false}, Case{"javascript:alert(1)", false, false},
          Case{"ftp://files.example/game.zip", false, false}, Case{"/usr/bin/xterm", false, false},
          Case{"", false, false}}) {
        SCOPED_TRACE(c.text);
        opened_.clear();
        dialogs_->OpenLink(c.text, c.isKey);
        EXPECT_EQ(opened_.size(), c.opens ? 1u : 0u);
    }
    // The launcher log in the scratch save folder names each refused scheme with its text, while
    // the missing key leaves no line at all.
    std::ifstream log(root_ / "save/launcher.log");
    std::string text((std::istreambuf_iterator<char>(log)), {});
    EXPECT_NE(text.find("link refused (only http, https and mailto open): javascript:alert(1)"),
              std::string::npos);
    EXPECT_EQ(text.find("Forum_Missing"), std::string::npos);
}

}  // namespace
}  // namespace vh::ui
