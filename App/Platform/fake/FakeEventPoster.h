/*
 * Answers permission and key queries from fields the setters change, and collects what it is asked
 * to do in counters and a list. The permission flags are only reported: a request for access
 * raises its counter without granting anything, and posting a keystroke succeeds whatever the
 * flags say.
 */
#pragma once

#include "App/Platform/EventPoster.h"

// Permissions and held keys set by the test; posted keystrokes recorded.
class FakeEventPoster final : public EventPoster
{
public:
    bool isAccessibilityTrusted() const override { return m_trusted; }
    bool canPostEvents() const override { return m_canPost; }
    void requestAccessibility() override { ++m_accessibilityRequests; }
    void requestPostEventAccess() override { ++m_postEventRequests; }
    QList<quint32> heldModifierKeys() const override { return m_held; }
    quint32 pasteKeyCode() const override { return m_keyCode; }
    bool postPasteKeystroke(Keystroke keystroke) override
    {
        m_posted.append(keystroke);
        // Adds the number of keys held at this post. The held keys stay as set, so two held keys
        // and two posts give 4.
        m_releasedWhileHeld += int(m_held.size());
        return true;
    }

    void setTrusted(bool trusted) { m_trusted = trusted; }
    void setCanPostEvents(bool canPost) { m_canPost = canPost; }
    void setHeldModifierKeys(QList<quint32> keys) { m_held = std::move(keys); }
    void setPasteKeyCode(quint32 code) { m_keyCode = code; }

    const QList<Keystroke> &posted() const { return m_posted; }
    // Modifier keys that were still held (and so released) when keystrokes were posted.
    int releasedWhileHeld() const { return m_releasedWhileHeld; }
    int accessibilityRequests() const { return m_accessibilityRequests; }
    int postEventRequests() const { return m_postEventRequests; }

private:
    bool m_trusted = true;
    bool m_canPost = true;
    QList<quint32> m_held;
    quint32 m_keyCode = 55;
    QList<Keystroke> m_posted;
    int m_releasedWhileHeld = 0;
    int m_accessibilityRequests = 0;
    int m_postEventRequests = 0;
};
