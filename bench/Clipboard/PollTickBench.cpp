// What a poll tick costs when nothing was copied: reading the change count and asking for the
// frontmost app, on the real X11 backends. Needs an X display with a window manager (run under
// Xvfb with openbox, as scripts/test does for the display tests); skips without DISPLAY.

#include <QApplication>
#include <QDeadlineTimer>

#include <benchmark/benchmark.h>

#include "App/Clipboard/ClipboardCapture.h"
#include "App/Platform/x11/X11Pasteboard.h"
#include "App/Platform/x11/X11Workspace.h"
#include "bench/Clipboard/AllocationCounter.h"
#include "bench/support/BenchApplication.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace {

QGuiApplication *displayApp()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return nullptr;
    return &guiApplication("orbelle_bench_capture", "xcb");
}

void reportAllocations(benchmark::State &state, std::uint64_t before)
{
    state.counters["allocs/iter"] = benchmark::Counter(
        double(AllocationCounter::count() - before) / double(state.iterations()));
}

xcb_atom_t atom(xcb_connection_t *c, const char *name)
{
    auto *reply = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, false, quint16(std::strlen(name)), name), nullptr);
    const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return result;
}

// Another app's window, made active as a pager would: what the poll usually sees.
void showForeignWindow(xcb_connection_t *c)
{
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const xcb_window_t window = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, root, 0, 0, 200, 100, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    const char wmClass[] = "editor\0Editor";
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        sizeof wmClass, wmClass);
    xcb_map_window(c, window);
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = atom(c, "_NET_ACTIVE_WINDOW");
    message.data.data32[0] = 2;
    xcb_send_event(c, false, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&message));
    xcb_flush(c);
}

void BM_ChangeCountWithoutChange(benchmark::State &state)
{
    if (!displayApp()) {
        state.SkipWithError("needs an X display: DISPLAY is not set (run under Xvfb)");
        return;
    }
    X11Pasteboard pasteboard(ClipboardCapture::readPlan());
    const qint64 last = pasteboard.changeCount();
    const std::uint64_t before = AllocationCounter::count();
    for (auto _ : state) {
        const bool changed = pasteboard.changeCount() != last;
        benchmark::DoNotOptimize(changed);
    }
    reportAllocations(state, before);
}
BENCHMARK(BM_ChangeCountWithoutChange);

// The whole tick without a change: the frontmost app (one round trip to the X server while the
// same window stays active) and the change count.
void BM_PollTickWithoutChange(benchmark::State &state)
{
    if (!displayApp()) {
        state.SkipWithError("needs an X display: DISPLAY is not set (run under Xvfb)");
        return;
    }
    xcb_connection_t *other = xcb_connect(nullptr, nullptr);
    showForeignWindow(other);
    X11Pasteboard pasteboard(ClipboardCapture::readPlan());
    X11Workspace workspace;
    const QDeadlineTimer deadline(5000);
    while (!deadline.hasExpired()
           && workspace.frontmostApplication().value_or(RunningApplication{}).bundleIdentifier
                  != u"Editor") {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    if (workspace.frontmostApplication().value_or(RunningApplication{}).bundleIdentifier != u"Editor") {
        state.SkipWithError("no window became active: is a window manager running?");
        xcb_disconnect(other);
        return;
    }
    const qint64 last = pasteboard.changeCount();
    const std::uint64_t before = AllocationCounter::count();
    for (auto _ : state) {
        auto app = workspace.frontmostApplication();
        const bool changed = pasteboard.changeCount() != last;
        benchmark::DoNotOptimize(app);
        benchmark::DoNotOptimize(changed);
    }
    reportAllocations(state, before);
    xcb_disconnect(other);
}
BENCHMARK(BM_PollTickWithoutChange)->Unit(benchmark::kMicrosecond);

} // namespace
