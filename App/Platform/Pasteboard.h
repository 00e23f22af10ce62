#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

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

// The general pasteboard (the CLIPBOARD selection). Main thread only.
//
// The change count moves once for every new content: a copy by another app (also of identical
// content), and each successful write() or clear() of ours, synchronously, before the call returns
// and before changed() is delivered. An owner that quits and leaves nothing behind is not a change.
class Pasteboard : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Cheap: no round trip to the owner, no allocation.
    virtual qint64 changeCount() const = 0;

    // The types offered now, without X's bookkeeping targets (TARGETS, MULTIPLE, TIMESTAMP,
    // SAVE_TARGETS) and Qt's "application/x-qt-image" alias. A password-manager hint of "secret"
    // also lists PasteboardType::concealed; "text/plain;charset=utf-8" is listed as
    // PasteboardType::string. Empty when the pasteboard is empty.
    virtual QStringList types() const = 0;

    // The bytes of one type; empty when the type is absent or its owner gives nothing. Every call is
    // a round trip to the owning app: ask only for what a rule needs.
    virtual QByteArray data(const QString &type) const = 0;

    // Replaces the whole content by `items`, as one new content. The clipboard here holds a single
    // item, so several items are merged by mergedItem(). False when the system refused the write
    // (the content and the change count are then as before) or `items` is empty (nothing is done).
    virtual bool write(const QList<PasteboardItem> &items) = 0;

    // Empties the pasteboard: a new, empty content.
    virtual void clear() = 0;

    // The file URLs offered as PasteboardType::fileURL, in order; other URLs in the list are left
    // out. Empty when there are none.
    QList<QUrl> fileURLs() const;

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

Q_SIGNALS:
    // Once per change count step, after it.
    void changed();

protected:
    // What types() reports for the raw format names an owner offers; `read` fetches one format's
    // bytes and is called only for a password-manager hint.
    static QStringList normalizedTypes(const QStringList &offered,
                                       const std::function<QByteArray(const QString &)> &read);
};
