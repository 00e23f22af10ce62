/*
 * Logs each path, then parks the request or posts it to the event loop; both routes end in
 * deliver(), which looks the result up only then.
 */
#include "App/Platform/fake/FakeTextRecognizer.h"

#include <QTimer>

#include <utility>

void FakeTextRecognizer::recognize(const QString &imagePath, QObject *context, Completion done)
{
    m_requests.append(imagePath);
    Pending request{imagePath, context, std::move(done)};
    if (m_hold) {
        m_pending.append(std::move(request));
        return;
    }
    QTimer::singleShot(0, this, [this, request] { deliver(request); });
}

void FakeTextRecognizer::finishPending()
{
    // Emptied before the walk, so a request held by one of these completions waits for the next
    // call.
    const QList<Pending> pending = std::exchange(m_pending, {});
    for (const Pending &request : pending)
        deliver(request);
}

void FakeTextRecognizer::deliver(const Pending &request)
{
    if (!request.context)
        return;
    request.done(m_results.value(request.path,
                                 TextRecognitionResult::undecodable(QStringLiteral("no such image"))));
}
