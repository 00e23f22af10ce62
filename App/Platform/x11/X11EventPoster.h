#pragma once

#include "App/Platform/EventPoster.h"

struct _XDisplay;

// XTest keystrokes on a display connection of its own (opened on first use, from $DISPLAY).
// The paste key code comes from the server's current keyboard map and layout group, read for
// each paste, so a layout switched a moment ago is honoured.
class X11EventPoster final : public EventPoster
{
public:
    X11EventPoster() = default;
    ~X11EventPoster() override;
    X11EventPoster(const X11EventPoster &) = delete;
    X11EventPoster &operator=(const X11EventPoster &) = delete;

    bool isAccessibilityTrusted() const override { return hasXTest(); }
    bool canPostEvents() const override { return hasXTest(); }
    void requestAccessibility() override;
    void requestPostEventAccess() override {}
    QList<quint32> heldModifierKeys() const override;
    quint32 pasteKeyCode() const override;
    bool postPasteKeystroke(Keystroke keystroke) override;

    // The V key's position, used when the layout has no key for "v".
    static constexpr quint32 defaultKeyCode = 55;

private:
    bool hasXTest() const;
    _XDisplay *display() const;

    mutable _XDisplay *m_display = nullptr;
    mutable bool m_opened = false;
    mutable int m_xtest = -1; // unknown until asked; the server's extensions do not change
};
