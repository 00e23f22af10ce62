#pragma once

#include "App/Platform/Pasteboard.h"

#include <QHash>
#include <QSet>

// A pasteboard in memory that follows the same contract as the real one: the same type
// normalisation, the same merging of several items, a change count step per new content.
class FakePasteboard final : public Pasteboard
{
    Q_OBJECT
public:
    using Pasteboard::Pasteboard;

    qint64 changeCount() const override { return m_changeCount; }
    // Off by default: the fake is polled, as a backend without change notices would be. On, it
    // behaves as the X11 one: simulateNewOwner() and every change are announced.
    bool announcesChanges() const override { return m_announcesChanges; }
    void setAnnouncesChanges(bool announces) { m_announcesChanges = announces; }
    bool seesOtherAppsCopies() const override { return m_seesOtherAppsCopies; }
    void setSeesOtherAppsCopies(bool sees) { m_seesOtherAppsCopies = sees; }
    QStringList types() const override;
    QByteArray data(const QString &type) const override; // counted by readsOf()
    bool exceedsReadLimit(const QString &type) const override { return m_overLimit.contains(type); }
    // Worked out from the content without counting a read, as a pasteboard that read ahead has it.
    QString contentHash(ClipboardItemKind kind, const QString &type) const override;
    bool write(const QList<PasteboardItem> &items) override;
    void clear() override;
    // Makes the bytes at once, on the calling thread (see offeredLater()).
    void offerLater(const QString &type, std::function<QByteArray()> make) override;
    // The promised types are listed by types(); data() gives them empty, as it never asks the
    // provider: only simulateRequest() does, as another app's paste would.
    bool writePromise(const PasteboardItem &item, const QStringList &promisedTypes,
                      PromiseProvider provide) override;

    // Another app asks for `type` of the current content: a promised type is asked of the
    // provider, a type added by offerLater() to a promise answers its bytes, either is recorded in
    // requests() and announced by promiseRequested(). Any other type answers what data() would,
    // unrecorded. The answer's bytes.
    QByteArray simulateRequest(const QString &type);
    // True while the content is the one a writePromise() made.
    bool holdsPromise() const { return bool(m_provide); }
    QStringList promisedTypes() const { return m_promisedTypes; }
    // The requests of promised content so far: type and the change count of the content asked.
    struct Request
    {
        QString type;
        qint64 changeCount = 0;
        friend bool operator==(const Request &, const Request &) = default;
    };
    const QList<Request> &requests() const { return m_requests; }
    // How many promises were written since construction.
    int promiseWrites() const { return m_promiseWrites; }

    // Another app copies: `formats` are what it offers, raw (X bookkeeping targets and a
    // password-manager hint are reported as the real pasteboard reports them). Bumps the change
    // count and emits changed().
    // `overLimit` are offered types too large to read: listed, without data, exceedsReadLimit().
    void simulateCopy(const QMap<QString, QByteArray> &formats, const QSet<QString> &overLimit = {});
    // The owning app quits: the content is gone, the change count stays (not a copy).
    void simulateOwnerExit();
    // Another app takes the clipboard, its content not read yet: emits ownerChanged().
    void simulateNewOwner() { Q_EMIT ownerChanged(); }

    // How often data() was asked for `type` since the last resetReads().
    int readsOf(const QString &type) const { return m_reads.value(type); }
    void resetReads() { m_reads.clear(); }

    // While set, write() and clear() fail like a refused X selection: nothing changes.
    void setFailWrites(bool fail) { m_failWrites = fail; }

    // The types offerLater() added to the current content.
    QStringList offeredLater() const { return m_offeredLater; }

    // The items of the last successful write(), as given (before merging).
    const QList<PasteboardItem> &lastWrittenItems() const { return m_lastWrittenItems; }

private:
    void replace(const QMap<QString, QByteArray> &formats, const QSet<QString> &overLimit = {});

    QMap<QString, QByteArray> m_formats;
    QStringList m_promisedTypes;
    PromiseProvider m_provide;
    QList<Request> m_requests;
    int m_promiseWrites = 0;
    QSet<QString> m_overLimit;
    QStringList m_offeredLater;
    QList<PasteboardItem> m_lastWrittenItems;
    mutable QHash<QString, int> m_reads;
    qint64 m_changeCount = 0;
    bool m_failWrites = false;
    bool m_announcesChanges = false;
    bool m_seesOtherAppsCopies = true;
};
