// dialogs-shot: opens every dialog of the launcher in one language, offscreen, with sample
// content, and saves each as PNG, for reviewing translations and right-to-left layouts.
//   dialogs-shot --lang ar --out DIR      (writes DIR/dialogs_<window>_<lang>.png)
#include <QApplication>
#include <QDir>
#include <QScrollArea>
#include <QScrollBar>
#include <QThread>
#include <cstdio>
#include <memory>

#include "app/launcher_context.h"
#include "settings/languages.h"
#include "ui/dialogs/dialogs.h"
#include "ui/kit/qt_task_runner.h"
#include "ui/kit/toolkit.h"
#include "util/path.h"

namespace {

// Each of 30 rounds sends pending deferred deletes, processes events for up to 10 ms and sleeps 5
// ms. Layout, paint and deletion events then settle before a grab or before exit.
void Pump() {
    for (int i = 0; i < 30; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
}

// Matches a visible top-level widget by object name. A form whose Create failed, or that is
// hidden, yields null, and Save reports it.
QWidget* OpenWindow(const QString& name) {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->objectName() == name && window->isVisible())
            return window;
    }
    return nullptr;
}

bool Save(QWidget* window, const QString& file) {
    if (!window) {
        std::fprintf(stderr, "dialogs-shot: no window for %s\n", qPrintable(file));
        return false;
    }
    // Pumps before grabbing so the window is laid out and painted in its final state.
    Pump();
    if (!window->grab().save(file)) {
        std::fprintf(stderr, "dialogs-shot: cannot write %s\n", qPrintable(file));
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // Offscreen is only a default: a platform already set in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QString lang = "en", out = ".";
    const QStringList args = app.arguments();
    // Arguments are read in flag-value pairs, and unknown flags are skipped. "--lang ar --out
    // shots" reads i=1 and i=3; a trailing flag with no value is ignored.
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == "--lang")
            lang = args[i + 1];
        else if (args[i] == "--out")
            out = args[i + 1];
    }
    // An unknown code gives a negative value, which ends with the usage text and exit code 2.
    const int32_t languageType = vh::settings::FindLanguageCode(lang.toStdString());
    if (languageType < 0) {
        std::fprintf(stderr, "usage: dialogs-shot --lang CODE --out DIR\n");
        return 2;
    }

    const QString scratch = QDir::temp().filePath("vh-dialogs-shot");
    // The scratch folder is emptied each run, so the cache and save data start fresh.
    QDir(scratch).removeRecursively();
    QDir().mkpath(scratch + "/save");
    vh::ui::Toolkit toolkit(scratch + "/cache");
    QString error;
    if (!toolkit.MountPackage(vh::ui::EmbeddedResourcePackage(), &error)) {
        std::fprintf(stderr, "dialogs-shot: %s\n", qPrintable(error));
        return 1;
    }
    toolkit.LoadLauncherFonts();
    if (!toolkit.SetLanguage(lang))
        return 1;

    const std::string root = scratch.toStdString();
    vh::app::LauncherContext context({root, root, root + "/Varnholt Game"});
    vh::ui::QtTaskRunner uiThread;
    // Registering the Qt runner as the UI thread lets callbacks the context posts to it run on
    // this event loop.
    context.Threads().Register(vh::platform::ThreadId::Ui, &uiThread);
    vh::ui::DialogHooks hooks;
    // The game probe is fixed to false so the shots do not depend on a game running on this
    // machine.
    hooks.isGameRunning = [] { return false; };
    vh::ui::Dialogs dialogs(context, toolkit, hooks);
    vh::app::LauncherPorts ports;
    ports.dialogs = &dialogs;
    context.SetPorts(ports);

    vh::settings::LauncherSettings settings = context.Settings();
    settings.languageType = languageType;
    // The sample path mixes spaces, a percent sign, a hash and a non-ASCII letter, so their
    // display shows in the shots.
    settings.gamePath = "/home/spieler/Spiele 100% #1/Värnholt Game";
    settings.downloadLimit = true;
    settings.downloadSpeed = 2048;
    context.ApplySettings(settings);
    // 3 shifted left by 30 is 3 GiB, or 3,221,225,472 bytes.
    context.preDownloadBytes = uint64_t{3} << 30;

    std::unique_ptr<QWidget> main = toolkit.LoadLayout("main/skin.xml", &error);
    if (!main)
        return 1;
    main->move(0, 0);
    main->show();
    dialogs.SetMainWindow(main.get());
    const QString suffix = "_" + lang + ".png";
    bool ok = true;

    vh::app::MessageBoxRequest failure;
    failure.titleId = "STRING_ERROR_NOTICE";
    failure.contentText = toolkit.Text("STRING_ERROR_UPDATE").toStdString();
    failure.detailText = "0,404 (code -3) TALO_Data/data.unity3d";
    failure.confirmId = "STRING_CONFIRM";
    dialogs.ShowMessageBox(failure);
    QWidget* box = OpenWindow("MsgBox");
    ok &= Save(box, out + "/dialogs_msgbox" + suffix);
    if (box)
        box->close();

    dialogs.ShowOptionsBox({"STRING_SHUT_OPTION_NOTICE",
                            "shutdown_options",
                            {"STRING_SHUT_OPTION_TRAYICON", "STRING_SHUT_OPTION_EXIT"},
                            "STRING_CONFIRM",
                            {}});
    QWidget* options = OpenWindow("OptionsBox");
    ok &= Save(options, out + "/dialogs_optionsbox" + suffix);
    if (options)
        options->close();

    // Asks for 23 GiB; a null callback is allowed because the answer lambda checks `done`.
    dialogs.ChooseInstallFolder(uint64_t{23} << 30, nullptr);
    QWidget* setup = OpenWindow("SetupPathForm");
    ok &= Save(setup, out + "/dialogs_setup" + suffix);
    if (setup)
        setup->close();

    dialogs.OpenPreDownload({});
    QWidget* predownload = OpenWindow("PreDlcForm");
    ok &= Save(predownload, out + "/dialogs_predownload" + suffix);
    if (predownload)
        predownload->close();

    // The anchor is in main-window coordinates and the texts are fixed samples.
    dialogs.ShowPreDownloadPopup(QRect(40, 560, 300, 80), "(1.20G/3.00G)", "00:10:00", "8.40M/S");
    ok &= Save(OpenWindow("PreDlcPopupForm"), out + "/dialogs_predownload_popup" + suffix);
    dialogs.ClosePreDownloadPopup();

    dialogs.OpenSettings();
    QWidget* form = OpenWindow("SettingForm");
    ok &= Save(form, out + "/dialogs_settings_general" + suffix);
    if (form) {
        auto* pages = form->findChild<QScrollArea*>("setting_pages");
        // Scrolls the settings area to each tab page's top before grabbing it, giving one image
        // per page.
        for (int page : {1, 2}) {
            QWidget* widget = form->findChild<QWidget*>(QString("tab_page_%1").arg(page));
            if (pages && widget)
                pages->verticalScrollBar()->setValue(widget->y());
            ok &= Save(form, out + QString("/dialogs_settings_page%1").arg(page) + suffix);
        }
        form->close();
    }
    // Lets closed windows and posted tasks finish before the UI runner is unregistered.
    Pump();
    context.Threads().Unregister(vh::platform::ThreadId::Ui);
    // Exit code 1 when any window was missing or could not be written.
    return ok ? 0 : 1;
}
