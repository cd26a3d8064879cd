// The settings window: the speed fields' clamping and keys, confirm and cancel over the working
// copy, the language switch after the window has gone, autostart, the game folder, the
// enabled rules of the actions, the tab strip following the scroll, and the links.
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <fstream>

#include "platform/autostart.h"
#include "platform/files.h"
#include "tests/ui/dialogs_fixture.h"
#include "ui/dialogs/setting_form.h"

namespace vh::ui {
namespace {

// The fixture starts the launcher with both speed limits on (2048 and 512) and a game folder under
// root_.
class SettingFormTest : public DialogsTest {
  protected:
    void SetUp() override {
        DialogsTest::SetUp();
        start_.gamePath = root_ / "Varnholt Game";
        start_.downloadLimit = true;
        start_.downloadSpeed = 2048;
        start_.predlcLimit = true;
        start_.predlcSpeed = 512;
        StartWith(start_);
        // start_ is replaced by what the context actually holds, so the cancel test compares
        // against the stored values rather than against the request.
        start_ = context_->Settings();
    }

    QWidget* Open() {
        // Clearing first means each window's callback result is checked on its own. The return
        // value is null if no window appears.
        results_.clear();
        dialogs_->OpenSettings(Remember(results_));
        return WaitForWindow("SettingForm");
    }

    template <typename T = QWidget>
    static T* Child(QWidget* window, const char* name) {
        // A missing child fails the test by name but still returns null, and callers use the
        // result without checking it.
        T* child = window->findChild<T*>(name);
        EXPECT_TRUE(child) << name;
        return child;
    }

    // The folder picker of the settings window, answered with `folder`.
    void PickFolder(QWidget* window, const std::string& folder) {
        Child<QPushButton>(window, "btn_find_game")->click();
        // Clicking btn_find_game must create the picker as a child named folder_picker. accept is
        // then called by name through the meta-object system.
        auto* picker = window->findChild<QFileDialog*>("folder_picker");
        ASSERT_TRUE(picker);
        picker->selectFile(QString::fromStdString(folder));
        QMetaObject::invokeMethod(picker, "accept");
    }

    settings::LauncherSettings start_;
    std::vector<int> results_;
};

TEST(SpeedTextTest, FieldsClampAsTheyAreTypedAndCommitted) {
    struct Case {
        const char* text;
        const char* shown;  // after the edit
        int committed;
    };
    // Empty text and values under 100 show as typed but commit as 100. Text above 10240 is cut to
    // 10240 while typing. A 20-digit string beyond int range still shows and commits 10240. For
    // example, "5" shows "5" and commits 100, and "10241" shows "10240".
    for (const Case& c :
         {Case{"", "", 100}, Case{"5", "5", 100}, Case{"100", "100", 100},
          Case{"4096", "4096", 4096}, Case{"10240", "10240", 10240}, Case{"10241", "10240", 10240},
          Case{"99999", "10240", 10240}, Case{"99999999999999999999", "10240", 10240}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(CapSpeedText(c.text), c.shown);
        EXPECT_EQ(CommitSpeedValue(c.text), c.committed);
    }
}

TEST_F(SettingFormTest, SpeedFieldsClampCommitAndAnswerTheirKeys) {
    QWidget* form = Open();
    ASSERT_TRUE(form);
    EXPECT_FALSE(main_->isEnabled());
    auto* speed = Child<QLineEdit>(form, "text_speed");
    EXPECT_EQ(speed->text(), "2048");
    EXPECT_TRUE(speed->isEnabled());

    // 99999 shows 10240 at once; Enter in the field commits and keeps the window open.
    speed->setFocus();
    // Selecting all makes the typed keys replace the current text instead of appending to it.
    speed->selectAll();
    // The cap applies per keystroke: "9" through "9999" stay under 10240, and only the fifth digit
    // makes 99999, which is shown as 10240.
    QTest::keyClicks(speed, "99999");
    EXPECT_EQ(speed->text(), "10240");
    QTest::keyClick(speed, Qt::Key_Return);
    Settle();
    EXPECT_TRUE(OpenWindow("SettingForm"));
    EXPECT_EQ(speed->text(), "10240");
    // Letters do not go in; a small value is raised to 100 when Escape leaves the field, and
    // Escape there keeps the window open too.
    speed->setFocus();
    speed->selectAll();
    // The x is rejected, leaving 7. Its commit to 100 happens only when Escape leaves the field.
    QTest::keyClicks(speed, "7x");
    EXPECT_EQ(speed->text(), "7");
    QTest::keyClick(speed, Qt::Key_Escape);
    Settle();
    EXPECT_TRUE(OpenWindow("SettingForm"));
    EXPECT_EQ(speed->text(), "100");

    // The pre-download field emptied: Enter stores 100 and confirms the whole window.
    auto* predownload = Child<QLineEdit>(form, "predlc_text_speed");
    predownload->setFocus();
    predownload->selectAll();
    // Delete on the selection empties the field. The empty text then commits as 100, as in the
    // table above.
    QTest::keyClick(predownload, Qt::Key_Delete);
    EXPECT_EQ(predownload->text(), "");
    QTest::keyClick(predownload, Qt::Key_Return);
    ASSERT_TRUE(WaitUntilGone("SettingForm"));
    ASSERT_TRUE(WaitFor([&] { return !results_.empty(); }));
    EXPECT_EQ(results_, std::vector<int>{1});
    EXPECT_TRUE(main_->isEnabled());
    const settings::LauncherSettings now = context_->Settings();
    EXPECT_EQ(now.downloadSpeed, 100);
    EXPECT_EQ(now.predlcSpeed, 100);
    // Both limits changed: the engine hears of each, telemetry reports them once.
    EXPECT_GE(log_.IndexOf("download.limit 0"), 0);
    EXPECT_GE(log_.IndexOf("download.limit 1"), 0);
    // One event carries both new speeds: download first, then pre-download. The first quoted field
    // stays empty because autostart did not change; it holds '1' or '0' in the autostart test.
    EXPECT_EQ(telemetry_log_.Events(),
              std::vector<std::string>{"telemetry.settings '' '' 100 100"});
}

TEST_F(SettingFormTest, NoLimitOptionTurnsTheFieldOffAndCancelLeavesEverythingAsItWas) {
    QWidget* form = Open();
    ASSERT_TRUE(form);
    Child<QRadioButton>(form, "option_nolimit_speed")->click();
    EXPECT_FALSE(Child<QLineEdit>(form, "text_speed")->isEnabled());
    Child<QCheckBox>(form, "checkbox_start")->click();
    Child<QRadioButton>(form, "option_trayicon")->click();
    auto* language = Child<QComboBox>(form, "combo_set_language");
    language->setCurrentIndex(language->findData("15"));  // Deutsch
    // Escape over the form discards every pending change at once: the limit, autostart, the tray
    // option and the language.
    Press(form, Qt::Key_Escape);
    ASSERT_TRUE(WaitUntilGone("SettingForm"));
    ASSERT_TRUE(WaitFor([&] { return !results_.empty(); }));
    EXPECT_EQ(results_, std::vector<int>{0});
    // Equality with start_ shows that the working copy never reached the stored settings.
    EXPECT_EQ(context_->Settings(), start_);
    EXPECT_FALSE(context_->languageChanged);
    EXPECT_TRUE(telemetry_log_.Events().empty());
    EXPECT_FALSE(platform::PathExists(platform::AutostartEntryPath("KWXLauncher")));
    EXPECT_EQ(toolkit_->Language(), "en");

    // Confirming the limit off reports a download limit of 0.
    form = Open();
    ASSERT_TRUE(form);
    // The reopened window starts again from the stored settings, and only the limit is turned off.
    Child<QRadioButton>(form, "option_nolimit_speed")->click();
    Child<QPushButton>(form, "btn_confirm")->click();
    ASSERT_TRUE(WaitUntilGone("SettingForm"));
    EXPECT_FALSE(context_->Settings().downloadLimit);
    // While the limit is off, the download speed is reported as 0. The pre-download speed keeps
    // its 512.
    EXPECT_EQ(telemetry_log_.Events(), std::vector<std::string>{"telemetry.settings '' '' 0 512"});
}

TEST_F(SettingFormTest, LanguageListAndSwitchAfterTheWindowHasGone) {
    auto* title = main_->findChild<QAbstractButton*>("btn_game");
    ASSERT_TRUE(title);
    // The English title is captured before the switch, so the check afterwards proves the text
    // really changed.
    const QString english = title->text();
    QWidget* form = Open();
    ASSERT_TRUE(form);
    auto* language = Child<QComboBox>(form, "combo_set_language");
    // The 17 entries carry string ids as item data. Id "2" is absent, and the current entry is "0"
    // while the toolkit speaks en.
    ASSERT_EQ(language->count(), 17);
    EXPECT_EQ(language->findData("2"), -1);  // Japanese is not offered
    EXPECT_EQ(language->currentData().toString(), "0");
    EXPECT_EQ(language->itemText(language->findData("13")), toolkit_->Text("STRING_LANG_ARABIC"));
    language->setCurrentIndex(language->findData("15"));
    Child<QPushButton>(form, "btn_confirm")->click();
    ASSERT_TRUE(WaitUntilGone("SettingForm"));
    // The switch is polled because it lands after the window has gone. The sink's flag shows it
    // did not happen while settings were open.
    ASSERT_TRUE(WaitFor([&] { return toolkit_->Language() == "de"; }));
    EXPECT_FALSE(sink_->switchedWithSettingsOpen);
    EXPECT_EQ(context_->Settings().languageCode, "de");
    // The open main window speaks the new language.
    EXPECT_EQ(title->text(), toolkit_->Text(title->property("textId").toString()));
    EXPECT_NE(title->text(), english);
    // The speeds are unchanged, and the language does not show up in the quoted fields.
    EXPECT_EQ(telemetry_log_.Events(),
              std::vector<std::string>{"telemetry.settings '' '' 2048 512"});
}

TEST_F(SettingFormTest, AutostartWritesAndRemovesTheSessionEntry) {
    const std::string entry = platform::AutostartEntryPath("KWXLauncher");
    // rfind with position 0 is a prefix test: the entry must lie inside the fixture's xdg_
    // directory.
    ASSERT_EQ(entry.rfind(xdg_.path(), 0), 0u);
    QWidget* form = Open();
    ASSERT_TRUE(form);
    auto* check = Child<QCheckBox>(form, "checkbox_start");
    EXPECT_FALSE(check->isChecked());
    check->click();
    Press(form, Qt::Key_Return);
    ASSERT_TRUE(WaitUntilGone("SettingForm"));
    EXPECT_TRUE(context_->Settings().automaticStart);
    std::ifstream written(entry);
    std::string text((std::istreambuf_iterator<char>(written)), {});
    // Only the presence of an Exec= line in the written entry is checked.
    EXPECT_NE(text.find("Exec="), std::string::npos);

    form = Open();
    ASSERT_TRUE(form);
    check = Child<QCheckBox>(form, "checkbox_start");
    // The reopened window reflects the stored true. Unchecking it and confirming must remove the
    // file.
    EXPECT_TRUE(check->isChecked());
    check->click();
    Child<QPushButton>(form, "btn_confirm")->click();
    ASSERT_TRUE(WaitUntilGone("SettingForm"));
    EXPECT_FALSE(context_->Settings().automaticStart);
    EXPECT_FALSE(platform::PathExists(entry));
    // Each confirm reports once, first with autostart '1', then with '0'.
    EXPECT_EQ(telemetry_log_.Events(),
              (std::vector<std::string>{"telemetry.settings '1' '' 2048 512",
                                        "telemetry.settings '0' '' 2048 512"}));
}

TEST_F(SettingFormTest, GameFolderIsRefusedWithoutTheGameAndTakenAtOnceWithIt) {
    QWidget* form = Open();
    ASSERT_TRUE(form);
    // The folder name has spaces, a percent sign, a hash and a non-ASCII letter, and holds only
    // readme.txt.
    root_.Write("Spiele 100% #1/Värnholt/readme.txt", "no game here");
    PickFolder(form, root_ / "Spiele 100% #1/Värnholt");
    QWidget* box = WaitForWindow("MsgBox");
    ASSERT_TRUE(box);
    EXPECT_EQ(box->findChild<QLabel*>("content")->text(),
              toolkit_->Text("STRING_ERROR_INVALID_GAME_PATH"));
    EXPECT_FALSE(form->isEnabled());  // the box is owned by the settings window
    Press(box, Qt::Key_Return);
    ASSERT_TRUE(WaitUntilGone("MsgBox"));
    EXPECT_TRUE(form->isEnabled());
    // The refused folder changes neither the game path nor the log.
    EXPECT_EQ(context_->GamePath(), start_.gamePath);
    EXPECT_EQ(log_.IndexOf("hook.gamepath"), -1);

    // With TALO.exe present, the same folder is now accepted.
    root_.Write("Spiele 100% #1/Värnholt/TALO.exe", "game");
    PickFolder(form, root_ / "Spiele 100% #1/Värnholt");
    const std::string chosen = root_ / "Spiele 100% #1/Värnholt";
    // The path is taken without any confirm, and is polled because it arrives later.
    ASSERT_TRUE(WaitFor([&] { return context_->GamePath() == chosen; }));
    EXPECT_EQ(Child<QLabel>(form, "text_game_path")->text().toStdString(), chosen);
    ASSERT_TRUE(WaitFor([&] { return sink_->Count(2126) == 1; }));
    EXPECT_GE(log_.IndexOf("hook.gamepath"), 0);
    // Stored at once: a cancel keeps it.
    Child<QPushButton>(form, "btn_cancel")->click();
    ASSERT_TRUE(WaitUntilGone("SettingForm"));
    EXPECT_EQ(context_->GamePath(), chosen);
    // Reloading the stored configuration shows that the path was written out, not only held by the
    // context.
    ASSERT_TRUE(context_->LoadEnvConfig());
    EXPECT_EQ(context_->Settings().gamePath, chosen);
}

TEST_F(SettingFormTest, ActionsFollowTheFlowState) {
    app::test::EventLog states;
    struct Case {
        const char* name;
        int id;  // 0: no state
        flow::UpdateTarget target;
        bool folder, repair, updates;
    };
    for (const Case& c :
         {Case{"idle", 0, flow::UpdateTarget::Game, true, true, true},
          Case{"player's download", 5, flow::UpdateTarget::Game, false, false, false},
          Case{"launcher check", 2, flow::UpdateTarget::Launcher, true, false, false},
          Case{"game at rest", 7, flow::UpdateTarget::Game, true, true, true}}) {
        SCOPED_TRACE(c.name);
        // Case id 0 sets no state. The other cases each replace the previous state before opening.
        if (c.id > 0)
            context_->SetState(
                std::make_unique<app::test::TestState>(states, c.name, c.id, c.target));
        QWidget* form = Open();
        ASSERT_TRUE(form);
        // Per the table, state 5 on the game disables all four actions, and state 2 on the
        // launcher leaves only the folder button enabled.
        EXPECT_EQ(Child<QPushButton>(form, "btn_find_game")->isEnabled(), c.folder);
        EXPECT_EQ(Child<QPushButton>(form, "btn_repair_game")->isEnabled(), c.repair);
        EXPECT_EQ(Child<QPushButton>(form, "btn_game_update")->isEnabled(), c.updates);
        EXPECT_EQ(Child<QPushButton>(form, "btn_launcher_update")->isEnabled(), c.updates);
        EXPECT_EQ(Child<QLabel>(form, "label_launcher_version")->text(),
                  toolkit_->Format("STRING_VERSION_LABEL", {"1.0.0"}));
        // Closing the window from outside counts as a cancel and gives 0. Open clears results_, so
        // each round compares its own result.
        dialogs_->CloseSettings();
        ASSERT_TRUE(WaitUntilGone("SettingForm"));
        ASSERT_TRUE(WaitFor([&] { return results_ == std::vector<int>{0}; }));
    }
    context_->Shutdown();
}

TEST_F(SettingFormTest, UpdateButtonsCloseTheWindowAndReport) {
    QWidget* form = Open();
    ASSERT_TRUE(form);
    Child<QPushButton>(form, "btn_game_update")->click();
    ASSERT_TRUE(WaitUntilGone("SettingForm"));
    // hook.gameupdate must be the only log entry, and the flow must not be set to start the game
    // afterwards.
    EXPECT_EQ(log_.Events(), std::vector<std::string>{"hook.gameupdate"});
    EXPECT_TRUE(context_->startGameAfterFlow == false);

    form = Open();
    ASSERT_TRUE(form);
    Child<QPushButton>(form, "btn_launcher_update")->click();
    ASSERT_TRUE(WaitUntilGone("SettingForm"));
    // hook.launcherupdate must come second, right after hook.gameupdate.
    EXPECT_EQ(log_.IndexOf("hook.launcherupdate"), 1);
}

TEST_F(SettingFormTest, RepairChecksEverythingAgainUnlessTheGameRunsThenItComesToTheFront) {
    const std::string manifest = root_.Write("Varnholt Game/version_map.txt", "{}");
    bool running = true;
    bool activated = false;
    // running and activated are captured by reference, so flipping running later changes what the
    // hook answers.
    hooks_.isGameRunning = [&] { return running; };
    hooks_.activateGameWindow = [&] { return activated = true; };
    // A new Dialogs is built with the changed hooks_. It is given the main window and placed in
    // the context's ports, so both Open() and the repair go through it.
    dialogs_ = std::make_unique<Dialogs>(*context_, *toolkit_, hooks_);
    dialogs_->SetMainWindow(main_.get());
    app::LauncherPorts ports = context_->Ports();
    ports.dialogs = dialogs_.get();
    context_->SetPorts(ports);

    QWidget* form = Open();
    ASSERT_TRUE(form);
    Child<QPushButton>(form, "btn_repair_game")->click();
    ASSERT_TRUE(WaitUntilGone("SettingForm"));
    // While the game runs, repair only brings it to the front: the manifest is kept, the repair
    // hook is not called, and the sink records id 2027 once.
    ASSERT_TRUE(WaitFor([&] { return sink_->Count(2027) == 1; }));
    EXPECT_TRUE(activated);
    EXPECT_TRUE(platform::PathExists(manifest));
    EXPECT_EQ(log_.IndexOf("hook.repair"), -1);

    running = false;
    form = Open();
    ASSERT_TRUE(form);
    Child<QPushButton>(form, "btn_repair_game")->click();
    ASSERT_TRUE(WaitUntilGone("SettingForm"));
    // Once the game has stopped, repair deletes the manifest and calls the hook. The sink count
    // stays at 1.
    EXPECT_FALSE(platform::PathExists(manifest));  // the next game run checks every file
    EXPECT_GE(log_.IndexOf("hook.repair"), 0);
    EXPECT_EQ(sink_->Count(2027), 1);
}

TEST_F(SettingFormTest, TabsScrollToTheirPageAndFollowTheScroll) {
    QWidget* form = Open();
    ASSERT_TRUE(form);
    auto* pages = Child<QScrollArea>(form, "setting_pages");
    auto* tabs = Child<QListWidget>(form, "setting_btns");
    // Each of the three tab items has a widget whose tab_name label changes look when its tab is
    // marked.
    ASSERT_EQ(tabs->count(), 3);
    auto tabName = [&](int i) {
        return tabs->itemWidget(tabs->item(i))->findChild<QLabel*>("tab_name");
    };
    EXPECT_EQ(tabName(2)->text(), toolkit_->Text("STRING_TAB_VERSION"));
    EXPECT_FALSE(tabName(0)->isEnabled());  // the marked look
    QWidget* third = Child(form, "tab_page_2");
    QWidget* second = Child(form, "tab_page_1");

    // Scrolling the third page's top into the view marks the third tab.
    ASSERT_TRUE(WaitFor([&] { return pages->verticalScrollBar()->maximum() >= third->y(); }));
    pages->verticalScrollBar()->setValue(third->y());
    // The tab selection follows the scroll at once, with no event loop turn in between.
    EXPECT_TRUE(tabs->item(2)->isSelected());
    EXPECT_FALSE(tabName(2)->isEnabled());
    // The first tab's label is enabled again, meaning it is no longer marked.
    EXPECT_TRUE(tabName(0)->isEnabled());

    // A tab scrolls to its page.
    tabs->setCurrentRow(1);
    // The scroll to the second page is polled, not checked at once.
    ASSERT_TRUE(WaitFor([&] { return pages->verticalScrollBar()->value() == second->y(); }));
    // Settle lets the selection updates caused by the scroll run. The selection must stay on tab 1
    // and not move to tab 2.
    Settle();
    EXPECT_TRUE(tabs->item(1)->isSelected());
    EXPECT_FALSE(tabs->item(2)->isSelected());
}

TEST_F(SettingFormTest, AgreementAndPrivacyOpenOnlyWebAddresses) {
    settings::ChannelData channel;
    // A web address with a query, a fragment and an encoded space must reach opened_ exactly as
    // given.
    channel.links["Service"] = "https://varnholt.example/terms?lang=de#Abschnitt%201";
    // A file-scheme link stands for a refused address.
    channel.links["Privacy"] = "file:///etc/passwd";
    context_->SetChannel(channel);
    QWidget* form = Open();
    ASSERT_TRUE(form);
    Child<QPushButton>(form, "btn_agreement")->click();
    Child<QPushButton>(form, "btn_privacy")->click();
    // Only the service link reached opened_. The privacy click opened nothing.
    EXPECT_EQ(opened_, std::vector<std::string>{channel.links["Service"]});
    // The refusal, with the refused address, is written to save/launcher.log under root_.
    std::ifstream log(root_ / "save/launcher.log");
    std::string text((std::istreambuf_iterator<char>(log)), {});
    EXPECT_NE(text.find("link refused (only http, https and mailto open): file:///etc/passwd"),
              std::string::npos);
}

}  // namespace
}  // namespace vh::ui
