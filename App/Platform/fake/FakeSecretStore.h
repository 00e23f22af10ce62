#pragma once

#include <QList>
#include <QMetaObject>

#include <utility>

#include "App/Platform/SecretStore.h"

// Secrets held in memory, found by exactly their attributes; answers come through the receiver's
// event loop as the real store's do. What the store says when nothing matches is settable.
class FakeSecretStore final : public SecretStore
{
public:
    void store(const QMap<QString, QString> &attributes, const QByteArray &secret)
    {
        m_items.append({attributes, secret});
    }
    // The answer for a lookup that matches no item (missing unless set).
    void setFailureWhenAbsent(Failure failure) { m_absent = std::move(failure); }
    int lookups() const { return m_lookups; }

    void lookup(const QMap<QString, QString> &attributes, QObject *receiver,
                std::function<void(const Answer &)> done) override
    {
        ++m_lookups;
        Answer answer = Answer::failure(m_absent);
        for (const auto &[stored, secret] : std::as_const(m_items)) {
            if (stored == attributes)
                answer = Answer(secret);
        }
        QPointer<QObject> target(receiver);
        QMetaObject::invokeMethod(
            receiver,
            [target, done = std::move(done), answer] {
                if (target)
                    done(answer);
            },
            Qt::QueuedConnection);
    }

private:
    QList<std::pair<QMap<QString, QString>, QByteArray>> m_items;
    Failure m_absent;
    int m_lookups = 0;
};
