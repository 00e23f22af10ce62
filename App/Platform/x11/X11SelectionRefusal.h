#pragma once

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QHash>
#include <QPointer>

class QClipboard;
class QMimeData;

// Refuses, at once, every request of another app for a target that our selection content cannot
// give: the answer names no property (None), as the X selection rules ask. Qt's xcb backend names
// the requested property in its answer also when it wrote nothing there, and a requestor then
// waits for data that never comes: Tk and GTK give up only after about 5 s, and ask again.
// Covers CLIPBOARD and PRIMARY while Qt owns them; TARGETS, TIMESTAMP and every target Qt does
// give are left to Qt. Of a MULTIPLE request, the pairs we cannot give are set to None before Qt
// answers the rest.
// Construct on the main thread of a QGuiApplication on the xcb platform; without one it does nothing.
class X11SelectionRefusal final : private QAbstractNativeEventFilter
{
public:
    X11SelectionRefusal();
    ~X11SelectionRefusal() override;

    X11SelectionRefusal(const X11SelectionRefusal &) = delete;
    X11SelectionRefusal &operator=(const X11SelectionRefusal &) = delete;

private:
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;
    // Whether Qt's answer to `target` out of `content` carries data: its own choice, mirrored.
    bool gives(const QMimeData &content, quint32 target);
    void refuseUnservedPairs(const QMimeData &content, quint32 requestor, quint32 property);
    bool isLeftToQt(quint32 target) const;
    QByteArray atomName(quint32 atom);

    struct Atoms
    {
        quint32 clipboard = 0;
        quint32 utf8String = 0;
        quint32 text = 0;
        quint32 targets = 0;
        quint32 timestamp = 0;
        quint32 multiple = 0;
    };
    Atoms m_atoms;
    // Gone while the application is destroyed, when Qt may still hand the clipboard to a manager.
    QPointer<QClipboard> m_clipboard;
    QHash<quint32, QByteArray> m_atomNames; // atoms live as long as the server: asked once each
    bool m_installed = false;
};
