// How long the running app's main thread goes without handling its events, seen from outside, for
// bench/measure_sync.py: pings a window of the app the way a window manager does (_NET_WM_PING, which
// Qt answers from the main thread's event loop) every few milliseconds, and keeps the longest round
// trip. A ping sent while the main thread is in a long step is answered when the step ends, so the
// longest round trip is the longest step, give or take one interval.
//
//   orbelle_main_thread_ping PID [INTERVAL_MS]
//
// on $DISPLAY. Commands on standard input, one a line: "reset" forgets the figures so far; "report"
// writes "LONGEST_MS PINGS MEDIAN_MS" (the median of the round trips since the last reset). It ends
// when its input ends. Exit code 2 when the app has no window that answers pings.

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

double nowMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
}

xcb_atom_t atomNamed(xcb_connection_t *connection, const char *name)
{
    auto *reply = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name),
                                        nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

std::vector<uint32_t> property32(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t name, xcb_atom_t type)
{
    auto *reply = xcb_get_property_reply(connection, xcb_get_property(connection, 0, window, name, type, 0, 64),
                                         nullptr);
    std::vector<uint32_t> values;
    if (reply && reply->format == 32) {
        const auto *data = static_cast<const uint32_t *>(xcb_get_property_value(reply));
        values.assign(data, data + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
    return values;
}

// A window of `pid` that says it answers pings: a child of the root (the app's hidden and
// override-redirect windows) or one level below (a window the window manager framed).
xcb_window_t pingableWindow(xcb_connection_t *connection, xcb_window_t root, uint32_t pid)
{
    const xcb_atom_t pidAtom = atomNamed(connection, "_NET_WM_PID");
    const xcb_atom_t protocols = atomNamed(connection, "WM_PROTOCOLS");
    const xcb_atom_t ping = atomNamed(connection, "_NET_WM_PING");
    std::vector<xcb_window_t> candidates;
    auto *tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr);
    if (!tree)
        return 0;
    const xcb_window_t *children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
        candidates.push_back(children[i]);
        auto *below = xcb_query_tree_reply(connection, xcb_query_tree(connection, children[i]), nullptr);
        if (below) {
            const xcb_window_t *inner = xcb_query_tree_children(below);
            candidates.insert(candidates.end(), inner, inner + xcb_query_tree_children_length(below));
            std::free(below);
        }
    }
    std::free(tree);
    for (xcb_window_t window : candidates) {
        const std::vector<uint32_t> owner = property32(connection, window, pidAtom, XCB_ATOM_CARDINAL);
        if (owner.empty() || owner.front() != pid)
            continue;
        const std::vector<uint32_t> said = property32(connection, window, protocols, XCB_ATOM_ATOM);
        if (std::find(said.begin(), said.end(), ping) != said.end())
            return window;
    }
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PID [INTERVAL_MS]\n", argv[0]);
        return 1;
    }
    const uint32_t pid = uint32_t(std::strtoul(argv[1], nullptr, 10));
    const double intervalMs = argc > 2 ? std::atof(argv[2]) : 2.0;

    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "no X display\n");
        return 1;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    // The app may still be mapping its first windows when this starts: look again for a while.
    xcb_window_t target = 0;
    for (const double giveUpAt = nowMs() + 10000; !target && nowMs() < giveUpAt;) {
        target = pingableWindow(connection, root, pid);
        if (!target)
            ::usleep(50 * 1000);
    }
    if (!target) {
        std::fprintf(stderr, "process %u has no window that answers pings\n", pid);
        xcb_disconnect(connection);
        return 2;
    }
    // The answer comes to the root window, for the clients that watch its structure there (Qt sends
    // it with StructureNotify and SubstructureRedirect, the latter the window manager's alone).
    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
    const xcb_atom_t protocols = atomNamed(connection, "WM_PROTOCOLS");
    const xcb_atom_t ping = atomNamed(connection, "_NET_WM_PING");

    std::vector<double> trips;
    double longest = 0;
    uint32_t serial = 1;
    double sentAt = 0;
    bool waiting = false;
    double nextAt = nowMs();
    std::string input;
    for (;;) {
        if (!waiting && nowMs() >= nextAt) {
            xcb_client_message_event_t event{};
            event.response_type = XCB_CLIENT_MESSAGE;
            event.format = 32;
            event.window = target;
            event.type = protocols;
            event.data.data32[0] = ping;
            event.data.data32[1] = ++serial;   // the time field: echoed back, so it tells the answers apart
            event.data.data32[2] = target;
            xcb_send_event(connection, 0, target, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&event));
            xcb_flush(connection);
            sentAt = nowMs();
            waiting = true;
        }
        pollfd fds[2] = {{xcb_get_file_descriptor(connection), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        const int timeout = waiting ? 50 : std::max(0, int(nextAt - nowMs()));
        poll(fds, 2, timeout);
        while (xcb_generic_event_t *generic = xcb_poll_for_event(connection)) {
            if ((generic->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                const auto *answer = reinterpret_cast<const xcb_client_message_event_t *>(generic);
                if (answer->data.data32[0] == ping && answer->data.data32[1] == serial && waiting) {
                    const double trip = nowMs() - sentAt;
                    trips.push_back(trip);
                    longest = std::max(longest, trip);
                    waiting = false;
                    nextAt = sentAt + intervalMs;
                }
            }
            std::free(generic);
        }
        if (xcb_connection_has_error(connection))
            return 1;
        if (fds[1].revents & (POLLIN | POLLHUP)) {
            char bytes[256];
            const ssize_t count = ::read(STDIN_FILENO, bytes, sizeof bytes);
            if (count <= 0)
                break;
            input.append(bytes, size_t(count));
            size_t end;
            while ((end = input.find('\n')) != std::string::npos) {
                const std::string line = input.substr(0, end);
                input.erase(0, end + 1);
                if (line == "reset") {
                    trips.clear();
                    longest = 0;
                } else if (line == "report") {
                    std::vector<double> sorted = trips;
                    std::sort(sorted.begin(), sorted.end());
                    const double median = sorted.empty() ? 0 : sorted[sorted.size() / 2];
                    // A ping still unanswered counts for as long as it has waited.
                    const double open = waiting ? nowMs() - sentAt : 0;
                    std::printf("%.2f %zu %.3f\n", std::max(longest, open), trips.size(), median);
                    std::fflush(stdout);
                }
            }
        }
    }
    xcb_disconnect(connection);
    return 0;
}
