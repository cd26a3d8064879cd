#include "ui/kit/desktop.h"

#include <QDateTime>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QMenu>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>

namespace vh::ui {
namespace {

// Gives the owner back its input when the modal window closes or goes away.
class OwnerRelease : public QObject {
  public:
    OwnerRelease(QWidget* window, QWidget* owner) : QObject(window), owner_(owner) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Close || event->type() == QEvent::Hide)
            Release();
        return QObject::eventFilter(watched, event);
    }
    ~OwnerRelease() override { Release(); }

  private:
    void Release() {
        if (!owner_)
            return;
        owner_->setEnabled(true);
        owner_->activateWindow();
        owner_->setFocus();
        owner_ = nullptr;
    }
    QPointer<QWidget> owner_;
};

// Waits for the window's first paint; the picture reaches the screen when the event loop is back
// from that pass (the children paint and the backing store flushes in it), so the time is taken
// in the next turn of the loop.
class FirstPaintRecorder : public QObject {
  public:
    FirstPaintRecorder(QWidget* window, QString file) : QObject(window), file_(std::move(file)) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !seen_) {
            seen_ = true;
            QTimer::singleShot(0, this, [this] {
                const qint64 ms = QDateTime::currentMSecsSinceEpoch();
                QFile out(file_);
                if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
                    out.write(QString("%1.%2\n")
                                  .arg(ms / 1000)
                                  .arg(ms % 1000, 3, 10, QChar('0'))
                                  .toUtf8());
                deleteLater();
            });
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    QString file_;
    bool seen_ = false;
};

}  // namespace

void RecordFirstPaint(QWidget* window, const QString& file) {
    if (window != nullptr && !file.isEmpty())
        window->installEventFilter(new FirstPaintRecorder(window, file));
}

TrayIcon::TrayIcon(const QIcon& icon, QObject* parent)
    : QObject(parent), menu_(std::make_unique<QMenu>()), tray_(new QSystemTrayIcon(icon, this)) {
    tray_->setContextMenu(menu_.get());
    connect(tray_, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::DoubleClick || reason == QSystemTrayIcon::Trigger)
                    emit Activated();
            });
}

TrayIcon::~TrayIcon() = default;

bool TrayIcon::IsAvailable() {
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void TrayIcon::SetMenu(const std::vector<std::pair<QString, int>>& items) {
    menu_->clear();
    for (const auto& [text, command] : items) {
        QAction* action = menu_->addAction(text);
        connect(action, &QAction::triggered, this,
                [this, command = command] { emit Command(command); });
    }
}

void TrayIcon::Show() {
    tray_->show();
}

void HideToTray(QWidget* window, bool trayAvailable) {
    if (trayAvailable)
        window->hide();
    else
        window->showMinimized();
}

void ShowModal(QWidget* window, QWidget* owner) {
    window->ensurePolished();  // a frameless window takes its shadow's size here
    if (owner) {
        owner->setEnabled(false);
        window->installEventFilter(new OwnerRelease(window, owner));
        const QRect frame = owner->frameGeometry();
        QRect placed(QPoint(), window->size());
        placed.moveCenter(frame.center());
        window->move(placed.topLeft());
    }
    // Disabling the owner must not disable the window: a top level of its own, not a child.
    window->setEnabled(true);
    window->show();
    window->raise();
    window->activateWindow();
    window->setFocus();
}

void PickFolder(QWidget* owner, const QString& title, const QString& start,
                std::function<void(const QString& folder)> done) {
    auto* dialog = new QFileDialog(owner, title, start);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setObjectName("folder_picker");
    QPointer<QWidget> guard(owner);
    QObject::connect(
        dialog, &QFileDialog::finished, dialog,
        [dialog, guard, hadOwner = owner != nullptr, done](int result) {
            if (hadOwner && !guard)
                return;
            const QStringList chosen = dialog->selectedFiles();
            done(result == QDialog::Accepted && !chosen.isEmpty() ? chosen.first() : QString());
        });
    // Window-modal and asynchronous: the event loop, and so thread 0's tasks, keep running.
    dialog->open();
}

}  // namespace vh::ui
