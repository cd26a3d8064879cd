// The desktop ties: the dialogs' modal pattern, hiding to the tray or minimising, the tray
// menu's commands and the folder picker.
#include "ui/kit/desktop.h"

#include <QDir>
#include <QFileDialog>
#include <QMenu>

#include "tests/ui/toolkit_fixture.h"

namespace vh::ui {
namespace {

using DesktopTest = ToolkitTest;

// ShowModal must centre the box on its owner's frame; the check allows two pixels between the two
// centres, summed over both axes.
TEST_F(DesktopTest, ModalWindowDisablesItsOwnerUntilItCloses) {
    auto owner = Load("main/skin.xml");
    auto box = Load("msgbox/skin.xml");
    ASSERT_TRUE(owner && box);
    // The owner is moved off the origin first, so a box that stayed at its default place would
    // fail the centring check.
    owner->move(100, 50);
    owner->show();
    ShowModal(box.get(), owner.get());
    EXPECT_FALSE(owner->isEnabled());
    EXPECT_TRUE(box->isEnabled());
    EXPECT_TRUE(box->isVisible());
    EXPECT_LE((box->frameGeometry().center() - owner->frameGeometry().center()).manhattanLength(),
              2);
    box->close();
    EXPECT_TRUE(owner->isEnabled());

    // A window destroyed without closing gives the owner back too.
    auto second = Load("optionsbox/skin.xml");
    ShowModal(second.get(), owner.get());
    EXPECT_FALSE(owner->isEnabled());
    second.reset();
    EXPECT_TRUE(owner->isEnabled());
}

// HideToTray's second argument says whether a tray exists: with false the window is only
// minimised, with true it is hidden.
TEST_F(DesktopTest, CloseToTrayMinimisesWhereThereIsNoTray) {
    auto main = Load("main/skin.xml");
    main->show();
    HideToTray(main.get(), false);
    EXPECT_TRUE(main->isMinimized());
    // showNormal restores the window, so the second call starts from a visible window that is not
    // minimised.
    main->showNormal();
    HideToTray(main.get(), true);
    EXPECT_FALSE(main->isVisible());
}

// The items are triggered in reverse order, so the recorded commands show that each action sends
// its own item's number and not its position in the menu.
TEST_F(DesktopTest, TrayMenuSendsTheCommandsOfItsItems) {
    TrayIcon tray(QIcon(), nullptr);
    tray.SetMenu({{toolkit_->Text("STRING_NOTIFYTRAY_OPEN"), 2026},
                  {toolkit_->Text("STRING_NOTIFYTRAY_EXIT"), 2028}});
    std::vector<int> commands;
    QObject::connect(&tray, &TrayIcon::Command, [&](int command) { commands.push_back(command); });
    const QList<QAction*> actions = tray.Menu()->actions();
    ASSERT_EQ(actions.size(), 2);
    EXPECT_EQ(actions[0]->text(), "Open main window");
    actions[1]->trigger();
    actions[0]->trigger();
    EXPECT_EQ(commands, (std::vector<int>{2028, 2026}));
}

TEST_F(DesktopTest, FolderPickerGivesTheChosenFolderOrNothing) {
    test::TempDir dir;
    // The nested folder names hold a space, a percent sign and a hash, so a path mangled by URL or
    // format handling would fail the comparison below.
    QDir(QString::fromStdString(dir.path())).mkpath("Spiele 100%/Varnholt #1");
    const QString start = QString::fromStdString(dir.path());
    auto owner = Load("setup/skin.xml");
    owner->show();

    std::vector<QString> results;
    auto remember = [&](const QString& folder) { results.push_back(folder); };
    PickFolder(owner.get(), toolkit_->Text("STRING_SELECT_PATH"), start, remember);
    // PickFolder returns at once and leaves an open QFileDialog named folder_picker as the owner's
    // child; the test then drives it through its slots.
    auto* dialog = owner->findChild<QFileDialog*>("folder_picker");
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->windowTitle(), "Select Directory");
    const QString chosen = start + "/Spiele 100%/Varnholt #1";
    dialog->selectFile(chosen);
    QMetaObject::invokeMethod(dialog, "accept");
    ASSERT_EQ(results.size(), 1u);
    // canonicalPath resolves links and doubled slashes, so any spelling of the same folder handed
    // back by the dialog still compares equal.
    EXPECT_EQ(QDir(results[0]).canonicalPath(), QDir(chosen).canonicalPath());

    PickFolder(owner.get(), "", start, remember);
    // Events run before the lookup, so findChild finds the picker this second call opened.
    QApplication::processEvents();
    dialog = owner->findChild<QFileDialog*>("folder_picker");
    ASSERT_TRUE(dialog);
    // Rejecting calls back with an empty string, which is the "nothing" of the test's name.
    dialog->reject();
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[1], "");

    // The owner went away while the picker was open: nobody is called.
    PickFolder(owner.get(), "", start, remember);
    // Destroying the owner also destroys the picker, its child; the callback must not fire then,
    // so the count stays at two.
    owner.reset();
    QApplication::processEvents();
    EXPECT_EQ(results.size(), 2u);
}

}  // namespace
}  // namespace vh::ui
