#pragma once

#include "App/Platform/Pasteboard.h"

#include <QPointer>

class QClipboard;
class QMimeData;

// The CLIPBOARD selection through QClipboard. PRIMARY (the mouse selection) is not watched.
// Needs a QGuiApplication; construct and use it on the main thread.
class X11Pasteboard final : public Pasteboard
{
    Q_OBJECT
public:
    explicit X11Pasteboard(QObject *parent = nullptr);

    qint64 changeCount() const override;
    QStringList types() const override;
    QByteArray data(const QString &type) const override;
    bool write(const QList<PasteboardItem> &items) override;
    void clear() override;

private:
    void onClipboardChanged();
    bool replace(QMimeData *mime);

    QClipboard *m_clipboard;
    // The content of our last write or clear while the clipboard still holds it; Qt deletes it
    // when another app takes the clipboard over.
    QPointer<QMimeData> m_written;
    qint64 m_changeCount = 0;
    bool m_replacing = false;
};
