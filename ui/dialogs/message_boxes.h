// The message box (title, content, detail, up to two buttons) and the option box (one group of
// radio choices and a button).
#pragma once

#include <memory>

#include "app/ports.h"
#include "ui/dialogs/modal_window.h"
#include "ui/kit/toolkit.h"

namespace vh::ui {

class MessageBoxWindow final : public ModalWindow {
  public:
    // Null when the layout cannot be loaded.
    static MessageBoxWindow* Create(Toolkit& toolkit, const app::MessageBoxRequest& request);

  protected:
    bool OnKey(QKeyEvent* event) override;

  private:
    MessageBoxWindow(std::unique_ptr<QWidget> window, std::function<void(int)> done)
        : ModalWindow(std::move(window), std::move(done)) {}
};

class OptionsBoxWindow final : public ModalWindow {
  public:
    static OptionsBoxWindow* Create(Toolkit& toolkit, const app::OptionsBoxRequest& request);
    int Chosen() const { return chosen_; }

  protected:
    // Escape closes without a choice; the system close confirms the current one.
    void OnEscape() override { Finish(0, false); }
    void OnEnter() override { Finish(chosen_); }
    int SystemCloseResult() override { return chosen_; }

  private:
    OptionsBoxWindow(std::unique_ptr<QWidget> window, std::function<void(int)> done)
        : ModalWindow(std::move(window), std::move(done)) {}

    int chosen_ = 0;
};

// Gives a label or button a text id of the string table (kept on a language switch) when `id`
// is not empty, else the literal text.
void SetTextOrId(Toolkit& toolkit, QWidget* widget, const std::string& id,
                 const std::string& literal);

}  // namespace vh::ui
