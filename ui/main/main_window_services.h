// What the main window asks of the rest of the launcher beyond the context: the dialogs it
// opens (built with the other windows) and the game and download engine, both wired in by the
// launcher's composition root. Thread 0 only.
#pragma once

#include <QString>
#include <functional>
#include <memory>

class QWidget;

namespace vh::ui {

// The details popup of the pre-download panel, open while the pointer is over the panel;
// destroying it closes it.
class PreDownloadPopup {
  public:
    virtual ~PreDownloadPopup() = default;
    virtual void SetTexts(const QString& sizes, const QString& timeLeft, const QString& speed) = 0;
};

class MainWindowDialogs {
  public:
    virtual ~MainWindowDialogs() = default;
    // The settings window, modal over the main window. When it closes, the main window is
    // sent MSG_BECAME_LAST_WINDOW (a language switch chosen there takes effect then).
    virtual void OpenSettings() = 0;
    virtual void CloseSettings() = 0;
    // Refreshes every page of an open settings window.
    virtual void RefreshSettings() = 0;
    // The install-path window; `done` runs with true once the player confirmed a folder (the
    // window has stored it as the game path), false when cancelled.
    virtual void ChooseInstallFolder(std::function<void(bool confirmed)> done) = 0;
    // The pre-download window; `done` as above.
    virtual void OpenPreDownload(std::function<void(bool confirmed)> done) = 0;
    // The details popup just above `panel`.
    virtual std::unique_ptr<PreDownloadPopup> OpenPreDownloadPopup(QWidget* panel) = 0;
};

class MainWindowServices {
  public:
    virtual ~MainWindowServices() = default;
    // The game's executable is in `gamePath`.
    virtual bool IsGameInstalled(const std::string& gamePath) = 0;
    // True when a game runs and its window came to the front.
    virtual bool ActivateRunningGame() = 0;
    // The download engine's pause flag, and its toggle (run on the background thread).
    virtual bool IsDownloadPaused() = 0;
    virtual void ToggleDownloadPause() = 0;
    // Opens an address with the desktop's handler (http, https and mailto only).
    virtual void OpenAddress(const std::string& address) = 0;
};

}  // namespace vh::ui
