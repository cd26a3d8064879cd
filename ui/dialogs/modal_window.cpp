#include "ui/dialogs/modal_window.h"

#include <QCoreApplication>
#include <QKeyEvent>

#include "ui/kit/desktop.h"

namespace vh::ui {

ModalWindow::ModalWindow(std::unique_ptr<QWidget> window, std::function<void(int)> done)
    : QObject(window.get()), window_(window.release()), done_(std::move(done)) {
    window_->setAttribute(Qt::WA_DeleteOnClose);
    window_->installEventFilter(this);
    WatchKeys(window_);
}

void ModalWindow::WatchKeys(QWidget* root) {
    for (QWidget* child : root->findChildren<QWidget*>())
        child->installEventFilter(this);
}

void ModalWindow::Show(QWidget* owner) {
    ShowModal(window_, owner);
    if (initialFocus_)
        initialFocus_->setFocus(Qt::OtherFocusReason);
}

void ModalWindow::Finish(int result, bool runCallback) {
    if (finished_)
        return;
    // The window goes first (the owner gets its input back as it closes); the caller hears of
    // it afterwards, from the event loop.
    Conclude(result, runCallback);
    window_->close();
}

void ModalWindow::Conclude(int result, bool runCallback) {
    finished_ = true;
    std::function<void(int)> done = std::move(done_);
    if (runCallback && done) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [done = std::move(done), result] { done(result); },
            Qt::QueuedConnection);
    }
}

bool ModalWindow::OnKey(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Escape:
            OnEscape();
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            OnEnter();
            return true;
        default:
            return false;
    }
}

bool ModalWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && !finished_)
        return OnKey(static_cast<QKeyEvent*>(event));
    if (watched == window_ && event->type() == QEvent::Close && !finished_) {
        // The system's close (or the owner closing it): the window kind decides what it means,
        // and the close goes on.
        const int result = SystemCloseResult();
        Conclude(result, result >= 0);
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace vh::ui
