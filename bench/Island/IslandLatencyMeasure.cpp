// Latency of the palette's keyboard path on a real X server, measured end to end:
//   hot key -> session ready: from the hot key's press (posted through XTest) until the island
//     holds the keyboard, the moment from which typed keys reach the search field;
//   Return -> keystroke: from Return (posted through XTest while the session runs) until the paste
//     keystroke is posted into the app in front, waits included (the first check after 0.05 s and
//     the settle delay of 0.04 s: 90 ms of the total are those waits).
// Needs DISPLAY with a window manager (bench/Island/measure-island-latency starts Xvfb and openbox).
// Prints the median and the spread of each; runs `rounds` times (argument 1, default 40).

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "App/Clipboard/ClipboardCapture.h"
#include "App/Clipboard/ClipboardHistoryStore.h"
#include "App/Platform/AppSettings.h"
#include "App/Platform/QtScheduler.h"
#include "App/Platform/UserDefaults.h"
#include "App/Platform/x11/X11EventPoster.h"
#include "App/Platform/x11/X11GlobalHotKeyBackend.h"
#include "App/Platform/x11/X11KeyboardGrab.h"
#include "App/Platform/x11/X11Pasteboard.h"
#include "App/Platform/x11/X11Workspace.h"
#include "App/Session/AppStateIslandHost.h"
#include "App/Session/ClipboardIslandPresenter.h"
#include "App/Session/FrontmostAppTracker.h"
#include "App/Island/AppState.h"
#include "App/Shell/ClipboardHotKeyPreset.h"
#include "App/Shell/GlobalHotKeyCenter.h"
#include "App/Shell/PasteAccessWatcher.h"
#include "App/Shell/PermissionsManager.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

struct Spread
{
    double median, low, high;
};

Spread spread(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const auto at = [&](double q) { return values[size_t(q * double(values.size() - 1))]; };
    return {at(0.5), at(0.1), at(0.9)};
}

// Keys as the user presses them, from a connection of their own.
class Keyboard
{
public:
    Keyboard() : m_display(XOpenDisplay(nullptr)) {}
    ~Keyboard() { XCloseDisplay(m_display); }
    void chord(std::initializer_list<KeySym> modifiers, KeySym key)
    {
        for (KeySym m : modifiers)
            XTestFakeKeyEvent(m_display, XKeysymToKeycode(m_display, m), True, CurrentTime);
        XTestFakeKeyEvent(m_display, XKeysymToKeycode(m_display, key), True, CurrentTime);
        XTestFakeKeyEvent(m_display, XKeysymToKeycode(m_display, key), False, CurrentTime);
        for (KeySym m : modifiers)
            XTestFakeKeyEvent(m_display, XKeysymToKeycode(m_display, m), False, CurrentTime);
        XFlush(m_display);
    }

private:
    Display *m_display;
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 40;
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        std::fprintf(stderr, "needs an X display\n");
        return 2;
    }

    // The app in front: a plain window of this process would count as the island's own app, so
    // the target is a window of another connection with another process id.
    Display *other = XOpenDisplay(nullptr);
    const Window targetWindow = XCreateSimpleWindow(other, DefaultRootWindow(other), 0, 100, 300, 200, 0, 0, 0);
    const long fakePid = 424242;
    XChangeProperty(other, targetWindow, XInternAtom(other, "_NET_WM_PID", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char *>(&fakePid), 1);
    XMapWindow(other, targetWindow);
    XFlush(other);

    QTemporaryDir root;
    UserDefaults defaults;
    QtScheduler &scheduler = QtScheduler::main();
    X11Pasteboard pasteboard(ClipboardCapture::readPlan());
    X11Workspace workspace;
    X11EventPoster poster;
    X11KeyboardGrab keyboard;
    FrontmostAppTracker tracker(workspace);
    AppSettings &settings = AppSettings::of(defaults);
    ClipboardHistoryStore store({root.filePath(QStringLiteral("Clipboard")), &defaults, &settings, &scheduler,
                                 &pasteboard, &workspace});
    AppState appState({.scheduler = &scheduler, .settings = &settings});
    AppStateIslandHost island(appState);
    PermissionsManager::Environment permissionsEnvironment;
    permissionsEnvironment.poster = &poster;
    permissionsEnvironment.settings = &settings;
    permissionsEnvironment.scheduler = &scheduler;
    PermissionsManager permissions(permissionsEnvironment);
    PasteAccessWatcher watcher(poster, scheduler);

    QWidget panel(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::BypassWindowManagerHint);
    panel.setAttribute(Qt::WA_ShowWithoutActivating);
    auto *layout = new QVBoxLayout(&panel);
    auto *search = new QLineEdit(&panel);
    layout->addWidget(search);
    panel.setGeometry(200, 0, 600, 80);
    panel.show(); // kept mapped, as the closed island is
    search->setFocus();

    ClipboardIslandPresenter presenter({&store, &settings, &island, &scheduler, &workspace, &keyboard, &poster, &watcher,
                                        &permissions, &tracker, [&] { return &panel; }, [] {},
                                        [&](const QWidget *w) { return w && w->window() == &panel; }});
    for (int i = 0; i < 5; ++i) {
        const QDateTime date = scheduler.now().addSecs(-i);
        store.insert(ClipboardItem(QUuid::createUuid(), ClipboardItemKind::text, QStringLiteral("item %1").arg(i),
                                   std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                   std::nullopt, std::nullopt, date, date, std::nullopt, std::nullopt, false,
                                   ClipboardItem::makeContentHash(ClipboardItemKind::text, "item")));
    }

    X11GlobalHotKeyBackend hotKeyBackend;
    GlobalHotKeyCenter hotKeys(hotKeyBackend);
    const ClipboardHotKeyPreset preset = ClipboardHotKeyPreset::optionCommandV;
    if (!hotKeys.registerHotKey(*preset.keyCode(), preset.modifierMask(), [&] { presenter.toggleFromHotKey(); })) {
        std::fprintf(stderr, "the hot key is taken\n");
        return 2;
    }

    Keyboard keys;
    QElapsedTimer clock;
    std::vector<double> ready, posted;
    bool isPosted = false;
    QObject::connect(&presenter, &ClipboardIslandPresenter::pasteKeystrokePosted, [&] { isPosted = true; });

    for (int round = 0; round < rounds; ++round) {
        // The target in front, as after the user clicked it.
        XRaiseWindow(other, targetWindow);
        XSetInputFocus(other, targetWindow, RevertToParent, CurrentTime);
        XFlush(other);
        (void)QTest::qWaitFor([&] {
            const auto front = workspace.frontmostApplication();
            return front && front->processIdentifier == fakePid;
        }, 5000);
        QTest::qWait(50);

        clock.start();
        keys.chord({XK_Super_L, XK_Alt_L}, XK_v);
        if (!QTest::qWaitFor([&] { return keyboard.isHeld(); }, 5000)) {
            std::fprintf(stderr, "round %d: no session\n", round);
            continue;
        }
        ready.push_back(double(clock.nsecsElapsed()) / 1e6);
        QTest::qWait(100); // the hot key's own key releases come and go

        isPosted = false;
        clock.start();
        keys.chord({}, XK_Return);
        if (!QTest::qWaitFor([&] { return isPosted; }, 5000)) {
            std::fprintf(stderr, "round %d: nothing posted\n", round);
            continue;
        }
        posted.push_back(double(clock.nsecsElapsed()) / 1e6);
        QTest::qWait(50);
    }

    if (ready.empty() || posted.empty())
        return 1;
    const Spread r = spread(ready), p = spread(posted);
    std::printf("hot key -> session ready:   median %.1f ms (10%%: %.1f, 90%%: %.1f), %zu rounds; goal < 50 ms\n",
                r.median, r.low, r.high, ready.size());
    std::printf("Return -> keystroke posted: median %.1f ms (10%%: %.1f, 90%%: %.1f), %zu rounds; goal < 190 ms "
                "(100 ms + the 90 ms of waits)\n",
                p.median, p.low, p.high, posted.size());
    XDestroyWindow(other, targetWindow);
    XCloseDisplay(other);
    return 0;
}
