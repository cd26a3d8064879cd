/*
 * The install-path form loads its layout and shows the current game folder with the space it needs
 * and the space free there. A folder picked by the player is checked in order: first its free
 * space is shown, then files must be creatable in <folder>/Varnholt Game. Only then does that
 * folder become the game path, with the config saved, the version reread and the main window asked
 * to refresh. The pre-download confirmation shows the pre-download size and the free space of the
 * launcher folder. The details popup is a separate tool window placed above an anchor of the main
 * window, and SetTexts fills its labels later by name.
 */
#include "ui/dialogs/install_forms.h"

#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QScreen>
#include <algorithm>

#include "download/text.h"
#include "platform/files.h"
#include "protocol/messages.h"
#include "settings/languages.h"
#include "ui/dialogs/dialogs.h"
#include "ui/kit/desktop.h"
#include "util/path.h"

namespace vh::ui {
namespace {

// The Arabic entry of the language list: its pre-download rows read from the right.
constexpr int32_t kArabicLanguage = 13;

// The byte count is clamped to INT64_MAX before the signed cast, so a value such as 2^64-1 is
// shown as the largest size instead of wrapping to a negative one. The formatted text is trimmed
// of surrounding whitespace.
QString SizeText(uint64_t bytes) {
    return QString::fromStdString(
               download::FormatSize(static_cast<int64_t>(std::min<uint64_t>(bytes, INT64_MAX))))
        .trimmed();
}

// The body of a frameless window, without its drawn shadow, in screen coordinates.
QRect BodyOf(const QWidget* window) {
    // A missing or negative shadowSize property counts as 0, since toInt on an invalid variant
    // yields 0.
    const int shadow = std::max(0, window->property("shadowSize").toInt());
    // Example: a window at global (100,100) sized 800x600 with shadow 10 gives the body at
    // (110,110) sized 780x580.
    const QRect outer(window->mapToGlobal(QPoint(0, 0)), window->size());
    return outer.adjusted(shadow, shadow, -shadow, -shadow);
}

}  // namespace

std::string InstallTarget(const std::string& pickedFolder) {
    // The trailing-separator test below runs on the normalized path, not on what the picker
    // returned.
    const std::string folder = util::NormalizeFolderPath(pickedFolder);
    // The root keeps its one separator: "/" + name, not "//" + name.
    const std::string separator = !folder.empty() && folder.back() == '/' ? "" : "/";
    // Example: a normalized folder /games gives /games/Varnholt Game.
    return folder + separator + kGameFolderName;
}

// A neededBytes of 0 stands for an unknown size and becomes kDefaultInstallBytes, that is 8 << 30
// = 8589934592 bytes.
SetupPathForm::SetupPathForm(Dialogs& dialogs, std::unique_ptr<QWidget> window,
                             uint64_t neededBytes, std::function<void(int)> done)
    : ModalWindow(std::move(window), std::move(done)),
      dialogs_(dialogs),
      neededBytes_(neededBytes > 0 ? neededBytes : kDefaultInstallBytes) {}

SetupPathForm* SetupPathForm::Create(Dialogs& dialogs, uint64_t neededBytes,
                                     std::function<void(int)> done) {
    QString error;
    // A layout that fails to load gives nullptr. The error text is not used further.
    std::unique_ptr<QWidget> layout = dialogs.Kit().LoadLayout("setup/skin.xml", &error);
    if (!layout)
        return nullptr;
    // The form's QObject parent is its window, set in the ModalWindow constructor, so it is
    // deleted together with the window when the window closes.
    auto* form = new SetupPathForm(dialogs, std::move(layout), neededBytes, std::move(done));
    // Buttons missing from the layout are skipped. OK finishes with 1 and close finishes with 0,
    // and each connection uses the form as its context.
    if (auto* ok = form->Find<QPushButton>("btn_ok")) {
        QObject::connect(ok, &QPushButton::clicked, form, [form] { form->Finish(1); });
        form->SetInitialFocus(ok);
    }
    if (auto* change = form->Find<QPushButton>("btn_change"))
        QObject::connect(change, &QPushButton::clicked, form, [form] { form->PickFolder(); });
    if (auto* close = form->Find<QPushButton>("btn_close"))
        QObject::connect(close, &QPushButton::clicked, form, [form] { form->Finish(0); });

    const std::string gamePath = dialogs.Context().GamePath();
    if (auto* path = form->Find<QLabel>("text_set_path")) {
        // Plain text keeps characters in a path from being read as markup. The tooltip repeats the
        // full path.
        path->setTextFormat(Qt::PlainText);
        path->setText(QString::fromStdString(gamePath));
        path->setToolTip(path->text());
    }
    // The result is ignored here. An empty or unreadable game path shows the error box, and the
    // form is still returned.
    form->ShowSpace(gamePath);
    return form;
}

void SetupPathForm::ShowError(const std::string& contentId) {
    // The error box is owned by this form's window and offers only a confirm button.
    app::MessageBoxRequest request;
    request.owner = WindowIdOf(Window());
    request.titleId = "STRING_ERROR_NOTICE";
    request.contentId = contentId;
    request.confirmId = "STRING_CONFIRM";
    dialogs_.Context().ShowMessageBox(std::move(request));
}

bool SetupPathForm::ShowSpace(const std::string& folder) {
    // An empty folder skips the query and counts as unknown free space.
    const std::optional<platform::DiskSpace> space =
        folder.empty() ? std::nullopt : platform::QueryDiskSpace(folder);
    if (!space) {
        ShowError("STRING_ERROR_INVALID_DISKSPACE");
        return false;
    }
    Toolkit& kit = dialogs_.Kit();
    if (auto* need = Find<QLabel>("lable_need_space"))
        need->setText(kit.Format("STRING_INSTALL_NEED_SPACE", {SizeText(neededBytes_)}));
    if (auto* free = Find<QLabel>("lable_free_space")) {
        free->setText(kit.Format("STRING_INSTALL_FREE_SPACE", {SizeText(space->availableToUser)}));
        // Red while the game does not fit.
        const QString colorName = space->availableToUser < neededBytes_ ? "red" : "graya2";
        // The colour name is also stored as a property, while the style sheet applies the theme
        // colour's rgba directly. Example: 5 GiB free against 8 GiB needed picks red.
        free->setProperty("textColor", colorName);
        const QColor color = kit.CurrentTheme().Color(colorName);
        free->setStyleSheet(QString("color: rgba(%1, %2, %3, %4);")
                                .arg(color.red())
                                .arg(color.green())
                                .arg(color.blue())
                                .arg(color.alpha()));
    }
    // The result is true even when neither label exists in the layout.
    return true;
}

void SetupPathForm::PickFolder() {
    const QString start = QString::fromStdString(dialogs_.Context().GamePath());
    // The callback can arrive after the window has closed. This form is a child of the window, so
    // a live window guarantees a live this. An empty folder, which the picker gives on cancel, is
    // ignored.
    QPointer<QWidget> window = Window();
    ui::PickFolder(Window(), dialogs_.Kit().Text("STRING_SELECT_PATH"), start,
                   [this, window](const QString& folder) {
                       if (window && !Finished() && !folder.isEmpty())
                           UsePickedFolder(folder);
                   });
}

void SetupPathForm::UsePickedFolder(const QString& folder) {
    // The space display runs first. A folder whose space cannot be read stops here with the error
    // shown, and the game path stays unchanged.
    if (!ShowSpace(folder.toStdString()))
        return;
    const std::string target = InstallTarget(folder.toStdString());
    // The check runs on the final target, so the game folder inside the picked folder must accept
    // files.
    if (!platform::CanCreateFilesIn(target)) {
        ShowError("STRING_ERROR_PATH_NOT_WRITABLE");
        // The display goes back to the folder the game keeps.
        ShowSpace(dialogs_.Context().GamePath());
        return;
    }
    app::LauncherContext& context = dialogs_.Context();
    // The order matters: the path is stored and saved, and the version is reread for it. Only then
    // is the main window told to refresh, so that it sees the new state.
    context.SetGamePath(target);
    context.SaveEnvConfig();
    context.ReadGameVersion();
    context.PostToMainWindow(app::MSG_REFRESH_STATE, 0, 0);
    // The label changes only after the path has been accepted and stored.
    if (auto* path = Find<QLabel>("text_set_path")) {
        path->setText(QString::fromStdString(target));
        path->setToolTip(path->text());
    }
}

// The same construction pattern as the install-path form: confirm finishes with 1, while cancel
// and close both finish with 0.
PreDlcForm* PreDlcForm::Create(Dialogs& dialogs, std::function<void(int)> done) {
    QString error;
    std::unique_ptr<QWidget> layout = dialogs.Kit().LoadLayout("predlc/skin.xml", &error);
    if (!layout)
        return nullptr;
    auto* form = new PreDlcForm(std::move(layout), std::move(done));
    if (auto* confirm = form->Find<QPushButton>("btn_confirm")) {
        QObject::connect(confirm, &QPushButton::clicked, form, [form] { form->Finish(1); });
        form->SetInitialFocus(confirm);
    }
    for (const char* name : {"btn_cancel", "btn_close"}) {
        if (auto* cancel = form->Find<QPushButton>(name))
            QObject::connect(cancel, &QPushButton::clicked, form, [form] { form->Finish(0); });
    }

    app::LauncherContext& context = dialogs.Context();
    if (context.Settings().languageType == kArabicLanguage) {
        // The rows read from the right: the title at the right edge, its value left of it.
        for (const char* name : {"size_box", "space_box"}) {
            if (auto* box = form->Find(name))
                box->setLayoutDirection(Qt::RightToLeft);
        }
    }
    // Either label may be missing from the layout, and each one is filled only when it is present.
    auto* size = form->Find<QLabel>("text_size_value");
    auto* space = form->Find<QLabel>("text_space_value");
    if (size)
        size->setText(SizeText(context.preDownloadBytes.load()));
    if (space) {
        // The label is cleared first, so unknown free space leaves it empty rather than showing
        // the layout's text.
        space->clear();
        // The launcher folder is used, or the root folder when no launcher folder is set.
        const std::string folder = context.GetFolders().launcherFolder.empty()
                                       ? context.GetFolders().root
                                       : context.GetFolders().launcherFolder;
        if (const auto free = platform::QueryDiskSpace(folder))
            space->setText(SizeText(free->availableToUser));
    }
    return form;
}

QWidget* PreDlcPopupForm::Create(Dialogs& dialogs, const QRect& anchor) {
    QWidget* main = dialogs.MainWindow();
    // Without a main window there is nothing to anchor or parent the popup to, so nullptr is
    // returned.
    if (!main)
        return nullptr;
    QString error;
    std::unique_ptr<QWidget> popup = dialogs.Kit().LoadLayout("predlc/popup_skin.xml", &error);
    if (!popup)
        return nullptr;
    // From here on Qt owns the popup, through its parent main and WA_DeleteOnClose.
    QWidget* window = popup.release();
    // A borderless window of its own above the main window, without a taskbar entry.
    window->setParent(main, Qt::Tool | Qt::FramelessWindowHint);
    window->setAttribute(Qt::WA_DeleteOnClose);
    // The attribute is turned off so that the show below may activate the popup and give it the
    // focus.
    window->setAttribute(Qt::WA_ShowWithoutActivating, false);
    window->ensurePolished();
    // Placeholder texts shown until the first real update arrives through SetTexts.
    const QString initialSizes = "(0.00GB/0.00GB)", initialTime = "00:00:00",
                  initialSpeed = "0.00MB/S";
    SetTexts(window, &initialSizes, &initialTime, &initialSpeed);

    // Its right edge 5 pixels left of the main window's, its bottom 5 pixels above the panel,
    // both measured without the drawn shadows.
    const int gap = 5;
    const QRect body = BodyOf(main);
    const int shadow = std::max(0, window->property("shadowSize").toInt());
    const QSize popupBody = window->size() - QSize(2 * shadow, 2 * shadow);
    const int anchorTop = main->mapToGlobal(anchor.topLeft()).y();
    // QRect's right edge is inclusive, hence the +1. Example: body right 889, popup 300x200 with
    // shadow 10 (body 280x180), anchor top 600 gives (605,415), then (595,405) after the shadow
    // offset.
    QPoint topLeft(body.right() + 1 - gap - popupBody.width(),
                   anchorTop - gap - popupBody.height());
    topLeft -= QPoint(shadow, shadow);
    // Both coordinates are clamped at 0, so the popup never starts at a negative screen position.
    window->move(std::max(0, topLeft.x()), std::max(0, topLeft.y()));
    // Closing hands the focus back to the main window.
    QObject::connect(window, &QObject::destroyed, main, [main] {
        main->activateWindow();
        main->setFocus();
    });
    window->show();
    window->activateWindow();
    window->setFocus();
    return window;
}

void PreDlcPopupForm::SetTexts(QWidget* popup, const QString* sizes, const QString* time,
                               const QString* speed) {
    if (!popup)
        return;
    // A null text pointer leaves that label as it is, so callers can update only some of the
    // fields. A null popup is ignored.
    for (auto [name, text] : {std::pair{"text_dlc_size", sizes}, std::pair{"text_dlc_time", time},
                              std::pair{"text_dlc_speed", speed}}) {
        if (!text)
            continue;
        if (auto* label = popup->findChild<QLabel*>(name))
            label->setText(*text);
    }
}

}  // namespace vh::ui
