// The dialogs over a real launcher context: thread 0 is the Qt event loop, the main window is a
// loaded layout that records the messages the context sends it, and settings, telemetry and the
// launcher log go to a scratch launcher folder.
#pragma once

#include <QApplication>
#include <QListWidget>
#include <QTest>
#include <QThread>
#include <memory>
#include <string>
#include <vector>

#include "app/launcher_context.h"
#include "tests/app/fakes.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/toolkit_fixture.h"
#include "ui/dialogs/dialogs.h"
#include "ui/kit/qt_task_runner.h"
#include "ui/kit/web_view.h"
#include "util/path.h"

namespace vh::ui {

// The main window as the context sees it: records each message; 3025 applies a pending
// language switch the way the main window does.
class RecordingMainWindow : public app::MessageSink {
  public:
    RecordingMainWindow(app::LauncherContext& context, Toolkit& toolkit, Dialogs& dialogs)
        : context_(context), toolkit_(toolkit), dialogs_(dialogs) {}
    void OnMessage(int32_t message, int64_t, int64_t) override {
        messages.push_back(message);
        if (message == 3025 && context_.languageChanged.exchange(false)) {
            switchedWithSettingsOpen = dialogs_.SettingsWindow() != nullptr;
            toolkit_.SetLanguage(QString::fromStdString(context_.Settings().languageCode));
        }
    }
    int Count(int32_t message) const {
        return static_cast<int>(std::count(messages.begin(), messages.end(), message));
    }

    std::vector<int32_t> messages;
    bool switchedWithSettingsOpen = false;

  private:
    app::LauncherContext& context_;
    Toolkit& toolkit_;
    Dialogs& dialogs_;
};

class DialogsTest : public ToolkitTest {
  protected:
    void SetUp() override {
        ToolkitTest::SetUp();
        ASSERT_TRUE(util::MakeDirectories(root_ / "save"));
        context_ = std::make_unique<app::LauncherContext>(
            app::LauncherContext::Folders{root_.path(), root_.path(), root_ / "Varnholt Game"});
        context_->Threads().Register(platform::ThreadId::Ui, &uiThread_);
        hooks_ = Hooks();
        dialogs_ = std::make_unique<Dialogs>(*context_, *toolkit_, hooks_);
        app::LauncherPorts ports;
        ports.dialogs = dialogs_.get();
        ports.telemetry = &telemetry_;
        ports.download = &download_;
        context_->SetPorts(ports);
        main_ = Load("main/skin.xml");
        main_->move(60, 40);
        main_->show();
        dialogs_->SetMainWindow(main_.get());
        sink_ = std::make_unique<RecordingMainWindow>(*context_, *toolkit_, *dialogs_);
        context_->SetMainWindow(sink_.get());
        SetLinkOpener(
            [this](const QUrl& url) { opened_.push_back(url.toEncoded().toStdString()); });
    }

    void TearDown() override {
        SetLinkOpener({});
        context_->SetMainWindow(nullptr);
        dialogs_.reset();
        main_.reset();
        Settle();
        context_->Threads().Unregister(platform::ThreadId::Ui);
    }

    virtual DialogHooks Hooks() {
        DialogHooks hooks;
        hooks.reportGamePathChanged = [this] { log_.Add("hook.gamepath"); };
        hooks.reportRepairRequested = [this] { log_.Add("hook.repair"); };
        hooks.reportGameUpdate = [this] { log_.Add("hook.gameupdate"); };
        hooks.reportLauncherUpdate = [this] { log_.Add("hook.launcherupdate"); };
        hooks.isGameRunning = [] { return false; };
        return hooks;
    }

    // Runs the event loop (posted tasks, deferred deletes) until `done` holds, or gives up.
    template <typename Predicate>
    static bool WaitFor(Predicate done, int rounds = 2000) {
        for (int i = 0; i < rounds; ++i) {
            if (done())
                return true;
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::msleep(1);
        }
        return done();
    }
    static void Settle() {
        WaitFor([] { return false; }, 50);
    }

    static QWidget* OpenWindow(const QString& name) {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window->objectName() == name && window->isVisible())
                return window;
        }
        return nullptr;
    }
    static QWidget* WaitForWindow(const QString& name) {
        QWidget* found = nullptr;
        WaitFor([&] { return (found = OpenWindow(name)) != nullptr; });
        return found;
    }
    static bool WaitUntilGone(const QString& name) {
        return WaitFor([&] { return OpenWindow(name) == nullptr; });
    }

    // A key as the player presses it: to the control that has the window's focus.
    static void Press(QWidget* window, Qt::Key key) {
        QWidget* target = window->focusWidget() ? window->focusWidget() : window;
        QTest::keyClick(target, key);
    }

    // Sets the player's settings as if they had been saved before.
    void StartWith(const settings::LauncherSettings& start) {
        context_->ApplySettings(start);
        context_->languageChanged = false;
        telemetry_log_.Clear();
        log_.Clear();
    }

    // A callback that records its result.
    std::function<void(int)> Remember(std::vector<int>& results) {
        return [&results](int result) { results.push_back(result); };
    }

    test::TempDir root_;
    test::TempDir xdg_;
    test::ScopedEnv xdgConfig_{"XDG_CONFIG_HOME", xdg_.path()};
    QtTaskRunner uiThread_;
    app::test::EventLog log_;
    app::test::EventLog telemetry_log_;
    app::test::RecordingTelemetry telemetry_{telemetry_log_};
    app::test::RecordingDownload download_{log_};
    std::unique_ptr<app::LauncherContext> context_;
    DialogHooks hooks_;
    std::unique_ptr<Dialogs> dialogs_;
    std::unique_ptr<QWidget> main_;
    std::unique_ptr<RecordingMainWindow> sink_;
    std::vector<std::string> opened_;
};

}  // namespace vh::ui
