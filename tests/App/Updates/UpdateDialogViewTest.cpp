// The update dialog: what it shows for each installer state, and what its buttons do.

#include "App/Updates/UpdateDialogView.h"

#include <QAccessible>
#include <QApplication>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "App/Platform/fake/FakeReleaseArtifact.h"
#include "App/Updates/UpdateWindowController.h"
#include "tests/support/ApplicationTest.h"
#include "tests/support/TabWalk.h"
#include "tests/support/TestPrinters.h"

using namespace Qt::StringLiterals;
using DialogKind = AutoUpdater::State::Kind;
using Button = UpdateDialogButton::Kind;
using Status = UpdateDialogView::Content::Status;

namespace {

// Tests the update dialog at three levels: the plain mapping from installer state to text and
// buttons, the dialog widget driven by clicks and keys, and the dialog inside its controller's
// real window with focus, size and accessibility. The widget tests share an AutoUpdater built on a
// fake artifact that records opened pages. Bare dialogs report being dismissed through a callback
// that bumps a counter, while controller tests look at window visibility. Archive URLs on port 1
// of the loopback address let a download start and then fail, which takes the dialog through its
// failure state.
TEST(UpdateDialogContentTest, FollowsTheInstaller)
{
    struct Case
    {
        const char *name;
        // Kind, progress from 0 to 1, and the message that the failed row fills in.
        AutoUpdater::State state;
        Status status;
        QString text;
        QList<Button> buttons;
        // Whether an install could happen at all. It defaults to true so that just the row turning
        // it off has to name it.
        bool installs = true;
    };
    // The percentage is cut off, not rounded: 0.999 shows 99%, so 100% appears when the progress
    // reaches 1.0. A failure shows the installer's own message as its text.
    const Case cases[] = {
        {"Idle", {DialogKind::idle, 0, {}}, Status::ready, u"Version 1.3 is ready to install."_s, {Button::later, Button::update}},
        // No install is promised where none would happen.
        {"IdleWhereThisCopyCannotInstall", {DialogKind::idle, 0, {}}, Status::ready, u"Version 1.3 is available."_s,
         {Button::later, Button::openPage}, false},
        // The window can be closed in every state; a download or install goes on without it.
        {"Started", {DialogKind::downloading, 0, {}}, Status::downloading, u"Downloading 0%"_s, {Button::close}},
        {"AlmostDone", {DialogKind::downloading, 0.999, {}}, Status::downloading, u"Downloading 99%"_s, {Button::close}},
        {"Done", {DialogKind::downloading, 1.0, {}}, Status::downloading, u"Downloading 100%"_s, {Button::close}},
        {"Installing", {DialogKind::installing, 0, {}}, Status::installing, u"Installing…"_s, {Button::close}},
        {"Failed", {DialogKind::failed, 0, u"Could not open update package."_s}, Status::failed,
         u"Could not open update package."_s, {Button::close, Button::releasePage}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Called without a dialog object, so the mapping is tested apart from widgets and signals.
        const auto content = UpdateDialogView::content(c.state, u"1.3"_s, c.installs);
        EXPECT_EQ(content.status, c.status);
        EXPECT_EQ(content.text, c.text);
        EXPECT_EQ(content.buttons, c.buttons);
    }
}

// Gives each test its own updater in the idle state. The updater is declared after the folder and
// the artifact, so it is destroyed before the things its environment refers to.
class UpdateDialogViewTest : public ApplicationTest
{
protected:
    void SetUp() override
    {
        // The copy starts out replaceable; tests that need the opposite change
        // location.replaceable afterwards.
        artifact.location = {folder.path(), u"orbelle"_s, true, {}};
        AutoUpdater::Environment environment;
        // The updater gets a pointer to the fixture's artifact, so later changes to its location
        // reach the updater, and the pages it opens can be read back here.
        environment.artifact = &artifact;
        environment.temporaryFolder = folder.path();
        // Does nothing, so the updater's request to quit cannot end the test process.
        environment.terminate = [] {};
        updater = std::make_unique<AutoUpdater>(std::move(environment));
    }

    QTemporaryDir folder;
    FakeReleaseArtifact artifact;
    std::unique_ptr<AutoUpdater> updater;
    // Counts calls of the dismiss callback in tests that build the dialog without a controller.
    int dismissed = 0;
    const QUrl page{u"https://orbelle.example/r/1.3"_s};

    // Without an archive URL the release cannot be installed, even though the archive name is
    // still filled in. The size is left unset.
    UpdateServiceClient::Release release(std::optional<QUrl> archive) const
    {
        return {u"1.3"_s, page, archive, u"Orbelle-1.3.tar.zst"_s, std::nullopt};
    }
};

// Either reason alone is enough to withdraw the install: a release with no archive, or an archive
// that this copy could not be replaced with. Both rows must end in the same dialog.
TEST_F(UpdateDialogViewTest, WhereNothingWouldInstallTheDialogOffersThePage)
{
    struct Case
    {
        const char *name;
        std::optional<QUrl> archive;
        bool replaceable;
    };
    const Case cases[] = {
        {"NoArchive", std::nullopt, true},
        {"CopyCannotBeReplaced", QUrl(u"https://dl.example/o.tar.zst"_s), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the dialog is built, because its text and buttons are checked straight after
        // construction.
        artifact.location.replaceable = c.replaceable;
        artifact.openedPages.clear();
        dismissed = 0;
        UpdateDialogView dialog(release(c.archive), [this] { ++dismissed; }, *updater);
        EXPECT_EQ(dialog.statusText(), u"Version 1.3 is available."_s);
        // Compares the button pointers in order, so "Later" must come first and the main button
        // second. The assertion stops the test before a click on the wrong button.
        ASSERT_EQ(dialog.buttons(), (QList<UpdateDialogButton *>{dialog.button(Button::later), dialog.button(Button::openPage)}));
        EXPECT_EQ(dialog.mainButton()->text(), u"Open Release Page"_s);
        QTest::mouseClick(dialog.mainButton(), Qt::LeftButton);
        EXPECT_EQ(artifact.openedPages, QList<QUrl>{page});
        EXPECT_EQ(dismissed, 1);
        // Opening the page must not start an install on the side.
        EXPECT_EQ(updater->state().kind, DialogKind::idle);
    }
}

TEST_F(UpdateDialogViewTest, ReturnPressesTheMainButtonAndEscapeHides)
{
    UpdateDialogView dialog(release(std::nullopt), [this] { ++dismissed; }, *updater);
    // The dialog was not shown, so the key goes straight to the dialog widget and not to a focused
    // button.
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_EQ(dismissed, 1);
    EXPECT_TRUE(artifact.openedPages.isEmpty());
    // Without a focused button Return presses the main one.
    QTest::keyClick(&dialog, Qt::Key_Return);
    EXPECT_EQ(artifact.openedPages, QList<QUrl>{page});
    EXPECT_EQ(dismissed, 2);

    // While it downloads, Escape hides the window too, and the download goes on.
    UpdateDialogView installing(release(QUrl(u"https://127.0.0.1:1/o.tar.zst"_s)), [this] { ++dismissed; }, *updater);
    EXPECT_EQ(installing.statusText(), u"Version 1.3 is ready to install."_s);
    QTest::keyClick(&installing, Qt::Key_Return);
    // Return reached "Update". The refused connection is reported through the event loop, and the
    // test does not wait here, so the state is still downloading after the Escape below.
    EXPECT_EQ(updater->state().kind, DialogKind::downloading);
    QTest::keyClick(&installing, Qt::Key_Escape);
    // Two from the first dialog and one from this Escape; starting the download did not count as a
    // dismissal.
    EXPECT_EQ(dismissed, 3);
    EXPECT_EQ(updater->state().kind, DialogKind::downloading);
    // The main button changes with the state: it was "Update" before and is "Close" now, so its
    // pointer should be fetched again after a change.
    ASSERT_NE(installing.mainButton(), nullptr);
    EXPECT_EQ(installing.mainButton()->text(), u"Close"_s);
}

TEST_F(UpdateDialogViewTest, UpdateStartsTheInstallAndTheDialogFollowsIt)
{
    UpdateDialogView dialog(release(QUrl(u"https://127.0.0.1:1/o.tar.zst"_s)), [this] { ++dismissed; }, *updater);
    // Connected before startUpdate so that the first change is caught. At least one is required,
    // not an exact number, because progress may add more.
    QSignalSpy changes(updater.get(), &AutoUpdater::stateChanged);
    dialog.startUpdate();
    ASSERT_GE(changes.size(), 1);
    // Starting the download keeps the dialog open so that it can show the progress.
    EXPECT_EQ(dismissed, 0);
    // Only "Close" while it downloads: the download goes on without the window.
    EXPECT_EQ(dialog.buttons(), QList<UpdateDialogButton *>{dialog.button(Button::close)});
    // Nothing listens there: the download fails and the dialog offers the page.
    for (int i = 0; i < 200 && updater->state().kind != DialogKind::failed; ++i)
        QTest::qWait(25);
    // The wait above gives up after 200 times 25 ms, about 5 s, so a download that hangs stops the
    // test here.
    ASSERT_EQ(updater->state().kind, DialogKind::failed);
    EXPECT_EQ(dialog.statusText(), updater->state().message);
    ASSERT_EQ(dialog.buttons(),
              (QList<UpdateDialogButton *>{dialog.button(Button::close), dialog.button(Button::releasePage)}));
    QTest::mouseClick(dialog.button(Button::releasePage), Qt::LeftButton);
    EXPECT_EQ(artifact.openedPages, QList<QUrl>{page});
    EXPECT_EQ(dismissed, 1);

    // A dialog opened after the failure shows it at once.
    UpdateDialogView later(release(std::nullopt), [] {}, *updater);
    // This release has no archive, yet the failure is shown and not the "is available" text: the
    // updater's state outranks what the release offers.
    EXPECT_EQ(later.statusText(), updater->state().message);
    EXPECT_EQ(later.buttons(),
              (QList<UpdateDialogButton *>{later.button(Button::close), later.button(Button::releasePage)}));
}

TEST_F(UpdateDialogViewTest, WindowHidesOnLaterAndTheAppsOwnCloseGoesThrough)
{
    UpdateWindowController controller(release(std::nullopt), *updater);
    controller.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(controller.window()));
    // The fixed size the window has while the status fits; the failure test below covers growth.
    EXPECT_EQ(controller.window()->size(), QSize(300, 210));
    // The window manager's title bar shows its title and a close button, and nothing resizes it.
    const Qt::WindowFlags flags = controller.window()->windowFlags();
    EXPECT_FALSE(flags.testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowTitleHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_EQ(controller.window()->windowTitle(), u"Update Available"_s);
    // Here no test callback is involved: the controller itself hides the window when the dialog is
    // dismissed.
    controller.dialog()->later();
    EXPECT_FALSE(controller.window()->isVisible());

    controller.show();
    // The app's own close of its windows when it quits goes through.
    controller.show();
    // close() returns true when the close event is accepted. A window that hid itself but ignored
    // the event would return false and could stop the application from quitting.
    EXPECT_TRUE(controller.window()->close());
}

// A screen reader finds a dialog named by its title, with its painted title and status line as
// texts next to its buttons, the status following the installer.
TEST_F(UpdateDialogViewTest, ScreenReadersReadTheWindowItsTextsAndItsButtons)
{
    UpdateWindowController controller(release(QUrl(u"https://127.0.0.1:1/o.tar.zst"_s)), *updater);
    QAccessibleInterface *window = QAccessible::queryAccessibleInterface(controller.window());
    EXPECT_EQ(window->role(), QAccessible::Dialog);
    EXPECT_EQ(window->text(QAccessible::Name), u"Update Available"_s);

    QAccessibleInterface *dialog = QAccessible::queryAccessibleInterface(controller.dialog());
    // Walks the children afresh at each call, so the same lambda reads the dialog before and after
    // the installer changes state.
    const auto read = [&] {
        QStringList texts;
        QStringList buttons;
        for (int index = 0; index < dialog->childCount(); ++index) {
            QAccessibleInterface *child = dialog->child(index);
            // Assistive tools move both ways, from index to child and from child to index, so the
            // two must agree for hidden children as well.
            EXPECT_EQ(dialog->indexOfChild(child), index);
            // Buttons that do not belong to the current state can stay in the tree, marked
            // invisible; counting them would list buttons the user cannot see.
            if (child->state().invisible)
                continue;
            if (child->role() == QAccessible::StaticText)
                texts.append(child->text(QAccessible::Name));
            else if (child->role() == QAccessible::Button)
                buttons.append(child->text(QAccessible::Name));
        }
        return std::pair{texts, buttons};
    };
    controller.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(controller.window()));
    // The window being exposed is not enough: the button may become visible later, and read()
    // would skip it until then.
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller.dialog()->button(Button::update)->isVisible(); }, 5000));
    EXPECT_EQ(read().first, (QStringList{u"Update Available"_s, u"Version 1.3 is ready to install."_s}));
    EXPECT_EQ(read().second, (QStringList{u"Later"_s, u"Update"_s}));

    // Pressed through its action, "Update" downloads; nothing listens there, and the error is read.
    QAccessibleInterface *update = QAccessible::queryAccessibleInterface(controller.dialog()->button(Button::update));
    // Goes through the accessibility action instead of a mouse event, as a screen reader would.
    update->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_TRUE(QTest::qWaitFor([&] { return updater->state().kind == DialogKind::failed; }, 5000));
    // The title stays, and the status text is now the failure message, read from the same tree.
    EXPECT_EQ(read().first, (QStringList{u"Update Available"_s, updater->state().message}));
    EXPECT_EQ(read().second, (QStringList{u"Close"_s, u"Open Release Page"_s}));
}

// The window as the user meets it: the main button has the focus, and each key does what its
// button does. Tab goes from button to button in reading order.
TEST_F(UpdateDialogViewTest, KeysOfTheShownWindow)
{
    // What a key sequence must lead to: a started install in a window that stays, an opened page
    // with the window hidden, or a hidden window and nothing else.
    enum class Outcome { install, page, later };
    struct Case
    {
        const char *name;
        // Decides whether the release has an archive, and with it whether the main button reads
        // "Update" or "Open Release Page".
        bool installs;
        QList<int> keys;   // pressed in turn on the focused widget
        Outcome outcome;
    };
    const QUrl archive(u"https://127.0.0.1:1/o.tar.zst"_s);
    // Focus starts on the main button, the last in reading order. One Tab therefore wraps round to
    // "Later", and a second returns to "Update", which Return then presses.
    const Case cases[] = {
        {"ReturnInstalls", true, {Qt::Key_Return}, Outcome::install},
        {"EnterInstalls", true, {Qt::Key_Enter}, Outcome::install},
        {"SpaceOnTheMainButton", true, {Qt::Key_Space}, Outcome::install},
        {"EscapeIsLater", true, {Qt::Key_Escape}, Outcome::later},
        {"TabThenReturnIsLater", true, {Qt::Key_Tab, Qt::Key_Return}, Outcome::later},
        {"TabTwiceIsBackOnTheMainButton", true, {Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Return}, Outcome::install},
        {"ReturnOpensThePage", false, {Qt::Key_Return}, Outcome::page},
        {"EscapeIsLaterThere", false, {Qt::Key_Escape}, Outcome::later},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        artifact.openedPages.clear();
        dismissed = 0;
        // A new updater for each case, since one left in the failed state would make the next
        // dialog open with its failure. The previous controller went out of scope with its loop
        // pass, so nothing still shows the old updater.
        updater = std::make_unique<AutoUpdater>([this] {
            AutoUpdater::Environment environment;
            environment.artifact = &artifact;
            environment.temporaryFolder = folder.path();
            environment.terminate = [] {};
            return environment;
        }());
        UpdateWindowController controller(release(c.installs ? std::optional<QUrl>(archive) : std::nullopt), *updater);
        controller.show();
        // Waits for an active window, not just an exposed one, because a widget gets keyboard
        // focus only in the active window.
        ASSERT_TRUE(QTest::qWaitForWindowActive(controller.window()));
        UpdateDialogView *dialog = controller.dialog();
        UpdateDialogButton *main = dialog->mainButton();
        ASSERT_NE(main, nullptr);
        // Once the entrance is over the main button holds the keyboard.
        EXPECT_TRUE(QTest::qWaitFor([&] { return main->hasFocus(); }, 5000));
        EXPECT_EQ(main->text(), c.installs ? u"Update"_s : u"Open Release Page"_s);
        // The focus widget is looked up again for each key, because Tab moves it.
        for (int key : c.keys)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
        switch (c.outcome) {
        case Outcome::install:
            // Asks for anything but idle, because the refused download may already have turned to
            // failed.
            EXPECT_NE(updater->state().kind, DialogKind::idle);
            EXPECT_TRUE(controller.window()->isVisible());
            break;
        case Outcome::page:
            EXPECT_EQ(artifact.openedPages, QList<QUrl>{page});
            EXPECT_FALSE(controller.window()->isVisible());
            break;
        case Outcome::later:
            // The window is hidden and neither of the other two outcomes has happened.
            EXPECT_EQ(updater->state().kind, DialogKind::idle);
            EXPECT_TRUE(artifact.openedPages.isEmpty());
            EXPECT_FALSE(controller.window()->isVisible());
            break;
        }
        // The download fails against nothing; let it end before the next case.
        static_cast<void>(QTest::qWaitFor([&] {
            const DialogKind kind = updater->state().kind;
            return kind == DialogKind::idle || kind == DialogKind::failed;
        }, 5000));
    }
}

// After a failure with a message of several lines, every line shows above the buttons (the
// window grows for them), and Escape still hides the window, as "Close" does.
TEST_F(UpdateDialogViewTest, AFailureShowsItsWholeMessageAndEscapeCloses)
{
    // With a copy that cannot be replaced, install() fails before it returns, so the next line can
    // check the state without waiting and nothing is downloaded.
    artifact.location.replaceable = false;
    updater->install(release(QUrl(u"https://dl.example/o.tar.zst"_s)));
    ASSERT_EQ(updater->state().kind, DialogKind::failed);
    // The line count further down rests on this: a short message would fit on one line and prove
    // nothing about wrapping.
    ASSERT_GT(updater->state().message.size(), 60) << "a message that takes more than one line";

    UpdateWindowController controller(release(QUrl(u"https://dl.example/o.tar.zst"_s)), *updater);
    controller.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(controller.window()));
    UpdateDialogView *dialog = controller.dialog();
    // The pointer is tested before its visibility, so the wait also copes with there being no main
    // button yet.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->mainButton() && dialog->mainButton()->isVisible(); }, 5000));
    EXPECT_EQ(dialog->statusText(), updater->state().message);
    // Shows that the dialog grew past its standard height to hold the message.
    EXPECT_GT(dialog->height(), UpdateDialogView::size.height());
    // Polled below, since the window may take on the dialog's new size a moment later.
    const auto windowFits = [&] { return controller.window()->size() == QSize(dialog->width(), dialog->height()); };
    EXPECT_TRUE(QTest::qWaitFor(windowFits, 2000))
        << "the window keeps the dialog's size";

    // The message's red rows, as drawn: at least two lines of them, all above the buttons.
    const QImage shot = dialog->grab().toImage();
    // Starts at the bottom edge and moves up to the highest button top, the limit the message must
    // stay above.
    int buttonsTop = dialog->height();
    for (UpdateDialogButton *button : dialog->buttons())
        buttonsTop = std::min(buttonsTop, button->geometry().top());
    // Rows with at least one red pixel, in ascending order and without repeats, because the inner
    // loop stops at the first hit.
    std::vector<int> redRows;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            // Red must clearly outweigh both other channels. (200, 60, 60) passes, as 200 is above
            // 2 * 60 + 20 = 140; a grey of (200, 200, 200) fails, as it would need more than 420.
            // The floor of 110 keeps out dark pixels.
            if (c.red() > 110 && c.red() > 2 * c.green() + 20 && c.red() > 2 * c.blue() + 20) {
                redRows.push_back(y);
                break;
            }
        }
    }
    ASSERT_FALSE(redRows.empty()) << "no message drawn";
    // Counts runs of neighbouring rows. Rows 50, 51, 52, 70, 71 give 2: the jump from 52 to 70
    // starts a second line.
    int lines = 1;
    for (size_t i = 1; i < redRows.size(); ++i)
        lines += redRows[i] > redRows[i - 1] + 1 ? 1 : 0;
    EXPECT_GE(lines, 2);
    // The last entry is the lowest red row, so comparing it alone covers the whole message.
    EXPECT_LT(redRows.back(), buttonsTop) << "the message runs under the buttons";
    // A strip one pixel wide from the first to the last red row, with 1 added because both ends
    // count. It must lie inside the dialog, so no line is drawn beyond its edge.
    EXPECT_TRUE(dialog->rect().contains(QRect(0, redRows.front(), 1, redRows.back() - redRows.front() + 1)));

    // The window was awaited as exposed, not active, so there may be no focus widget; the key then
    // goes to the dialog itself.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : dialog, Qt::Key_Escape);
    EXPECT_FALSE(controller.window()->isVisible());
    // Escape acts as "Close" and not as the release page button next to it.
    EXPECT_TRUE(artifact.openedPages.isEmpty());
    // Hiding the window does not clear the failure.
    EXPECT_EQ(updater->state().kind, DialogKind::failed);
}

// Walks the focus chain from "Later" and compares the names of the stops. An extra stop, such as a
// focusable label, would show up in the list.
TEST_F(UpdateDialogViewTest, TabReachesTheButtonsInReadingOrder)
{
    UpdateWindowController controller(release(std::nullopt), *updater);
    controller.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(controller.window()));
    UpdateDialogView *dialog = controller.dialog();
    // The walk starts once the main button has taken the focus, so the dialog's own focus change
    // cannot interfere with it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->mainButton()->hasFocus(); }, 5000));
    const QList<QWidget *> stops = TabWalk::cycle(dialog->button(Button::later));
    EXPECT_EQ(TabWalk::names(stops), (QStringList{u"Later"_s, u"Open Release Page"_s}));
}

} // namespace
