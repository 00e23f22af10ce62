/*
 * Passes key combinations to the backend and brings each press back to the action stored for it.
 * The first registration installs the backend's handler; that handler checks the signature and
 * queues the press, and the queued call looks the id up in the registration map. An id gone from
 * the map by then runs nothing.
 */
#include "App/Shell/GlobalHotKeyCenter.h"

#include <QPointer>

#include "App/Platform/Logging.h"

GlobalHotKeyCenter::GlobalHotKeyCenter(GlobalHotKeyBackend &backend, QObject *parent)
    : QObject(parent)
    , m_backend(backend)
{
}

GlobalHotKeyCenter::~GlobalHotKeyCenter()
{
    for (const auto &[id, registration] : m_registrations)
        m_backend.unregisterHotKey(registration.reference);
}

std::optional<quint32> GlobalHotKeyCenter::registerHotKey(quint32 keyCode, quint32 modifiers,
                                                          std::function<void()> action)
{
    if (!m_handlerInstalled) {
        // The backend outlives the centre, so the handler holds a guarded pointer: once the centre
        // is gone it answers false instead of calling into a dead object.
        QPointer<GlobalHotKeyCenter> self(this);
        m_handlerInstalled = m_backend.installHandler([self](const HotKeyID &id) {
            return self && self->handle(id);
        });
        if (!m_handlerInstalled) {
            // A grab without a handler would take the keys from every app and do nothing.
            qCWarning(lcIsland) << "global hot keys: no event handler could be installed";
            return std::nullopt;
        }
    }
    const quint32 id = m_nextID++;
    const std::optional<quint64> reference = m_backend.registerHotKey(keyCode, modifiers, {signature, id});
    if (!reference)
        return std::nullopt;
    // Stored only after the backend accepted the combination, so each entry has a reference to
    // give back.
    m_registrations[id] = Registration{*reference, std::move(action)};
    return id;
}

void GlobalHotKeyCenter::unregisterHotKey(quint32 id)
{
    const auto it = m_registrations.find(id);
    if (it == m_registrations.end())
        return;
    const quint64 reference = it->second.reference;
    // The reference is copied out first because erasing destroys the entry it sits in.
    m_registrations.erase(it);
    m_backend.unregisterHotKey(reference);
}

void GlobalHotKeyCenter::fire(quint32 id)
{
    const auto it = m_registrations.find(id);
    if (it == m_registrations.end())
        return;
    // A copy: the action may unregister itself.
    const std::function<void()> action = it->second.action;
    if (action)
        action();
}

bool GlobalHotKeyCenter::handle(const HotKeyID &id)
{
    if (id.signature != signature)
        return false;
    // Queued on this object, so Qt drops the pending call if the centre is destroyed first.
    QMetaObject::invokeMethod(this, [this, hotKey = id.id] { fire(hotKey); }, Qt::QueuedConnection);
    return true;
}
