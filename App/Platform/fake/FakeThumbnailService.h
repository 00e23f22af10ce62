#pragma once

#include "App/Platform/ThumbnailService.h"

#include <QList>

// A thumbnail service whose answers the test gives: requests wait in requests() until answer().
class FakeThumbnailService final : public ThumbnailService
{
    Q_OBJECT
public:
    using ThumbnailService::ThumbnailService;

    struct Request
    {
        QString path;
        QStringList mimeTypes;
        int pixels = 0;
        Completion done;
    };

    void generate(const QString &path, const QStringList &mimeTypes, int pixels, Completion done) override
    {
        m_requests.append({path, mimeTypes, pixels, std::move(done)});
    }

    const QList<Request> &requests() const { return m_requests; }
    // Answers the oldest waiting request of `path`; false when there is none.
    bool answer(const QString &path, bool made)
    {
        for (qsizetype i = 0; i < m_requests.size(); ++i) {
            if (m_requests.at(i).path != path)
                continue;
            const Completion done = m_requests.takeAt(i).done;
            if (done)
                done(made);
            return true;
        }
        return false;
    }

private:
    QList<Request> m_requests;
};
