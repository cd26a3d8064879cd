// The install-path window (where the game goes, the space it needs and the space there is) and
// the two pre-download windows: the confirmation with size and free space, and the details popup
// of the pre-download panel.
#pragma once

#include <QPointer>
#include <QString>
#include <cstdint>
#include <memory>
#include <string>

#include "ui/dialogs/modal_window.h"

class QLabel;

namespace vh::ui {

class Dialogs;

// The folder name the game gets inside the folder the player picks.
inline constexpr const char* kGameFolderName = "Varnholt Game";
// What the install-path window shows as needed while the game's size is not known yet.
inline constexpr uint64_t kDefaultInstallBytes = uint64_t{8} << 30;

// <folder>/Varnholt Game, without a doubled separator for the root folder.
std::string InstallTarget(const std::string& pickedFolder);

class SetupPathForm final : public ModalWindow {
  public:
    static SetupPathForm* Create(Dialogs& dialogs, uint64_t neededBytes,
                                 std::function<void(int)> done);

    // Shows the needed and the free space for `folder`; false (and the player told) when the
    // free space cannot be known, which leaves the previous display.
    bool ShowSpace(const std::string& folder);
    // The folder the picker gave: the game folder becomes <folder>/Varnholt Game at once, unless
    // files cannot be created there (the player is told, and nothing changes).
    void UsePickedFolder(const QString& folder);
    void PickFolder();

  protected:
    void OnEnter() override { Finish(1); }

  private:
    SetupPathForm(Dialogs& dialogs, std::unique_ptr<QWidget> window, uint64_t neededBytes,
                  std::function<void(int)> done);
    void ShowError(const std::string& contentId);

    Dialogs& dialogs_;
    const uint64_t neededBytes_;
};

class PreDlcForm final : public ModalWindow {
  public:
    static PreDlcForm* Create(Dialogs& dialogs, std::function<void(int)> done);

  protected:
    void OnEnter() override { Finish(1); }

  private:
    using ModalWindow::ModalWindow;
};

// The details popup: not modal, it lives while the pointer is over the pre-download panel.
class PreDlcPopupForm {
  public:
    // Null without a main window or layout. The popup is owned by the main window's window
    // system parent and deleted when it closes.
    static QWidget* Create(Dialogs& dialogs, const QRect& anchor);
    static void SetTexts(QWidget* popup, const QString* sizes, const QString* time,
                         const QString* speed);
};

}  // namespace vh::ui
