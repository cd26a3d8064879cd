/*
 * The settings window holds three pages: general, resource and version. They are stacked in one
 * scroll area, and a tab list marks the page in view. The pages edit the form's working settings,
 * which are taken from the context's settings when the form is created. Confirm commits the speed
 * fields and passes those settings to ApplySettings before finishing with 1. The resource and
 * version pages enable their actions from the current state in Refresh, and some actions cancel
 * the form and start work in the context directly. Picking a tab animates the scroll bar to that
 * page, and any scroll re-marks the tab of the page whose top lies at or above the position.
 */
#include "ui/dialogs/setting_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>

#include "game/game_process.h"
#include "protocol/messages.h"
#include "settings/languages.h"
#include "ui/dialogs/dialogs.h"
#include "ui/kit/desktop.h"
#include "util/path.h"

namespace vh::ui {
namespace {

// The index matches the tab_pageN.xml file and the page kind built for it.
const char* const kTabTextIds[] = {"STRING_TAB_NORMAL", "STRING_TAB_RESOURCE",
                                   "STRING_TAB_VERSION"};

void SetTooltipId(Toolkit& kit, QWidget* widget, const char* tooltipId) {
    if (!widget)
        return;
    // The toolkit resolves tooltipId through the string table when Apply runs.
    widget->setProperty("tooltipId", tooltipId);
    kit.Apply(widget);
}

// A game run between its start and the placing of its files keeps the game folder and the
// update actions out of reach.
bool GameRunBusy(const app::StateInfo& state) {
    // Only game states with ids 1 through 6 count as busy.
    return state.target == flow::UpdateTarget::Game && state.id >= 1 && state.id <= 6;
}
bool UpdateActionsAllowed(const app::StateInfo& state) {
    // Examples: id -1 is allowed for any target, id 3 for the game is not, id 7 for the game is,
    // and id 7 for another target is not.
    return state.id < 0 || (state.target == flow::UpdateTarget::Game && !GameRunBusy(state));
}

// Cancels the settings window and hides the launcher when the game runs and came to the front;
// false when the action should go on.
bool HandOverToRunningGame(SettingForm& form) {
    const DialogHooks& hooks = form.Owner().Hooks();
    // The hooks, when set, replace the built-in running check. Without an activateGameWindow hook,
    // or when activation fails, nothing is handed over.
    const bool running = hooks.isGameRunning ? hooks.isGameRunning() : game::IsGameRunning();
    if (!running || !hooks.activateGameWindow || !hooks.activateGameWindow())
        return false;
    app::LauncherContext& context = form.Owner().Context();
    // The form is cancelled before the main window is asked to hide to the tray.
    form.Cancel();
    context.PostToMainWindow(app::MSG_HIDE_TO_TRAY, 0, 0);
    return true;
}

// One speed row: the no-limit and the limit option and the digits-only field, tied to a flag
// and a value of the working copy.
class SpeedRow : public QObject {
  public:
    SpeedRow(QWidget* page, const char* noLimitName, const char* limitName, const char* editName,
             bool& flag, int32_t& value)
        : QObject(page), flag_(flag), value_(value) {
        auto* noLimit = page->findChild<QRadioButton*>(noLimitName);
        auto* limit = page->findChild<QRadioButton*>(limitName);
        edit_ = page->findChild<QLineEdit*>(editName);
        if (noLimit)
            noLimit->setChecked(!flag);
        if (limit)
            limit->setChecked(flag);
        if (edit_) {
            // Digits only. An empty text passes the validator and is dealt with on commit.
            edit_->setValidator(
                new QRegularExpressionValidator(QRegularExpression("[0-9]*"), edit_));
            edit_->setText(QString::number(value));
            edit_->setEnabled(flag);
            connect(edit_, &QLineEdit::textChanged, this, [this](const QString& text) {
                // Values above the maximum are replaced while typing. The replacing setText fires
                // this handler again, and that call leaves the text alone.
                const QString capped = CapSpeedText(text);
                if (capped != text)
                    edit_->setText(capped);
            });
            connect(edit_, &QLineEdit::returnPressed, this, [this] { Commit(); });
            // The filter commits the field when it loses the focus.
            edit_->installEventFilter(this);
        }
        if (noLimit) {
            connect(noLimit, &QRadioButton::toggled, this, [this](bool on) {
                if (on)
                    SetLimited(false);
            });
        }
        if (limit) {
            connect(limit, &QRadioButton::toggled, this, [this](bool on) {
                if (on)
                    SetLimited(true);
            });
        }
    }

    void Commit() {
        if (!edit_)
            return;
        // The field shows the normalized number, and the working value takes it, so the two agree
        // after each commit.
        const int committed = CommitSpeedValue(edit_->text());
        edit_->setText(QString::number(committed));
        value_ = committed;
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == edit_ && event->type() == QEvent::FocusOut)
            Commit();
        return QObject::eventFilter(watched, event);
    }

  private:
    void SetLimited(bool limited) {
        // Only the flag and the field's enabled state change; the stored value stays as it is.
        flag_ = limited;
        if (edit_)
            edit_->setEnabled(limited);
    }

    bool& flag_;
    int32_t& value_;
    QLineEdit* edit_ = nullptr;
};

class GeneralPage final : public SettingPage {
  public:
    GeneralPage(SettingForm& form, QWidget* page) : SettingPage(form, page) {
        Toolkit& kit = form.Owner().Kit();
        settings::LauncherSettings& working = form.Working();
        if (auto* box = Find("vbox_set_language"))
            box->show();
        language_ = Find<QComboBox>("combo_set_language");
        if (language_) {
            // Every language but Japanese, which the launcher does not offer.
            for (int32_t i = 0; i < settings::kLanguageCount; ++i) {
                if (i == settings::kJapaneseLanguage)
                    continue;
                // The item data carries the language index as text. Because Japanese is skipped,
                // combo indexes and language indexes differ after that point.
                language_->addItem(kit.Text(settings::kLanguages[i].nameKey), QString::number(i));
            }
            // A saved language not in the list gives -1, and max turns that into the first item.
            const int current = language_->findData(QString::number(working.languageType));
            language_->setCurrentIndex(std::max(current, 0));
            QObject::connect(
                language_, &QComboBox::currentIndexChanged, page, [this, &working](int index) {
                    working.languageType = language_->itemData(index).toString().toInt();
                });
        }
        SetTooltipId(kit, Find("speed_tip"), "STRING_DOWNLOAD_LIMIT_TIP");
        SetTooltipId(kit, Find("predlc_speed_tip"), "STRING_PREDLC_LIMIT_TIP");

        if (auto* start = Find<QCheckBox>("checkbox_start")) {
            start->setChecked(working.automaticStart);
            QObject::connect(start, &QCheckBox::toggled, page,
                             [&working](bool on) { working.automaticStart = on; });
        }
        // Both radio buttons drive one flag, and each acts only when turned on, so the one turning
        // off makes no change.
        auto* tray = Find<QRadioButton>("option_trayicon");
        auto* exit = Find<QRadioButton>("option_exit");
        if (tray)
            tray->setChecked(working.closeToHide);
        if (exit)
            exit->setChecked(!working.closeToHide);
        if (tray) {
            QObject::connect(tray, &QRadioButton::toggled, page, [&working](bool on) {
                if (on)
                    working.closeToHide = true;
            });
        }
        if (exit) {
            QObject::connect(exit, &QRadioButton::toggled, page, [&working](bool on) {
                if (on)
                    working.closeToHide = false;
            });
        }
        // Both rows are Qt children of the page, which deletes them. The raw pointers are kept for
        // Confirm and OnKey.
        download_ = new SpeedRow(page, "option_nolimit_speed", "option_limit_speed", "text_speed",
                                 working.downloadLimit, working.downloadSpeed);
        predownload_ =
            new SpeedRow(page, "predlc_option_nolimit_speed", "predlc_option_limit_speed",
                         "predlc_text_speed", working.predlcLimit, working.predlcSpeed);
    }

    void OnScroll() override {
        // Scrolling moves the combo, so its open popup is closed instead of left hanging in place.
        if (language_)
            language_->hidePopup();
    }

    SpeedRow* DownloadRow() const { return download_; }
    SpeedRow* PreDownloadRow() const { return predownload_; }

  private:
    QComboBox* language_ = nullptr;
    SpeedRow* download_ = nullptr;
    SpeedRow* predownload_ = nullptr;
};

class ResourcePage final : public SettingPage {
  public:
    ResourcePage(SettingForm& form, QWidget* page) : SettingPage(form, page) {
        Toolkit& kit = form.Owner().Kit();
        SetTooltipId(kit, Find("local_tip"), "STRING_RESOURCE_LOCAL_TIP");
        SetTooltipId(kit, Find("repair_tip"), "STRING_RESOURCE_REPAIR_TIP");
        path_ = Find<QLabel>("text_game_path");
        if (path_) {
            path_->setTextFormat(Qt::PlainText);
            ShowPath(QString::fromStdString(form.Working().gamePath));
        }
        find_ = Find<QPushButton>("btn_find_game");
        if (find_)
            QObject::connect(find_, &QPushButton::clicked, page, [this] { PickGameFolder(); });
        repair_ = Find<QPushButton>("btn_repair_game");
        if (repair_)
            QObject::connect(repair_, &QPushButton::clicked, page, [this] { Repair(); });
        // The buttons take their enabled state from the current state right away, before any later
        // Refresh.
        Refresh();
    }

    void Refresh() override {
        const app::StateInfo state = form_.Owner().Context().CurrentStateInfo();
        // The folder can be changed unless a game run is busy, while repair needs the stricter
        // UpdateActionsAllowed.
        if (find_)
            find_->setEnabled(!GameRunBusy(state));
        if (repair_)
            repair_->setEnabled(UpdateActionsAllowed(state));
    }

    // A folder the picker gave: taken at once when the game is there, refused otherwise.
    void UseGameFolder(const QString& chosen) {
        const std::string folder = util::NormalizeFolderPath(chosen.toStdString());
        Dialogs& dialogs = form_.Owner();
        app::LauncherContext& context = dialogs.Context();
        // A refused folder shows an error owned by the form and changes nothing.
        if (!game::IsGameInstalled(folder, "")) {
            app::MessageBoxRequest request;
            request.owner = WindowIdOf(form_.Window());
            request.titleId = "STRING_ERROR_NOTICE";
            request.contentId = "STRING_ERROR_INVALID_GAME_PATH";
            request.confirmId = "STRING_CONFIRM";
            context.ShowMessageBox(std::move(request));
            return;
        }
        ShowPath(QString::fromStdString(folder));
        // Both the working settings and the context take the path, so a later Confirm applies the
        // same folder.
        form_.Working().gamePath = folder;
        context.SetGamePath(folder);
        context.SaveEnvConfig();
        context.ReadGameVersion();
        context.PostToMainWindow(app::MSG_REFRESH_STATE, 0, 0);
        if (dialogs.Hooks().reportGamePathChanged)
            dialogs.Hooks().reportGamePathChanged();
    }

  private:
    void ShowPath(const QString& path) {
        if (!path_)
            return;
        path_->setText(path);
        path_->setToolTip(path);
    }

    void PickGameFolder() {
        Dialogs& dialogs = form_.Owner();
        // The picker answers later. The page widget is guarded, and the form must not be finished,
        // before this page is used.
        QPointer<QWidget> page = page_;
        PickFolder(form_.Window(), dialogs.Kit().Text("STRING_SELECT_PATH"),
                   QString::fromStdString(form_.Working().gamePath),
                   [this, page](const QString& folder) {
                       if (page && !form_.Finished() && !folder.isEmpty())
                           UseGameFolder(folder);
                   });
    }

    void Repair() {
        // When the running game was brought to the front, the form is already cancelled and repair
        // does not start.
        if (HandOverToRunningGame(form_))
            return;
        Dialogs& dialogs = form_.Owner();
        app::LauncherContext& context = dialogs.Context();
        // The button is disabled before the form cancels, so a second click cannot start another
        // repair.
        repair_->setEnabled(false);
        form_.Cancel();
        // Once the repair is done, the game flow runs with false.
        game::RepairGame(context.GamePath(), [&context] { context.RunGameFlow(false); });
        if (dialogs.Hooks().reportRepairRequested)
            dialogs.Hooks().reportRepairRequested();
    }

    QLabel* path_ = nullptr;
    QPushButton* find_ = nullptr;
    QPushButton* repair_ = nullptr;
};

class VersionPage final : public SettingPage {
  public:
    VersionPage(SettingForm& form, QWidget* page) : SettingPage(form, page) {
        launcherUpdate_ = Find<QPushButton>("btn_launcher_update");
        gameUpdate_ = Find<QPushButton>("btn_game_update");
        launcherVersion_ = Find<QLabel>("label_launcher_version");
        gameVersion_ = Find<QLabel>("label_game_version");
        if (launcherUpdate_) {
            // The hook report comes first, then the button is disabled and the form cancelled,
            // before the launcher check restarts.
            QObject::connect(launcherUpdate_, &QPushButton::clicked, page, [this] {
                Dialogs& dialogs = form_.Owner();
                if (dialogs.Hooks().reportLauncherUpdate)
                    dialogs.Hooks().reportLauncherUpdate();
                launcherUpdate_->setEnabled(false);
                app::LauncherContext& context = dialogs.Context();
                form_.Cancel();
                context.RestartLauncherCheck();
            });
        }
        if (gameUpdate_) {
            QObject::connect(gameUpdate_, &QPushButton::clicked, page, [this] {
                // A running game that came to the front takes the place of the update.
                if (HandOverToRunningGame(form_))
                    return;
                Dialogs& dialogs = form_.Owner();
                if (dialogs.Hooks().reportGameUpdate)
                    dialogs.Hooks().reportGameUpdate();
                gameUpdate_->setEnabled(false);
                app::LauncherContext& context = dialogs.Context();
                form_.Cancel();
                context.RunGameFlow(false);
            });
        }
        // Each button opens its link key through the owner.
        for (auto [name, key] :
             {std::pair{"btn_agreement", "Service"}, std::pair{"btn_privacy", "Privacy"}}) {
            if (auto* button = Find<QPushButton>(name)) {
                QObject::connect(button, &QPushButton::clicked, page,
                                 [this, key = key] { form_.Owner().OpenLink(key, true); });
            }
        }
        Refresh();
    }

    void Refresh() override {
        app::LauncherContext& context = form_.Owner().Context();
        // Both update buttons share one rule: no state at all, or a game state that is not busy.
        const bool allowed = UpdateActionsAllowed(context.CurrentStateInfo());
        if (launcherUpdate_)
            launcherUpdate_->setEnabled(allowed);
        if (gameUpdate_)
            gameUpdate_->setEnabled(allowed);
        const app::VersionTexts versions = context.Versions();
        Toolkit& kit = form_.Owner().Kit();
        if (launcherVersion_) {
            launcherVersion_->setText(kit.Format(
                "STRING_VERSION_LABEL", {QString::fromStdString(versions.launcherVersion)}));
        }
        if (gameVersion_) {
            gameVersion_->setText(kit.Format("STRING_VERSION_LABEL",
                                             {QString::fromStdString(versions.displayVersion)}));
        }
    }

  private:
    QPushButton* launcherUpdate_ = nullptr;
    QPushButton* gameUpdate_ = nullptr;
    QLabel* launcherVersion_ = nullptr;
    QLabel* gameVersion_ = nullptr;
};

}  // namespace

// An empty text is returned unchanged, so the field can be cleared while typing. A non-number of
// up to 9 characters is also returned as it is. Example: "12345678901" has more than 9 characters
// and becomes kMaxSpeedLimit.
QString CapSpeedText(const QString& text) {
    if (text.isEmpty())
        return text;
    // More digits than an int holds are above the maximum anyway.
    bool ok = false;
    const qlonglong value = text.size() > 9 ? kMaxSpeedLimit + 1 : text.toLongLong(&ok);
    if (text.size() <= 9 && !ok)
        return text;
    return QString::number(std::min<qlonglong>(value, kMaxSpeedLimit));
}

// An empty or unparsable text gives kMinSpeedLimit, and more than 9 characters gives
// kMaxSpeedLimit. Any other number is clamped into [kMinSpeedLimit, kMaxSpeedLimit].
int CommitSpeedValue(const QString& text) {
    if (text.isEmpty())
        return kMinSpeedLimit;
    bool ok = false;
    const qlonglong value = text.size() > 9 ? kMaxSpeedLimit : text.toLongLong(&ok);
    if (text.size() <= 9 && !ok)
        return kMinSpeedLimit;
    return static_cast<int>(std::clamp<qlonglong>(value, kMinSpeedLimit, kMaxSpeedLimit));
}

SettingForm::SettingForm(Dialogs& dialogs, std::unique_ptr<QWidget> window,
                         std::function<void(int)> done)
    : ModalWindow(std::move(window), std::move(done)),
      dialogs_(dialogs),
      working_(dialogs.Context().Settings()) {}

SettingForm* SettingForm::Create(Dialogs& dialogs, std::function<void(int)> done) {
    Toolkit& kit = dialogs.Kit();
    QString error;
    std::unique_ptr<QWidget> layout = kit.LoadLayout("setting/skin.xml", &error);
    if (!layout)
        return nullptr;
    auto* form = new SettingForm(dialogs, std::move(layout), std::move(done));
    if (auto* confirm = form->Find<QPushButton>("btn_confirm"))
        QObject::connect(confirm, &QPushButton::clicked, form, [form] { form->Confirm(); });
    for (const char* name : {"btn_cancel", "btn_close"}) {
        if (auto* cancel = form->Find<QPushButton>(name))
            QObject::connect(cancel, &QPushButton::clicked, form, [form] { form->Cancel(); });
    }

    // Either control may be missing. Tabs, pages, the filler and the animation are each built only
    // when the control they need exists.
    form->tabs_ = form->Find<QListWidget>("setting_btns");
    form->pages_ = form->Find<QScrollArea>("setting_pages");
    if (form->tabs_) {
        // The marked tab: its label's marked colour on the light gold of a chosen list item.
        const QColor marked = kit.CurrentTheme().Color("bk_listitem_hovered");
        form->tabs_->setStyleSheet(
            QString("QListWidget#setting_btns::item:selected { background-color: %1; }")
                .arg(marked.name()));
    }
    if (form->pages_) {
        // The page list's scroll bar takes the list's skin.
        kit.SetStyleClass(form->pages_->verticalScrollBar(),
                          form->pages_->property("styleClass").toString());
    }
    QWidget* content = form->pages_ ? form->pages_->widget() : nullptr;
    // Three tabs and three pages. A page whose layout fails to load is skipped with continue, and
    // the page kind is chosen by i.
    for (int i = 0; i < 3; ++i) {
        if (form->tabs_) {
            if (std::unique_ptr<QWidget> label = kit.LoadLayout("setting/tab_label.xml", &error)) {
                label->setObjectName(QString("tab_label_%1").arg(i));
                if (auto* name = label->findChild<QLabel*>("tab_name")) {
                    name->setProperty("textId", kTabTextIds[i]);
                    kit.Apply(name);
                }
                auto* item = new QListWidgetItem;
                item->setSizeHint(label->size());
                form->tabs_->insertItem(i, item);
                // The list takes the label widget, so the unique_ptr releases it.
                form->tabs_->setItemWidget(item, label.release());
            }
        }
        if (content && content->layout()) {
            std::unique_ptr<QWidget> page =
                kit.LoadLayout(QString("setting/tab_page%1.xml").arg(i), &error);
            if (!page)
                continue;
            page->setObjectName(QString("tab_page_%1").arg(i));
            QWidget* widget = page.release();
            content->layout()->addWidget(widget);
            // The page's controls arrive after the ModalWindow constructor, so their keys are
            // watched here. The page itself is filtered for the Resize of the last page.
            form->WatchKeys(widget);
            widget->installEventFilter(form);
            if (i == 0)
                form->pageList_.push_back(std::make_unique<GeneralPage>(*form, widget));
            else if (i == 1)
                form->pageList_.push_back(std::make_unique<ResourcePage>(*form, widget));
            else
                form->pageList_.push_back(std::make_unique<VersionPage>(*form, widget));
        }
    }
    if (content && content->layout()) {
        // Room below the last page, so that every page can scroll up to the top of the view.
        form->filler_ = new QWidget(content);
        form->filler_->setObjectName("setting_pages_filler");
        content->layout()->addWidget(form->filler_);
        // A resized viewport changes the room the filler must leave below the last page.
        form->pages_->viewport()->installEventFilter(form);
    }
    if (form->tabs_) {
        // The first row is set before the signals are connected, so this does not call ShowPage.
        form->tabs_->setCurrentRow(0);
        QObject::connect(form->tabs_, &QListWidget::currentRowChanged, form,
                         [form](int row) { form->ShowPage(row); });
        // Pressing the current tab again gives no currentRowChanged, so itemPressed scrolls back
        // to its page.
        QObject::connect(form->tabs_, &QListWidget::itemPressed, form,
                         [form](QListWidgetItem* item) { form->ShowPage(form->tabs_->row(item)); });
    }
    if (form->pages_) {
        // The animation drives the scroll bar's value over 200 ms.
        form->scroll_ = new QPropertyAnimation(form->pages_->verticalScrollBar(), "value", form);
        form->scroll_->setDuration(200);
        form->scroll_->setEasingCurve(QEasingCurve::OutCubic);
        // Every value change runs FollowScroll, whether it comes from the user or from the
        // animation.
        QObject::connect(form->pages_->verticalScrollBar(), &QScrollBar::valueChanged, form,
                         [form] { form->FollowScroll(); });
    }
    form->ShowPage(0);
    return form;
}

void SettingForm::MarkTab(int k) {
    marked_ = k;
    if (!tabs_)
        return;
    for (int i = 0; i < tabs_->count(); ++i) {
        QListWidgetItem* item = tabs_->item(i);
        // Signals are blocked so that setCurrentRow does not re-enter ShowPage through
        // currentRowChanged.
        const QSignalBlocker quiet(tabs_);
        item->setSelected(i == k);
        if (i == k)
            tabs_->setCurrentRow(i);
        // The marked tab shows the layout's disabled colour.
        if (QWidget* label = tabs_->itemWidget(item)) {
            if (auto* name = label->findChild<QLabel*>("tab_name"))
                name->setEnabled(i != k);
        }
    }
}

void SettingForm::ShowPage(int k) {
    // Out-of-range indexes are ignored, which also covers an empty page list.
    if (k < 0 || k >= static_cast<int>(pageList_.size()))
        return;
    MarkTab(k);
    if (!pages_ || !scroll_)
        return;
    QScrollBar* bar = pages_->verticalScrollBar();
    // Any running scroll stops before a new one starts from the current value.
    scroll_->stop();
    // A page lower than the scroll range allows stops at the maximum. Example: page top 900 and
    // maximum 700 give 700.
    const int target = std::min(pageList_[k]->Widget()->y(), bar->maximum());
    // Already in place: no animation, but the tab is still marked.
    if (target == bar->value())
        return;
    scroll_->setStartValue(bar->value());
    scroll_->setEndValue(target);
    scroll_->start();
}

void SettingForm::FollowScroll() {
    // The marked page hears of the scroll first; the general page closes its language popup.
    if (marked_ >= 0 && marked_ < static_cast<int>(pageList_.size()))
        pageList_[marked_]->OnScroll();
    const int position = pages_->verticalScrollBar()->value();
    int page = 0;
    // The page shown is the last one whose top is at or above the position. Example: tops 0, 400
    // and 900 at position 450 mark page 1.
    for (int i = static_cast<int>(pageList_.size()) - 1; i >= 0; --i) {
        if (pageList_[i]->Widget()->y() <= position) {
            page = i;
            break;
        }
    }
    // While an animated scroll runs, the tab it was started for stays marked.
    if (scroll_ && scroll_->state() == QAbstractAnimation::Running)
        return;
    if (page != marked_)
        MarkTab(page);
}

void SettingForm::Refresh() {
    // Each page re-reads the state to enable or disable its own actions.
    for (const auto& page : pageList_)
        page->Refresh();
}

void SettingForm::Confirm() {
    // Confirm can be reached from the button and from Enter, but it applies only once.
    if (Finished())
        return;
    // What the speed fields hold counts even when they never lost the focus: Enter typed in a
    // field, or a window the desktop did not activate, sends no focus-out that would commit it.
    if (auto* page =
            pageList_.empty() ? nullptr : dynamic_cast<GeneralPage*>(pageList_.front().get())) {
        for (SpeedRow* row : {page->DownloadRow(), page->PreDownloadRow()}) {
            if (row)
                row->Commit();
        }
    }
    // The settings are applied before the window closes and before the callback is posted.
    dialogs_.Context().ApplySettings(working_);
    Finish(1);
}

bool SettingForm::OnKey(QKeyEvent* event) {
    QWidget* focus = Window()->focusWidget();
    // Only the download speed field has its own key handling; the pre-download field goes the
    // general way.
    const bool inDownloadSpeed = focus && focus->objectName() == "text_speed";
    switch (event->key()) {
        case Qt::Key_Escape:
            // Escape in that field leaves the window open and only ends the edit.
            if (inDownloadSpeed)
                focus->clearFocus();  // losing the focus commits the field
            else
                Cancel();
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (inDownloadSpeed) {
                if (auto* page = pageList_.empty()
                                     ? nullptr
                                     : dynamic_cast<GeneralPage*>(pageList_.front().get()))
                    page->DownloadRow()->Commit();
                focus->clearFocus();
                return true;
            }
            // A focused field commits as it loses the focus, before the window confirms.
            if (focus)
                focus->clearFocus();
            Confirm();
            return true;
        default:
            // Other keys go on to the focused control.
            return false;
    }
}

bool SettingForm::eventFilter(QObject* watched, QEvent* event) {
    const bool layoutChanged = event->type() == QEvent::Resize;
    if (layoutChanged && filler_ && pages_ && !pageList_.empty() &&
        (watched == pages_->viewport() || watched == pageList_.back()->Widget())) {
        // Example: a viewport 500 high and a last page 320 high give a filler of 180, so the last
        // page's top can reach the top of the view.
        const int room = pages_->viewport()->height() - pageList_.back()->Widget()->height();
        filler_->setFixedHeight(std::max(0, room));
    }
    // The base filter still handles keys and the system close for the watched objects.
    return ModalWindow::eventFilter(watched, event);
}

}  // namespace vh::ui
