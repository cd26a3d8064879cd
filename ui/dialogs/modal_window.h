// The pattern every box and form of the launcher follows: the layout's window shown over its
// owner (which is disabled meanwhile), one result that closes the window, the result callback
// run as a posted task once the window has started closing, and the keys and the system close
// turned into results by the window kind.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

class QKeyEvent;

namespace vh::ui {

class ModalWindow : public QObject {
  public:
    // Takes the loaded window; the window, and this with it, is deleted when it closes.
    ModalWindow(std::unique_ptr<QWidget> window, std::function<void(int)> done);

    QWidget* Window() const { return window_; }
    // Disables `owner` (may be null), centres the window over it and shows it with the focus.
    void Show(QWidget* owner);
    // The control that gets the keyboard focus when the window shows.
    void SetInitialFocus(QWidget* control) { initialFocus_ = control; }
    // Closes the window; the callback gets `result` in a posted task unless `runCallback` is
    // false. Later calls do nothing.
    void Finish(int result, bool runCallback = true);
    bool Finished() const { return finished_; }

    // A control of the window by name, or nullptr (missing controls are skipped).
    template <typename T = QWidget>
    T* Find(const char* name) const {
        return window_->findChild<T*>(QString::fromLatin1(name));
    }

  protected:
    // A key pressed in the window or any of its controls; true when it was used.
    virtual bool OnKey(QKeyEvent* event);
    virtual void OnEscape() { Finish(0); }
    // Enter (Return or the keypad's Enter).
    virtual void OnEnter() {}
    // The result of the system's close (or of the owner closing the window); a negative one
    // closes without running the callback.
    virtual int SystemCloseResult() { return 0; }
    // Watches the keys of controls put into the window after it was created.
    void WatchKeys(QWidget* root);

    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void Conclude(int result, bool runCallback);

    QWidget* window_;
    std::function<void(int)> done_;
    QPointer<QWidget> initialFocus_;
    bool finished_ = false;
};

}  // namespace vh::ui
