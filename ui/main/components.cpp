/*
 * Drives the main window's asset and pre-download pages. Each page object loads its layout into
 * the shared tab box, finds its named child controls through QPointer fields, and redraws them
 * from the launcher context and from the download messages routed to its On handlers. InitControls
 * has to follow a successful Load, because Find returns null until the page exists. Button clicks
 * go back to the launcher context or the window services, and the pause or resume answer
 * re-enables the button through OnPaused. Controls carrying a text id are re-texted by the
 * toolkit, and SetPlainText removes that id from text built in code.
 */
#include "ui/main/components.h"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <functional>

#include "protocol/messages.h"
#include "telemetry/occasions.h"
#include "ui/main/formats.h"
#include "util/path.h"

namespace vh::ui {

namespace {

// Watches one widget's events for a page: clicks inside a hint box, the pointer entering and
// leaving it.
class EventHook final : public QObject {
  public:
    explicit EventHook(std::function<void(QEvent*)> onEvent) : onEvent_(std::move(onEvent)) {}
    // Only observes: returning false lets every event still reach the watched widget.
    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        onEvent_(event);
        return false;
    }

  private:
    std::function<void(QEvent*)> onEvent_;
};

// A null widget is ignored. A widget that is neither a label nor a button only loses its text id.
void SetPlainText(QWidget* widget, const QString& text) {
    if (widget == nullptr)
        return;
    // A translated text put in by code: a later re-texting of the window must not replace it.
    widget->setProperty("textId", QVariant());
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        // Plain text keeps the label from reading the formatted sizes and times as rich text.
        label->setTextFormat(Qt::PlainText);
        label->setText(text);
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        button->setText(text);
    }
}

// On failure nothing is inserted and `page` keeps its old value.
bool LoadInto(Toolkit& toolkit, const QString& layout, QStackedWidget* tabs, int index,
              QPointer<QWidget>& page, QString* error) {
    std::unique_ptr<QWidget> loaded = toolkit.LoadLayout(layout, error);
    if (!loaded)
        return false;
    // The guarded pointer is taken before ownership passes to the tab box, so it tracks a widget
    // the box now owns and goes null if the box deletes it.
    page = loaded.get();
    tabs->insertWidget(index, loaded.release());
    return true;
}

}  // namespace

bool UpdateFlowRunning(const app::LauncherContext& context) {
    const int id = context.CurrentStateInfo().id;
    // True only for state ids 1 to 3, 5 and 6. Every other id, including 0, 4 and negative ids,
    // counts as no running flow.
    return (id >= 1 && id <= 3) || id == 5 || id == 6;
}

void SetTextId(Toolkit& toolkit, QWidget* widget, const QString& textId) {
    if (widget == nullptr)
        return;
    // The id is stored before Apply so the toolkit can show the text for that id in the current
    // language and later re-text it.
    widget->setProperty("textId", textId);
    toolkit.Apply(widget);
}

QString TextIdOf(const QWidget* widget) {
    // Empty for a null widget, or when the id was never set or was cleared by SetPlainText.
    return widget == nullptr ? QString() : widget->property("textId").toString();
}

// ---- Asset panel ----------------------------------------------------------------------------

bool TabAsset::Load(const QString& layout, QStackedWidget* tabs, int index, QString* error) {
    return LoadInto(env_.toolkit, layout, tabs, index, page_, error);
}

template <typename T>
T* TabAsset::Find(const char* name) const {
    // Null before Load succeeds or after the tab box deleted the page; findChild searches the
    // page's whole subtree by object name.
    return page_ ? page_->findChild<T*>(name) : nullptr;
}

void TabAssetSetup::InitControls() {
    title_ = Find<QLabel>("text_title");
    path_ = Find<QLabel>("text_set_path");
    SetTextId(env_.toolkit, title_, "STRING_SET_PATH");
    if (path_)
        path_->setText(QString::fromStdString(env_.context.GamePath()));
    if (auto* button = Find<QPushButton>("btn_set_path")) {
        // The button is the connection's context, so the connection ends when the button is
        // destroyed.
        QObject::connect(button, &QPushButton::clicked, button, [this] {
            // Without a dialog host, the click does nothing.
            if (env_.dialogs == nullptr)
                return;
            env_.dialogs->ChooseInstallFolder([this](bool confirmed) {
                if (confirmed)
                    OnFolderConfirmed();
            });
        });
    }
}

void TabAssetSetup::OnFolderConfirmed() {
    // The folder is created before the flow starts; its result is discarded, and the flow starts
    // either way.
    static_cast<void>(util::MakeDirectories(env_.context.GamePath()));
    env_.context.RunGameFlow(false);
    // Telemetry is sent only when a reporter is set.
    if (env_.reporter != nullptr)
        telemetry::ReportGameButton(*env_.reporter, telemetry::GameButtonAction::Install);
}

void TabAssetSetup::ReleaseControls() {
    path_ = nullptr;
}

void TabAssetSetup::Refresh() {
    SetTextId(env_.toolkit, title_, "STRING_SET_PATH");
    if (path_)
        path_->setText(QString::fromStdString(env_.context.GamePath()));
}

void TabAssetDownload::InitControls() {
    // The counters are zeroed so a new page never draws totals left from an earlier download.
    total_ = done_ = bytesPerSecond_ = secondsLeft_ = 0;
    info_ = Find<QLabel>("text_download_info");
    time_ = Find<QLabel>("text_download_time");
    speed_ = Find<QLabel>("text_download_speed");
    progress_ = Find<QProgressBar>("progress");
    control_ = Find<QPushButton>("btn_download_ctrl");
    // data() may be null for a control the layout lacks, hence the check inside the loop.
    for (QLabel* label : {info_.data(), time_.data(), speed_.data()}) {
        if (label)
            label->clear();
    }
    if (progress_)
        progress_->setValue(0);
    if (control_) {
        // Starts with the pause label; OnPaused swaps it together with the style class.
        control_->setAccessibleName(env_.toolkit.Text("STRING_DLC_PAUSED"));
        QObject::connect(control_, &QPushButton::clicked, control_, [this] {
            // Enabled again when the engine says it paused or resumed.
            control_->setEnabled(false);
            env_.services.ToggleDownloadPause();
        });
    }
}

void TabAssetDownload::ReleaseControls() {
    info_ = time_ = speed_ = nullptr;
    progress_ = nullptr;
    control_ = nullptr;
}

// Puts back the waiting look. When the download is paused, no progress messages arrive, so the
// last stored numbers are redrawn instead, and the time text replaces the waiting text.
void TabAssetDownload::Refresh() {
    if (info_)
        info_->setText(" ");
    if (speed_)
        speed_->clear();
    SetTextId(env_.toolkit, time_, "STRING_RESOURCE_WAITING");
    if (control_)
        control_->show();
    if (env_.services.IsDownloadPaused()) {
        DrawInfo();
        DrawSpeed();
        DrawTime();
    }
}

void TabAssetDownload::OnProgress(int64_t total, int64_t done) {
    // Inconsistent counts are dropped whole, keeping the previous values.
    if (done > total)
        return;
    total_ = total;
    done_ = done;
    DrawInfo();
    if (progress_) {
        // A total of 0 or less shows a full bar. Otherwise the result is truncated, for example
        // done 1 and total 3 give 33.33, then 33.
        progress_->setValue(total <= 0 ? 100
                                       : static_cast<int>(static_cast<float>(done) /
                                                          static_cast<float>(total) * 100.0f));
    }
}

void TabAssetDownload::OnSpeed(int64_t secondsLeft, int64_t bytesPerSecond) {
    secondsLeft_ = secondsLeft;
    bytesPerSecond_ = bytesPerSecond;
    DrawInfo();
    DrawSpeed();
    DrawTime();
}

void TabAssetDownload::OnPaused(bool paused) {
    // Without the button nothing changes, not even the speed text.
    if (!control_)
        return;
    // Re-enables the button that its own click disabled.
    control_->setEnabled(true);
    env_.toolkit.SetStyleClass(control_, paused ? "btn_continue" : "btn_pause");
    control_->setAccessibleName(
        env_.toolkit.Text(paused ? "STRING_DOWNLOAD_CONTINUE" : "STRING_DLC_PAUSED"));
    if (paused && speed_) {
        // A paused download shows a zero rate instead of the last measured speed.
        SetPlainText(speed_, env_.toolkit.Format("STRING_DOWNLOAD_SPEED", {"0.00KB"}));
    }
}

void TabAssetDownload::OnCheckProgress(int percent) {
    // During the check the pause button is hidden and the bar shows the check's percent.
    if (control_)
        control_->hide();
    if (progress_)
        progress_->setValue(percent);
}

int TabAssetDownload::ProgressValue() const {
    // -1 signals that the layout has no progress bar.
    return progress_ ? progress_->value() : -1;
}

void TabAssetDownload::DrawInfo() {
    // With no known total nothing is drawn, which also avoids dividing by zero.
    if (!info_ || total_ <= 0)
        return;
    const float percent = static_cast<float>(done_) / static_cast<float>(total_) * 100.0f;
    // For example, done 512 MiB of total 1 GiB gives "50.00% (512.00M/ 1.00G)", with the percent
    // sign placed first for the percent-first language.
    const QString line = FormatAssetLine(percent, FormatSizeRule(static_cast<uint64_t>(done_)),
                                         FormatSizeRule(static_cast<uint64_t>(total_)),
                                         env_.context.Settings().languageType);
    const app::StateInfo state = env_.context.CurrentStateInfo();
    // The launcher wording is used only for a valid state (id 0 or more) whose target is the
    // launcher.
    const bool launcher = state.id >= 0 && state.target == flow::UpdateTarget::Launcher;
    SetPlainText(
        info_, env_.toolkit.Format(launcher ? "STRING_DOWNLOAD_LAUNCHER" : "STRING_DOWNLOAD_ASSET",
                                   {line}));
}

void TabAssetDownload::DrawSpeed() {
    if (speed_) {
        SetPlainText(speed_,
                     env_.toolkit.Format("STRING_DOWNLOAD_SPEED",
                                         {FormatSizeRule(static_cast<uint64_t>(bytesPerSecond_))}));
    }
}

void TabAssetDownload::DrawTime() {
    if (time_)
        SetPlainText(time_,
                     env_.toolkit.Format("STRING_DOWNLOAD_TIME", {FormatTimeLeft(secondsLeft_)}));
}

void TabAssetCheck::InitControls() {
    counter_ = Find<QLabel>("text_check_asset");
    progress_ = Find<QProgressBar>("progress");
    if (counter_)
        counter_->clear();
    if (progress_)
        progress_->setValue(0);
}

void TabAssetCheck::ReleaseControls() {
    counter_ = nullptr;
}

void TabAssetCheck::OnCheckProgress(int64_t packedCounter, int percent) {
    if (counter_) {
        const auto packed = static_cast<uint32_t>(packedCounter);
        // Only the low 32 bits count. For example, 0x00050003 shows "(3/5)", and 0 clears the
        // label.
        counter_->setText(packed == 0 ? QString()
                                      : QString("(%1/%2)").arg(packed & 0xFFFF).arg(packed >> 16));
    }
    if (progress_)
        progress_->setValue(percent);
}

// ---- Pre-download panel ---------------------------------------------------------------------

bool TabPreDlc::Load(const QString& layout, int index, QString* error) {
    return LoadInto(env_.toolkit, layout, tabs_, index, page_, error);
}

template <typename T>
T* TabPreDlc::Find(const char* name) const {
    return page_ ? page_->findChild<T*>(name) : nullptr;
}

void TabPreDlc::ShowOccupiedMessage() {
    env_.context.ShowMessageBox(0, "STRING_ERROR_NOTICE", "STRING_ERROR_DLC_OCCUPIED", "",
                                "STRING_CONFIRM", nullptr);
}

void TabPreDlc::ForwardClicks(QWidget* box, QPushButton* button) {
    if (box == nullptr || button == nullptr)
        return;
    // Guarded pointers make the hook do nothing once the button or page is gone. `box` can stay
    // raw because the hook is its child and dies with it.
    QPointer<QPushButton> target = button;
    QPointer<QWidget> page = page_;
    auto* hook = new EventHook([target, page, box](QEvent* event) {
        // Only a button release is handled, and only while the target button is enabled.
        if (event->type() != QEvent::MouseButtonRelease || !target || !page || !target->isEnabled())
            return;
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // The release point is mapped from box coordinates into the page, and the click is
        // forwarded only if it lands inside the page.
        if (page->rect().contains(box->mapTo(page, mouse->position().toPoint())))
            target->click();
    });
    // Parenting the hook to the box frees it when the box is destroyed.
    hook->setParent(box);
    box->installEventFilter(hook);
}

void TabPreDlcBefore::InitControls() {
    info_ = Find<QLabel>("text_info");
    button_ = Find<QPushButton>("btn_download_ctrl");
    box_ = Find<QWidget>("box_hint");
    title_ = Find<QLabel>("text_title");
    if (button_) {
        button_->setAccessibleName(env_.toolkit.Text("STRING_PREDLC_TITLE"));
        QObject::connect(button_, &QPushButton::clicked, button_, [this] { Start(); });
    }
    ForwardClicks(box_, button_);
    // The argument is ignored here; 0 just draws the first look.
    Refresh(0);
}

void TabPreDlcBefore::ReleaseControls() {
    info_ = nullptr;
    button_ = nullptr;
    box_ = nullptr;
}

void TabPreDlcBefore::Refresh(int /*argument*/) {
    if (!button_)
        return;
    // Re-enabled on every refresh. A pending manifest picks the continue look and wording over the
    // first-download ones.
    button_->setEnabled(true);
    const bool pending = env_.context.HasPendingPreDownloadManifest();
    env_.toolkit.SetStyleClass(button_, pending ? "btn_continue_predlc" : "btn_download_predlc");
    SetTextId(env_.toolkit, info_, pending ? "STRING_PREDLC_CONTINUE" : "STRING_PREDLC_BEFORE");
}

void TabPreDlcBefore::Start() {
    // Refused while an update flow runs, whatever its target.
    if (UpdateFlowRunning(env_.context)) {
        ShowOccupiedMessage();
        return;
    }
    // Shared by both paths: it disables the button, marks the request, and asks the context to
    // start.
    auto start = [this] {
        if (button_)
            button_->setEnabled(false);
        env_.context.preDownloadRequested = true;
        env_.context.StartPreDownload();
    };
    // A pending manifest skips the confirmation dialog, and with it the acceptance telemetry.
    if (env_.context.HasPendingPreDownloadManifest()) {
        start();
        return;
    }
    if (env_.dialogs == nullptr)
        return;
    env_.dialogs->OpenPreDownload([this, start](bool confirmed) {
        if (!confirmed)
            return;
        // Checked again because a flow may have started while the dialog was open.
        if (UpdateFlowRunning(env_.context)) {
            ShowOccupiedMessage();
            return;
        }
        start();
        if (env_.reporter != nullptr)
            telemetry::ReportPreDownloadAccepted(*env_.reporter);
    });
}

TabPreDlcDownload::TabPreDlcDownload(PanelEnvironment& env, QStackedWidget* tabs)
    : TabPreDlc(env, tabs) {}

TabPreDlcDownload::~TabPreDlcDownload() = default;

void TabPreDlcDownload::InitControls() {
    title_ = Find<QLabel>("text_title");
    info_ = Find<QLabel>("text_info");
    progress_ = Find<QProgressBar>("progress");
    button_ = Find<QPushButton>("btn_download_ctrl");
    box_ = Find<QWidget>("box_hint");
    SetPlainText(title_, env_.toolkit.Text("STRING_CHECK_ASSET"));
    if (info_)
        info_->clear();
    if (progress_)
        progress_->setValue(0);
    if (button_) {
        button_->setAccessibleName(env_.toolkit.Text("STRING_PREDLC_TITLE"));
        QObject::connect(button_, &QPushButton::clicked, button_, [this] { Control(); });
    }
    ForwardClicks(box_, button_);
    if (box_) {
        // Hovering the hint box shows the popup, and leaving it closes the popup.
        auto* hook = new EventHook([this](QEvent* event) {
            if (event->type() == QEvent::Enter)
                OpenPopup();
            else if (event->type() == QEvent::Leave)
                ClosePopup();
        });
        hook->setParent(box_);
        box_->installEventFilter(hook);
    }
}

void TabPreDlcDownload::ReleaseControls() {
    // The popup is closed first, then the pointers, stage and title animation are reset for the
    // next page.
    ClosePopup();
    title_ = info_ = nullptr;
    progress_ = nullptr;
    button_ = nullptr;
    box_ = nullptr;
    stage_ = savedStage_ = 0;
    animation_ = 0;
}

bool TabPreDlcDownload::Waiting() const {
    // A negative stage comes from a pause or from Refresh(-1), so either one, a paused download or
    // a running update flow gives the waiting look.
    return UpdateFlowRunning(env_.context) || env_.services.IsDownloadPaused() || stage_ < 0;
}

void TabPreDlcDownload::Refresh(int argument) {
    // -1 resets the texts and puts the page into the waiting stage. -11 only redraws the percent
    // and keeps the stage. Any other value becomes both the stage and the saved stage. Every case
    // ends in ChooseLook.
    if (argument == -1) {
        ResetTexts();
        stage_ = savedStage_ = -1;
        if (button_)
            button_->setEnabled(true);
    } else if (argument == -11) {
        DrawPercent();
    } else {
        stage_ = savedStage_ = argument;
        if (button_)
            button_->setEnabled(true);
    }
    ChooseLook();
}

void TabPreDlcDownload::ChooseLook() {
    if (Waiting()) {
        if (button_)
            env_.toolkit.SetStyleClass(button_, "btn_continue_predlc");
        SetPlainText(title_, env_.toolkit.Text("STRING_PREDLC_PAUSE"));
        return;
    }
    if (button_)
        env_.toolkit.SetStyleClass(button_, "btn_pause_predlc");
    SetPlainText(title_,
                 env_.toolkit.Text(stage_ != 0 ? "STRING_PREDLC_DOWNLOAD" : "STRING_CHECK_ASSET"));
}

void TabPreDlcDownload::ResetTexts() {
    // Placeholders while no speed or time is known; the popup gets them at once.
    speedText_ = "0KB/S";
    timeText_ = "--:--:--";
    PassTextsToPopup();
}

void TabPreDlcDownload::PassTextsToPopup() {
    // Without a popup the texts are only kept; OpenPopup passes them on when it opens.
    if (popup_)
        popup_->SetTexts(sizesText_, timeText_, speedText_);
}

void TabPreDlcDownload::Control() {
    if (UpdateFlowRunning(env_.context)) {
        ShowOccupiedMessage();
        return;
    }
    if (button_)
        button_->setEnabled(false);
    // Step 4 of the pre-download is its file download, which the engine pauses and resumes.
    if (env_.context.PreDownloadStep() == 4) {
        env_.services.ToggleDownloadPause();
        return;
    }
    // In any other step the pause flag is cleared and the pre-download is asked to start again.
    env_.context.preDownloadPaused = false;
    env_.context.preDownloadRequested = true;
    env_.context.StartPreDownload();
}

void TabPreDlcDownload::OnProgress(int64_t total, int64_t done) {
    // Kept first: they answer the game's size question.
    total_ = total;
    done_ = done;
    // Unlike the asset page, the totals are stored even when done exceeds total, and only the
    // drawing is skipped.
    if (done > total)
        return;
    const QString doneText = FormatSizeRule(static_cast<uint64_t>(done));
    const QString totalText = FormatSizeRule(static_cast<uint64_t>(total));
    DrawPercent();
    if (progress_) {
        // A total below 1 shows a full bar.
        const float ratio = total < 1 ? 1.0f : static_cast<float>(done) / static_cast<float>(total);
        progress_->setValue(static_cast<int>(ratio * 100.0f));
    }
    // For example, 1536 bytes of 3 GiB gives "( 1.50KB/ 3.00G)".
    sizesText_ = "(" + doneText + "/" + totalText + ")";
    PassTextsToPopup();
}

void TabPreDlcDownload::DrawPercent() {
    if (!info_ || total_ <= 0)
        return;
    const int percent =
        static_cast<int>(static_cast<float>(done_) / static_cast<float>(total_) * 100.0f);
    info_->setText(FormatPreDownloadPercent(percent, env_.context.Settings().languageType));
}

void TabPreDlcDownload::OnSpeed(int64_t secondsLeft, int64_t bytesPerSecond) {
    // The stored fields are narrowed to 32 bits, while the texts are built from the full 64-bit
    // values.
    secondsLeft_ = static_cast<int32_t>(secondsLeft);
    bytesPerSecond_ = static_cast<int32_t>(bytesPerSecond);
    timeText_ = FormatTimeLeft(secondsLeft);
    // A negative rate is clamped to zero and shows " 0.00KB/S".
    speedText_ = FormatSizeRule(static_cast<uint64_t>(std::max<int64_t>(bytesPerSecond, 0))) + "/S";
    PassTextsToPopup();
}

void TabPreDlcDownload::OnPaused(bool paused) {
    // The context's flag mirrors the services' state rather than the argument.
    env_.context.preDownloadPaused = env_.services.IsDownloadPaused();
    if (button_)
        button_->setEnabled(true);
    if (paused) {
        if (button_)
            env_.toolkit.SetStyleClass(button_, "btn_continue_predlc");
        // The stage is saved and set to -1 so Waiting is true until a resume restores it.
        savedStage_ = stage_;
        stage_ = -1;
        SetPlainText(title_, env_.toolkit.Text("STRING_PREDLC_PAUSE"));
        ResetTexts();
        // The game windows are told stage 2, matching what ReportStage returns while waiting.
        env_.context.PostToGameWindows(app::MSG_PREDLC_STAGE, 0, 2);
        return;
    }
    if (button_)
        env_.toolkit.SetStyleClass(button_, "btn_pause_predlc");
    stage_ = savedStage_;
    SetPlainText(title_,
                 env_.toolkit.Text(stage_ != 0 ? "STRING_PREDLC_DOWNLOAD" : "STRING_CHECK_ASSET"));
    // Resuming tells the game stage 3, matching ReportStage while downloading.
    env_.context.PostToGameWindows(app::MSG_PREDLC_STAGE, 0, 3);
}

void TabPreDlcDownload::AnimateTitle() {
    // The title is frozen while waiting, so the pause title stays.
    if (Waiting())
        return;
    // Cycles 1, 2, 3, 0 on each tick, adding ".", "..", "..." and then nothing.
    animation_ = (animation_ + 1) % 4;
    static const char* const kDots[] = {"", ".", "..", "..."};
    SetPlainText(title_,
                 env_.toolkit.Text(stage_ != 0 ? "STRING_PREDLC_DOWNLOAD" : "STRING_CHECK_ASSET") +
                     kDots[animation_]);
}

int TabPreDlcDownload::ReportStage() {
    return Waiting() ? 2 : 3;
}

void TabPreDlcDownload::OpenPopup() {
    // At most one popup; it needs a dialog host and the tab box to open in.
    if (popup_ || env_.dialogs == nullptr || !tabs_)
        return;
    popup_ = env_.dialogs->OpenPreDownloadPopup(tabs_);
    PassTextsToPopup();
}

void TabPreDlcDownload::ClosePopup() {
    // Destroying the owned popup closes it; with no popup this does nothing.
    popup_.reset();
}

void TabPreDlcFinish::InitControls() {
    info_ = Find<QLabel>("text_info");
    Refresh(0);
}

void TabPreDlcFinish::ReleaseControls() {
    info_ = nullptr;
}

void TabPreDlcFinish::Refresh(int /*argument*/) {
    // Always the same text id; the argument is ignored.
    SetTextId(env_.toolkit, info_, "STRING_PREDLC_FINISH");
}

}  // namespace vh::ui
