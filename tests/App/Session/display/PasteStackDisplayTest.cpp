// The paste stack on a real X server: another process pastes three items with three Ctrl+V, in
// order, each asking the stack's promise for its text; afterwards the clipboard holds the last item.

#include "App/Session/PasteStack.h"

#include <QApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

#include "App/Clipboard/ClipboardCapture.h"
#include "App/Clipboard/ClipboardHistoryStore.h"
#include "App/Clipboard/FileBookmarks.h"
#include "App/Platform/AppSettings.h"
#include "App/Platform/QtScheduler.h"
#include "App/Platform/UserDefaults.h"
#include "App/Platform/fake/FakeGlobalHotKeyBackend.h"
#include "App/Platform/x11/X11EventPoster.h"
#include "App/Platform/x11/X11KeyboardGrab.h"
#include "App/Platform/x11/X11Pasteboard.h"
#include "App/Platform/x11/X11Workspace.h"
#include "App/Session/ClipboardIslandPresenter.h"
#include "App/Session/FrontmostAppTracker.h"
#include "App/Shell/GlobalHotKeyCenter.h"
#include "App/Shell/PasteAccessWatcher.h"
#include "App/Shell/PermissionsManager.h"
#include "tests/App/Session/FakeIslandSessionHost.h"

using namespace Qt::StringLiterals;

namespace {

// A real paste stack works over the X11 pasteboard, while xdotool, not the event poster, presses
// the keys in the target. Each round presses Ctrl+V, waits for the target to report its whole
// field, then waits for the stack to drop an entry before the next press, so that a press does not
// come while the previous item is still current. Once the stack is empty, one more press shows
// what the clipboard still holds. The island and the hot key backend are fakes.
ClipboardItem stackTextItem(const QString &text, const QDateTime &date)
{
    return ClipboardItem(QUuid::createUuid(), ClipboardItemKind::text, text, std::nullopt, std::nullopt,
                         std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, date, date,
                         std::nullopt, std::nullopt, false,
                         ClipboardItem::makeContentHash(ClipboardItemKind::text, text.toUtf8()));
}

// The paste target program (a text field that reports its text), stopped by its process id.
class StackTargetProcess
{
public:
    StackTargetProcess()
    {
        m_process.setProgram(QStringLiteral(ORBELLE_PASTE_TARGET_APP));
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
    }
    // A target declared in a test body goes before the fixture's members, so it has stopped by the
    // time the pasteboard it reads from is destroyed.
    ~StackTargetProcess()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }
    bool waitForLine(const QString &line, int timeoutMs = 10000)
    {
        // Lines are never cleared, so waiting twice for the same text would succeed at once the
        // second time. Each text waited for must therefore be new, as it is in a field that only
        // grows.
        return QTest::qWaitFor([&] {
            while (m_process.canReadLine())
                m_lines.append(QString::fromUtf8(m_process.readLine()).trimmed());
            return m_lines.contains(line);
        }, timeoutMs);
    }
    QString lines() const { return m_lines.join(u'|'); }

private:
    QProcess m_process;
    QStringList m_lines;
};

// Ctrl+V typed into whatever has the focus: the target's field.
bool pressCtrlV()
{
    QProcess xdotool;
    // Modifiers that happen to be down are released for the press, so the target gets plain
    // Ctrl+V.
    xdotool.start(u"xdotool"_s, {u"key"_s, u"--clearmodifiers"_s, u"ctrl+v"_s});
    // False if xdotool cannot start, takes over 10 s or exits with an error. The event loop does
    // not run during this wait; the caller's next wait runs it again.
    return xdotool.waitForFinished(10000) && xdotool.exitCode() == 0;
}

class PasteStackDisplayTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != u"xcb")
            GTEST_SKIP() << "needs an X display (DISPLAY is not set); scripts/test runs Xvfb";
        ASSERT_TRUE(root.isValid());
        // Created only after the platform check, so a skipped test makes no X11 pasteboard.
        pasteboard = std::make_unique<X11Pasteboard>(ClipboardCapture::readPlan());
        // The store and the stack below share one pasteboard and one set of bookmarks.
        store = std::make_unique<ClipboardHistoryStore>(ClipboardHistoryStore::Environment{
            root.filePath(u"Clipboard"_s), &defaults, &AppSettings::of(defaults), &scheduler, pasteboard.get(), &workspace, &bookmarks});
        PermissionsManager::Environment permissionsEnv;
        permissionsEnv.poster = &poster;
        permissionsEnv.settings = &AppSettings::of(defaults);
        permissionsEnv.scheduler = &scheduler;
        permissionsEnv.showRestartOffer = [](std::function<void(bool)>) {};
        permissionsEnv.exec = [](const QString &, const QStringList &) {};
        permissions = std::make_unique<PermissionsManager>(permissionsEnv);
        watcher = std::make_unique<PasteAccessWatcher>(poster, scheduler);
        // There is no panel in these tests: the lookup gives null and no widget counts as part of
        // the island.
        presenter = std::make_unique<ClipboardIslandPresenter>(ClipboardIslandPresenter::Environment{
            store.get(), &AppSettings::of(defaults), &island, &scheduler, &workspace, &keyboard, &poster, watcher.get(), permissions.get(),
            &tracker, [] { return nullptr; }, [] {}, [](const QWidget *) { return false; }});

        PasteStack::Environment environment;
        environment.store = store.get();
        environment.pasteboard = pasteboard.get();
        environment.fileBookmarks = &bookmarks;
        environment.hotKeys = &hotKeys;
        environment.settings = &AppSettings::of(defaults);
        environment.scheduler = &scheduler;
        environment.island = &island;
        environment.tracker = &tracker;
        // The return type is spelled out because a lambda would otherwise deduce a value and try
        // to copy the presenter.
        environment.presenter = [this]() -> ClipboardIslandPresenter & { return *presenter; };
        stack = std::make_unique<PasteStack>(std::move(environment));
    }

    // The stack is declared last and so goes first, while the presenter, store, pasteboard and hot
    // keys it was given still exist. The hot key center likewise follows the backend it refers to.
    QTemporaryDir root;
    UserDefaults defaults;
    QtScheduler scheduler;
    std::unique_ptr<X11Pasteboard> pasteboard;
    FileBookmarks bookmarks{scheduler};
    X11Workspace workspace;
    X11EventPoster poster;
    X11KeyboardGrab keyboard;
    FrontmostAppTracker tracker{workspace};
    FakeIslandSessionHost island;
    FakeGlobalHotKeyBackend hotKeyBackend;   // the stack's hot keys are not what is tested here
    GlobalHotKeyCenter hotKeys{hotKeyBackend};
    std::unique_ptr<ClipboardHistoryStore> store;
    std::unique_ptr<PermissionsManager> permissions;
    std::unique_ptr<PasteAccessWatcher> watcher;
    std::unique_ptr<ClipboardIslandPresenter> presenter;
    std::unique_ptr<PasteStack> stack;
};

TEST_F(PasteStackDisplayTest, ThreeCtrlVPasteThreeItemsInOrderIntoAnotherProcess)
{
    StackTargetProcess target;
    ASSERT_TRUE(target.waitForLine(u"ready"_s)) << target.lines().toStdString();

    const QDateTime now = scheduler.now();
    // All three items carry the same date, so the dates cannot settle the order in which they are
    // pasted.
    stack->start({stackTextItem(u"one,"_s, now), stackTextItem(u"two,"_s, now), stackTextItem(u"three"_s, now)});
    ASSERT_TRUE(stack->isActive());

    // The target reports the whole field after each paste, so the texts add up: "one,", then
    // "one,two,", then "one,two,three". A repeated, skipped or swapped item would break the match.
    const QStringList expected{u"text:one,"_s, u"text:one,two,"_s, u"text:one,two,three"_s};
    // The entries left after each round are 2, 1 and 0 for i = 0, 1 and 2.
    for (qsizetype i = 0; i < expected.size(); ++i) {
        ASSERT_TRUE(pressCtrlV());
        ASSERT_TRUE(target.waitForLine(expected.at(i))) << target.lines().toStdString();
        // The stack moves on 0.3 s after the target's last request.
        ASSERT_TRUE(QTest::qWaitFor([&] { return stack->entries().size() == 2 - i; }, 5000));
    }
    EXPECT_FALSE(stack->isActive());

    // The clipboard keeps the last item's text, served by us as ordinary content.
    ASSERT_TRUE(pressCtrlV());
    // The field already ends in "three", so one more paste of the last item gives "threethree".
    EXPECT_TRUE(target.waitForLine(u"text:one,two,threethree"_s)) << target.lines().toStdString();
    // The store has already accounted for the pasteboard's latest change, so the stack's own
    // writes are not left waiting as a new copy.
    EXPECT_EQ(store->lastChangeCount(), pasteboard->changeCount());
}

} // namespace
