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
QMutex s_mutex;
bool s_loading = false;          // guarded by s_mutex
QList<Waiter> s_waiters;         // guarded by s_mutex

void load()
{
    QSslSocket::supportsSsl();
    QSslConfiguration::defaultConfiguration();
    QList<Waiter> waiters;
    {
        QMutexLocker lock(&s_mutex);
        s_loaded = true;
        waiters.swap(s_waiters);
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
        QMutexLocker lock(&s_mutex);
        if (!s_loaded) {
            s_waiters.append({context, std::move(then)});
            if (!s_loading) {
                s_loading = true;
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
