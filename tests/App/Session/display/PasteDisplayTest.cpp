// The paste path on a real X server (Xvfb with openbox): the item lands in another process's
// text field through XTest, as Ctrl+Shift+V in a terminal-class window, and the island's keyboard
// grab hands keys to the island while the app in front keeps its focus.

#include "App/Session/ClipboardIslandPresenter.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLineEdit>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

#include <xcb/xcb.h>

#include "App/Clipboard/ClipboardCapture.h"
#include "App/Clipboard/ClipboardHistoryStore.h"
#include "App/Platform/AppSettings.h"
#include "App/Platform/QtScheduler.h"
#include "App/Platform/UserDefaults.h"
#include "App/Platform/x11/X11EventPoster.h"
#include "App/Platform/x11/X11KeyboardGrab.h"
#include "App/Platform/x11/X11Pasteboard.h"
#include "App/Platform/x11/X11Workspace.h"
#include "App/Platform/x11/Xcb.h"
#include "App/Session/FrontmostAppTracker.h"
#include "App/Shell/PasteAccessWatcher.h"
#include "App/Shell/PermissionsManager.h"
#include "tests/App/Session/FakeIslandSessionHost.h"

using namespace Qt::StringLiterals;

namespace {

// The tests run the real X11 pasteboard, event poster, workspace and keyboard grab against a live
// display; only the island host is a fake. The two paste tests start a target process, wait for
// its "ready" line and for its pid to come to the front, then call the presenter and judge the
// result by the lines the target prints. The wait for the front matters because pasteItem is not
// told where to paste. The two keyboard tests use a plain widget as the panel and follow the grab
// through isHeld, the lost signal and the text that arrives.
ClipboardItem textItem(const QString &text, const QDateTime &date)
{
    // Each call makes a new id, while the content hash depends only on the kind and the UTF-8
    // text.
    return ClipboardItem(QUuid::createUuid(), ClipboardItemKind::text, text, std::nullopt, std::nullopt,
                         std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, date, date,
                         std::nullopt, std::nullopt, false,
                         ClipboardItem::makeContentHash(ClipboardItemKind::text, text.toUtf8()));
}

// The paste target program, started and stopped by its process id.
class TargetProcess
{
public:
    explicit TargetProcess(bool terminal)
    {
        m_process.setProgram(QStringLiteral(ORBELLE_PASTE_TARGET_APP));
        m_process.setArguments(terminal ? QStringList{u"--terminal"_s} : QStringList{});
        // The target's error output goes straight to the test's own, so m_lines holds nothing but
        // standard output.
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
    }
    // Asks the process to quit and kills it if it is still there after 3 s, so teardown waits
    // about 6 s at worst. A target that never started or has already exited is left alone.
    ~TargetProcess()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(3000)) {
                m_process.kill();
                m_process.waitForFinished(3000);
            }
        }
    }
    qint64 pid() const { return m_process.processId(); }
    // Waits (running the event loop) for a line of output.
    bool waitForLine(const QString &line, int timeoutMs = 10000)
    {
        // Each poll drains the complete lines and keeps them, so a line that came in during an
        // earlier wait is found at once. The match is on the whole trimmed line: "text:a" does not
        // match "text:abc".
        return QTest::qWaitFor([&] {
            while (m_process.canReadLine())
                m_lines.append(QString::fromUtf8(m_process.readLine()).trimmed());
            return m_lines.contains(line);
        }, timeoutMs);
    }
    const QStringList &lines() const { return m_lines; }

private:
    QProcess m_process;
    QStringList m_lines;
};

class PasteDisplayTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A skip or a failed assertion in SetUp keeps the test body from running, so the pointers
        // below may stay null in that case.
        if (QGuiApplication::platformName() != u"xcb")
            GTEST_SKIP() << "needs an X display (DISPLAY is not set); scripts/test runs Xvfb";
        ASSERT_TRUE(root.isValid());
        store = std::make_unique<ClipboardHistoryStore>(ClipboardHistoryStore::Environment{
            root.filePath(u"Clipboard"_s), &defaults, &AppSettings::of(defaults), &scheduler, &pasteboard, &workspace});
        PermissionsManager::Environment permissionsEnv;
        permissionsEnv.poster = &poster;
        permissionsEnv.settings = &AppSettings::of(defaults);
        permissionsEnv.scheduler = &scheduler;
        // Neither a restart offer nor a command does anything here, so a test run opens no dialog
        // and launches no program through the manager.
        permissionsEnv.showRestartOffer = [](std::function<void(bool)>) {};
        permissionsEnv.exec = [](const QString &, const QStringList &) {};
        permissions = std::make_unique<PermissionsManager>(permissionsEnv);
        watcher = std::make_unique<PasteAccessWatcher>(poster, scheduler);
        // Built last, because it takes the raw pointers of the store, the permissions and the
        // watcher as they are now. The panel is looked up through a lambda instead: it is null
        // until a keyboard test creates it, and stays null in the paste tests.
        presenter = std::make_unique<ClipboardIslandPresenter>(ClipboardIslandPresenter::Environment{
            store.get(), &AppSettings::of(defaults), &island, &scheduler, &workspace, &keyboard, &poster, watcher.get(),
            permissions.get(), &tracker, [this] { return panel.get(); }, [] {},
            [this](const QWidget *widget) { return panel && widget && widget->window() == panel.get(); }});
    }

    bool waitUntilFrontmost(qint64 pid)
    {
        return QTest::qWaitFor([&] {
            // No application in front counts as "not yet", so the wait goes on.
            const auto front = workspace.frontmostApplication();
            return front && front->processIdentifier == pid;
        }, 10000);
    }

    // Members go in reverse order: the presenter first, then the panel, the watcher and the rest
    // it points to. Keep a new member above whatever uses it.
    QTemporaryDir root;
    UserDefaults defaults;
    QtScheduler scheduler;
    X11Pasteboard pasteboard{ClipboardCapture::readPlan()};
    X11Workspace workspace;
    X11EventPoster poster;
    X11KeyboardGrab keyboard;
    FrontmostAppTracker tracker{workspace};
    std::unique_ptr<ClipboardHistoryStore> store;
    FakeIslandSessionHost island;
    std::unique_ptr<PermissionsManager> permissions;
    std::unique_ptr<PasteAccessWatcher> watcher;
    std::unique_ptr<QWidget> panel;
    std::unique_ptr<ClipboardIslandPresenter> presenter;
};

TEST_F(PasteDisplayTest, LandsInAnotherAppsTextField)
{
    // Without XTest no keystroke could be sent, so this fails here rather than as a missing line
    // ten seconds later.
    ASSERT_TRUE(poster.canPostEvents()) << "Xvfb offers XTest";
    TargetProcess target(false);
    ASSERT_TRUE(target.waitForLine(u"ready"_s)) << target.lines().join(u'|').toStdString();
    ASSERT_TRUE(waitUntilFrontmost(target.pid()));

    presenter->pasteItem(textItem(u"pasted from the history"_s, scheduler.now()), false, true);
    EXPECT_TRUE(target.waitForLine(u"text:pasted from the history"_s)) << target.lines().join(u'|').toStdString();
}

TEST_F(PasteDisplayTest, ATerminalGetsCtrlShiftV)
{
    TargetProcess target(true);
    ASSERT_TRUE(target.waitForLine(u"ready"_s)) << target.lines().join(u'|').toStdString();
    ASSERT_TRUE(waitUntilFrontmost(target.pid()));
    // Checks how the window is classed before pasting, so a wrong class is not mistaken for a
    // wrong shortcut.
    ASSERT_TRUE(workspace.frontmostApplication()->isTerminalEmulator);

    presenter->pasteItem(textItem(u"echo from the history"_s, scheduler.now()), false, true);
    EXPECT_TRUE(target.waitForLine(u"pasted:echo from the history"_s)) << target.lines().join(u'|').toStdString();
    EXPECT_FALSE(target.lines().contains(u"ctrl-v"_s));
}

TEST_F(PasteDisplayTest, TheIslandTakesKeysWhileTheAppKeepsItsFocus)
{
    TargetProcess target(false);
    ASSERT_TRUE(target.waitForLine(u"ready"_s));
    ASSERT_TRUE(waitUntilFrontmost(target.pid()));

    // A bare stand-in for the island panel: outside the window manager, shown without activation.
    panel = std::make_unique<QWidget>(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                                                   | Qt::BypassWindowManagerHint);
    // Showing the panel must not take the focus from the target, which has to stay in front for
    // the whole test.
    panel->setAttribute(Qt::WA_ShowWithoutActivating);
    auto *layout = new QVBoxLayout(panel.get());
    auto *search = new QLineEdit(panel.get());
    layout->addWidget(search);
    panel->setGeometry(100, 0, 400, 60);
    panel->show();
    // The window is not active, so this only makes the field the panel's focus widget, ready for
    // keys that reach the panel.
    search->setFocus();
    store->insert(textItem(u"first"_s, scheduler.now()));
    QCoreApplication::processEvents();

    island.setState(FakeIslandSessionHost::State::fullExpanded);
    presenter->beginKeyboardSession(true);
    // The keys may be typed only once the grab is held; before that the X server would give them
    // to the focused target.
    ASSERT_TRUE(QTest::qWaitFor([&] { return keyboard.isHeld(); }, 5000));

    QProcess xdotool;
    xdotool.start(u"xdotool"_s, {u"type"_s, u"--delay"_s, u"5"_s, u"abc"_s});
    ASSERT_TRUE(xdotool.waitForFinished(10000));
    // Waiting for xdotool blocked the event loop, so the typed keys are handled during this wait.
    EXPECT_TRUE(QTest::qWaitFor([&] { return search->text() == u"abc"_s; }, 5000)) << search->text().toStdString();
    EXPECT_EQ(workspace.frontmostApplication()->processIdentifier, target.pid()) << "the target kept the front";
    EXPECT_FALSE(target.lines().contains(u"text:a"_s)) << "no key reached the target";

    presenter->endSession();
    EXPECT_FALSE(keyboard.isHeld());
}

// A closing popup lets go of every grab of this client. When another client has taken the keys by
// then, the island's renewal cannot have them back: it says the grab is lost rather than held.
TEST_F(PasteDisplayTest, ARenewalThatFindsTheKeysTakenLetsGo)
{
    panel = std::make_unique<QWidget>(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::BypassWindowManagerHint);
    panel->setGeometry(100, 0, 400, 60);
    panel->show();
    // X refuses a keyboard grab on a window that is not viewable, so the panel must be on screen
    // first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
    keyboard.grab(panel->windowHandle());
    ASSERT_TRUE(QTest::qWaitFor([&] { return keyboard.isHeld(); }, 5000));
    QSignalSpy lost(&keyboard, &KeyboardGrab::lost);

    xcb_ungrab_keyboard(qtXcbConnection(), XCB_CURRENT_TIME);
    // xcb buffers requests. Unsent, the release could reach the server after the other client's
    // request, which would then be told the keyboard is already grabbed.
    xcb_flush(qtXcbConnection());
    // A second connection counts as another client, even within this process. xcb_connect does not
    // return null on failure, hence the error check.
    xcb_connection_t *other = xcb_connect(nullptr, nullptr);
    ASSERT_EQ(xcb_connection_has_error(other), 0);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(other)).data->root;
    // Reading the reply blocks until the server has answered, so the other client's grab is
    // settled before the renewal.
    XcbReply<xcb_grab_keyboard_reply_t> taken(xcb_grab_keyboard_reply(
        other, xcb_grab_keyboard(other, true, root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
        nullptr));
    EXPECT_TRUE(taken && taken->status == XCB_GRAB_STATUS_SUCCESS);

    keyboard.renew();
    EXPECT_TRUE(QTest::qWaitFor([&] { return lost.count() == 1; }, 5000));
    EXPECT_FALSE(keyboard.isHeld());
    // Closing the connection makes the server drop that client's grab, which frees the keyboard
    // for later tests.
    xcb_disconnect(other);
}

} // namespace
