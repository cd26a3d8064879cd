/*
 * The code builds the message box and the option box from their layouts. SetTextOrId fills each
 * text as a string-table id when an id is given, and as a literal otherwise. The message box also
 * decides which of its two buttons are shown, can swap their looks and picks the initial focus.
 * Every button leads to Finish, with 1 for confirm and 0 for cancel or close. In the option box,
 * each radio button keeps its index in dataId, and toggling one copies that index into chosen_. OK
 * then finishes with that index, while close finishes without running the callback.
 */
#include "ui/dialogs/message_boxes.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QRadioButton>

namespace vh::ui {

void SetTextOrId(Toolkit& toolkit, QWidget* widget, const std::string& id,
                 const std::string& literal) {
    if (!widget)
        return;
    if (!id.empty()) {
        // The toolkit resolves textId through the string table when Apply runs.
        widget->setProperty("textId", QString::fromStdString(id));
        toolkit.Apply(widget);
        return;
    }
    // Any id an earlier call set on this widget is dropped, so only the literal remains.
    widget->setProperty("textId", QVariant());
    const QString text = QString::fromStdString(literal);
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        label->setTextFormat(Qt::PlainText);  // a literal may come from a server's error
        label->setText(text);
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        // Widgets that are neither labels nor buttons get no text.
        button->setText(text);
    }
}

MessageBoxWindow* MessageBoxWindow::Create(Toolkit& toolkit,
                                           const app::MessageBoxRequest& request) {
    QString error;
    std::unique_ptr<QWidget> layout = toolkit.LoadLayout("msgbox/skin.xml", &error);
    if (!layout)
        return nullptr;
    auto* box = new MessageBoxWindow(std::move(layout), request.callback);

    SetTextOrId(toolkit, box->Find("title"), request.titleId, request.titleText);
    SetTextOrId(toolkit, box->Find("content"), request.contentId, request.contentText);
    // The detail is always a literal, and it is hidden when empty.
    SetTextOrId(toolkit, box->Find("detail"), "", request.detailText);
    if (auto* detail = box->Find<QLabel>("detail"))
        detail->setVisible(!request.detailText.empty());

    // The two button texts are ids when either id is set, literals otherwise.
    const bool buttonIds = !request.cancelId.empty() || !request.confirmId.empty();
    auto* yes = box->Find<QPushButton>("btn_yes");
    auto* no = box->Find<QPushButton>("btn_no");
    // Example: with confirmId set and cancelId empty, buttonIds is true, so yes gets its id and no
    // gets an empty id. No is then hidden, and cancelText is ignored.
    for (auto [button, id, literal] : {std::tuple{yes, request.confirmId, request.confirmText},
                                       std::tuple{no, request.cancelId, request.cancelText}}) {
        if (!button)
            continue;
        if (buttonIds)
            SetTextOrId(toolkit, button, id, "");
        else
            SetTextOrId(toolkit, button, "", literal);
        // A button without a text is not offered at all.
        button->setVisible(buttonIds ? !id.empty() : !literal.empty());
    }
    // Style classes are swapped only when both buttons exist.
    if (request.swapLooks && yes && no) {
        const QString yesClass = yes->property("styleClass").toString();
        toolkit.SetStyleClass(yes, no->property("styleClass").toString());
        toolkit.SetStyleClass(no, yesClass);
    }

    // The focus goes to confirm when it is offered, else to cancel.
    if (yes && !yes->isHidden())
        box->SetInitialFocus(yes);
    else if (no)
        box->SetInitialFocus(no);

    // Both results go through Finish, so only the first click counts.
    auto confirm = [box] { box->Finish(1); };
    auto cancel = [box] { box->Finish(0); };
    if (yes)
        QObject::connect(yes, &QPushButton::clicked, box, confirm);
    if (no)
        QObject::connect(no, &QPushButton::clicked, box, cancel);
    if (auto* close = box->Find<QPushButton>("btn_close"))
        QObject::connect(close, &QPushButton::clicked, box, cancel);
    return box;
}

bool MessageBoxWindow::OnKey(QKeyEvent* event) {
    // Enter acts only on a visible focused push button. Otherwise it returns false and does not
    // reach ModalWindow's OnEnter, while other keys go to the base handling, where Escape cancels.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Enter presses the button that has the focus (confirm, or cancel when it is alone).
        if (auto* button = qobject_cast<QPushButton*>(Window()->focusWidget());
            button && button->isVisible()) {
            button->click();
            return true;
        }
        return false;
    }
    return ModalWindow::OnKey(event);
}

OptionsBoxWindow* OptionsBoxWindow::Create(Toolkit& toolkit,
                                           const app::OptionsBoxRequest& request) {
    QString error;
    std::unique_ptr<QWidget> layout = toolkit.LoadLayout("optionsbox/skin.xml", &error);
    if (!layout)
        return nullptr;
    auto* box = new OptionsBoxWindow(std::move(layout), request.callback);
    // The content text is always an id; this box has no literal text.
    SetTextOrId(toolkit, box->Find("content"), request.contentId, "");

    if (auto* list = box->Find("option_vlist"); list && list->layout()) {
        // Example: three option ids in group g give radio buttons g_0, g_1 and g_2 with dataId 0,
        // 1 and 2. The one matching chosen_, 0 at first, is checked.
        for (size_t i = 0; i < request.optionIds.size(); ++i) {
            auto* option = new QRadioButton(list);
            option->setObjectName(QString::fromStdString(request.groupName) + "_" +
                                  QString::number(i));
            option->setProperty("styleClass", "btn_radio");
            option->setProperty("group", QString::fromStdString(request.groupName));
            option->setProperty("textId", QString::fromStdString(request.optionIds[i]));
            option->setProperty("dataId", QString::number(i));
            option->setChecked(static_cast<int>(i) == box->chosen_);
            // chosen_ follows the radio button turned on, read back from its dataId.
            QObject::connect(option, &QRadioButton::toggled, box, [box, option](bool on) {
                if (on)
                    box->chosen_ = option->property("dataId").toString().toInt();
            });
            list->layout()->addWidget(option);
            // These buttons are added after the constructor's key watch, so they are filtered here
            // to make their keys reach OnKey.
            option->installEventFilter(box);
        }
        // Apply runs once for the whole list and resolves each option's textId.
        toolkit.Apply(list);
    }
    if (auto* ok = box->Find<QPushButton>("btn_ok")) {
        SetTextOrId(toolkit, ok, request.buttonId, "");
        QObject::connect(ok, &QPushButton::clicked, box, [box] { box->Finish(box->chosen_); });
        box->SetInitialFocus(ok);
    }
    if (auto* close = box->Find<QPushButton>("btn_close"))
        QObject::connect(close, &QPushButton::clicked, box, [box] { box->Finish(0, false); });
    return box;
}

}  // namespace vh::ui
