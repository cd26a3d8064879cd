// The main window's panels: the asset panel's four pages (empty, install path, download
// progress, resource check) and the pre-download panel's four pages (empty, ready, progress,
// finished), each filled from its layout of the package. A missing child control disables only
// what needs it. Thread 0 only.
#pragma once

#include <QPointer>
#include <QString>
#include <cstdint>
#include <memory>

#include "app/launcher_context.h"
#include "telemetry/reporter.h"
#include "ui/kit/toolkit.h"
#include "ui/main/main_window_services.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;

namespace vh::ui {

// What every page reaches: the launcher and the window's services.
struct PanelEnvironment {
    app::LauncherContext& context;
    Toolkit& toolkit;
    MainWindowServices& services;
    MainWindowDialogs* dialogs = nullptr;
    telemetry::Reporter* reporter = nullptr;
};

// An update flow runs (prepare to version check, download, apply), whatever its target.
bool UpdateFlowRunning(const app::LauncherContext& context);
// Sets a text id on a control and shows its text in the current language.
void SetTextId(Toolkit& toolkit, QWidget* widget, const QString& textId);
// The text id a control shows (empty when it shows a literal text or none).
QString TextIdOf(const QWidget* widget);

// ---- Asset panel ----------------------------------------------------------------------------

class TabAsset {
  public:
    explicit TabAsset(PanelEnvironment& env) : env_(env) {}
    virtual ~TabAsset() = default;
    TabAsset(const TabAsset&) = delete;
    TabAsset& operator=(const TabAsset&) = delete;

    // Loads `layout` and puts it into `tabs` at `index` (the tab box owns it); false when it
    // cannot be loaded.
    bool Load(const QString& layout, QStackedWidget* tabs, int index, QString* error);
    QWidget* Page() const { return page_; }

    virtual void InitControls() {}
    virtual void ReleaseControls() {}
    virtual void Refresh() {}

  protected:
    template <typename T>
    T* Find(const char* name) const;

    PanelEnvironment& env_;
    QPointer<QWidget> page_;
};

class TabAssetSetup final : public TabAsset {
  public:
    using TabAsset::TabAsset;
    void InitControls() override;
    void ReleaseControls() override;
    void Refresh() override;

  private:
    void OnFolderConfirmed();

    QPointer<QLabel> title_;
    QPointer<QLabel> path_;
};

class TabAssetDownload final : public TabAsset {
  public:
    using TabAsset::TabAsset;
    void InitControls() override;
    void ReleaseControls() override;
    void Refresh() override;

    // MSG_DOWNLOAD_PROGRESS: ignored when done exceeds total.
    void OnProgress(int64_t total, int64_t done);
    // MSG_DOWNLOAD_SPEED.
    void OnSpeed(int64_t secondsLeft, int64_t bytesPerSecond);
    // MSG_DOWNLOAD_PAUSED.
    void OnPaused(bool paused);
    // MSG_CHECK_PROGRESS while this page is shown: the flow checks what it downloaded.
    void OnCheckProgress(int percent);

    int ProgressValue() const;

  private:
    void DrawInfo();
    void DrawSpeed();
    void DrawTime();

    QPointer<QLabel> info_, time_, speed_;
    QPointer<QProgressBar> progress_;
    QPointer<QPushButton> control_;
    int64_t total_ = 0, done_ = 0, bytesPerSecond_ = 0, secondsLeft_ = 0;
};

class TabAssetCheck final : public TabAsset {
  public:
    using TabAsset::TabAsset;
    void InitControls() override;
    void ReleaseControls() override;
    // MSG_CHECK_PROGRESS: the counter (low word first, high word second; none for 0), percent.
    void OnCheckProgress(int64_t packedCounter, int percent);

  private:
    QPointer<QLabel> counter_;
    QPointer<QProgressBar> progress_;
};

// ---- Pre-download panel ---------------------------------------------------------------------

class TabPreDlc {
  public:
    TabPreDlc(PanelEnvironment& env, QStackedWidget* tabs) : env_(env), tabs_(tabs) {}
    virtual ~TabPreDlc() = default;
    TabPreDlc(const TabPreDlc&) = delete;
    TabPreDlc& operator=(const TabPreDlc&) = delete;

    bool Load(const QString& layout, int index, QString* error);
    QWidget* Page() const { return page_; }

    virtual void InitControls() {}
    virtual void ReleaseControls() {}
    virtual void Refresh(int /*argument*/) {}
    // The stage the game is told: 0 no pre-download page, 1 ready, 2 paused or waiting,
    // 3 downloading, 4 finished.
    virtual int ReportStage() { return 0; }

  protected:
    template <typename T>
    T* Find(const char* name) const;
    // "Pre-downloading will start once other downloads are complete."
    void ShowOccupiedMessage();
    // A click anywhere inside `box` presses `button`.
    void ForwardClicks(QWidget* box, QPushButton* button);

    PanelEnvironment& env_;
    QStackedWidget* tabs_;
    QPointer<QWidget> page_;
};

class TabPreDlcBefore final : public TabPreDlc {
  public:
    using TabPreDlc::TabPreDlc;
    void InitControls() override;
    void ReleaseControls() override;
    void Refresh(int argument) override;
    int ReportStage() override { return 1; }

  private:
    void Start();

    QPointer<QLabel> info_, title_;
    QPointer<QPushButton> button_;
    QPointer<QWidget> box_;
};

class TabPreDlcDownload final : public TabPreDlc {
  public:
    TabPreDlcDownload(PanelEnvironment& env, QStackedWidget* tabs);
    ~TabPreDlcDownload() override;
    void InitControls() override;
    void ReleaseControls() override;
    void Refresh(int argument) override;
    int ReportStage() override;

    void OnProgress(int64_t total, int64_t done);
    void OnSpeed(int64_t secondsLeft, int64_t bytesPerSecond);
    void OnPaused(bool paused);
    // The 500 ms tick: the title's dots.
    void AnimateTitle();
    // The pointer entered or left the panel.
    void OpenPopup();
    void ClosePopup();
    bool PopupOpen() const { return popup_ != nullptr; }

    int64_t Total() const { return total_; }
    int64_t Done() const { return done_; }
    int64_t SecondsLeft() const { return secondsLeft_; }
    int64_t BytesPerSecond() const { return bytesPerSecond_; }
    int Stage() const { return stage_; }

  private:
    void Control();
    void ResetTexts();
    void DrawPercent();
    void ChooseLook();
    bool Waiting() const;
    void PassTextsToPopup();

    QPointer<QLabel> title_, info_;
    QPointer<QProgressBar> progress_;
    QPointer<QPushButton> button_;
    QPointer<QWidget> box_;
    int64_t total_ = 0, done_ = 0;
    int32_t secondsLeft_ = 0, bytesPerSecond_ = 0;
    int stage_ = 0, savedStage_ = 0;
    int animation_ = 0;
    QString sizesText_ = "(--/--)", timeText_ = "--:--:--", speedText_ = "0KB/S";
    std::unique_ptr<PreDownloadPopup> popup_;
    std::unique_ptr<QObject> hoverFilter_;
};

class TabPreDlcFinish final : public TabPreDlc {
  public:
    using TabPreDlc::TabPreDlc;
    void InitControls() override;
    void ReleaseControls() override;
    void Refresh(int argument) override;
    int ReportStage() override { return 4; }

  private:
    QPointer<QLabel> info_;
};

}  // namespace vh::ui
