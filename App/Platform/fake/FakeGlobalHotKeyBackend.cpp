/*
 * Keeps registered combinations in a map under increasing references, which registering hands out
 * and unregistering takes back. A press looks the combination up and passes its stored id to the
 * installed handler; with no handler installed the answer is false.
 */
#include "App/Platform/fake/FakeGlobalHotKeyBackend.h"

bool FakeGlobalHotKeyBackend::installHandler(Handler handler)
{
    ++m_installCount;
    if (m_installFails)
        return false;
    m_handler = std::move(handler);
    return true;
}

std::optional<quint64> FakeGlobalHotKeyBackend::registerHotKey(quint32 keyCode, quint32 modifiers, HotKeyID id)
{
    if (m_taken.contains(std::pair{keyCode, modifiers}))
        return std::nullopt;
    // Refusing a duplicate here keeps each combination in one grab, so press() has a single match
    // to find.
    for (const auto &[reference, grab] : m_grabs) {
        if (grab.keyCode == keyCode && grab.modifiers == modifiers)
            return std::nullopt;
    }
    const quint64 reference = m_nextReference++;
    m_grabs[reference] = Grab{keyCode, modifiers, id};
    return reference;
}

void FakeGlobalHotKeyBackend::unregisterHotKey(quint64 reference)
{
    m_grabs.erase(reference);
}

bool FakeGlobalHotKeyBackend::press(quint32 keyCode, quint32 modifiers)
{
    for (const auto &[reference, grab] : m_grabs) {
        if (grab.keyCode == keyCode && grab.modifiers == modifiers)
            return deliver(grab.id);
    }
    return false;
}
