#pragma once

#include "App/Platform/TextRecognizer.h"

#include <QHash>
#include <QList>
#include <QPointer>

// Answers from a table of canned results per image path; a path not in the table fails like an
// unreadable file. Results are delivered on the next turn of the event loop, or, with
// setHoldResults(true), only when the test calls finishPending().
class FakeTextRecognizer final : public TextRecognizer
{
    Q_OBJECT
public:
    using TextRecognizer::TextRecognizer;

    void recognize(const QString &imagePath, QObject *context, Completion done) override;

    void setResult(const QString &imagePath, const TextRecognitionResult &result)
    {
        m_results.insert(imagePath, result);
    }
    void setHoldResults(bool hold) { m_hold = hold; }
    // Delivers every held request now, in the order they were made.
    void finishPending();

    // Every path asked for, in order.
    const QList<QString> &requests() const { return m_requests; }
    int pendingCount() const { return int(m_pending.size()); }

private:
    struct Pending
    {
        QString path;
        QPointer<QObject> context;
        Completion done;
    };
    void deliver(const Pending &request);

    QHash<QString, TextRecognitionResult> m_results;
    QList<QString> m_requests;
    QList<Pending> m_pending;
    bool m_hold = false;
};
