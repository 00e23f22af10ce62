#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

#include "Kit/Model/ClipboardItemKind.h"

class SelectionReader;

// Type names on the pasteboard. The system clipboard speaks MIME types; any other name (the
// marker types) is used unchanged as a format name, which X carries as a target of that name.
namespace PasteboardType {
inline const QString string = QStringLiteral("text/plain");                   // UTF-8 bytes
inline const QString stringUtf8 = QStringLiteral("text/plain;charset=utf-8"); // read as `string`
inline const QString rtf = QStringLiteral("text/rtf");
inline const QString png = QStringLiteral("image/png");
inline const QString tiff = QStringLiteral("image/tiff");
// File URLs, and a link offered as a URL: a URI list, one URI per line.
inline const QString fileURL = QStringLiteral("text/uri-list");
inline const QString url = fileURL;
// Our own marker on every write, so that the poll never captures what we wrote.
inline const QString orbelleInternal = QStringLiteral("com.orbelle.clipboard.internal");
inline const QString concealed = QStringLiteral("org.nspasteboard.ConcealedType");
inline const QString transient = QStringLiteral("org.nspasteboard.TransientType");
// What KDE's clipboard and Linux password managers set on a password; "secret" means concealed.
inline const QString kdePasswordManagerHint = QStringLiteral("x-kde-passwordManagerHint");
} // namespace PasteboardType

// One item to write: type name -> bytes (empty bytes for a marker type).
using PasteboardItem = QMap<QString, QByteArray>;

// What one content of the pasteboard offers, read-only: the part of the pasteboard that the capture
// rules read.
class PasteboardSource
{
public:
    virtual ~PasteboardSource() = default;

    // The types offered, without X's bookkeeping targets (TARGETS, MULTIPLE, TIMESTAMP,
    // SAVE_TARGETS) and Qt's "application/x-qt-image" alias. A password-manager hint of "secret"
    // also lists PasteboardType::concealed; "text/plain;charset=utf-8" is listed as
    // PasteboardType::string. Empty when the pasteboard is empty.
    virtual QStringList types() const = 0;

    // The bytes of one type; empty when the type is absent, its owner gave nothing, or it is over
    // its read limit.
    virtual QByteArray data(const QString &type) const = 0;

    // True when the owner offered more bytes of `type` than the backend takes (the capture limit of
    // its kind): data() is then empty and the rest was never read.
    virtual bool exceedsReadLimit(const QString &type) const { return false; }

    // The content hash of an item of `kind` made from the bytes of `type` (a text type as the text
    // it decodes to); see ClipboardItem::makeContentHash. A backend that reads off the main thread
    // has it worked out already; by default it is worked out here.
    virtual QString contentHash(ClipboardItemKind kind, const QString &type) const;

    // The file URLs offered as PasteboardType::fileURL, in order; other URLs in the list are left
    // out. Empty when there are none.
    QList<QUrl> fileURLs() const;

    // What types() reports for the raw format names an owner offers; `read` fetches one format's
    // bytes and is called only for a password-manager hint.
    static QStringList normalizedTypes(const QStringList &offered,
                                       const std::function<QByteArray(const QString &)> &read);
};

// How a backend that reads each new content ahead of time (on a thread of its own) reads it: the
// types that `rule` asks for when it is run against the owner's offer, each at most `maxBytes` of
// its type long (a type not listed: `defaultMaxBytes`). The rule runs off the main thread: it may
// touch nothing but the source it is given.
struct PasteboardReadPlan
{
    std::function<void(const PasteboardSource &offer)> rule;
    QHash<QString, qint64> maxBytes;
    qint64 defaultMaxBytes = 64 * 1024;

    qint64 maxBytesOf(const QString &type) const { return maxBytes.value(type, defaultMaxBytes); }
};

// The general pasteboard (the CLIPBOARD selection). Main thread only.
//
// The change count moves once for every new content: a copy by another app (also of identical
// content), and each successful write() or clear() of ours, synchronously, before the call returns
// and before changed() is delivered. An owner that quits and leaves nothing behind is not a change.
//
// Reading never waits for the app that owns the clipboard: types() and data() answer from what
// was read of the current content before its change was counted.
class Pasteboard : public QObject, public PasteboardSource
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Cheap: no round trip to the owner, no allocation.
    virtual qint64 changeCount() const = 0;

    // True when changed() and ownerChanged() tell of every change as it happens, so that nobody
    // needs to look at changeCount() on a timer; false when the count can only be polled.
    virtual bool announcesChanges() const { return false; }

    // Whether copies made in other apps reach this pasteboard in the background. False when the
    // backend could not start watching the clipboard: then only what this app writes is seen,
    // which the setup and the settings show as clipboard access missing.
    virtual bool seesOtherAppsCopies() const = 0;

    // Replaces the whole content by `items`, as one new content. The clipboard here holds a single
    // item, so several items are merged by mergedItem(). False when the system refused the write
    // (the content and the change count are then as before) or `items` is empty (nothing is done).
    virtual bool write(const QList<PasteboardItem> &items) = 0;

    // Empties the pasteboard: a new, empty content.
    virtual void clear() = 0;

    // Once the content just written by write() is on the clipboard, offers `type` as well, with the
    // bytes `make` produces on a worker thread; nothing is offered when they are empty or the
    // content has been replaced meanwhile. For formats that cost time to produce (an image in
    // another encoding): the main thread never makes them. Not a change.
    virtual void offerLater(const QString &type, std::function<QByteArray()> make) = 0;

    // Gives the bytes of a promised type when another app asks for it; empty bytes mean no data.
    // Called on the main thread, once per request: it must be quick (no decoding, no waiting).
    using PromiseProvider = std::function<QByteArray(const QString &type)>;

    // Replaces the whole content, as one new content, by one item that offers `item`'s types with
    // their bytes at once and `promisedTypes` (in that order) without bytes: those are asked of
    // `provide` each time another app requests one, and every request of such a type (also of a
    // type offerLater() added to this content) is announced by promiseRequested(). Our own reads
    // (types(), data()) never call `provide`. False when the system refused the write (the content
    // and the change count are then as before).
    virtual bool writePromise(const PasteboardItem &item, const QStringList &promisedTypes,
                              PromiseProvider provide) = 0;

    // The single item that several items become:
    // - PasteboardType::fileURL: every item's URIs, in item order, as one URI list (CR LF after
    //   each line), so several file items are one list of files;
    // - PasteboardType::string (and stringUtf8): the items' texts joined with a line feed;
    // - any other type: the bytes of the first item that has it (images and markers are not
    //   joined).
    // One item is returned unchanged but for its URI list, which gets the same line form.
    static PasteboardItem mergedItem(const QList<PasteboardItem> &items);

    // The URI-list line of a local file, for a PasteboardType::fileURL entry.
    static QByteArray fileURLEntry(const QString &path);

    // The reader of the desktop's other selection (the text selected in any app), which reads it
    // the way this pasteboard reads the clipboard; nullptr when the backend has none.
    virtual SelectionReader *selectionReader() { return nullptr; }

Q_SIGNALS:
    // Once per change count step, after it.
    void changed();
    // Another app has just taken the clipboard; changed() follows once its content is read. Not a
    // change in itself, and only from a backend that announcesChanges().
    void ownerChanged();
    // Another app asked for `type` of a content written by writePromise(), the one that had
    // `changeCount`; emitted after the answer was made, whether or not it had bytes.
    void promiseRequested(const QString &type, qint64 changeCount);
};
