#include "App/Platform/TlsStartup.h"

#include <QCoreApplication>
#include <QList>
#include <QMutex>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QThreadPool>

#include <atomic>

namespace {

struct Waiter
{
    QPointer<QObject> context;
    std::function<void()> then;
};

std::atomic<bool> s_loaded{false};

struct Loading
{
    QMutex mutex;
    bool started = false;        // guarded by mutex
    QList<Waiter> waiters;       // guarded by mutex
};

// Read by the loading worker: never destroyed, so no exit handler frees it under a worker.
Loading &loading()
{
    static auto *state = new Loading;
    return *state;
}

void load()
{
    QSslSocket::supportsSsl();
    QSslConfiguration::defaultConfiguration();
    QList<Waiter> waiters;
    {
        QMutexLocker lock(&loading().mutex);
        s_loaded = true;
        waiters.swap(loading().waiters);
    }
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    // The contexts live on the main thread: they are looked at there, where they are deleted.
    QMetaObject::invokeMethod(
        app,
        [waiters = std::move(waiters)] {
            for (const Waiter &waiter : waiters) {
                if (waiter.context)
                    waiter.then();
            }
        },
        Qt::QueuedConnection);
}

} // namespace

void TlsStartup::whenReady(QObject *context, std::function<void()> then)
{
    if (s_loaded) {
        then();
        return;
    }
    {
        Loading &state = loading();
        QMutexLocker lock(&state.mutex);
        if (!s_loaded) {
            state.waiters.append({context, std::move(then)});
            if (!state.started) {
                state.started = true;
                QThreadPool::globalInstance()->start(load);
            }
            return;
        }
    }
    then();
}

bool TlsStartup::isReady()
{
    return s_loaded;
}
