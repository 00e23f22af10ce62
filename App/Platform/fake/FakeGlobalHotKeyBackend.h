#pragma once

#include "App/Platform/GlobalHotKeyBackend.h"

#include <QList>

#include <map>
#include <utility>

// Hot keys in memory: the test decides which combinations are taken by "another app" and presses
// them.
class FakeGlobalHotKeyBackend final : public GlobalHotKeyBackend
{
public:
    struct Grab
    {
        quint32 keyCode = 0;
        quint32 modifiers = 0;
        HotKeyID id;
    };

    bool installHandler(Handler handler) override;
    std::optional<quint64> registerHotKey(quint32 keyCode, quint32 modifiers, HotKeyID id) override;
    void unregisterHotKey(quint64 reference) override;

    // Another client holds this combination: registering it is refused.
    void takeByOtherClient(quint32 keyCode, quint32 modifiers) { m_taken.append({keyCode, modifiers}); }
    void setHandlerInstallFails(bool fails) { m_installFails = fails; }

    // A press of the combination: the handler's answer, false when nothing holds it.
    bool press(quint32 keyCode, quint32 modifiers);
    // An event as the system would deliver it, with any id.
    bool deliver(const HotKeyID &id) { return m_handler && m_handler(id); }

    int installCount() const { return m_installCount; }
    int activeGrabCount() const { return int(m_grabs.size()); }

private:
    Handler m_handler;
    int m_installCount = 0;
    bool m_installFails = false;
    quint64 m_nextReference = 1;
    std::map<quint64, Grab> m_grabs;
    QList<std::pair<quint32, quint32>> m_taken;
};
