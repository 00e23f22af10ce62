#pragma once

#include "App/Platform/LinkMetadataSource.h"

#include <QHash>
#include <QList>

// Answers from a table the test fills, when the test says so (`answerAll`) or at once.
class FakeLinkMetadataSource final : public LinkMetadataSource
{
    Q_OBJECT
public:
    using LinkMetadataSource::LinkMetadataSource;

    void fetch(const QUrl &url, Completion done) override
    {
        m_requests.append(url);
        m_pending.append({url, std::move(done)});
    }

    // What the next fetches of `url` answer; no entry answers none.
    void setAnswer(const QUrl &url, std::optional<LinkMetadata> metadata) { m_answers.insert(url, metadata); }

    // Answers every fetch made so far.
    void answerAll()
    {
        const QList<Pending> pending = std::exchange(m_pending, {});
        for (const Pending &p : pending)
            p.done(m_answers.value(p.url, std::nullopt));
    }

    const QList<QUrl> &requests() const { return m_requests; }
    qsizetype pendingCount() const { return m_pending.size(); }

private:
    struct Pending
    {
        QUrl url;
        Completion done;
    };
    QHash<QUrl, std::optional<LinkMetadata>> m_answers;
    QList<Pending> m_pending;
    QList<QUrl> m_requests;
};
