#pragma once

#include <QColor>
#include <QList>
#include <QPointer>
#include <QString>

#include <optional>

#include "App/Clipboard/ClipboardHistoryStore.h"
#include "App/Settings/SettingPicker.h"
#include "App/Settings/SettingsPage.h"
#include "App/Shell/PasteAccessWatcher.h"

class IgnoredAppChooser;
class IgnoredAppsList;
class QMessageBox;
class QPushButton;
class SettingRow;
class SettingToggleRow;
class SymbolView;

// The Clipboard pane: "History & Pasting" (the clipboard switch, the clipboard-access warning, the
// palette hot key, direct paste with the paste-access row, plain text, the paste stack's shortcut,
// copy feedback, pause) and, while the clipboard is on, "Privacy & Storage" (secrets, link previews,
// the ignored apps, the history's size and age, and clearing it).
//
// It keeps no setting of its own: the switch is AppState's, the history's settings are the store's
// properties, and three keys are written straight into the settings (the hot key, link previews,
// the paste stack's shortcut); their owners react to the change. While it shows it counts as one
// of the paste-access watcher's watchers, so the access is checked every second while it is
// missing, and it checks both accesses again when the app becomes active.
//
// Nothing here opens a settings app: where the desktop would have to be changed, the row says what
// to do.
class ClipboardSettingsSection final : public SettingsPage
{
    Q_OBJECT
public:
    static constexpr int hotKeyPickerWidth = 150;
    static constexpr int storagePickerWidth = 120;

    explicit ClipboardSettingsSection(SettingsEnvironment environment, QWidget *parent = nullptr);
    ~ClipboardSettingsSection() override;

    // --- What the pane shows, as rules ------------------------------------------------------------

    enum class AccessibilityRow { hidden, restart, warning };
    struct RowState
    {
        bool clipboardEnabled = true;
        ClipboardAccessState pasteboard = ClipboardAccessState::allowed;
        bool autoPaste = true;
        bool accessibilityGranted = false;
        PasteAccess pasteAccess = PasteAccess::notAllowed;
    };
    struct Rows
    {
        bool moduleRows = true;          // rows 2 to 9 of History & Pasting may show
        bool pasteboardWarning = false;
        AccessibilityRow accessibility = AccessibilityRow::hidden;
        bool privacySection = true;

        friend bool operator==(const Rows &, const Rows &) = default;
    };
    static Rows rows(const RowState &state);

    struct ClearButtons
    {
        bool clearUnpinned = false;
        bool clearAll = false;

        friend bool operator==(const ClearButtons &, const ClearButtons &) = default;
    };
    static ClearButtons clearButtons(const QList<ClipboardItem> &items);
    // "N items · M pinned".
    static QString countLine(const QList<ClipboardItem> &items);

    struct Hint
    {
        QString text;
        QColor color;
    };
    static Hint hotKeyHint(bool conflict);
    struct Warning
    {
        QString symbol;
        QColor color;
        QString title;
        QString hint;
    };
    static Warning pasteboardWarning(ClipboardAccessState access);
    static QString clearAllQuestion(bool syncEnabled);

    // The hot-key choices (the keys as pressed here), the history sizes and the retention choices.
    static QList<SettingPicker::Option> hotKeyOptions();
    static QList<SettingPicker::Option> historySizeOptions();
    static QList<SettingPicker::Option> retentionOptions();

    // --- Actions ------------------------------------------------------------------------------------

    // Reads both accesses again and shows the rows that follow from them.
    void refreshAccess();
    // Opens the app chooser; every app picked in it is ignored through the store.
    void chooseIgnoredApps();
    void stopIgnoring(const QString &bundleID);
    void clearUnpinned();
    // Asks whether to delete everything; "Delete Everything" clears the whole history.
    void confirmClearAll();

    // --- The parts, for tests and accessibility -------------------------------------------------------

    Rows shownRows() const { return m_shown; }
    bool isAccessibilityGranted() const { return m_accessibilityGranted; }
    ClipboardAccessState pasteboardAccess() const { return m_pasteboardAccess; }
    SettingToggleRow *moduleRow() const { return m_moduleRow; }
    SettingRow *pasteboardWarningRow() const { return m_pasteboardRow; }
    SettingRow *hotKeyRow() const { return m_hotKeyRow; }
    SettingPicker *hotKeyPicker() const { return m_hotKeyPicker; }
    SettingToggleRow *autoPasteRow() const { return m_autoPasteRow; }
    QWidget *restartRow() const { return m_restartRow; }
    SettingRow *accessibilityWarningRow() const { return m_accessibilityRow; }
    QPushButton *grantButton() const { return m_grant; }
    QList<SettingToggleRow *> toggleRows() const { return m_toggles; }
    QWidget *privacySection() const { return m_privacy; }
    IgnoredAppsList *ignoredApps() const { return m_ignoredApps; }
    QPushButton *addAppButton() const { return m_addApp; }
    SettingPicker *historySizePicker() const { return m_historySize; }
    SettingPicker *retentionPicker() const { return m_retention; }
    SettingRow *historyRow() const { return m_historyRow; }
    QPushButton *clearUnpinnedButton() const { return m_clearUnpinned; }
    QPushButton *clearAllButton() const { return m_clearAll; }
    QMessageBox *clearAllDialog() const;
    IgnoredAppChooser *appChooser() const;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private Q_SLOTS:
    // Shows the hot-key hint for the owner's current "hotKeyConflict".
    void showHotKeyConflict();

private:
    struct ListedRow
    {
        QWidget *row;
        QWidget *divider;   // before the row; none for the first
    };

    void buildHistoryAndPasting();
    void buildPrivacyAndStorage();
    void showRows();
    void showHistory();
    bool hotKeyConflict() const;
    void endWatching();

    ClipboardHistoryStore &m_store;
    PasteAccessWatcher &m_pasteAccess;
    bool m_accessibilityGranted = false;
    ClipboardAccessState m_pasteboardAccess = ClipboardAccessState::allowed;
    bool m_watching = false;
    Rows m_shown;
    bool m_rowsApplied = false;
    ClipboardAccessState m_warningShown = ClipboardAccessState::allowed;
    std::optional<bool> m_conflictShown;

    QList<ListedRow> m_historyRows;
    SettingToggleRow *m_moduleRow = nullptr;
    SettingRow *m_pasteboardRow = nullptr;
    SymbolView *m_pasteboardSymbol = nullptr;
    SettingRow *m_hotKeyRow = nullptr;
    SettingPicker *m_hotKeyPicker = nullptr;
    SettingToggleRow *m_autoPasteRow = nullptr;
    QWidget *m_accessibilitySlot = nullptr;
    QWidget *m_restartRow = nullptr;
    SettingRow *m_accessibilityRow = nullptr;
    QPushButton *m_grant = nullptr;
    QList<SettingToggleRow *> m_toggles;

    QWidget *m_privacy = nullptr;
    IgnoredAppsList *m_ignoredApps = nullptr;
    QPushButton *m_addApp = nullptr;
    SettingPicker *m_historySize = nullptr;
    SettingPicker *m_retention = nullptr;
    SettingRow *m_historyRow = nullptr;
    QPushButton *m_clearUnpinned = nullptr;
    QPushButton *m_clearAll = nullptr;
    QPointer<QMessageBox> m_clearAllDialog;
    QPointer<IgnoredAppChooser> m_chooser;
};
