/*
 * Builds and drives the launcher's main window from a loaded layout. Create loads the skin, and
 * InitControls finds the named widgets, fills the two stacked widgets with four pages each, builds
 * the link buttons and the tray, and registers the form with the context. From then on, outside
 * events arrive through OnMessage, which dispatches them to Show, Hide, Exit, the refreshes, and
 * progress handlers on whichever page is current. The news page waits for the window's first
 * paint, and closes are redirected into RunCloseRules until Exit. Destroy tears everything down
 * once and then calls onDestroyed.
 */
#include "ui/main/main_form.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>

#include "protocol/messages.h"
#include "telemetry/occasions.h"
#include "ui/kit/image_button.h"
#include "ui/kit/web_view.h"
#include "util/path.h"

namespace vh::ui {

using namespace vh::app;

namespace {

// The two values of l that the MSG_TRAY_ICON case acts on; the tray's Activated signal is
// forwarded with the double-click value, so activating the icon opens the window.
constexpr int kTrayDoubleClick = 0x203;
constexpr int kTrayRightButtonDown = 0x204;

// Busy means any non-negative state aimed at the launcher, or states 1 through 6 of any other
// target: id 4 for the game is busy, id 7 for the game is not, and id -1 never is. Both the close
// rules and Show consult it, so a running flow is neither left without asking nor started a second
// time.
bool GameRunBusy(const StateInfo& state) {
    return state.id >= 0 &&
           (state.target == flow::UpdateTarget::Launcher || (state.id >= 1 && state.id <= 6));
}

// Entry i is the layout loaded into page i, so the order must match the make_unique calls in
// InitControls.
const char* const kAssetLayouts[] = {"main/tab_asset_none.xml", "main/tab_asset_setup.xml",
                                     "main/tab_asset_download.xml", "main/tab_asset_check.xml"};
const char* const kPreDownloadLayouts[] = {"main/tab_predlc_none.xml", "main/tab_predlc_before.xml",
                                           "main/tab_predlc_download.xml",
                                           "main/tab_predlc_finish.xml"};

}  // namespace

// env_ is built from the same references, so every page sees the same context, toolkit, services,
// dialogs and reporter as the form.
MainForm::MainForm(LauncherContext& context, Toolkit& toolkit, MainWindowServices& services,
                   MainWindowDialogs* dialogs, telemetry::Reporter* reporter)
    : context_(context),
      toolkit_(toolkit),
      services_(services),
      dialogs_(dialogs),
      reporter_(reporter),
      env_{context, toolkit, services, dialogs, reporter} {}

// Destroy is guarded by destroyed_, so a form already torn down by Exit is not torn down again
// here.
MainForm::~MainForm() {
    if (!destroyed_)
        Destroy();
}

bool MainForm::Create(QString* error) {
    window_ = toolkit_.LoadLayout("main/skin.xml", error);
    if (!window_)
        return false;
    window_->setWindowTitle("Launcher");
    // window_ owns the widget through unique_ptr, so Qt must not delete it on close; otherwise
    // window_ would point at a freed widget.
    window_->setAttribute(Qt::WA_DeleteOnClose, false);
    // The filter serves two purposes: it starts the news page after the first paint, and it turns
    // close events into the close rules.
    window_->installEventFilter(this);
    InitControls();
    return true;
}

// Every control is looked up by object name and checked; a name missing from the layout just
// leaves that feature off, and the rest of the window still works.
void MainForm::InitControls() {
    QWidget* w = window_.get();
    window_->setWindowIcon(QApplication::windowIcon());
    settingsButton_ = w->findChild<QPushButton*>("btn_settings");
    if (settingsButton_) {
        connect(settingsButton_, &QPushButton::clicked, this, [this] {
            if (dialogs_ != nullptr)
                dialogs_->OpenSettings();
        });
    }
    closeButton_ = w->findChild<QPushButton*>("btn_close");
    if (closeButton_)
        connect(closeButton_, &QPushButton::clicked, this, [this] { RunCloseRules(); });
    if (auto* minimize = w->findChild<QPushButton*>("minbtn"))
        connect(minimize, &QPushButton::clicked, w, &QWidget::showMinimized);

    title_ = w->findChild<QLabel*>("wnd_title");
    version_ = w->findChild<QLabel*>("text_version");
    titleMain_ = w->findChild<QLabel*>("text_title_main");
    titleSub_ = w->findChild<QLabel*>("text_title_sub");
    SetTitles();

    gameButton_ = w->findChild<QPushButton*>("btn_game");
    assets_ = w->findChild<QStackedWidget*>("tab_assets");
    // Without both the game button and the stack, no asset page objects are created;
    // AssetDownloadPage then returns null, which the message handlers check for.
    if (gameButton_ && assets_) {
        savedGameButtonTextId_.clear();
        assetPages_[0] = std::make_unique<TabAsset>(env_);
        assetPages_[1] = std::make_unique<TabAssetSetup>(env_);
        assetPages_[2] = std::make_unique<TabAssetDownload>(env_);
        assetPages_[3] = std::make_unique<TabAssetCheck>(env_);
        for (int i = 0; i < 4; ++i) {
            QString error;
            // A page whose layout fails to load keeps its object but never gets InitControls, and
            // the error text is dropped.
            if (assetPages_[i]->Load(kAssetLayouts[i], assets_, i, &error))
                assetPages_[i]->InitControls();
        }
        connect(gameButton_, &QPushButton::clicked, this, [this] { PressGameButton(); });
        SetTextId(toolkit_, gameButton_, "STRING_START_GAME");
        // The button stays disabled until RefreshGameButton has looked at the flow state and the
        // installation.
        gameButton_->setEnabled(false);
        SelectAssetPage(0);
    }

    predownload_ = w->findChild<QStackedWidget*>("tab_predlc");
    if (predownload_) {
        predownloadPages_[0] = std::make_unique<TabPreDlc>(env_, predownload_);
        predownloadPages_[1] = std::make_unique<TabPreDlcBefore>(env_, predownload_);
        predownloadPages_[2] = std::make_unique<TabPreDlcDownload>(env_, predownload_);
        predownloadPages_[3] = std::make_unique<TabPreDlcFinish>(env_, predownload_);
        for (int i = 0; i < 4; ++i) {
            QString error;
            if (predownloadPages_[i]->Load(kPreDownloadLayouts[i], i, &error))
                predownloadPages_[i]->InitControls();
        }
        predownload_->setCurrentIndex(0);
    }

    webView_ = w->findChild<WebView*>("webview");
    webViewDebug_ = w->findChild<WebView*>("webview_debug");
    // The debug view is optional; StartNewsPage attaches developer tools to it only when the gate
    // names its own activity address.
    if (webView_) {
        // The news page shows once it has loaded, not as an empty white box before.
        connect(webView_, &WebView::LoadFinished, this, [this](bool) {
            if (webView_ && webView_->isHidden())
                webView_->show();
        });
        webView_->hide();
        // The page and its browser start once the window is on the screen (StartNewsPage).
    }

    jumpLinks_ = w->findChild<QWidget*>("jump_links");
    BuildLinkButtons();

    // Registering here lets the context deliver messages to this form; Destroy unregisters it
    // again before the window is deleted.
    context_.SetMainWindow(this);
    CreateTray();

    if (reporter_ != nullptr)
        telemetry::ReportMainWindowCreated(*reporter_);
}

void MainForm::CentreAndShow() {
    if (!window_)
        return;
    if (QScreen* screen = window_->screen()) {
        QRect frame = window_->frameGeometry();
        // Centring on the available geometry, not the full screen, keeps the window clear of
        // desktop bars.
        frame.moveCenter(screen->availableGeometry().center());
        window_->move(frame.topLeft());
    }
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void MainForm::SetTitles() {
    SetTextId(toolkit_, title_, "STRING_GAME_TITLE");
    if (version_)
        version_->setText(QString::fromStdString(context_.Versions().displayVersion));
    // The lookup uses a local copy of the channel, so the iterator stays valid; a missing title
    // key gives an empty label.
    const settings::ChannelData channel = context_.Channel();
    auto title = [&channel](const char* key) {
        const auto it = channel.titles.find(key);
        return it == channel.titles.end() ? QString() : QString::fromStdString(it->second);
    };
    if (titleMain_)
        titleMain_->setText(title("title_main"));
    if (titleSub_)
        titleSub_->setText(title("title_sub"));
}

void MainForm::SelectAssetPage(int index) {
    // An index at or past the stack's count is ignored and leaves the current page as it was.
    if (assets_ && index < assets_->count())
        assets_->setCurrentIndex(index);
}

// An empty stack reports -1, which maps to null like any index outside the four pages.
TabAsset* MainForm::SelectedAssetPage() const {
    if (!assets_)
        return nullptr;
    const int index = assets_->currentIndex();
    return index >= 0 && index < 4 ? assetPages_[index].get() : nullptr;
}

TabPreDlc* MainForm::ShownPreDownloadPage() const {
    if (!predownload_)
        return nullptr;
    const int index = predownload_->currentIndex();
    return index >= 0 && index < 4 ? predownloadPages_[index].get() : nullptr;
}

// These casts rely on slots 2 and 3 holding the download and check pages as InitControls creates
// them; they return null before that or after Destroy.
TabAssetDownload* MainForm::AssetDownloadPage() const {
    return static_cast<TabAssetDownload*>(assetPages_[2].get());
}
TabAssetCheck* MainForm::AssetCheckPage() const {
    return static_cast<TabAssetCheck*>(assetPages_[3].get());
}
TabPreDlcDownload* MainForm::PreDownloadPage() const {
    return static_cast<TabPreDlcDownload*>(predownloadPages_[2].get());
}
int MainForm::AssetPageIndex() const {
    return assets_ ? assets_->currentIndex() : -1;
}
int MainForm::PreDownloadPageIndex() const {
    return predownload_ ? predownload_->currentIndex() : -1;
}

// Worked cases: a launcher update in state 2 disables the button and shows the check page (3), and
// in state 5 the download page (2). A game state in 1 to 6 also disables it and shows "paused" or
// "start". Otherwise, an unfinished update gives "continue", an installed game gives "update" or
// "start" on page 0, and no game gives "get game" on the setup page (1). Only this last group
// enables the button.
void MainForm::RefreshGameButton() {
    if (!gameButton_ || !assets_)
        return;
    const StateInfo state = context_.CurrentStateInfo();
    if (state.id >= 0 && state.target == flow::UpdateTarget::Launcher) {
        gameButton_->setEnabled(false);
        SelectAssetPage(state.id >= 1 && state.id <= 3 ? 3 : 2);
    } else if (state.id >= 1 && state.id <= 6) {
        SetTextId(toolkit_, gameButton_,
                  services_.IsDownloadPaused() ? "STRING_DLC_PAUSED" : "STRING_START_GAME");
        gameButton_->setEnabled(false);
        SelectAssetPage(state.id <= 3 ? 3 : 2);
    } else {
        const bool unfinished = context_.HasUnfinishedGameUpdate();
        const bool present = unfinished || services_.IsGameInstalled(context_.GamePath());
        if (present) {
            SetTextId(toolkit_, gameButton_,
                      unfinished                         ? "STRING_DOWNLOAD_CONTINUE"
                      : context_.IsGameUpdateAvailable() ? "STRING_UPDATE_GAME"
                                                         : "STRING_START_GAME");
            SelectAssetPage(0);
        } else {
            SetTextId(toolkit_, gameButton_, "STRING_GET_GAME");
            SelectAssetPage(1);
        }
        gameButton_->setEnabled(true);
    }
    // Only the page selected just above is refreshed.
    if (TabAsset* page = SelectedAssetPage())
        page->Refresh();
}

void MainForm::PressGameButton() {
    // If a game is already running, its window comes to the front and the launcher hides; no flow
    // starts.
    if (services_.ActivateRunningGame()) {
        OnMessage(MSG_HIDE_TO_TRAY, 0, 0);
        return;
    }
    // The action is chosen by the button's text id, not its visible text, so these branches must
    // match the ids RefreshGameButton sets. STRING_DLC_PAUSED matches none and does nothing.
    const QString textId = TextIdOf(gameButton_);
    using telemetry::GameButtonAction;
    auto report = [this](GameButtonAction action) {
        if (reporter_ != nullptr)
            telemetry::ReportGameButton(*reporter_, action);
    };
    if (textId == "STRING_GET_GAME") {
        // The install folder is created before the first flow; the result is discarded, and the
        // flow runs either way.
        static_cast<void>(util::MakeDirectories(context_.GamePath()));
        context_.RunGameFlow(true);
        report(GameButtonAction::Install);
    } else if (textId == "STRING_START_GAME") {
        context_.RunGameFlow(true);
        report(GameButtonAction::Play);
    } else if (textId == "STRING_DOWNLOAD_CONTINUE") {
        context_.RunGameFlow(false);
        report(GameButtonAction::Continue);
    } else if (textId == "STRING_UPDATE_GAME") {
        context_.RunGameFlow(false);
        report(GameButtonAction::Update);
    }
}

void MainForm::StartNewsPage() {
    if (!webView_ || newsStarted_)
        return;
    // Once newsStarted_ is set, later paints and queued timer calls return at the guard above.
    newsStarted_ = true;
    // A page of one's own (the settings' activity address) is one being worked on: its
    // developer tools come with it, attached before the page loads.
    if (webViewDebug_ && !context_.Gate().activityUrl.empty())
        webViewDebug_->ShowDevToolsOf(*webView_);
    LoadWebViewAddress();
}

void MainForm::LoadWebViewAddress() {
    // Before the window's first picture the browser would only delay it; StartNewsPage loads
    // the address of that moment.
    if (!webView_ || !newsStarted_)
        return;
    // Worked example: with no gate address, an activity base followed by language code "de" gives
    // base + "&lang=de"; an empty code gives "&lang=en".
    const settings::LauncherSettings settings = context_.Settings();
    std::string address = context_.Gate().activityUrl;
    if (address.empty()) {
        const std::string base = context_.ActivityAddr();
        // Until the gate named the news page there is nothing to show: no browser is started
        // for a bare language parameter.
        if (base.empty())
            return;
        address = base + "&lang=" +
                  (settings.languageCode.empty() ? std::string("en") : settings.languageCode);
    }
    // A refused address is only logged; the view stays hidden because LoadFinished never shows it.
    if (!webView_->Load(QUrl(QString::fromStdString(address))))
        context_.Log("the news page is not shown: not an http or https address: " + address);
}

QString MainForm::WebViewAddress() const {
    return webView_ ? webView_->Url().toString() : QString();
}

// Rebuilds from scratch on each call, including from ReloadAll after a channel change. The old
// direct-child buttons are removed and deleted first, so repeated calls do not pile up duplicates.
void MainForm::BuildLinkButtons() {
    if (!jumpLinks_ || !jumpLinks_->layout())
        return;
    QLayout* layout = jumpLinks_->layout();
    for (QPushButton* old : jumpLinks_->findChildren<QPushButton*>(Qt::FindDirectChildrenOnly)) {
        layout->removeWidget(old);
        delete old;
    }
    const settings::ChannelData channel = context_.Channel();
    // position counts the inserted buttons, so a box layout receives them in channel order at its
    // front, ahead of any items the layout already held.
    int position = 0;
    for (const settings::LinkButton& link : channel.linkButtons) {
        auto* button = new ImageButton(jumpLinks_);
        button->setObjectName(QString::fromStdString("link_" + link.id));
        button->setProperty("normalImage", QString::fromStdString(link.normalImage));
        button->setProperty("hotImage", QString::fromStdString(link.hotImage));
        button->setProperty("dataId", QString::fromStdString(link.id));
        if (!link.tooltip.empty()) {
            button->setProperty("tooltipId", QString::fromStdString(link.tooltip));
            button->setProperty("accessibleNameId", QString::fromStdString(link.tooltip));
        } else {
            button->setAccessibleName(QString::fromStdString(link.id));
        }
        button->setFocusPolicy(Qt::NoFocus);
        toolkit_.Apply(button);
        // Sized to its image.
        if (button->HasImages())
            button->setFixedSize(button->Images().normal.size());
        // The id is copied into the lambda because link refers into the local channel copy, which
        // is gone when the function returns.
        const std::string id = link.id;
        connect(button, &QPushButton::clicked, this, [this, id] {
            // The address is looked up at click time in the current channel, so a channel reload
            // changes the target. An id with no address opens nothing but is still reported.
            const settings::ChannelData current = context_.Channel();
            const auto it = current.links.find(id);
            if (it != current.links.end())
                services_.OpenAddress(it->second);
            if (reporter_ != nullptr)
                telemetry::ReportCommunityLink(*reporter_, id);
        });
        if (auto* box = qobject_cast<QBoxLayout*>(layout))
            box->insertWidget(position++, button);
        else
            layout->addWidget(button);
    }
}

void MainForm::CreateTray() {
    QIcon icon = QApplication::windowIcon();
    // A standard style icon is used when the application has none, so the tray is never given a
    // null icon.
    if (icon.isNull())
        icon = window_->style()->standardIcon(QStyle::SP_ComputerIcon);
    tray_ = std::make_unique<TrayIcon>(icon);
    // The texts are taken once, here.
    trayMenu_ = {{toolkit_.Text("STRING_NOTIFYTRAY_OPEN"), MSG_SHOW_WINDOW},
                 {toolkit_.Text("STRING_NOTIFYTRAY_EXIT"), MSG_EXIT_LAUNCHER}};
    tray_->SetMenu(trayMenu_);
    // Menu commands are message ids fed straight into OnMessage, so Open and Exit take the same
    // path as messages from outside.
    connect(tray_.get(), &TrayIcon::Command, this,
            [this](int command) { OnMessage(command, 0, 0); });
    connect(tray_.get(), &TrayIcon::Activated, this,
            [this] { OnMessage(MSG_TRAY_ICON, 0, kTrayDoubleClick); });
    tray_->Show();
}

bool MainForm::eventFilter(QObject* watched, QEvent* event) {
    // Loading the browser takes a good part of a second: it starts in the turn after the
    // window's first picture, so the player sees the window at once and the news a little later.
    if (watched == window_.get() && event->type() == QEvent::Paint && !newsStarted_)
        QTimer::singleShot(0, this, [this] { StartNewsPage(); });
    // Every close of the window (Alt+F4, the desktop's close) runs the close rules; only the
    // exit really closes it.
    if (watched == window_.get() && event->type() == QEvent::Close && !exitRequested_) {
        // Ignoring the event and returning true stop both the close and any further handling. Exit
        // sets exitRequested_ first, so its own close passes through.
        event->ignore();
        RunCloseRules();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void MainForm::RunCloseRules() {
    const settings::LauncherSettings settings = context_.Settings();
    // leave hides or exits according to closeToHide. On a first run with askCloseBehaviour set, it
    // instead asks once and clears the flag. It then stores the choice (index 1 means exit and
    // closeToHide false; any other index means hide), saves it, posts a refresh, and acts on it.
    auto leave = [this] {
        if (context_.firstRun && context_.askCloseBehaviour) {
            context_.askCloseBehaviour = false;
            context_.ShowOptionsBox("STRING_SHUT_OPTION_NOTICE", "shutdown_options",
                                    {"STRING_SHUT_OPTION_TRAYICON", "STRING_SHUT_OPTION_EXIT"},
                                    "STRING_CONFIRM", [this](int index) {
                                        settings::LauncherSettings edited = context_.Settings();
                                        edited.closeToHide = index != 1;
                                        context_.ApplySettings(edited);
                                        context_.SaveEnvConfig();
                                        context_.PostToMainWindow(MSG_REFRESH_STATE, 0, 0);
                                        OnMessage(index == 1 ? MSG_EXIT_LAUNCHER : MSG_HIDE_TO_TRAY,
                                                  0, 0);
                                    });
            return;
        }
        // The settings are read again here, not taken from the copy above, because the call can
        // come later from the message box's callback.
        OnMessage(context_.Settings().closeToHide ? MSG_HIDE_TO_TRAY : MSG_EXIT_LAUNCHER, 0, 0);
    };
    if (settings.closeToHide) {
        leave();  // hiding never interrupts a download
        return;
    }
    // Exiting while the game flow is busy or a pre-download step is active (step 0 or above) asks
    // first. Only button 1 goes on to leave; leave is captured by value because the callback
    // outlives this call.
    if (GameRunBusy(context_.CurrentStateInfo()) || context_.PreDownloadStep() >= 0) {
        MessageBoxRequest request;
        request.titleId = "STRING_NOTICE";
        request.contentId = "STRING_CLOSE_CONFIRM_FOR_DOWNLOAD";
        request.cancelId = "STRING_CANCEL";
        request.confirmId = "STRING_CONFIRM";
        request.swapLooks = true;
        request.callback = [leave](int button) {
            if (button == 1)
                leave();
        };
        context_.ShowMessageBox(std::move(request));
        return;
    }
    leave();
}

// w == 1 also starts the game flow after showing, passing l == 1 as its argument, unless a flow is
// already busy; the tray and the menu send w == 0 and only show the window.
void MainForm::Show(int64_t w, int64_t l) {
    if (!window_)
        return;
    if (window_->isMinimized())
        window_->showNormal();
    else
        window_->show();
    window_->raise();
    window_->activateWindow();
    // The pointer was over the close button when the window went away.
    if (closeButton_) {
        // Without this reset, the close button would keep its hover and pressed look when the
        // window reappears.
        closeButton_->setAttribute(Qt::WA_UnderMouse, false);
        closeButton_->setDown(false);
        closeButton_->update();
    }
    if (w != 1)
        return;
    if (GameRunBusy(context_.CurrentStateInfo()))
        return;
    context_.RunGameFlow(l == 1);
}

void MainForm::Hide() {
    if (dialogs_ != nullptr)
        dialogs_->CloseSettings();
    // Any open settings window is closed first, then the window is hidden; whether a tray is
    // available is passed along.
    if (window_)
        HideToTray(window_.get(), TrayIcon::IsAvailable());
}

void MainForm::Exit() {
    // exitRequested_ is set before close so that eventFilter lets this close through instead of
    // running the close rules again.
    exitRequested_ = true;
    if (window_)
        window_->close();
    Destroy();
}

// The order matters. Control pointers and the pages' controls are released before the widgets die
// with window_. The tray goes and the context forgets the form, so no new message reaches it. The
// filter is removed before the window is deleted, the page objects are reset only after it, and
// onDestroyed runs last.
void MainForm::Destroy() {
    if (destroyed_)
        return;
    destroyed_ = true;
    title_ = version_ = titleMain_ = titleSub_ = nullptr;
    settingsButton_ = closeButton_ = gameButton_ = nullptr;
    for (auto& page : assetPages_) {
        if (page)
            page->ReleaseControls();
    }
    for (auto& page : predownloadPages_) {
        if (page)
            page->ReleaseControls();
    }
    webView_ = webViewDebug_ = nullptr;
    if (jumpLinks_) {
        // The link buttons are deleted directly here, before the window they belong to.
        for (QPushButton* old : jumpLinks_->findChildren<QPushButton*>(Qt::FindDirectChildrenOnly))
            delete old;
    }
    tray_.reset();
    context_.SetMainWindow(nullptr);
    if (window_)
        window_->removeEventFilter(this);
    window_.reset();
    for (auto& page : assetPages_)
        page.reset();
    for (auto& page : predownloadPages_)
        page.reset();
    if (onDestroyed)
        onDestroyed();
}

void MainForm::RefreshState() {
    SetTitles();
    RefreshGameButton();
    if (dialogs_ != nullptr)
        dialogs_->RefreshSettings();
}

void MainForm::ReloadAll() {
    SetTitles();
    LoadWebViewAddress();
    RefreshGameButton();
    if (TabPreDlc* page = ShownPreDownloadPage())
        page->Refresh(-11);
    BuildLinkButtons();
}

void MainForm::SwitchLanguage() {
    // exchange(false) consumes the flag, so only the first MSG_BECAME_LAST_WINDOW after a change
    // does any work; later ones return here.
    if (!context_.languageChanged.exchange(false))
        return;
    const QString code = QString::fromStdString(context_.Settings().languageCode);
    // The code is captured by value as the settings hold it now. The posted task does nothing for
    // the current language or a failed switch. Otherwise it posts MSG_RELOAD_ALL when there is no
    // toolkit port or the channel config reloads; a failed reload posts nothing.
    context_.Threads().Post(platform::ThreadId::Ui, [this, code] {
        if (code == toolkit_.Language())
            return;
        if (!toolkit_.SetLanguage(code))
            return;
        ToolkitPort* port = context_.Ports().toolkit;
        if (port == nullptr || port->LoadChannelConfig())
            context_.PostToMainWindow(MSG_RELOAD_ALL, 0, 0);
    });
}

bool MainForm::PreDownloadDownloading() const {
    // While this holds, speed, progress and pause messages go to the pre-download page; otherwise
    // they go to the asset download page.
    return context_.PreDownloadStep() == 4;
}

// Each answer is posted back to the game windows. The stage comes from the shown page, or 0 when
// none is shown. Size is total and done only while the download page is shown, else 0 and 0. Rate
// is 0 and 0 unless that page is shown, no update flow runs, nothing is paused and its stage is
// not negative.
void MainForm::AnswerGame(int32_t message) {
    TabPreDlc* shown = ShownPreDownloadPage();
    TabPreDlcDownload* download = PreDownloadPage();
    const bool downloadShown = download != nullptr && shown == download;
    switch (message) {
        case MSG_GAME_QUERY_PREDLC_STAGE:
            context_.PostToGameWindows(MSG_PREDLC_STAGE, 0, shown ? shown->ReportStage() : 0);
            break;
        case MSG_GAME_QUERY_PREDLC_SIZE:
            if (downloadShown)
                context_.PostToGameWindows(MSG_PREDLC_SIZE, download->Total(), download->Done());
            else
                context_.PostToGameWindows(MSG_PREDLC_SIZE, 0, 0);
            break;
        case MSG_GAME_QUERY_PREDLC_RATE:
            // downloadShown is tested first, so download is never dereferenced when it is null.
            if (!downloadShown || UpdateFlowRunning(context_) || services_.IsDownloadPaused() ||
                download->Stage() < 0)
                context_.PostToGameWindows(MSG_PREDLC_RATE, 0, 0);
            else
                context_.PostToGameWindows(MSG_PREDLC_RATE, download->SecondsLeft(),
                                           download->BytesPerSecond());
            break;
        default:
            break;
    }
}

void MainForm::OnMessage(int32_t message, int64_t w, int64_t l) {
    // After Destroy every message is dropped, so no late tray signal or queued post can reach a
    // released control.
    if (destroyed_)
        return;
    TabAssetDownload* assetDownload = AssetDownloadPage();
    switch (message) {
        case MSG_TRAY_ICON:
            if (l == kTrayDoubleClick) {
                OnMessage(MSG_SHOW_WINDOW, 0, 0);
            } else if (l == kTrayRightButtonDown && tray_ && tray_->Menu()) {
                if (window_)
                    window_->activateWindow();
                tray_->Menu()->popup(QCursor::pos());
            }
            break;
        case MSG_SHOW_WINDOW:
            Show(w, l);
            break;
        case MSG_HIDE_TO_TRAY:
            Hide();
            break;
        case MSG_EXIT_LAUNCHER:
            Exit();
            break;
        case MSG_REFRESH_STATE:
            RefreshState();
            break;
        case MSG_CHECK_PROGRESS:
            // Check progress goes to whichever of the check page (3) or the download page (2) is
            // current; only the check page receives w.
            if (assets_ && assets_->currentIndex() == 3 && AssetCheckPage())
                AssetCheckPage()->OnCheckProgress(w, static_cast<int>(l));
            else if (assets_ && assets_->currentIndex() == 2 && assetDownload)
                assetDownload->OnCheckProgress(static_cast<int>(l));
            break;
        case MSG_DOWNLOAD_SPEED:
            // The gameButton_ test keeps these messages away from an asset panel that was never
            // built.
            if (PreDownloadDownloading()) {
                if (PreDownloadPage())
                    PreDownloadPage()->OnSpeed(w, l);
            } else if (gameButton_ && assetDownload) {
                assetDownload->OnSpeed(w, l);
            }
            break;
        case MSG_DOWNLOAD_PROGRESS:
            if (PreDownloadDownloading()) {
                if (PreDownloadPage())
                    PreDownloadPage()->OnProgress(w, l);
            } else if (gameButton_ && assetDownload) {
                assetDownload->OnProgress(w, l);
            }
            break;
        case MSG_DOWNLOAD_PAUSED:
            if (PreDownloadDownloading()) {
                if (PreDownloadPage())
                    PreDownloadPage()->OnPaused(l == 1);
            } else if (gameButton_ && assetDownload) {
                assetDownload->OnPaused(l == 1);
                // Pausing saves the current text id and shows "paused". Resuming restores the
                // saved id only if one was saved, so a resume with no earlier pause leaves the
                // button as it is.
                if (l == 1) {
                    savedGameButtonTextId_ = TextIdOf(gameButton_);
                    SetTextId(toolkit_, gameButton_, "STRING_DLC_PAUSED");
                } else if (!savedGameButtonTextId_.isEmpty()) {
                    SetTextId(toolkit_, gameButton_, savedGameButtonTextId_);
                }
            }
            break;
        case MSG_RELOAD_ALL:
            ReloadAll();
            break;
        case MSG_RELOAD_CONTENT:
            LoadWebViewAddress();
            break;
        case MSG_REFRESH_GAME_BUTTON:
            RefreshGameButton();
            break;
        case MSG_PREDLC_PAGE:
            // w selects page 0 to 3, and an out-of-range w keeps the current page; l is passed to
            // the shown page's Refresh either way.
            if (predownload_ && w >= 0 && w <= 3)
                predownload_->setCurrentIndex(static_cast<int>(w));
            if (TabPreDlc* page = ShownPreDownloadPage())
                page->Refresh(static_cast<int>(l));
            break;
        case MSG_PREDLC_TICK:
            // The tick animates the title only while the download page is shown; otherwise it
            // closes that page's popup.
            if (TabPreDlcDownload* page = PreDownloadPage()) {
                if (ShownPreDownloadPage() == page)
                    page->AnimateTitle();
                else
                    page->ClosePopup();
            }
            break;
        case MSG_GAME_REGISTER:
            // The game side recorded the window before passing the message on.
            break;
        case MSG_GAME_QUERY_PREDLC_STAGE:
        case MSG_GAME_QUERY_PREDLC_SIZE:
        case MSG_GAME_QUERY_PREDLC_RATE:
            AnswerGame(message);
            break;
        // This is the point where a language chosen in the settings window takes effect.
        case MSG_BECAME_LAST_WINDOW:
            SwitchLanguage();
            break;
        default:
            break;
    }
}

}  // namespace vh::ui
