// The main window as a player uses it: the launcher's real core (context, flow, download engine,
// game bridge) in this process, its real main window and dialogs, content published by
// launcher-publish and served by nginx on loopback, and the fake game. Where a test is about the
// window alone, the dialogs are a small stand-in that records what was asked and answers as the
// test says.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTest>
#include <map>
#include <memory>

#include "app/instance_guard.h"
#include "app/startup.h"
#include "game/self_update.h"
#include "manifest/generator.h"
#include "manifest/manifest.h"
#include "platform/files.h"
#include "protocol/messages.h"
#include "settings/languages.h"
#include "shell/launcher_core.h"
#include "shell/window_dialogs.h"
#include "shell/window_services.h"
#include "tests/support/child_process.h"
#include "tests/support/mapped_libraries.h"
#include "tests/support/nginx_server.h"
#include "tests/support/run_process.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/window_platform.h"
#include "tests/support/zip_writer.h"
#include "ui/dialogs/dialogs.h"
#include "ui/kit/qt_task_runner.h"
#include "ui/kit/web_view.h"
#include "ui/main/formats.h"
#include "ui/main/main_form.h"
#include "ui/main/toolkit_port.h"
#include "util/file_io.h"
#include "util/json.h"
#include "util/md5.h"
#include "util/path.h"
#include "util/text.h"

// Debian's prebuilt browser engine frees some of its objects with a sized delete of another type;
// the mismatch is inside that library, not ours. The news page tests load it.
extern "C" const char* __asan_default_options() {
    return "new_delete_type_mismatch=0";
}

namespace vh::ui {
namespace {

using app::LauncherContext;
using app::LauncherCore;

constexpr int kWaitMs = 120000;  // generous: a loaded machine runs several builds besides

// Records every box and window the main window and the flow ask for; the test answers them.
class RecordingDialogs final : public app::DialogService, public MainWindowDialogs {
  public:
    std::vector<app::MessageBoxRequest> boxes;
    std::vector<app::OptionsBoxRequest> optionBoxes;
    int settingsOpened = 0;

    void ShowMessageBox(const app::MessageBoxRequest& request) override {
        boxes.push_back(request);
    }
    void ShowOptionsBox(const app::OptionsBoxRequest& request) override {
        optionBoxes.push_back(request);
    }
    void OpenSettings() override { ++settingsOpened; }
    void CloseSettings() override {}
    void RefreshSettings() override {}
    void ChooseInstallFolder(std::function<void(bool)>) override {}
    void OpenPreDownload(std::function<void(bool)> done) override { done(true); }
    std::unique_ptr<PreDownloadPopup> OpenPreDownloadPopup(QWidget*) override { return nullptr; }

    // The last box whose content is `contentId`; null when none was shown.
    const app::MessageBoxRequest* Box(const std::string& contentId) const {
        for (auto it = boxes.rbegin(); it != boxes.rend(); ++it) {
            if (it->contentId == contentId)
                return &*it;
        }
        return nullptr;
    }
};

using Files = std::map<std::string, std::string>;

class MainWindowTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        test::UseWindowPlatform();
        test::KeepOpenGlDriversLoaded();
        static int argc = 1;
        static char name[] = "ui_main_window_tests";
        static char* argv[] = {name, nullptr};
        if (!QApplication::instance())
            new QApplication(argc, argv);
        QApplication::setQuitOnLastWindowClosed(false);
#ifdef VH_BROWSER_MODULE
        PrepareWebEngineEnvironment();
        SetBrowserModulePath(VH_BROWSER_MODULE);
#endif
    }

    void SetUp() override {
        ::setenv("XDG_DATA_HOME", (tmp_ / "xdg-data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (tmp_ / "xdg-config").c_str(), 1);
        launcher_ = tmp_ / "launcher";
        ASSERT_TRUE(util::MakeDirectories(launcher_));
        root_ = tmp_ / "root";
        ASSERT_TRUE(util::MakeDirectories(root_));
    }

    void TearDown() override {
        if (form_ && !form_->Destroyed())
            form_->OnMessage(app::MSG_EXIT_LAUNCHER, 0, 0);
        if (mainThread_) {
            core_->PrepareExit();
            mainThread_->CleanUp();
        }
        form_.reset();
        windowDialogs_.reset();
        realDialogs_.reset();
        mainThread_.reset();
        core_.reset();
    }

    // A game of the fake game as TALO.exe and ~3 MB of data, published as 1_0_1; the gate
    // names it.
    void PublishGame() {
        std::string fakeGame;
        ASSERT_TRUE(util::ReadWholeFile(VH_FAKE_GAME_BINARY, fakeGame));
        Files files = {{"TALO.exe", fakeGame},
                       {"TALO_Data/data.unity3d", test::RandomBytes(2500000, 1)},
                       {"Sound #2/bank 1.bnk", test::RandomBytes(600000, 2)},
                       {"Donn\xc3\xa9"
                        "es/readme.txt",
                        "version one"}};
        for (const auto& [name, content] : files)
            tmp_.Write("v1/" + name, content);
        Publish({"release", "--game", tmp_ / "v1", "--version", "1_0_1", "--out", root_ + "/g101",
                 "--quiet"});
        tmp_.Write("gate.json", "{}");
        server_ = std::make_unique<test::NginxServer>(root_, tmp_ / "gate.json");
        ASSERT_TRUE(server_->ok()) << server_->error();
        Publish({"gate", "--dlc", server_->HttpsUrl() + "g101/", "--patch-option", "0", "--out",
                 tmp_ / "gate.json"});
    }

    void Publish(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), VH_PUBLISH_BINARY);
        auto result = test::RunProcess(arguments);
        ASSERT_EQ(result.exitCode, 0) << result.output;
    }

    enum class With { RecordedDialogs, RealDialogs };

    // Starts the launcher as the windowed start does, with `limitKib` on downloads: with the
    // launcher's own dialogs, or the stand-in that records them.
    void StartLauncher(int64_t limitKib = 0, With dialogs = With::RecordedDialogs) {
        app::EngineOverrides overrides;
        overrides.gateUrls = {server_ ? server_->HttpsUrl() : "http://127.0.0.1:1/"};
        if (server_)
            overrides.caFile = server_->CaPath();
        overrides.limitKib = limitKib;
        if (predownloadLimitKib_ > 0)
            overrides.predownloadLimitKib = predownloadLimitKib_;
        core_ = std::make_unique<LauncherCore>(
            LauncherContext::Folders{launcher_, launcher_, launcher_ + "/Varnholt Game"}, launcher_,
            overrides);
        ASSERT_TRUE(core_->StartGameLink());
        // No launcher files are fetched unless the test is about them.
        core_->context.skipLauncherFiles = !fetchLauncherFiles_;
        toolkit_ = std::make_unique<Toolkit>(QString::fromStdString(tmp_ / "cache"));
        port_ = std::make_unique<QtToolkitPort>(*toolkit_, launcher_);
        services_ = std::make_unique<app::WindowServices>(*core_);
        app::DialogService* dialogService = &dialogs_;
        MainWindowDialogs* windowDialogs = &dialogs_;
        if (dialogs == With::RealDialogs) {
            realDialogs_ =
                std::make_unique<Dialogs>(Context(), *toolkit_, app::DialogHooksFor(*core_));
            windowDialogs_ = std::make_unique<app::WindowDialogs>(*realDialogs_, [this] {
                return app::KnownGameDownloadBytes(Context().GamePath());
            });
            dialogService = realDialogs_.get();
            windowDialogs = windowDialogs_.get();
        }
        app::ReadChannelConfigInto(*port_, *toolkit_, Context());
        port_->createMainWindow = [this, windowDialogs] {
            form_ = std::make_unique<MainForm>(core_->context, *toolkit_, *services_, windowDialogs,
                                               &core_->telemetryLink.Reporter());
            QString error;
            ASSERT_TRUE(form_->Create(&error)) << error.toStdString();
            if (realDialogs_)
                realDialogs_->SetMainWindow(form_->Window());
            form_->CentreAndShow();
        };
        core_->WirePorts(dialogService, port_.get());
        mainThread_ = std::make_unique<app::MainThread>(core_->context, runner_);
        mainThread_->Initialize();
        ASSERT_TRUE(form_);
    }

    LauncherContext& Context() {
        return core_->context;
    }
    // What the settings window does when the player picks `code` and closes it: the settings
    // take the language, and the main window is the last window again. False for an unknown code.
    bool ChooseLanguage(const char* code) {
        settings::LauncherSettings edited = Context().Settings();
        edited.languageType = settings::FindLanguageCode(code);
        if (edited.languageType < 0)
            return false;
        Context().ApplySettings(edited);
        form_->OnMessage(app::MSG_BECAME_LAST_WINDOW, 0, 0);
        return true;
    }
    // Hidden to the tray, or minimised where the desktop has no tray (as here).
    bool InTray() const {
        return !form_->Window()->isVisible() || form_->Window()->isMinimized();
    }
    // Boxes are shown from a task on the UI thread.
    bool WaitForBox(const std::string& contentId) {
        return QTest::qWaitFor([&] { return dialogs_.Box(contentId) != nullptr; }, kWaitMs);
    }
    // A visible top-level window of the launcher's dialogs by its class name.
    static QWidget* OpenWindow(const QString& name) {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window->objectName() == name && window->isVisible())
                return window;
        }
        return nullptr;
    }
    static QWidget* WaitForWindow(const QString& name) {
        QWidget* found = nullptr;
        return QTest::qWaitFor([&] { return (found = OpenWindow(name)) != nullptr; }, kWaitMs)
                   ? found
                   : nullptr;
    }
    static bool WaitUntilGone(const QString& name) {
        return QTest::qWaitFor([&] { return OpenWindow(name) == nullptr; }, kWaitMs);
    }
    // A control of the main window itself, not of a dialog it owns (they have controls of the
    // same names, such as btn_close).
    template <typename T>
    T* Find(const char* name) const {
        for (T* control : form_->Window()->findChildren<T*>(name)) {
            if (control->window() == form_->Window())
                return control;
        }
        return nullptr;
    }
    QPushButton* GameButton() const {
        return Find<QPushButton>("btn_game");
    }
    QString GameButtonTextId() const {
        return GameButton()->property("textId").toString();
    }
    // Waits until the launcher's own check is over and the game button offers `textId`.
    bool WaitForIdleButton(const QString& textId) {
        return QTest::qWaitFor(
            [&] {
                // Enabled within the window: a box open over it disables the whole window.
                return GameButton()->isEnabledTo(form_->Window()) && GameButtonTextId() == textId &&
                       Context().CurrentStateInfo().id >= 7;
            },
            kWaitMs);
    }

    // The frames the fake game in `gamePath` received, as "<window> <msg> <w> <l>" lines.
    static std::vector<std::string> GameFrames(const std::string& gamePath) {
        std::string text;
        util::ReadWholeFile(gamePath + "/fake_game_frames.log", text);
        std::vector<std::string> lines = util::SplitString(text, "\n");
        if (!text.empty() && text.back() != '\n' && !lines.empty())
            lines.pop_back();  // still being written
        return lines;
    }
    static bool GameHeard(const std::string& gamePath, const std::string& frame) {
        const auto frames = GameFrames(gamePath);
        return std::find(frames.begin(), frames.end(), frame) != frames.end();
    }

    test::TempDir tmp_;
    std::string launcher_, root_;
    int64_t predownloadLimitKib_ = 0;
    bool fetchLauncherFiles_ = false;
    std::unique_ptr<test::NginxServer> server_;
    QtTaskRunner runner_;
    RecordingDialogs dialogs_;
    std::unique_ptr<LauncherCore> core_;
    std::unique_ptr<Toolkit> toolkit_;
    std::unique_ptr<QtToolkitPort> port_;
    std::unique_ptr<app::WindowServices> services_;
    std::unique_ptr<Dialogs> realDialogs_;
    std::unique_ptr<app::WindowDialogs> windowDialogs_;
    std::unique_ptr<MainForm> form_;
    std::unique_ptr<app::MainThread> mainThread_;
};

TEST_F(MainWindowTest, FirstStartInstallsWithProgressPausesContinuesAndStartsTheGame) {
    PublishGame();
    test::ScopedEnv instance("VH_FAKE_GAME_INSTANCE", "vh-ui-instance-" + std::to_string(getpid()));
    // Slow enough that the progress, the speed and a pause can be seen.
    StartLauncher(1024, With::RealDialogs);
    ASSERT_TRUE(WaitForIdleButton("STRING_GET_GAME")) << GameButtonTextId().toStdString();
    EXPECT_EQ(GameButton()->text(), "DOWNLOAD");
    // The install path page shows where the game goes.
    EXPECT_EQ(form_->AssetPageIndex(), 1);
    EXPECT_EQ(Find<QLabel>("text_set_path")->text().toStdString(), launcher_ + "/Varnholt Game");

    // The install window: the player picks another folder (one with a blank and a non-ASCII
    // letter) and confirms.
    const std::string parent = tmp_ / "Spiele Ä";
    ASSERT_TRUE(util::MakeDirectories(parent));
    const std::string gamePath = parent + "/Varnholt Game";
    QList<int> progressSeen;
    QPushButton* change = Find<QPushButton>("btn_set_path");
    ASSERT_NE(change, nullptr);
    QTest::mouseClick(change, Qt::LeftButton);
    QPointer<QWidget> setup = WaitForWindow("SetupPathForm");
    ASSERT_TRUE(setup);
    EXPECT_FALSE(form_->Window()->isEnabled()) << "the install window is modal over the main one";
    // No game run has read the game's manifest yet: the usual requirement is asked for.
    EXPECT_EQ(setup->findChild<QLabel*>("lable_need_space")->text(),
              toolkit_->Format("STRING_INSTALL_NEED_SPACE", {"8.00G"}));
    setup->findChild<QPushButton*>("btn_change")->click();
    auto* picker = setup->findChild<QFileDialog*>("folder_picker");
    ASSERT_NE(picker, nullptr);
    picker->selectFile(QString::fromStdString(parent));
    QMetaObject::invokeMethod(picker, "accept");
    ASSERT_TRUE(QTest::qWaitFor([&] { return Context().GamePath() == gamePath; }, kWaitMs));
    EXPECT_EQ(setup->findChild<QLabel*>("text_set_path")->text().toStdString(), gamePath);
    EXPECT_EQ(form_->AssetPageIndex(), 1) << "nothing starts before the player confirms";
    QTest::mouseClick(setup->findChild<QPushButton*>("btn_ok"), Qt::LeftButton);
    ASSERT_TRUE(WaitUntilGone("SetupPathForm"));
    EXPECT_TRUE(form_->Window()->isEnabled());

    // The download page: the progress bar and the texts move.
    ASSERT_TRUE(QTest::qWaitFor([&] { return form_->AssetPageIndex() == 2; }, kWaitMs));
    QWidget* downloadPage = form_->Window()->findChild<QStackedWidget*>("tab_assets")->widget(2);
    auto* progress = downloadPage->findChild<QProgressBar*>("progress");
    QObject::connect(progress, &QProgressBar::valueChanged,
                     [&progressSeen](int value) { progressSeen << value; });
    auto* info = downloadPage->findChild<QLabel*>("text_download_info");
    auto* speed = downloadPage->findChild<QLabel*>("text_download_speed");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return info->text().startsWith("Downloading game resources:"); }, kWaitMs));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return speed->text().startsWith("Download speed:"); }, kWaitMs));
    EXPECT_FALSE(GameButton()->isEnabled());

    // Pause: the engine stops, the control turns into "continue", the game button says so.
    QPushButton* control = downloadPage->findChild<QPushButton*>("btn_download_ctrl");
    QTest::mouseClick(control, Qt::LeftButton);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return GameButtonTextId() == "STRING_DLC_PAUSED"; }, kWaitMs));
    EXPECT_EQ(control->property("styleClass").toString(), "btn_continue");
    EXPECT_TRUE(control->isEnabled());
    EXPECT_EQ(speed->text(), "Download speed: 0.00KB/S");
    EXPECT_EQ(GameButton()->text(), "PAUSED");
    QTest::mouseClick(control, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return control->property("styleClass").toString() == "btn_pause"; }, kWaitMs));

    // Done: START, the version shown, the files in place.
    ASSERT_TRUE(WaitForIdleButton("STRING_START_GAME")) << GameButtonTextId().toStdString();
    EXPECT_EQ(form_->AssetPageIndex(), 0);
    EXPECT_GE(progressSeen.size(), 2);
    EXPECT_TRUE(std::any_of(progressSeen.begin(), progressSeen.end(), [](int v) {
        return v > 0 && v < 100;
    })) << "no value between 0 and 100";
    EXPECT_EQ(Find<QLabel>("text_version")->text().toStdString(),
              Context().Versions().displayVersion);
    EXPECT_FALSE(Find<QLabel>("text_version")->text().isEmpty());
    EXPECT_TRUE(platform::IsRegularFile(gamePath + "/Sound #2/bank 1.bnk"));

    // START: the launcher hides to the tray and the game runs with the manifest's digest.
    QTest::mouseClick(GameButton(), Qt::LeftButton);
    const std::string started = gamePath + "/fake_game_start.json";
    ASSERT_TRUE(QTest::qWaitFor([&] { return platform::IsRegularFile(started); }, kWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return InTray(); }, kWaitMs));
    std::string startText, error;
    Json::Value start;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return util::ReadWholeFile(started, startText) &&
                   util::ParseJsonText(startText, start, error);
        },
        kWaitMs));
    ASSERT_EQ(start["argv"].size(), 2u);
    EXPECT_EQ(start["argv"][1].asString(), util::Md5HexOfFile(gamePath + "/version_map.txt"));

    // The game registered over the bridge: when it asks for the pre-download stage, the window
    // answers it (no pre-download page: stage 0).
    const std::string frames = gamePath + "/fake_game_frames.log";
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            Context().PostToGameWindows(9003, app::MSG_GAME_QUERY_PREDLC_STAGE, 0);
            std::string log;
            QTest::qWait(100);
            return util::ReadWholeFile(frames, log) && log.find(" 2527 0 0") != std::string::npos;
        },
        kWaitMs));
    Context().PostToGameWindows(9002, 0, 0);  // the fake game quits
}

TEST_F(MainWindowTest, FirstCloseAsksOnceAndTheAnswerIsKept) {
    StartLauncher(0, With::RealDialogs);
    ASSERT_TRUE(Context().firstRun);
    ASSERT_TRUE(WaitForIdleButton("STRING_GET_GAME"));
    QPushButton* close = Find<QPushButton>("btn_close");

    QTest::mouseClick(close, Qt::LeftButton);
    QWidget* question = WaitForWindow("OptionsBox");
    ASSERT_TRUE(question);
    EXPECT_EQ(question->findChild<QLabel*>("content")->text(),
              toolkit_->Text("STRING_SHUT_OPTION_NOTICE"));
    QList<QRadioButton*> options = question->findChildren<QRadioButton*>();
    ASSERT_EQ(options.size(), 2);
    EXPECT_EQ(options[0]->text(), toolkit_->Text("STRING_SHUT_OPTION_TRAYICON"));
    EXPECT_EQ(options[1]->text(), toolkit_->Text("STRING_SHUT_OPTION_EXIT"));
    EXPECT_TRUE(options[0]->isChecked());
    // Nothing happens before the answer.
    QTest::qWait(100);
    EXPECT_FALSE(InTray());
    QTest::mouseClick(question->findChild<QPushButton*>("btn_ok"), Qt::LeftButton);  // to the tray
    ASSERT_TRUE(QTest::qWaitFor([&] { return InTray(); }, kWaitMs));
    EXPECT_FALSE(form_->Destroyed());
    std::string saved;
    ASSERT_TRUE(util::ReadWholeFile(launcher_ + "/save/EnvConfig.json", saved));
    EXPECT_NE(saved.find("\"closeToHide\" : true"), std::string::npos) << saved;

    // Back from the tray, closed again: no second question, the stored choice holds.
    form_->OnMessage(app::MSG_SHOW_WINDOW, 0, 0);
    EXPECT_FALSE(InTray());
    QTest::mouseClick(close, Qt::LeftButton);
    QTest::qWait(200);
    EXPECT_EQ(OpenWindow("OptionsBox"), nullptr);
    EXPECT_EQ(OpenWindow("MsgBox"), nullptr);
    EXPECT_TRUE(InTray());

    // The tray menu's exit ends the launcher.
    ASSERT_EQ(form_->TrayMenu().size(), 2u);
    EXPECT_EQ(form_->TrayMenu()[0].first, "Open main window");
    EXPECT_EQ(form_->TrayMenu()[1].second, app::MSG_EXIT_LAUNCHER);
    form_->OnMessage(form_->TrayMenu()[1].second, 0, 0);
    EXPECT_TRUE(form_->Destroyed());
}

TEST_F(MainWindowTest, ASecondLauncherBringsTheHiddenWindowBackAndStartsNothing) {
    std::string binary;
    ASSERT_TRUE(util::ReadWholeFile(VH_LAUNCHER_BINARY, binary));
    tmp_.Write("launcher/launcher", binary);
    platform::SetExecutable(launcher_ + "/launcher", true);
    StartLauncher();
    app::InstanceGuard guard;
    // Named as the launcher names its own folder.
    ASSERT_TRUE(guard.Acquire(launcher_ + "/"));
    guard.ForwardRequests(Context());
    ASSERT_TRUE(WaitForIdleButton("STRING_GET_GAME"));
    form_->OnMessage(app::MSG_HIDE_TO_TRAY, 0, 0);
    ASSERT_TRUE(InTray());

    // The second start needs no display: it only asks the first to show itself.
    auto second = test::RunProcess({"/usr/bin/env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY",
                                    "QT_QPA_PLATFORM=", launcher_ + "/launcher"});
    EXPECT_EQ(second.exitCode, 0) << second.output;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !InTray(); }, kWaitMs));
    QTest::qWait(200);
    EXPECT_EQ(Context().CurrentStateInfo().id, 7);
    EXPECT_EQ(GameButtonTextId(), "STRING_GET_GAME");
}

TEST_F(MainWindowTest, ChoosingExitAtTheFirstCloseEndsTheLauncherAndStoresIt) {
    StartLauncher(0, With::RealDialogs);
    ASSERT_TRUE(WaitForIdleButton("STRING_GET_GAME"));
    // The desktop's close (Alt+F4) runs the same rules as the close button.
    form_->Window()->close();
    QWidget* question = WaitForWindow("OptionsBox");
    ASSERT_TRUE(question);
    EXPECT_FALSE(form_->Destroyed());
    QList<QRadioButton*> options = question->findChildren<QRadioButton*>();
    ASSERT_EQ(options.size(), 2);
    options[1]->click();
    QTest::keyClick(question->focusWidget() ? question->focusWidget() : question, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return form_->Destroyed(); }, kWaitMs));
    std::string saved;
    ASSERT_TRUE(util::ReadWholeFile(launcher_ + "/save/EnvConfig.json", saved));
    EXPECT_NE(saved.find("\"closeToHide\" : false"), std::string::npos) << saved;
}

TEST_F(MainWindowTest, DuringADownloadThePreDownloadWaitsAndClosingAsksFirst) {
    PublishGame();
    StartLauncher(256);
    ASSERT_TRUE(WaitForIdleButton("STRING_GET_GAME"));
    Context().askCloseBehaviour = false;  // the close question was answered long ago
    QTest::mouseClick(GameButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return form_->AssetPageIndex() == 2; }, kWaitMs));
    // The pre-download offered meanwhile waits for the game's download.
    form_->OnMessage(app::MSG_PREDLC_PAGE, 1, 0);
    QPushButton* predownload =
        Find<QStackedWidget>("tab_predlc")->widget(1)->findChild<QPushButton*>("btn_download_ctrl");
    ASSERT_NE(predownload, nullptr);
    QTest::mouseClick(predownload, Qt::LeftButton);
    ASSERT_TRUE(WaitForBox("STRING_ERROR_DLC_OCCUPIED"));
    EXPECT_EQ(dialogs_.Box("STRING_ERROR_DLC_OCCUPIED")->cancelText, "");
    EXPECT_FALSE(Context().preDownloadRequested);
    EXPECT_EQ(Context().PreDownloadStep(), -1);

    QTest::mouseClick(Find<QPushButton>("btn_close"), Qt::LeftButton);
    ASSERT_TRUE(WaitForBox("STRING_CLOSE_CONFIRM_FOR_DOWNLOAD"));
    const app::MessageBoxRequest* box = dialogs_.Box("STRING_CLOSE_CONFIRM_FOR_DOWNLOAD");
    EXPECT_TRUE(box->swapLooks);
    EXPECT_EQ(box->cancelId, "STRING_CANCEL");
    box->callback(0);  // stay
    EXPECT_FALSE(form_->Destroyed());
    EXPECT_FALSE(InTray());
    dialogs_.boxes.clear();
    QTest::mouseClick(Find<QPushButton>("btn_close"), Qt::LeftButton);
    ASSERT_TRUE(WaitForBox("STRING_CLOSE_CONFIRM_FOR_DOWNLOAD"));
    dialogs_.Box("STRING_CLOSE_CONFIRM_FOR_DOWNLOAD")->callback(1);
    EXPECT_TRUE(form_->Destroyed());
}

// The pre-download as a player meets it: offered beside the installed game, refused with the
// occupied message while the game's own update downloads, then started, watched and finished.
// The running game asks about it all along and hears what the panel shows.
TEST_F(MainWindowTest, PreDownloadGoesFromOfferToFinishAndTheRunningGameHearsIt) {
    std::string fakeGame;
    ASSERT_TRUE(util::ReadWholeFile(VH_FAKE_GAME_BINARY, fakeGame));
    Files v1 = {{"TALO.exe", fakeGame},
                {"TALO_Data/data.unity3d", test::RandomBytes(1500000, 1)},
                {"readme.txt", "version one"}};
    Files v2 = v1;
    v2["TALO_Data/data.unity3d"] = test::RandomBytes(1500000, 2);
    v2["readme.txt"] = "version two";
    Files v3 = v2;
    v3["levels/next.bin"] = test::RandomBytes(2000000, 3);
    v3["readme.txt"] = "version three";
    const int64_t nextBytes = 2000000 + int64_t(v3["readme.txt"].size());
    int release = 1;
    for (const Files* files : {&v1, &v2, &v3}) {
        const std::string name = "g10" + std::to_string(release);
        for (const auto& [path, content] : *files)
            tmp_.Write(name + "/" + path, content);
        Publish({"release", "--game", tmp_ / name, "--version", "1_0_" + std::to_string(release),
                 "--out", root_ + "/" + name, "--quiet"});
        ++release;
    }
    tmp_.Write("gate.json", "{}");
    server_ = std::make_unique<test::NginxServer>(root_, tmp_ / "gate.json");
    ASSERT_TRUE(server_->ok()) << server_->error();
    auto gate = [&](const std::string& game, const std::string& next) {
        Publish({"gate", "--dlc", server_->HttpsUrl() + game + "/", "--predlc",
                 server_->HttpsUrl() + next + "/", "--patch-option", "0", "--out",
                 tmp_ / "gate.json"});
    };
    gate("g101", "g102");
    // The idle launcher looks for a next version every two minutes (the shortest setting).
    tmp_.Write("launcher/save/setting.json", R"({"UpdateInterval": 1})");
    test::ScopedEnv instance("VH_FAKE_GAME_INSTANCE", "vh-ui-predlc-" + std::to_string(getpid()));
    test::ScopedEnv asking("VH_FAKE_GAME_ASK_MS", "100");
    // Slow enough to pause the update and to see the pre-download move.
    predownloadLimitKib_ = 512;
    StartLauncher(512, With::RealDialogs);
    ASSERT_TRUE(WaitForIdleButton("STRING_GET_GAME"));
    Context().askCloseBehaviour = false;
    const std::string gamePath = Context().GamePath();

    // Installed and started; the game hears the offer of the next version ("ready", 1).
    QTest::mouseClick(GameButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return form_->PreDownloadPageIndex() == 1; }, kWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return GameHeard(gamePath, "1 2527 0 1"); }, kWaitMs));
    QStackedWidget* predlc = Find<QStackedWidget>("tab_predlc");
    QPushButton* offer = predlc->widget(1)->findChild<QPushButton*>("btn_download_ctrl");
    ASSERT_NE(offer, nullptr);

    // 1_0_2 is out and 1_0_3 is announced. START finds the update and downloads it; the game
    // closes meanwhile and the update starts it again.
    Context().PostToGameWindows(9002, 0, 0);
    gate("g102", "g103");
    ASSERT_TRUE(WaitForIdleButton("STRING_START_GAME"));
    QTest::mouseClick(GameButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return form_->AssetPageIndex() == 2 && Context().CurrentStateInfo().id == 5; },
        kWaitMs));
    // Paused, the game's download still occupies the launcher: the offer says so and starts
    // nothing.
    QPushButton* control =
        Find<QStackedWidget>("tab_assets")->widget(2)->findChild<QPushButton*>("btn_download_ctrl");
    QTest::mouseClick(control, Qt::LeftButton);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return GameButtonTextId() == "STRING_DLC_PAUSED"; }, kWaitMs));
    ASSERT_EQ(form_->PreDownloadPageIndex(), 1);
    QTest::mouseClick(offer, Qt::LeftButton);
    QPointer<QWidget> occupied = WaitForWindow("MsgBox");
    ASSERT_TRUE(occupied);
    EXPECT_EQ(occupied->findChild<QLabel*>("content")->text(),
              toolkit_->Text("STRING_ERROR_DLC_OCCUPIED"));
    EXPECT_FALSE(occupied->findChild<QPushButton*>("btn_no")->isVisible());
    QTest::mouseClick(occupied->findChild<QPushButton*>("btn_yes"), Qt::LeftButton);
    ASSERT_TRUE(WaitUntilGone("MsgBox"));
    EXPECT_FALSE(Context().preDownloadRequested);
    EXPECT_EQ(Context().PreDownloadStep(), -1);
    EXPECT_EQ(Context().CurrentStateInfo().id, 5);

    // The update ends; 1_0_3 is offered beside it.
    QTest::mouseClick(control, Qt::LeftButton);
    ASSERT_TRUE(WaitForIdleButton("STRING_START_GAME")) << GameButtonTextId().toStdString();
    std::string readme;
    ASSERT_TRUE(util::ReadWholeFile(gamePath + "/readme.txt", readme));
    EXPECT_EQ(readme, "version two");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return Context().PreDownloadVersion() == "1_0_3" &&
                   form_->PreDownloadPageIndex() == 1 && offer->isEnabled();
        },
        kWaitMs));
    const size_t heardBefore = GameFrames(gamePath).size();

    // The player starts it and confirms; the bar and the percent move, then it is done.
    QProgressBar* bar = predlc->widget(2)->findChild<QProgressBar*>("progress");
    QList<int> barSeen;
    QObject::connect(bar, &QProgressBar::valueChanged, [&barSeen](int value) { barSeen << value; });
    QTest::mouseClick(offer, Qt::LeftButton);
    QPointer<QWidget> confirm = WaitForWindow("PreDlcForm");
    ASSERT_TRUE(confirm);
    QTest::mouseClick(confirm->findChild<QPushButton*>("btn_confirm"), Qt::LeftButton);
    ASSERT_TRUE(WaitUntilGone("PreDlcForm"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return form_->PreDownloadPageIndex() == 2; }, kWaitMs));
    QLabel* percent = predlc->widget(2)->findChild<QLabel*>("text_info");
    ASSERT_TRUE(QTest::qWaitFor([&] { return percent->text().endsWith('%'); }, kWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return form_->PreDownloadPageIndex() == 3; }, kWaitMs));
    EXPECT_EQ(predlc->widget(3)->findChild<QLabel*>("text_info")->text(),
              toolkit_->Text("STRING_PREDLC_FINISH"));
    EXPECT_TRUE(std::any_of(barSeen.begin(), barSeen.end(), [](int v) { return v > 0 && v < 100; }))
        << "no value between 0 and 100";
    EXPECT_EQ(form_->PreDownloadPage()->Total(), nextBytes);
    EXPECT_TRUE(platform::IsRegularFile(launcher_ +
                                        "/update/predownload/1_0_3/predownload_version_map.txt"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return GameHeard(gamePath, "1 2527 0 4"); }, kWaitMs));

    // What the game heard meanwhile: "downloading", the pre-download's own size and a rate.
    const std::vector<std::string> frames = GameFrames(gamePath);
    bool downloading = false, sized = false, rated = false;
    for (size_t i = heardBefore; i < frames.size(); ++i) {
        const auto fields = util::SplitString(frames[i], " ");
        ASSERT_EQ(fields.size(), 4u) << frames[i];
        const int64_t msg = std::stoll(fields[1]), w = std::stoll(fields[2]),
                      l = std::stoll(fields[3]);
        downloading = downloading || (msg == app::MSG_PREDLC_STAGE && l == 3);
        sized = sized || (msg == app::MSG_PREDLC_SIZE && w == nextBytes && l > 0 && l <= w);
        rated = rated || (msg == app::MSG_PREDLC_RATE && l > 0);
        EXPECT_TRUE(msg != app::MSG_PREDLC_SIZE || w == 0 || w == nextBytes) << frames[i];
    }
    EXPECT_TRUE(downloading);
    EXPECT_TRUE(sized);
    EXPECT_TRUE(rated);
    Context().PostToGameWindows(9002, 0, 0);
}

// A launcher update as the player meets it: the launcher's own check fetches a new build, the
// window asks to restart, the player accepts, the window closes and the launcher runs its exit,
// the self-updater (a copy of the running build) puts the new executable in place and starts
// it, and what comes back is the new build.
TEST_F(MainWindowTest, ALauncherUpdateAsksToRestartAndTheNewBuildComesBack) {
    std::string running, next;
    ASSERT_TRUE(util::ReadWholeFile(VH_LAUNCHER_BINARY, running));
    ASSERT_TRUE(util::ReadWholeFile(VH_FAKE_LAUNCHER_BINARY, next));
    tmp_.Write("launcher/launcher", running);
    platform::SetExecutable(launcher_ + "/launcher", true);
    auto made = test::RunProcess({launcher_ + "/launcher", "make_version", "1.0.0"});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    tmp_.Write("package/launcher", next);
    platform::SetExecutable(tmp_ / "package/launcher", true);
    Publish({"launcher-release", "--dir", tmp_ / "package", "--version", "2.0.0", "--out",
             root_ + "/launcher"});
    PublishGame();
    Publish({"gate", "--dlc", server_->HttpsUrl() + "g101/", "--launcher-dlc",
             server_->HttpsUrl() + "launcher/", "--patch-option", "0", "--out",
             tmp_ / "gate.json"});
    test::ScopedEnv wait(game::kReplaceWaitVariable, "100");

    fetchLauncherFiles_ = true;
    StartLauncher(0, With::RealDialogs);
    QPointer<QWidget> ask = WaitForWindow("MsgBox");
    ASSERT_TRUE(ask);
    EXPECT_EQ(ask->findChild<QLabel*>("title")->text(), toolkit_->Text("STRING_UPDATE_NOTICE"));
    EXPECT_EQ(ask->findChild<QLabel*>("content")->text(), toolkit_->Text("STRING_UPDATE_LAUNCHER"));
    EXPECT_TRUE(ask->findChild<QPushButton*>("btn_no")->isVisible()) << "the update is not forced";
    // The new build waits beside the running one, which stays as it is while it runs.
    EXPECT_EQ(util::Md5HexOfFile(launcher_ + "/update/launcher/launcher"),
              util::Md5HexOfBytes(next));
    EXPECT_EQ(util::Md5HexOfFile(launcher_ + "/launcher"), util::Md5HexOfBytes(running));
    EXPECT_FALSE(form_->Destroyed());

    QTest::mouseClick(ask->findChild<QPushButton*>("btn_yes"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return form_->Destroyed(); }, kWaitMs));
    // The rest of the exit, as the windowed start runs it once its window is gone.
    core_->PrepareExit();
    mainThread_->CleanUp();
    mainThread_.reset();
    core_->gameLink.Stop();

    const std::string record = launcher_ + "/launcher.started.json";
    ASSERT_TRUE(QTest::qWaitFor([&] { return platform::IsRegularFile(record); }, kWaitMs));
    std::string text, error;
    Json::Value started;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return util::ReadWholeFile(record, text) && util::ParseJsonText(text, started, error);
        },
        kWaitMs));
    EXPECT_EQ(started["version"].asString(), "2_0_0");
    EXPECT_EQ(started["arguments"].size(), 0u);
    EXPECT_EQ(started["cwd"].asString(), launcher_);
    EXPECT_EQ(util::Md5HexOfFile(launcher_ + "/launcher"), util::Md5HexOfBytes(next));
    // The self-updater's copy deleted itself.
    auto updaterCopies = [&] {
        int copies = 0;
        for (const auto& entry :
             platform::ListDirectory(launcher_).value_or(std::vector<platform::DirectoryEntry>{}))
            copies += manifest::IsSelfUpdaterCopyName(entry.name) ? 1 : 0;
        return copies;
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return updaterCopies() == 0; }, kWaitMs));
}

TEST_F(MainWindowTest, ErrorDialogWhenTheContentIsGoneAndRetryOnceItIsBack) {
    PublishGame();
    StartLauncher(0, With::RealDialogs);
    ASSERT_TRUE(WaitForIdleButton("STRING_GET_GAME"));
    // The content server loses the release.
    ASSERT_EQ(::rename((root_ + "/g101").c_str(), (root_ + "/gone").c_str()), 0);
    QTest::mouseClick(GameButton(), Qt::LeftButton);
    QPointer<QWidget> error = WaitForWindow("MsgBox");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->findChild<QLabel*>("title")->text(), toolkit_->Text("STRING_ERROR_NOTICE"));
    EXPECT_EQ(error->findChild<QLabel*>("content")->text(), toolkit_->Text("STRING_ERROR_UPDATE"));
    EXPECT_FALSE(error->findChild<QLabel*>("detail")->text().isEmpty());
    // The error state rests with the button offering the install again.
    ASSERT_TRUE(WaitForIdleButton("STRING_GET_GAME"));
    EXPECT_FALSE(form_->Window()->isEnabled()) << "the box is modal over the main window";
    ASSERT_EQ(::rename((root_ + "/gone").c_str(), (root_ + "/g101").c_str()), 0);
    QTest::mouseClick(error->findChild<QPushButton*>("btn_yes"), Qt::LeftButton);  // retry
    ASSERT_TRUE(WaitUntilGone("MsgBox"));
    ASSERT_TRUE(WaitForIdleButton("STRING_START_GAME")) << GameButtonTextId().toStdString();
}

TEST_F(MainWindowTest, LanguageSwitchRetextsTheMainWindow) {
    StartLauncher();
    ASSERT_TRUE(WaitForIdleButton("STRING_GET_GAME"));
    EXPECT_EQ(GameButton()->text(), "DOWNLOAD");
    ASSERT_TRUE(ChooseLanguage("zh_CN"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return toolkit_->Language() == "zh_CN"; }, kWaitMs));
    EXPECT_NE(GameButton()->text(), "DOWNLOAD");
    EXPECT_FALSE(GameButton()->text().isEmpty());
    EXPECT_EQ(GameButton()->text(), toolkit_->Text("STRING_GET_GAME"));
    EXPECT_EQ(Find<QLabel>("text_title")->text(), toolkit_->Text("STRING_SET_PATH"));
    EXPECT_FALSE(Context().languageChanged);
}

// The news page: the gate's address with the player's language, loaded again when the language
// changes (the gate is not known yet when the window opens), and shown once it has loaded.
TEST_F(MainWindowTest, TheNewsPageIsTheGatesAddressInThePlayersLanguage) {
#ifndef VH_BROWSER_MODULE
    GTEST_SKIP() << "built without Qt WebEngine";
#endif
    tmp_.Write("root/news/index.html", "<!doctype html><html><body><h1>News</h1></body></html>");
    PublishGame();
    const std::string page = server_->HttpUrl() + "news/index.html?season=3";
    // The gate names the news page only beside the launcher package's address.
    Publish({"gate", "--dlc", server_->HttpsUrl() + "g101/", "--launcher-dlc",
             server_->HttpsUrl() + "launcher/", "--activity", page, "--out", tmp_ / "gate.json"});
    StartLauncher();
    WebView* news = Find<WebView>("webview");
    ASSERT_TRUE(news);
    ASSERT_TRUE(WaitForIdleButton("STRING_GET_GAME"));
    ASSERT_EQ(Context().ActivityAddr(), page);
    for (const char* language : {"zh_CN", "en"}) {
        ASSERT_TRUE(ChooseLanguage(language));
        const std::string code = Context().Settings().languageCode;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return form_->WebViewAddress().toStdString() == page + "&lang=" + code; },
            kWaitMs))
            << language << ": " << form_->WebViewAddress().toStdString();
        EXPECT_TRUE(QTest::qWaitFor([&] { return news->isVisible(); }, kWaitMs));
    }
}

// A gate naming a local file as the news page: the page is not shown, and the log says why.
TEST_F(MainWindowTest, ANewsPageThatIsNoWebAddressIsNotShown) {
#ifndef VH_BROWSER_MODULE
    GTEST_SKIP() << "built without Qt WebEngine";
#endif
    PublishGame();
    const std::string placeholder = "http://placeholder.invalid/news";
    Publish({"gate", "--dlc", server_->HttpsUrl() + "g101/", "--launcher-dlc",
             server_->HttpsUrl() + "launcher/", "--activity", placeholder, "--out",
             tmp_ / "gate.json"});
    // The publisher writes only web addresses; a hostile gate writes what it likes.
    std::string gate;
    ASSERT_TRUE(util::ReadWholeFile(tmp_ / "gate.json", gate));
    const std::string local = "file://" + launcher_ + "/save/EnvConfig.json?";
    ASSERT_NE(gate.find(placeholder), std::string::npos);
    gate.replace(gate.find(placeholder), placeholder.size(), local);
    tmp_.Write("gate.json", gate);
    StartLauncher();
    ASSERT_TRUE(WaitForIdleButton("STRING_GET_GAME"));
    ASSERT_EQ(Context().ActivityAddr(), local);
    std::string log;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return util::ReadWholeFile(launcher_ + "/save/launcher.log", log) &&
                   log.find("the news page is not shown") != std::string::npos;
        },
        kWaitMs))
        << log;
    EXPECT_TRUE(form_->WebViewAddress().isEmpty()) << form_->WebViewAddress().toStdString();
}

// A page of one's own in the settings comes as it is, with its developer tools beside it; the
// browser starts only after the window's first picture, which it would otherwise hold up.
TEST_F(MainWindowTest, ThePageOfTheSettingsComesWithItsToolsAfterTheWindowIsOnScreen) {
#ifndef VH_BROWSER_MODULE
    GTEST_SKIP() << "built without Qt WebEngine";
#endif
    tmp_.Write("root/news/own.html", "<!doctype html><html><body><h1>Draft</h1></body></html>");
    PublishGame();
    const std::string page = server_->HttpUrl() + "news/own.html";
    tmp_.Write("launcher/save/setting.json", R"({"ActivityURL": ")" + page + R"("})");
    // Only a process that has not shown a page yet can tell when the browser came.
    const bool engineWasLoaded = test::BrowserEngineMapped();
    StartLauncher();
    if (!engineWasLoaded) {
        EXPECT_FALSE(test::BrowserEngineMapped()) << "the browser held up the first picture";
    }
    WebView* news = Find<WebView>("webview");
    WebView* tools = Find<WebView>("webview_debug");
    ASSERT_TRUE(news && tools);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return news->Url() == QUrl(QString::fromStdString(page)); }, kWaitMs))
        << news->Url().toString().toStdString();
    EXPECT_TRUE(tools->IsDevToolsOf(*news));
    EXPECT_TRUE(tools->isVisible());
}

TEST_F(MainWindowTest, MessagesOfTheFlowReachThePanels) {
    StartLauncher();
    ASSERT_TRUE(WaitForIdleButton("STRING_GET_GAME"));
    // The check page's counter: low word first.
    QStackedWidget* assets = Find<QStackedWidget>("tab_assets");
    assets->setCurrentIndex(3);
    form_->OnMessage(app::MSG_CHECK_PROGRESS, 3 | (5 << 16), 40);
    EXPECT_EQ(assets->widget(3)->findChild<QLabel*>("text_check_asset")->text(), "(3/5)");
    EXPECT_EQ(assets->widget(3)->findChild<QProgressBar*>("progress")->value(), 40);
    form_->OnMessage(app::MSG_CHECK_PROGRESS, 0, 41);
    EXPECT_EQ(assets->widget(3)->findChild<QLabel*>("text_check_asset")->text(), "");

    // The download page ignores done > total.
    assets->setCurrentIndex(2);
    auto* info = assets->widget(2)->findChild<QLabel*>("text_download_info");
    form_->OnMessage(app::MSG_DOWNLOAD_PROGRESS, 4 << 20, 1 << 20);
    const QString shown = info->text();
    EXPECT_EQ(shown, "Downloading game resources: 25.00% ( 1.00M/ 4.00M)");
    form_->OnMessage(app::MSG_DOWNLOAD_PROGRESS, 1 << 20, 2 << 20);
    EXPECT_EQ(info->text(), shown);
    EXPECT_EQ(form_->AssetDownloadPage()->ProgressValue(), 25);

    // The pre-download panel: pages by message, the stage the game hears.
    form_->OnMessage(app::MSG_PREDLC_PAGE, 2, 0);
    EXPECT_EQ(form_->PreDownloadPageIndex(), 2);
    EXPECT_EQ(form_->PreDownloadPage()->ReportStage(), 3);
    form_->OnMessage(app::MSG_PREDLC_PAGE, 7, -1);  // page kept, stage reset
    EXPECT_EQ(form_->PreDownloadPageIndex(), 2);
    EXPECT_EQ(form_->PreDownloadPage()->ReportStage(), 2);
    auto* title = Find<QStackedWidget>("tab_predlc")->widget(2)->findChild<QLabel*>("text_title");
    EXPECT_EQ(title->text(), "Paused");
    // Checking (stage 0): the title animates with dots on the 500 ms tick.
    form_->OnMessage(app::MSG_PREDLC_PAGE, 2, 0);
    form_->OnMessage(app::MSG_PREDLC_TICK, 0, 0);
    EXPECT_EQ(title->text(), "Check Resources.");
    form_->OnMessage(app::MSG_PREDLC_TICK, 0, 0);
    EXPECT_EQ(title->text(), "Check Resources..");

    // While the pre-download downloads, progress goes to its page: a total of 0 fills the bar
    // and leaves the percent as it was.
    Context().PublishPreDownloadStep(4);
    auto* predlcInfo =
        Find<QStackedWidget>("tab_predlc")->widget(2)->findChild<QLabel*>("text_info");
    form_->OnMessage(app::MSG_DOWNLOAD_PROGRESS, 1000, 420);
    EXPECT_EQ(predlcInfo->text(), "42%");
    form_->OnMessage(app::MSG_DOWNLOAD_PROGRESS, 0, 0);
    EXPECT_EQ(predlcInfo->text(), "42%");
    EXPECT_EQ(Find<QStackedWidget>("tab_predlc")
                  ->widget(2)
                  ->findChild<QProgressBar*>("progress")
                  ->value(),
              100);
    EXPECT_EQ(info->text(), shown);  // the asset page heard none of it
    // The game's size question is answered from the page.
    EXPECT_EQ(form_->PreDownloadPage()->Total(), 0);
    Context().PublishPreDownloadStep(-1);

    // Turkish puts the percent sign first.
    settings::LauncherSettings turkish = Context().Settings();
    turkish.languageType = settings::FindLanguageCode("tr");
    ASSERT_EQ(turkish.languageType, 10);
    Context().ApplySettings(turkish);
    form_->OnMessage(app::MSG_DOWNLOAD_PROGRESS, 4 << 20, 1 << 20);
    EXPECT_TRUE(info->text().endsWith("%25.00 ( 1.00M/ 4.00M)")) << info->text().toStdString();
    form_->OnMessage(app::MSG_DOWNLOAD_PROGRESS, 1000, 420);
}

// The main window in its states and in a left-to-right, a CJK and a right-to-left language, as
// the player sees it: the game button sits on the reading side's end, its text is the
// language's, and nothing of the figures is lost. With VH_UI_SHOTS_DIR set, each state is also
// saved there as a PNG (the user guide's pictures).
TEST_F(MainWindowTest, StatesInEnglishChineseAndArabic) {
    StartLauncher();
    ASSERT_TRUE(WaitForIdleButton("STRING_GET_GAME"));
    const QString shots = qEnvironmentVariable("VH_UI_SHOTS_DIR");
    QWidget* window = form_->Window();
    QStackedWidget* assets = Find<QStackedWidget>("tab_assets");
    QStackedWidget* predlc = Find<QStackedWidget>("tab_predlc");
    auto save = [&](const QString& language, const char* state) {
        QTest::qWait(50);
        if (!shots.isEmpty()) {
            ASSERT_TRUE(window->grab().save(shots + "/main-" + state + "-" + language + ".png"));
        }
    };
    for (const QString language : {"en", "zh_CN", "ar"}) {
        ASSERT_TRUE(toolkit_->SetLanguage(language));
        form_->OnMessage(app::MSG_RELOAD_ALL, 0, 0);
        const bool rightToLeft = language == "ar";
        const QRect button = GameButton()->geometry();
        EXPECT_EQ(button.center().x() < window->width() / 2, rightToLeft) << language.toStdString();
        EXPECT_EQ(GameButton()->text(), toolkit_->Text("STRING_GET_GAME"));
        save(language, "install");

        // Downloading: 1.2 GiB of 2.9 GiB at 12.5 MiB/s, 2 minutes left.
        assets->setCurrentIndex(2);
        form_->AssetDownloadPage()->Refresh();
        GameButton()->setEnabled(false);
        SetTextId(*toolkit_, GameButton(), "STRING_START_GAME");
        form_->OnMessage(app::MSG_DOWNLOAD_PROGRESS, int64_t{3113851290}, int64_t{1288490189});
        form_->OnMessage(app::MSG_DOWNLOAD_SPEED, 127, 13107200);
        auto* info = assets->widget(2)->findChild<QLabel*>("text_download_info");
        EXPECT_TRUE(info->text().contains("41.38")) << info->text().toStdString();
        EXPECT_TRUE(info->text().contains(" 1.20G")) << info->text().toStdString();
        EXPECT_TRUE(assets->widget(2)
                        ->findChild<QLabel*>("text_download_time")
                        ->text()
                        .contains("00:02:07"));
        save(language, "download");

        // Paused.
        form_->OnMessage(app::MSG_DOWNLOAD_PAUSED, 0, 1);
        EXPECT_EQ(GameButton()->text(), toolkit_->Text("STRING_DLC_PAUSED"));
        save(language, "paused");
        form_->OnMessage(app::MSG_DOWNLOAD_PAUSED, 0, 0);

        // Ready to play, with a pre-download of the next version running beside it.
        assets->setCurrentIndex(0);
        SetTextId(*toolkit_, GameButton(), "STRING_START_GAME");
        GameButton()->setEnabled(true);
        form_->OnMessage(app::MSG_PREDLC_PAGE, 2, 1);
        Context().PublishPreDownloadStep(4);
        form_->OnMessage(app::MSG_DOWNLOAD_PROGRESS, 800 << 20, 300 << 20);
        Context().PublishPreDownloadStep(-1);
        EXPECT_EQ(predlc->widget(2)->findChild<QLabel*>("text_info")->text(),
                  FormatPreDownloadPercent(37, 0));
        save(language, "start");
        form_->OnMessage(app::MSG_PREDLC_PAGE, 0, 0);
    }
}

// The install window and the close question over the main window, in the three languages: each
// opens centred over the main window, in the language's direction and texts. With
// VH_UI_SHOTS_DIR set, the main window with the dialog over it is saved there as a PNG.
TEST_F(MainWindowTest, DialogsOverTheMainWindowInEnglishChineseAndArabic) {
    StartLauncher(0, With::RealDialogs);
    ASSERT_TRUE(WaitForIdleButton("STRING_GET_GAME"));
    const QString shots = qEnvironmentVariable("VH_UI_SHOTS_DIR");
    QWidget* window = form_->Window();
    auto check = [&](QWidget* dialog, const QString& language, const char* name) {
        ASSERT_TRUE(dialog);
        QTest::qWait(50);
        const QPoint offset = dialog->mapToGlobal(QPoint(0, 0)) - window->mapToGlobal(QPoint(0, 0));
        const QPoint centre = offset + dialog->rect().center();
        EXPECT_LE((centre - window->rect().center()).manhattanLength(), 2)
            << name << " " << language.toStdString();
        EXPECT_EQ(dialog->layoutDirection(), language == "ar" ? Qt::RightToLeft : Qt::LeftToRight);
        if (shots.isEmpty())
            return;
        QPixmap picture = window->grab();
        QPainter painter(&picture);
        painter.drawPixmap(offset, dialog->grab());
        painter.end();
        ASSERT_TRUE(picture.save(shots + "/main-" + name + "-" + language + ".png"));
    };
    for (const QString language : {"en", "zh_CN", "ar"}) {
        ASSERT_TRUE(toolkit_->SetLanguage(language));
        form_->OnMessage(app::MSG_RELOAD_ALL, 0, 0);

        QTest::mouseClick(Find<QPushButton>("btn_set_path"), Qt::LeftButton);
        QWidget* setup = WaitForWindow("SetupPathForm");
        check(setup, language, "install-window");
        ASSERT_TRUE(setup);
        EXPECT_EQ(setup->findChild<QLabel*>("lable_need_space")->text(),
                  toolkit_->Format("STRING_INSTALL_NEED_SPACE", {"8.00G"}));
        QTest::keyClick(setup->focusWidget() ? setup->focusWidget() : setup, Qt::Key_Escape);
        ASSERT_TRUE(WaitUntilGone("SetupPathForm"));
        EXPECT_EQ(form_->AssetPageIndex(), 1) << "a cancelled install window starts nothing";

        // The question is asked once a run; each language here gets it as a fresh run would.
        Context().askCloseBehaviour = true;
        QTest::mouseClick(Find<QPushButton>("btn_close"), Qt::LeftButton);
        QWidget* question = WaitForWindow("OptionsBox");
        check(question, language, "close-question");
        ASSERT_TRUE(question);
        EXPECT_EQ(question->findChild<QLabel*>("content")->text(),
                  toolkit_->Text("STRING_SHUT_OPTION_NOTICE"));
        // Escape leaves the question unanswered and the window where it was.
        QTest::keyClick(question->focusWidget() ? question->focusWidget() : question,
                        Qt::Key_Escape);
        ASSERT_TRUE(WaitUntilGone("OptionsBox"));
        EXPECT_FALSE(InTray());
    }
}

// The space the install window asks for: what the game's manifest that a run fetched lists.
TEST(InstallSpace, IsWhatTheFetchedManifestListsOrUnknown) {
    test::TempDir dir;
    EXPECT_EQ(app::KnownGameDownloadBytes(dir / "Varnholt Game"), 0u);
    EXPECT_EQ(app::KnownGameDownloadBytes(""), 0u);
    ASSERT_TRUE(util::MakeDirectories(dir / "Varnholt Game"));
    manifest::VersionManifest remote = {
        {"TALO.exe", {std::string(32, 'a'), 1000}},
        {"Sound #2/bank 1.bnk", {std::string(32, 'b'), int64_t{5} << 30}},
    };
    ASSERT_TRUE(
        manifest::WriteManifestFile(dir / "Varnholt Game/tmp_version_map.txt", remote, "1_0_2"));
    EXPECT_EQ(app::KnownGameDownloadBytes(dir / "Varnholt Game"), (uint64_t{5} << 30) + 1000);
    dir.Write("Varnholt Game/tmp_version_map.txt", "not a manifest");
    EXPECT_EQ(app::KnownGameDownloadBytes(dir / "Varnholt Game"), 0u);
}

// The launcher executable itself: ended from outside, it runs its normal exit; without a
// display it says where to go instead.
TEST(LauncherProcess, TermAndIntEndTheWindowedLauncherThroughItsExit) {
    for (const int signal : {SIGTERM, SIGINT}) {
        test::TempDir dir;
        std::string binary;
        ASSERT_TRUE(util::ReadWholeFile(VH_LAUNCHER_BINARY, binary));
        dir.Write("launcher", binary);
        platform::SetExecutable(dir / "launcher", true);
        dir.Write("save/setting.json", R"({"GateURLs": ["http://127.0.0.1:1/"]})");
        test::ChildProcess launcher({"/usr/bin/env", "QT_QPA_PLATFORM=offscreen",
                                     "XDG_CONFIG_HOME=" + dir / "xdg", dir / "launcher"});
        ASSERT_TRUE(launcher.IsStarted());
        // The settings are written once the launcher is up (its signal watch is in place).
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return platform::IsRegularFile(dir / "save/EnvConfig.json"); }, kWaitMs));
        EXPECT_EQ(launcher.Stop(signal), 0) << signal;
    }
}

// A downloaded package whose main window does not load: the launcher says so in its log, falls
// back to its built-in package and stays up, so that its own update can bring a good package.
TEST(LauncherProcess, ABrokenLayoutInTheDownloadedPackageFallsBackToTheBuiltInOne) {
    test::TempDir dir;
    std::string binary;
    ASSERT_TRUE(util::ReadWholeFile(VH_LAUNCHER_BINARY, binary));
    dir.Write("launcher", binary);
    platform::SetExecutable(dir / "launcher", true);
    dir.Write("save/setting.json", R"({"GateURLs": ["http://127.0.0.1:1/"]})");
    ASSERT_TRUE(test::WriteZip(
        dir / "resources.zip",
        test::PackageEntries(VH_RESOURCE_PACKAGE_DIR, {{"resources/themes/default/main/skin.xml",
                                                        "<ui version=\"4.0\">"}})));
    test::ChildProcess launcher({"/usr/bin/env", "QT_QPA_PLATFORM=offscreen",
                                 "XDG_CONFIG_HOME=" + dir / "xdg", dir / "launcher"});
    ASSERT_TRUE(launcher.IsStarted());
    std::string log;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return util::ReadWholeFile(dir / "save/launcher.log", log) &&
                   log.find("main/skin.xml") != std::string::npos &&
                   log.find("the built-in package is used") != std::string::npos;
        },
        kWaitMs))
        << log;
    // Its update check runs as on any start: the flow leaves its first state.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return util::ReadWholeFile(dir / "save/launcher.log", log) &&
                   log.find("Prepare") != std::string::npos;
        },
        kWaitMs))
        << log;
    EXPECT_EQ(launcher.Stop(SIGTERM), 0) << "the launcher did not stay up";
}

TEST(LauncherProcess, WithoutADisplayItPointsAtTheHeadlessMode) {
    test::TempDir dir;
    std::string binary;
    ASSERT_TRUE(util::ReadWholeFile(VH_LAUNCHER_BINARY, binary));
    dir.Write("launcher", binary);
    platform::SetExecutable(dir / "launcher", true);
    auto result = test::RunProcess({"/usr/bin/env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY",
                                    "QT_QPA_PLATFORM=", dir / "launcher"});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.output.find("launcher headless"), std::string::npos) << result.output;
    EXPECT_EQ(std::count(result.output.begin(), result.output.end(), '\n'), 1) << result.output;
    // Nothing was started: no settings written.
    EXPECT_FALSE(platform::IsRegularFile(dir / "save/EnvConfig.json"));
}

}  // namespace
}  // namespace vh::ui
