#pragma once

#include <QMetaObject>
#include <QObject>

#include <functional>
#include <optional>

#include "App/Shell/ClipboardHotKeyPreset.h"
#include "Kit/Model/ClipboardItem.h"

class AppSettings;
class ClipboardHistoryStore;
class GlobalHotKeyCenter;
class ImageTextRecognizer;

// Wires the history store into the rest of the app: every capture goes to the paste stack, to
// image text recognition and (with copy feedback on) opens the island's peek; the clipboard switch
// turns polling and the palette hot key on and off; the palette hot key chosen in the settings is
// registered, and whether the desktop refused it is published. Every settings change re-applies
// the switch and the preset. Created and started once by the bootstrap. Main thread only.
class ClipboardCoordinator final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool hotKeyConflict READ hotKeyConflict NOTIFY hotKeyConflictChanged)
public:
    // Collaborators; not owned, and they must outlive the coordinator. The hooks stand for the
    // services of the island and the paste stack, so that tests can watch them.
    struct Environment
    {
        ClipboardHistoryStore *store = nullptr;     // required
        ImageTextRecognizer *recognizer = nullptr;  // reads the text in captured images; none: no reading
        AppSettings *settings = nullptr;            // required: the switch, the presets and their changes
        GlobalHotKeyCenter *hotKeys = nullptr;      // required
        std::function<void()> toggleFromHotKey;     // the palette hot key's action
        std::function<void()> endSession;           // ends the palette's keyboard session
        std::function<void()> presentNewItem;       // opens the peek and arms its dismissal
        std::function<void(const ClipboardItem &)> pasteStackDidCapture;
        std::function<void(bool clipboardEnabled)> pasteStackApplyShortcut;
    };

    static constexpr int backfillLimit = 40;

    explicit ClipboardCoordinator(Environment environment, QObject *parent = nullptr);
    // Gives the palette hot key back.
    ~ClipboardCoordinator() override;

    // Installs the capture hook, applies the settings, starts recognition of up to 40 image items
    // without text, and follows settings changes. A second call re-installs the hook and
    // re-applies; the observer stays one.
    void start();
    // Re-reads the switch and the preset and brings polling, the paste stack's shortcut and the
    // palette hot key in line.
    void applyHotKeySettings();
    // The store's capture hook.
    void handleCapture(const ClipboardItem &item);
    // The palette hot key's action.
    void handleHotKey();

    bool hotKeyConflict() const { return m_hotKeyConflict; }
    std::optional<quint32> hotKeyToken() const { return m_hotKeyToken; }
    std::optional<ClipboardHotKeyPreset> appliedPreset() const { return m_appliedPreset; }
    std::optional<bool> appliedEnabled() const { return m_appliedEnabled; }

Q_SIGNALS:
    void hotKeyConflictChanged(bool conflict);

private:
    void setHotKeyConflict(bool conflict);

    Environment m_env;
    bool m_hotKeyConflict = false;
    std::optional<quint32> m_hotKeyToken;
    std::optional<ClipboardHotKeyPreset> m_appliedPreset;
    std::optional<bool> m_appliedEnabled;
    bool m_observingSettings = false;
};
