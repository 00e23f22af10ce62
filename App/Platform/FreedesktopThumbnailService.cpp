/*
 * Turns thumbnail requests into D-Bus jobs and matches the signals that come back to the caller's
 * completion. The first request sets off a chain: get a bus, subscribe to the signals, ask for
 * types and sizes, then send what has queued up meanwhile. From then on m_state decides whether a
 * request is sent, held or refused. Each sent job is keyed by the handle in the reply to Queue,
 * and since signals may overtake that reply, their news is kept in m_early until the handle is
 * known.
 */
#include "App/Platform/FreedesktopThumbnailService.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileInfo>
#include <QTimer>
#include <QUrl>

#include "App/Platform/SessionBus.h"

namespace {

// Jobs heard of before their handle came back: only a few are ever in flight.
constexpr qsizetype maxEarly = 256;

QDBusMessage call(const char *method)
{
    return QDBusMessage::createMethodCall(QString::fromLatin1(FreedesktopThumbnailService::serviceName),
                                          QString::fromLatin1(FreedesktopThumbnailService::objectPath),
                                          QString::fromLatin1(FreedesktopThumbnailService::interfaceName),
                                          QString::fromLatin1(method));
}

} // namespace

FreedesktopThumbnailService::FreedesktopThumbnailService(QObject *parent)
    : ThumbnailService(parent)
{
}

// With a bus given, the first request goes straight to askCapabilities() and SessionBus is never
// consulted.
FreedesktopThumbnailService::FreedesktopThumbnailService(const QDBusConnection &bus, QObject *parent)
    : ThumbnailService(parent)
    , m_bus(std::make_unique<QDBusConnection>(bus))
{
}

FreedesktopThumbnailService::~FreedesktopThumbnailService()
{
    // Nobody waits for an answer past the service's life: the completions are dropped.
    for (Job &job : m_jobs)
        delete job.timeout;
}

// Relies on `flavors` running from small to large: the first offered one that is big enough is
// then the smallest that fits. With sides 128 and 256 offered, 200 pixels gives the 256 one, and
// 300 gives it too, as the largest seen. Empty when nothing known is offered.
QString FreedesktopThumbnailService::flavorFor(int pixels, const QStringList &offered)
{
    const Flavor *largest = nullptr;
    for (const Flavor &flavor : flavors) {
        if (!offered.contains(QLatin1String(flavor.name)))
            continue;
        if (flavor.side >= pixels)
            return QString::fromLatin1(flavor.name);
        largest = &flavor;
    }
    return largest ? QString::fromLatin1(largest->name) : QString();
}

// Goes through the event loop so that a refusal never runs the completion inside generate(). If
// `context` is destroyed first, Qt drops the queued call.
void FreedesktopThumbnailService::answerLater(QObject *context, Completion done, bool made)
{
    if (!done)
        return;
    QMetaObject::invokeMethod(context, [done = std::move(done), made] { done(made); }, Qt::QueuedConnection);
}

void FreedesktopThumbnailService::generate(const QString &path, const QStringList &mimeTypes, int pixels,
                                           Completion done)
{
    Request request{path, mimeTypes, pixels, std::move(done)};
    switch (m_state) {
    case State::unavailable:
        answerLater(this, std::move(request.done), false);
        return;
    case State::unasked:
        // Queued before asking: on a disconnected bus askCapabilities() fails the waiting list
        // before it returns, and a request appended afterwards would be left without an answer.
        m_waiting.append(std::move(request));
        if (m_bus)
            askCapabilities();
        else
            connectToBus();
        return;
    case State::connecting:
    case State::asking:
        m_waiting.append(std::move(request));
        return;
    case State::available:
        send(std::move(request));
        return;
    }
}

void FreedesktopThumbnailService::connectToBus()
{
    m_state = State::connecting;
    // Asked off this thread; a bus that does not answer in time fails what waits, and the next
    // request asks again, so that thumbnails come once it answers.
    SessionBus::whenSettled(this, [this](std::optional<QDBusConnection> bus) {
        if (!bus) {
            // Back to unasked rather than unavailable, which would be final.
            m_state = State::unasked;
            const QList<Request> waiting = std::exchange(m_waiting, {});
            for (const Request &request : waiting)
                answerLater(this, request.done, false);
            return;
        }
        m_bus = std::make_unique<QDBusConnection>(*bus);
        askCapabilities();
    });
}

void FreedesktopThumbnailService::askCapabilities()
{
    if (!m_bus->isConnected()) {
        // Leaving `asking` out makes capabilitiesAnswered() skip the replies, which do not exist
        // here, and only refuse the waiting requests.
        m_state = State::unavailable;
        capabilitiesAnswered();
        return;
    }
    m_state = State::asking;
    // The service announces its progress to the caller; any sender is taken, since the bus may
    // start the service (and give it a new name) only now.
    const QString service;
    const QString path = QString::fromLatin1(objectPath);
    const QString interface = QString::fromLatin1(interfaceName);
    // Subscribed before any job can be queued, so that no progress signal is missed.
    m_bus->connect(service, path, interface, QStringLiteral("Ready"), this,
                  SLOT(handleReady(uint, QStringList)));
    m_bus->connect(service, path, interface, QStringLiteral("Error"), this,
                  SLOT(handleError(uint, QStringList, int, QString)));
    m_bus->connect(service, path, interface, QStringLiteral("Finished"), this, SLOT(handleFinished(uint)));

    m_supportedCall = new QDBusPendingCallWatcher(m_bus->asyncCall(call("GetSupported")), this);
    m_flavorsCall = new QDBusPendingCallWatcher(m_bus->asyncCall(call("GetFlavors")), this);
    for (QDBusPendingCallWatcher *watcher : {m_supportedCall, m_flavorsCall}) {
        // The state is tested first for a reason: if both replies are in when the first signal
        // fires, that call handles both and nulls the pointers, and the second signal must stop
        // before it dereferences them.
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this] {
            // Both answers are needed; the second to arrive goes on.
            if (m_state == State::asking && m_supportedCall->isFinished() && m_flavorsCall->isFinished())
                capabilitiesAnswered();
        });
    }
}

// Settles the state for good, then empties the waiting list one way or the other.
void FreedesktopThumbnailService::capabilitiesAnswered()
{
    if (m_state == State::asking) {
        const QDBusPendingReply<QStringList, QStringList> supported = *m_supportedCall;
        const QDBusPendingReply<QStringList> flavors = *m_flavorsCall;
        // One failed reply is enough to give up, since a job needs both a supported type and a
        // size.
        if (supported.isError() || flavors.isError()) {
            m_state = State::unavailable;
        } else {
            const QStringList schemes = supported.argumentAt<0>();
            const QStringList types = supported.argumentAt<1>();
            // Two lists of equal length: each URI scheme beside a MIME type it is supported for.
            for (qsizetype i = 0; i < std::min(schemes.size(), types.size()); ++i) {
                // Only local files are ever sent, so types of other schemes are ignored: schemes
                // (file, http, file) beside types (image/png, image/gif, image/jpeg) leave PNG and
                // JPEG.
                if (schemes.at(i) == u"file")
                    m_supportedMimeTypes.insert(types.at(i));
            }
            m_flavors = flavors.argumentAt<0>();
            m_state = m_supportedMimeTypes.isEmpty() || m_flavors.isEmpty() ? State::unavailable
                                                                              : State::available;
        }
        // Deleted later, because this runs inside the finished signal of one of them.
        m_supportedCall->deleteLater();
        m_flavorsCall->deleteLater();
        m_supportedCall = m_flavorsCall = nullptr;
    }
    const QList<Request> waiting = std::exchange(m_waiting, {});
    for (const Request &request : waiting) {
        if (m_state == State::available)
            send(request);
        else
            answerLater(this, request.done, false);
    }
}

// Needs the `available` state, as it reads the supported types and sizes. The completion is
// answered from the reply when queueing fails, otherwise through finishJob().
void FreedesktopThumbnailService::send(Request request)
{
    QString mimeType;
    // The caller's order counts: the first of its types that the service supports is used.
    for (const QString &type : std::as_const(request.mimeTypes)) {
        if (m_supportedMimeTypes.contains(type)) {
            mimeType = type;
            break;
        }
    }
    const QString flavor = flavorFor(request.pixels, m_flavors);
    if (mimeType.isEmpty() || flavor.isEmpty()) {
        answerLater(this, std::move(request.done), false);
        return;
    }
    // The same URI the cache entry is named after.
    const QString uri =
        QString::fromLatin1(QUrl::fromLocalFile(QFileInfo(request.path).absoluteFilePath()).toEncoded());
    QDBusMessage queue = call("Queue");
    queue << QStringList{uri} << QStringList{mimeType} << flavor << QStringLiteral("foreground") << uint(0);
    auto *watcher = new QDBusPendingCallWatcher(m_bus->asyncCall(queue), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, watcher, done = std::move(request.done)]() mutable {
                watcher->deleteLater();
                const QDBusPendingReply<uint> reply = *watcher;
                // No handle came back, so there is no job to track and no signal to wait for.
                if (reply.isError()) {
                    answerLater(this, std::move(done), false);
                    return;
                }
                const uint handle = reply.value();
                Job &job = m_jobs[handle];
                job.done = std::move(done);
                job.timeout = new QTimer(this);
                job.timeout->setSingleShot(true);
                // A timeout answers with what is known by then: a job that was announced ready but
                // never finished still answers true.
                connect(job.timeout, &QTimer::timeout, this, [this, handle] { finishJob(handle); });
                job.timeout->start(jobTimeoutMs);
                // Progress that came before this answer.
                if (const auto early = m_early.constFind(handle); early != m_early.cend()) {
                    // If Ready and Finished for handle 7 both came first, the entry holds true for
                    // both, and the job is answered true right here instead of waiting for the
                    // timer.
                    job.ready = early->ready;
                    // Copied out, since erasing the entry invalidates the iterator.
                    const bool finished = early->finished;
                    m_early.erase(early);
                    if (finished)
                        finishJob(handle);
                }
            });
}

// An unknown handle may belong to a Queue call still awaiting its reply, so it is noted for later.
// Once maxEarly entries are held, further news of unknown handles is dropped.
void FreedesktopThumbnailService::handleReady(uint handle, const QStringList &)
{
    // One file per job: ready means its entry is written.
    if (const auto job = m_jobs.find(handle); job != m_jobs.end())
        job->ready = true;
    else if (m_early.size() < maxEarly)
        m_early[handle].ready = true;
}

void FreedesktopThumbnailService::handleError(uint, const QStringList &, int, const QString &)
{
    // The job finishes without being ready: that is the answer.
}

// Answers the job with the ready flag gathered so far; without an earlier Ready that is false.
void FreedesktopThumbnailService::handleFinished(uint handle)
{
    if (m_jobs.contains(handle))
        finishJob(handle);
    else if (m_early.size() < maxEarly)
        m_early[handle].finished = true;
}

// Shared end of a job, reached from the Finished signal, the timeout or early news. An unknown
// handle yields an empty Job, for which nothing happens.
void FreedesktopThumbnailService::finishJob(uint handle)
{
    // Taken out of the table before the completion runs, so the job cannot be answered twice and
    // the completion may call generate() again.
    Job job = m_jobs.take(handle);
    delete job.timeout;
    if (job.done)
        job.done(job.ready);
}
