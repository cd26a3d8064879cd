// The settings window: general settings, game resources and version information as three pages
// in one scrolling list, with a tab strip that scrolls to a page and follows the scroll. The
// player edits a working copy of the settings; confirm applies it, cancel drops it. Choosing the
// game folder, repair and the two update buttons act at once.
#pragma once

#include <QPointer>
#include <functional>
#include <memory>
#include <vector>

#include "settings/records.h"
#include "ui/dialogs/modal_window.h"

class QLineEdit;
class QListWidget;
class QScrollArea;
class QPropertyAnimation;

namespace vh::ui {

class Dialogs;
class SettingForm;

// The speed fields' range, KiB/s.
inline constexpr int kMinSpeedLimit = 100;
inline constexpr int kMaxSpeedLimit = 10240;

// One page of the settings window; it lives as long as the window.
class SettingPage {
  public:
    SettingPage(SettingForm& form, QWidget* page) : form_(form), page_(page) {}
    virtual ~SettingPage() = default;
    SettingPage(const SettingPage&) = delete;
    SettingPage& operator=(const SettingPage&) = delete;

    QWidget* Widget() const { return page_; }
    // The flow or the game folder changed.
    virtual void Refresh() {}
    // The page list scrolled while this page was marked.
    virtual void OnScroll() {}

  protected:
    template <typename T = QWidget>
    T* Find(const char* name) const {
        return page_->findChild<T*>(QString::fromLatin1(name));
    }
    SettingForm& form_;
    QWidget* page_;
};

class SettingForm final : public ModalWindow {
  public:
    static SettingForm* Create(Dialogs& dialogs, std::function<void(int)> done);

    Dialogs& Owner() { return dialogs_; }
    settings::LauncherSettings& Working() { return working_; }
    // Marks tab k and scrolls the page list to page k; k outside 0-2 is ignored.
    void ShowPage(int k);
    int MarkedPage() const { return marked_; }
    void Refresh();
    void Confirm();
    void Cancel() { Finish(0); }

  protected:
    bool OnKey(QKeyEvent* event) override;

  private:
    SettingForm(Dialogs& dialogs, std::unique_ptr<QWidget> window, std::function<void(int)> done);
    void MarkTab(int k);
    void FollowScroll();
    bool eventFilter(QObject* watched, QEvent* event) override;

    Dialogs& dialogs_;
    settings::LauncherSettings working_;
    QListWidget* tabs_ = nullptr;
    QScrollArea* pages_ = nullptr;
    QWidget* filler_ = nullptr;
    QPropertyAnimation* scroll_ = nullptr;
    std::vector<std::unique_ptr<SettingPage>> pageList_;
    int marked_ = -1;
};

// A speed field's text after an edit: digits beyond the maximum show the maximum; an empty
// text stays empty.
QString CapSpeedText(const QString& text);
// The value a speed field commits: 100 for an empty text, else the value within 100-10240.
int CommitSpeedValue(const QString& text);

}  // namespace vh::ui
