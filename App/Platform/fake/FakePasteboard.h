#pragma once

#include "App/Platform/Pasteboard.h"

#include <QHash>

// A pasteboard in memory that follows the same contract as the real one: the same type
// normalisation, the same merging of several items, a change count step per new content.
class FakePasteboard final : public Pasteboard
{
    Q_OBJECT
public:
    using Pasteboard::Pasteboard;

    qint64 changeCount() const override { return m_changeCount; }
    QStringList types() const override;
    QByteArray data(const QString &type) const override; // counted by readsOf()
    bool write(const QList<PasteboardItem> &items) override;
    void clear() override;

    // Another app copies: `formats` are what it offers, raw (X bookkeeping targets and a
    // password-manager hint are reported as the real pasteboard reports them). Bumps the change
    // count and emits changed().
    void simulateCopy(const QMap<QString, QByteArray> &formats);
    // The owning app quits: the content is gone, the change count stays (not a copy).
    void simulateOwnerExit();

    // How often data() was asked for `type` since the last resetReads().
    int readsOf(const QString &type) const { return m_reads.value(type); }
    void resetReads() { m_reads.clear(); }

    // While set, write() and clear() fail like a refused X selection: nothing changes.
    void setFailWrites(bool fail) { m_failWrites = fail; }

    // The items of the last successful write(), as given (before merging).
    const QList<PasteboardItem> &lastWrittenItems() const { return m_lastWrittenItems; }

private:
    void replace(const QMap<QString, QByteArray> &formats);

    QMap<QString, QByteArray> m_formats;
    QList<PasteboardItem> m_lastWrittenItems;
    mutable QHash<QString, int> m_reads;
    qint64 m_changeCount = 0;
    bool m_failWrites = false;
};
