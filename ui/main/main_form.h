// The launcher's main window: the game title and version, the news web view, the channel's
// link buttons, the asset and pre-download panels, the game button, the tray icon and the close
// rules. It is the context's main window: the flow, the download engine, the game and a second
// launcher reach it only through numbered messages (OnMessage), always on thread 0.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <array>
#include <functional>
#include <memory>

#include "app/launcher_context.h"
#include "telemetry/reporter.h"
#include "ui/kit/desktop.h"
#include "ui/kit/toolkit.h"
#include "ui/main/components.h"
#include "ui/main/main_window_services.h"

class QLabel;
class QPushButton;
class QStackedWidget;

namespace vh::ui {

class WebView;

class MainForm final : public QObject, public app::MessageSink {
  public:
    MainForm(app::LauncherContext& context, Toolkit& toolkit, MainWindowServices& services,
             MainWindowDialogs* dialogs, telemetry::Reporter* reporter);
    ~MainForm() override;
    MainForm(const MainForm&) = delete;
    MainForm& operator=(const MainForm&) = delete;

    // Loads the layout and initialises the window (it registers as the main window); false
    // with `error` set when the layout cannot be loaded.
    bool Create(QString* error);
    // Centres the window on its screen and shows it with the focus.
    void CentreAndShow();
    // Runs once the window is gone after an exit: the caller ends the UI loop.
    std::function<void()> onDestroyed;

    QWidget* Window() const { return window_.get(); }
    bool Destroyed() const { return destroyed_; }

    // app::MessageSink
    void OnMessage(int32_t message, int64_t w, int64_t l) override;

    // The game button's action and the close rules, as a click runs them.
    void PressGameButton();
    void RunCloseRules();

    // For the window's tests and screenshots.
    TabAssetDownload* AssetDownloadPage() const;
    TabAssetCheck* AssetCheckPage() const;
    TabPreDlcDownload* PreDownloadPage() const;
    int AssetPageIndex() const;
    int PreDownloadPageIndex() const;
    TrayIcon* Tray() const { return tray_.get(); }
    QString WebViewAddress() const;
    const std::vector<std::pair<QString, int>>& TrayMenu() const { return trayMenu_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void InitControls();
    void SetTitles();
    void RefreshGameButton();
    void StartNewsPage();
    void LoadWebViewAddress();
    void BuildLinkButtons();
    void CreateTray();
    void Show(int64_t w, int64_t l);
    void Hide();
    void Exit();
    void Destroy();
    void RefreshState();
    void ReloadAll();
    void SwitchLanguage();
    void SelectAssetPage(int index);
    TabAsset* SelectedAssetPage() const;
    TabPreDlc* ShownPreDownloadPage() const;
    bool PreDownloadDownloading() const;
    void AnswerGame(int32_t message);

    app::LauncherContext& context_;
    Toolkit& toolkit_;
    MainWindowServices& services_;
    MainWindowDialogs* dialogs_;
    telemetry::Reporter* reporter_;
    PanelEnvironment env_;

    std::unique_ptr<QWidget> window_;
    QPointer<QLabel> title_, version_, titleMain_, titleSub_;
    QPointer<QPushButton> settingsButton_, closeButton_, gameButton_;
    QPointer<QStackedWidget> assets_, predownload_;
    QPointer<WebView> webView_, webViewDebug_;
    QPointer<QWidget> jumpLinks_;
    std::array<std::unique_ptr<TabAsset>, 4> assetPages_;
    std::array<std::unique_ptr<TabPreDlc>, 4> predownloadPages_;
    QString savedGameButtonTextId_;
    std::unique_ptr<TrayIcon> tray_;
    std::vector<std::pair<QString, int>> trayMenu_;
    bool exitRequested_ = false;
    bool newsStarted_ = false;
    bool destroyed_ = false;
};

}  // namespace vh::ui
