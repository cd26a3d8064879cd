// The message box and the option box as the context shows them: texts, the buttons offered and
// their looks, focus, Enter and Escape, the system close, and the owner's input.
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include "tests/ui/dialogs_fixture.h"

namespace vh::ui {
namespace {

using MessageBoxTest = DialogsTest;

TEST_F(MessageBoxTest, EnterConfirmsEscapeCancelsAndTheOwnerIsBlockedMeanwhile) {
    struct Case {
        const char* name;
        Qt::Key key;
        int expected;
    };
    for (const Case& c : {Case{"enter", Qt::Key_Return, 1}, Case{"keypad enter", Qt::Key_Enter, 1},
                          Case{"escape", Qt::Key_Escape, 0}}) {
        SCOPED_TRACE(c.name);
        std::vector<int> results;
        // Owner 0 disables main_ while the box is up, as the next checks show. The arguments after
        // the content text are the cancel text, then the confirm text.
        context_->ShowMessageBox(0, "STRING_NOTICE", "STRING_ERROR_UPDATE", "STRING_CANCEL",
                                 "STRING_CONFIRM", Remember(results));
        QWidget* box = WaitForWindow("MsgBox");
        ASSERT_TRUE(box);
        // main_ is checked while the box is open and again once it has gone, so a box that never
        // re-enabled its owner would fail on the last check.
        EXPECT_FALSE(main_->isEnabled());
        auto* yes = box->findChild<QPushButton*>("btn_yes");
        // Focus starts on the confirm button, which is why Enter confirms without any click.
        EXPECT_EQ(box->focusWidget(), yes);
        EXPECT_EQ(box->findChild<QLabel*>("title")->text(), toolkit_->Text("STRING_NOTICE"));
        // Return and keypad Enter are distinct Qt keys and must both reach the confirm path and
        // give 1. Escape gives 0.
        Press(box, c.key);
        ASSERT_TRUE(WaitUntilGone("MsgBox"));
        // The callback is polled rather than checked at once. Comparing against a one-element
        // vector shows it fired exactly once for this box.
        ASSERT_TRUE(WaitFor([&] { return !results.empty(); }));
        EXPECT_EQ(results, std::vector<int>{c.expected});
        EXPECT_TRUE(main_->isEnabled());
    }
}

TEST_F(MessageBoxTest, ButtonsWithoutTextAreNotOfferedAndSwappedLooksKeepTheirMeaning) {
    // The update-error form: literal content and detail, only a confirm button.
    app::MessageBoxRequest error;
    // No cancel text is set, so the no button must stay hidden and only confirm is offered.
    error.titleId = "STRING_ERROR_NOTICE";
    error.contentText = "Update failed: <b>not markup</b>";
    error.detailText = "0,404 (code -3) TALO_Data/data #1 100%.unity3d";
    error.confirmId = "STRING_CONFIRM";
    std::vector<int> results;
    error.callback = Remember(results);
    context_->ShowMessageBox(error);
    QWidget* box = WaitForWindow("MsgBox");
    ASSERT_TRUE(box);
    auto* yes = box->findChild<QPushButton*>("btn_yes");
    auto* no = box->findChild<QPushButton*>("btn_no");
    EXPECT_FALSE(no->isVisible());
    EXPECT_TRUE(yes->isVisible());
    EXPECT_EQ(box->focusWidget(), yes);
    EXPECT_EQ(box->findChild<QLabel*>("content")->text().toStdString(), error.contentText);
    // The plain-text format is what makes the <b> tags show literally. Comparing the text alone
    // would also pass on a rich-text label.
    EXPECT_EQ(box->findChild<QLabel*>("content")->textFormat(), Qt::PlainText);
    EXPECT_EQ(box->findChild<QLabel*>("detail")->text().toStdString(), error.detailText);
    box->close();  // the system close cancels
    ASSERT_TRUE(WaitFor([&] { return !results.empty(); }));
    // The close still gives 0, although no cancel button is offered.
    EXPECT_EQ(results, std::vector<int>{0});

    // Swapped looks: cancel carries the primary look, but Enter still confirms and the close
    // button still cancels.
    results.clear();
    // The trailing true asks for the swapped looks.
    context_->ShowMessageBox(0, "STRING_NOTICE", "STRING_ERROR_UPDATE", "STRING_CANCEL",
                             "STRING_CONFIRM", Remember(results), true);
    box = WaitForWindow("MsgBox");
    ASSERT_TRUE(box);
    yes = box->findChild<QPushButton*>("btn_yes");
    no = box->findChild<QPushButton*>("btn_no");
    // Only the styleClass property swaps. Object names and texts stay put, so btn_no still carries
    // the cancel text.
    EXPECT_EQ(no->property("styleClass").toString(), "btn_primary");
    EXPECT_EQ(yes->property("styleClass").toString(), "btn_secondary");
    EXPECT_EQ(no->text(), toolkit_->Text("STRING_CANCEL"));
    Press(box, Qt::Key_Return);
    ASSERT_TRUE(WaitFor([&] { return !results.empty(); }));
    // Return gives 1 even though cancel now has the primary look.
    EXPECT_EQ(results, std::vector<int>{1});
}

TEST_F(MessageBoxTest, NoBoxWithoutAnOwner) {
    std::vector<int> results;
    // A settings window that has gone names an owner that no longer exists.
    app::MessageBoxRequest request;
    // No window has this owner id, so this request must show nothing.
    request.owner = 12345;
    request.titleId = "STRING_NOTICE";
    request.confirmId = "STRING_CONFIRM";
    request.callback = Remember(results);
    context_->ShowMessageBox(request);
    // Both dialogs_ and context_ lose the main window, so the owner-0 request that follows has
    // nothing to attach to either.
    dialogs_->SetMainWindow(nullptr);
    context_->SetMainWindow(nullptr);
    context_->ShowMessageBox(0, "STRING_NOTICE", "", "", "STRING_CONFIRM", Remember(results));
    // Settle lets any queued showing run first, so a box that appeared late would still be caught.
    Settle();
    EXPECT_EQ(OpenWindow("MsgBox"), nullptr);
    // Neither request reaches its callback: they are dropped, not answered with a cancel.
    EXPECT_TRUE(results.empty());
}

TEST_F(MessageBoxTest, OptionBoxGivesTheChosenIndexAndEscapeGivesNothing) {
    std::vector<int> results;
    // Each call repeats the same request and returns the new box, so all three rounds add to one
    // results vector.
    auto ask = [&] {
        context_->ShowOptionsBox("STRING_SHUT_OPTION_NOTICE", "shutdown_options",
                                 {"STRING_SHUT_OPTION_TRAYICON", "STRING_SHUT_OPTION_EXIT"},
                                 "STRING_CONFIRM", Remember(results));
        return WaitForWindow("OptionsBox");
    };
    QWidget* box = ask();
    ASSERT_TRUE(box);
    QList<QRadioButton*> options = box->findChildren<QRadioButton*>();
    ASSERT_EQ(options.size(), 2);
    // The first option is preselected, which is why the system close at the end reports 0.
    EXPECT_TRUE(options[0]->isChecked());
    EXPECT_EQ(options[1]->text(), toolkit_->Text("STRING_SHUT_OPTION_EXIT"));
    EXPECT_EQ(box->focusWidget(), box->findChild<QPushButton*>("btn_ok"));
    // The click moves the choice to index 1, and Return then reports that index.
    options[1]->click();
    Press(box, Qt::Key_Return);
    ASSERT_TRUE(WaitFor([&] { return !results.empty(); }));
    EXPECT_EQ(results, std::vector<int>{1});

    box = ask();
    ASSERT_TRUE(box);
    Press(box, Qt::Key_Escape);
    ASSERT_TRUE(WaitUntilGone("OptionsBox"));
    // Settle gives any late callback a chance to arrive, so the unchanged {1} shows that Escape
    // reported nothing.
    Settle();
    EXPECT_EQ(results, std::vector<int>{1});
    EXPECT_TRUE(main_->isEnabled());

    // The system close takes the choice as it stands.
    box = ask();
    ASSERT_TRUE(box);
    box->close();
    // A new box starts again at option 0, so the close adds a second entry of 0.
    ASSERT_TRUE(WaitFor([&] { return results.size() == 2; }));
    EXPECT_EQ(results.back(), 0);
}

}  // namespace
}  // namespace vh::ui
