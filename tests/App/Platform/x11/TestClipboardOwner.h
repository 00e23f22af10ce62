#pragma once

#include <QByteArray>
#include <QList>

#include <atomic>
#include <chrono>
#include <thread>

// Another X client that owns the CLIPBOARD selection, on a thread and connection of its own, and
// answers as slowly as a test needs: TARGETS after a delay or never, large data in INCR chunks
// (generated as it goes, so no test holds the bytes), counting the bytes it hands out. The
// destructor closes its connection, which ends its ownership.
class TestClipboardOwner
{
public:
    struct Offer
    {
        QByteArray target;
        QByteArray bytes;     // handed out as they are, unless `size` is set
        qint64 size = -1;     // this many bytes of 'x', made as they are sent
    };
    struct Behaviour
    {
        bool answers = true;                     // false: no request is ever answered
        std::chrono::milliseconds targetsDelay{0};
        qint64 incrAbove = 256 * 1024;           // larger data goes in INCR chunks of this size
        qint64 announced = -1;                   // INCR's announced size; -1: the real size
    };

    explicit TestClipboardOwner(QList<Offer> offers);
    TestClipboardOwner(QList<Offer> offers, Behaviour behaviour);
    ~TestClipboardOwner();

    // Takes the clipboard; true once the server has it as the owner.
    bool take();
    // Bytes of data (not TARGETS) handed to readers so far.
    qint64 bytesSent() const { return m_bytesSent.load(); }

private:
    void run();

    QList<Offer> m_offers;
    Behaviour m_behaviour;
    struct State;
    State *m_state = nullptr;
    std::atomic<qint64> m_bytesSent{0};
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;
};
