/*
 * Connects the history store, the settings and the palette hot key. Settings changes and start()
 * both run through applyHotKeySettings(), which compares the switch and preset with those last
 * applied and acts only on a difference. Captures arrive through the store's hook and are passed
 * on to whichever optional services are present.
 */
#include "App/ClipboardCoordinator.h"

#include "App/Clipboard/ClipboardHistoryStore.h"
#include "App/Clipboard/ImageTextRecognizer.h"
#include "App/Platform/AppSettings.h"
#include "App/Platform/Logging.h"
#include "App/Platform/UserDefaults.h"
#include "App/Session/ClipboardIslandPresenter.h"
#include "App/Session/PasteStack.h"
#include "App/Island/AppState.h"
#include "App/Shell/GlobalHotKeyCenter.h"

ClipboardCoordinator::ClipboardCoordinator(Environment environment, QObject *parent)
    : QObject(parent)
    , m_env(std::move(environment))
{
    Q_ASSERT(m_env.store && m_env.settings && m_env.hotKeys);
}

ClipboardCoordinator::~ClipboardCoordinator()
{
    // The registered callback captures this object, so it must be gone before the object is.
    if (m_hotKeyToken)
        m_env.hotKeys->unregisterHotKey(*m_hotKeyToken);
}

void ClipboardCoordinator::start()
{
    // Installed before the settings are applied, because applying them may start monitoring, and
    // captures need the hook.
    m_env.store->setOnCapture([this](const ClipboardItem &item) { handleCapture(item); });
    applyHotKeySettings();
    if (m_env.recognizer)
        m_env.recognizer->backfill(backfillLimit);
    if (!m_observingSettings) {
        // The settings applied here, written from any thread: re-applied on the main thread, after
        // the write.
        m_observingSettings = true;
        // Guarded by the flag above: a second round of connections would run the slot twice for
        // each change.
        AppSettings &settings = *m_env.settings;
        for (SettingItem *item : std::initializer_list<SettingItem *>{
                 &settings.clipboardEnabled, &settings.clipboardHotKey, &settings.pasteStackShortcut})
            connect(item, &SettingItem::changed, this, &ClipboardCoordinator::applyHotKeySettings, Qt::QueuedConnection);
    }
}

void ClipboardCoordinator::handleCapture(const ClipboardItem &item)
{
    qCDebug(lcClipboard) << "captured an item";
    if (m_env.pasteStackDidCapture)
        m_env.pasteStackDidCapture(item);
    if (m_env.recognizer)
        m_env.recognizer->recognizeIfNeeded(item);
    if (m_env.settings->showCopyFeedback.value() && m_env.presentNewItem)
        m_env.presentNewItem();
}

void ClipboardCoordinator::handleHotKey()
{
    // The start of the opening the measurements time.
    qCDebug(lcIsland) << "palette hot key";
    if (m_env.toggleFromHotKey)
        m_env.toggleFromHotKey();
}

void ClipboardCoordinator::applyHotKeySettings()
{
    const bool enabled = m_env.settings->clipboardEnabled.value();
    const ClipboardHotKeyPreset preset = ClipboardHotKeyPreset::stored(*m_env.settings);
    // Stays ahead of the early return: a change of the paste stack's shortcut alone leaves the
    // switch and preset equal and would not get through.
    if (m_env.pasteStackApplyShortcut)
        m_env.pasteStackApplyShortcut(enabled);
    // Both values are empty before the first call, so that call gets past this test whatever the
    // settings say.
    if (m_appliedEnabled == enabled && m_appliedPreset && *m_appliedPreset == preset)
        return;
    m_appliedEnabled = enabled;
    m_appliedPreset = preset;

    if (enabled) {
        m_env.store->startMonitoring();
    } else {
        m_env.store->stopMonitoring();
        if (m_env.endSession)
            m_env.endSession();
    }
    // The old key is released before the new one is requested, so at most one token is held.
    if (m_hotKeyToken) {
        m_env.hotKeys->unregisterHotKey(*m_hotKeyToken);
        m_hotKeyToken.reset();
    }
    // Cleared first, so that switching off or choosing a preset without a key leaves no conflict
    // standing.
    setHotKeyConflict(false);
    const std::optional<quint32> keyCode = preset.keyCode();
    if (!enabled || !keyCode)
        return;
    m_hotKeyToken = m_env.hotKeys->registerHotKey(*keyCode, preset.modifierMask(), [this] { handleHotKey(); });
    if (!m_hotKeyToken)
        qCWarning(lcIsland).noquote() << "the palette hot key" << preset.title() << "is held by another app";
    // No token means the key was refused. The preset still counts as applied, so registration is
    // tried again only once the switch or preset changes.
    setHotKeyConflict(!m_hotKeyToken);
}

void ClipboardCoordinator::setHotKeyConflict(bool conflict)
{
    if (m_hotKeyConflict == conflict)
        return;
    m_hotKeyConflict = conflict;
    Q_EMIT hotKeyConflictChanged(conflict);
}
