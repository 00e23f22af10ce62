#pragma once

#include "App/Platform/Pasteboard.h"
#include "App/Platform/PasteboardContent.h"
#include "App/Platform/SelectionReader.h"
#include "App/Platform/WorkerThreads.h"
#include "App/Platform/x11/X11ClipboardReader.h"
#include "App/Platform/x11/X11SelectionRefusal.h"

#include <QPointer>

#include <memory>

class QClipboard;
class QMimeData;
class QThreadPool;

// The CLIPBOARD selection. PRIMARY (the mouse selection) is not watched; it is read on request
// (readSelection), by the same reader thread under the same plan.
//
// Reading: other apps' copies are read ahead of time by an X11ClipboardReader on its own thread,
// under `plan`, and each finished content is handed to the main thread, where it becomes the next
// change; types() and data() answer from it and never wait for the owning app.
// Writing: through QClipboard on the main thread; our own content is never read back.
// Needs a QGuiApplication on the xcb platform; construct and use it on the main thread.
class X11Pasteboard final : public Pasteboard, public SelectionReader
{
    Q_OBJECT
public:
    explicit X11Pasteboard(PasteboardReadPlan plan, X11ClipboardReader::Timing timing = {},
                           QObject *parent = nullptr);
    ~X11Pasteboard() override;

    // Every change is announced: ownerChanged() as another app takes the clipboard, changed()
    // once its content is read (or ours is written).
    bool announcesChanges() const override { return true; }
    qint64 changeCount() const override;
    // False when the reader could not start (no display connection of its own, no XFixes).
    bool seesOtherAppsCopies() const override { return m_watching; }
    QStringList types() const override;
    QByteArray data(const QString &type) const override;
    bool exceedsReadLimit(const QString &type) const override;
    QString contentHash(ClipboardItemKind kind, const QString &type) const override;
    bool write(const QList<PasteboardItem> &items) override;
    void clear() override;
    void offerLater(const QString &type, std::function<QByteArray()> make) override;
    // The promised types are made by `provide` when Qt answers another app's selection request,
    // on the main thread; our own reads answer from content() and never reach it.
    bool writePromise(const PasteboardItem &item, const QStringList &promisedTypes,
                      PromiseProvider provide) override;

    SelectionReader *selectionReader() override { return this; }
    void readSelection(QObject *context, Done done) override;

    // The current content, as read (or as we wrote it).
    const PasteboardContent &content() const { return m_content; }

private:
    void receive(const X11ClipboardReader::Notice &notice);
    bool replace(QMimeData *mime, const PasteboardItem &item);

    QClipboard *m_clipboard;
    PasteboardContent m_content;
    quint32 m_contentOwner = 0;   // the window that offered m_content; 0 for ours or none
    // The content of our last write or clear while the clipboard still holds it; Qt deletes it
    // when another app takes the clipboard over.
    QPointer<QMimeData> m_written;
    quint64 m_writeGeneration = 0;
    quint64 m_ownWrites = 0;
    qint64 m_changeCount = 0;
    bool m_watching = false;
    // Other apps' requests for a type our content does not have get a refusal, not a silence.
    X11SelectionRefusal m_refusal;
    std::unique_ptr<QThreadPool> m_converter;
    // Declared last: destroyed first, so no notice reaches a half-destroyed pasteboard.
    std::unique_ptr<X11ClipboardReader> m_reader;
    WorkerThreads::Registration m_stopAtQuit;  // the reader's thread and the converter
};
