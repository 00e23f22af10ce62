/*
 * Acts as a second X client that serves CLIPBOARD data to whoever asks. take() connects, creates a
 * window, interns the atoms and claims the selection; once the server confirms ownership it starts
 * a thread in run(), which answers requests until the destructor stops it. Small offers are
 * written to the requestor's property in one piece, larger ones go through INCR, where each
 * deletion of the property by the reader triggers the next chunk. State needs no lock because
 * take() fills it before the thread starts and the destructor frees it after the join.
 */
#include "tests/App/Platform/x11/TestClipboardOwner.h"

#include <QHash>

#include <xcb/xcb.h>

#include <poll.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

xcb_atom_t atomOf(xcb_connection_t *c, const QByteArray &name)
{
    // Waits for the reply at once, so each name costs a round trip. The reply is malloc'd by xcb
    // and is null on an error, which becomes XCB_NONE.
    auto *reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, false, quint16(name.size()), name.constData()),
                                        nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_NONE);
    std::free(reply);
    return atom;
}

// One INCR send in progress, found again by its requestor window and property when that property
// is deleted.
struct Transfer
{
    xcb_window_t requestor = XCB_NONE;
    xcb_atom_t property = XCB_NONE;
    xcb_atom_t target = XCB_NONE;
    int offer = -1;
    qint64 offset = 0;
    bool finished = false;
};

// A TARGETS request held back until `due`. It is a copy, since the event it came from is freed at
// the end of its loop pass.
struct DelayedTargets
{
    xcb_selection_request_event_t request;
    Clock::time_point due;
};

} // namespace

struct TestClipboardOwner::State
{
    xcb_connection_t *c = nullptr;
    xcb_window_t window = XCB_NONE;
    xcb_atom_t clipboard = XCB_NONE, targets = XCB_NONE, incr = XCB_NONE;
    // Same order as m_offers, so an index found here also picks the offer.
    std::vector<xcb_atom_t> atoms;   // one per offer
    std::vector<Transfer> transfers;
    std::vector<DelayedTargets> delayed;
};

TestClipboardOwner::TestClipboardOwner(QList<Offer> offers)
    : TestClipboardOwner(std::move(offers), Behaviour())
{
}

TestClipboardOwner::TestClipboardOwner(QList<Offer> offers, Behaviour behaviour)
    : m_offers(std::move(offers)), m_behaviour(behaviour)
{
}

TestClipboardOwner::~TestClipboardOwner()
{
    // The flag must be set before the join, or run() would never leave its loop. The thread must
    // be gone before the connection and State are released, as it uses both.
    m_stopping = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_state) {
        xcb_disconnect(m_state->c);
        delete m_state;
    }
}

bool TestClipboardOwner::take()
{
    auto *state = new State;
    state->c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(state->c)) {
        // xcb_connect returns a connection object even when it fails, so it still has to be
        // released.
        xcb_disconnect(state->c);
        delete state;
        return false;
    }
    m_state = state;
    xcb_connection_t *c = state->c;
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    state->window = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, state->window, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    state->clipboard = atomOf(c, "CLIPBOARD");
    state->targets = atomOf(c, "TARGETS");
    state->incr = atomOf(c, "INCR");
    for (const Offer &offer : m_offers)
        state->atoms.push_back(atomOf(c, offer.target));
    xcb_set_selection_owner(c, state->window, state->clipboard, XCB_CURRENT_TIME);
    // Setting the owner brings no reply; asking for the owner afterwards confirms that the server
    // accepted the claim.
    auto *owner = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, state->clipboard), nullptr);
    const bool owns = owner && owner->owner == state->window;
    std::free(owner);
    if (owns)
        m_thread = std::thread([this] { run(); });
    return owns;
}

void TestClipboardOwner::run()
{
    State &s = *m_state;
    xcb_connection_t *c = s.c;

    const auto notify = [&](const xcb_selection_request_event_t &request, xcb_atom_t property) {
        xcb_selection_notify_event_t event{};
        event.response_type = XCB_SELECTION_NOTIFY;
        event.time = request.time;
        event.requestor = request.requestor;
        event.selection = request.selection;
        event.target = request.target;
        event.property = property;
        xcb_send_event(c, false, request.requestor, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char *>(&event));
    };
    // A `size` of 0 counts as set and gives empty data; only a negative one falls back to `bytes`.
    const auto sizeOf = [&](int offer) {
        return m_offers[offer].size >= 0 ? m_offers[offer].size : qint64(m_offers[offer].bytes.size());
    };
    const auto bytesOf = [&](int offer, qint64 from, qint64 count) {
        const Offer &o = m_offers[offer];
        return o.size >= 0 ? QByteArray(qsizetype(count), 'x') : o.bytes.mid(from, count);
    };
    const auto answerTargets = [&](const xcb_selection_request_event_t &request) {
        std::vector<xcb_atom_t> list{s.targets};
        list.insert(list.end(), s.atoms.begin(), s.atoms.end());
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, request.property,
                            XCB_ATOM_ATOM, 32, quint32(list.size()), list.data());
        notify(request, request.property);
    };
    // Writes the next piece, ending with an empty one that tells the reader the data is complete.
    // With incrAbove at 256 KiB, 600 KiB goes as 256, 256, 88 and 0 KiB; the fourth call finds
    // nothing left and sets `finished`.
    const auto sendChunk = [&](Transfer &t) {
        const qint64 left = sizeOf(t.offer) - t.offset;
        const qint64 count = std::min(left, m_behaviour.incrAbove);
        const QByteArray chunk = bytesOf(t.offer, t.offset, count);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, t.requestor, t.property, t.target, 8,
                            quint32(chunk.size()), chunk.constData());
        t.offset += count;
        m_bytesSent += count;
        t.finished = count == 0;
    };

    while (!m_stopping.load()) {
        const auto now = Clock::now();
        for (auto it = s.delayed.begin(); it != s.delayed.end();) {
            if (it->due <= now) {
                answerTargets(it->request);
                it = s.delayed.erase(it);
            } else {
                ++it;
            }
        }
        // Sends what the previous pass queued; polling for events does not flush, so readers would
        // otherwise wait for answers still in the buffer.
        xcb_flush(c);
        xcb_generic_event_t *event = xcb_poll_for_event(c);
        if (!event) {
            if (xcb_connection_has_error(c))
                return;
            // The 5 ms limit lets the loop notice m_stopping and due TARGETS answers even when no
            // event arrives.
            pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
            ::poll(&fd, 1, 5);
            continue;
        }
        // The top bit only marks events sent by another client through SendEvent.
        const int type = event->response_type & 0x7f;
        if (type == XCB_SELECTION_REQUEST && m_behaviour.answers) {
            const auto request = *reinterpret_cast<xcb_selection_request_event_t *>(event);
            // Older clients may name no property; the convention is then to use the target atom as
            // the property.
            const xcb_atom_t property = request.property == XCB_NONE ? request.target : request.property;
            xcb_selection_request_event_t r = request;
            r.property = property;
            if (request.target == s.targets) {
                if (m_behaviour.targetsDelay.count() > 0)
                    s.delayed.push_back({r, Clock::now() + m_behaviour.targetsDelay});
                else
                    answerTargets(r);
            } else {
                int offer = -1;
                // There is no early exit, so if two offers share a target the later one is served.
                for (int i = 0; i < int(s.atoms.size()); ++i) {
                    if (s.atoms[size_t(i)] == request.target)
                        offer = i;
                }
                if (offer < 0) {
                    // A notification with no property tells the requestor that the target is
                    // refused.
                    notify(r, XCB_NONE);
                } else if (sizeOf(offer) <= m_behaviour.incrAbove) {
                    const QByteArray bytes = bytesOf(offer, 0, sizeOf(offer));
                    xcb_change_property(c, XCB_PROP_MODE_REPLACE, r.requestor, property, request.target,
                                        8, quint32(bytes.size()), bytes.constData());
                    m_bytesSent += bytes.size();
                    notify(r, property);
                } else {
                    // Deletions of the property must be watched before the INCR announcement is
                    // written, or the reader's first one could be missed and the transfer would
                    // never start.
                    const quint32 values[] = {XCB_EVENT_MASK_PROPERTY_CHANGE};
                    xcb_change_window_attributes(c, r.requestor, XCB_CW_EVENT_MASK, values);
                    // Only the announcement changes here; sendChunk still goes by the real size.
                    const quint32 announced =
                        quint32(m_behaviour.announced >= 0 ? m_behaviour.announced : sizeOf(offer));
                    xcb_change_property(c, XCB_PROP_MODE_REPLACE, r.requestor, property, s.incr, 32,
                                        1, &announced);
                    s.transfers.push_back({r.requestor, property, request.target, offer, 0, false});
                    notify(r, property);
                }
            }
        } else if (type == XCB_PROPERTY_NOTIFY) {
            const auto *n = reinterpret_cast<xcb_property_notify_event_t *>(event);
            // Writing a chunk raises a property event too, with the new-value state; reacting to
            // it would overwrite the chunk before it is read.
            if (n->state == XCB_PROPERTY_DELETE) {
                for (auto it = s.transfers.begin(); it != s.transfers.end(); ++it) {
                    if (it->requestor == n->window && it->property == n->atom) {
                        sendChunk(*it);
                        if (it->finished)
                            s.transfers.erase(it);
                        break;
                    }
                }
            }
        } else if (type == 0) {
            // An error: a requestor that went away. Its transfer ends.
            const auto *error = reinterpret_cast<xcb_generic_error_t *>(event);
            for (auto it = s.transfers.begin(); it != s.transfers.end(); ++it) {
                if (it->requestor == error->resource_id) {
                    s.transfers.erase(it);
                    break;
                }
            }
        }
        std::free(event);
    }
}
