// The windows' ties to the desktop: the tray icon with its popup menu, hiding to the tray (or
// minimising where the desktop has no tray), the modal pattern of the dialogs and the folder
// picker.
#pragma once

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class QMenu;
class QSystemTrayIcon;

namespace vh::ui {

// A notification-area icon whose popup menu sends command numbers.
class TrayIcon : public QObject {
    Q_OBJECT

  public:
    explicit TrayIcon(const QIcon& icon, QObject* parent = nullptr);
    ~TrayIcon() override;

    // The desktop shows tray icons at all (many Wayland desktops do not).
    static bool IsAvailable();
    // Menu items, in order: text and the command it sends.
    void SetMenu(const std::vector<std::pair<QString, int>>& items);
    void Show();
    QMenu* Menu() const { return menu_.get(); }

  signals:
    void Command(int command);
    // A double click (a single one where the desktop sends only that).
    void Activated();

  private:
    std::unique_ptr<QMenu> menu_;
    QSystemTrayIcon* tray_;
};

// Hides a window to the tray when the desktop has one, else minimises it so that it can still
// be found again.
void HideToTray(QWidget* window, bool trayAvailable);

// The dialogs' modal pattern: the owner is disabled, the window centred over it and shown with
// the focus; whenever the window closes, the owner is enabled again and gets the focus back.
void ShowModal(QWidget* window, QWidget* owner);

// The folder picker: opens over `owner` without blocking the event loop and calls `done` with
// the chosen folder, or with an empty text when the player cancels. `done` does not run when
// the owner is gone by then.
void PickFolder(QWidget* owner, const QString& title, const QString& start,
                std::function<void(const QString& folder)> done);

// For the start-up benchmark: once `window` has painted and put its first picture on the screen,
// the wall-clock time (seconds since the epoch, as `date +%s.%N` prints it) is written to `file`.
// Only once; nothing else happens.
void RecordFirstPaint(QWidget* window, const QString& file);

}  // namespace vh::ui
