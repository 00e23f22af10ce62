/*
 * Builds the Clipboard pane's rows once and then shows, hides and rewords them as settings, access
 * and history change. The static functions hold the rules as plain input and output; the show
 * functions gather the current state, ask those rules and apply the answer to the widgets. Access
 * results are cached by refreshAccess(), which ends in showRows(), so a mere setting change reuses
 * the last results instead of asking the system again. Watching for paste access begins with the
 * first show event and ends with a hide event or the destructor.
 */
#include "App/Settings/ClipboardSettingsSection.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QMetaProperty>
#include <QPushButton>
#include <QVBoxLayout>

#include "App/Island/AppButtonStyle.h"
#include "App/Island/MessageBoxSymbol.h"
#include "App/Clipboard/ClipboardRetentionOption.h"
#include "App/Content/InstalledApplications.h"
#include "App/Content/LinkPreviewStore.h"
#include "App/Content/SystemColor.h"
#include "App/Platform/AppSettings.h"
#include "App/Platform/UserDefaults.h"
#include "App/Session/PasteStack.h"
#include "App/Settings/IgnoredAppChooser.h"
#include "App/Settings/IgnoredAppsList.h"
#include "App/Settings/SettingGroup.h"
#include "App/Settings/SettingRow.h"
#include "App/Settings/SettingRowDivider.h"
#include "App/Settings/SettingSectionLabel.h"
#include "App/Settings/SettingToggleRow.h"
#include "App/Settings/SettingsText.h"
#include "App/Settings/SymbolView.h"
#include "App/Island/AppState.h"
#include "App/Shell/ClipboardHotKeyPreset.h"
#include "App/Shell/RestartToFinishRow.h"
#include "App/Sync/CloudSyncController.h"

using namespace Qt::StringLiterals;

namespace {

// The pane's own rows: 16 points left and right, 11 top and bottom, 12 between their parts when
// they lead with a symbol.
SettingRow::Layout paneRowLayout(int spacing = 8)
{
    SettingRow::Layout layout;
    layout.verticalInset = 11;
    layout.minimumGap = 8;
    layout.spacing = spacing;
    return layout;
}

QPushButton *paneButton(const QString &text, QWidget *parent = nullptr)
{
    auto *button = new QPushButton(text, parent);
    AppButtonStyle::apply(button, AppButtonStyle::windowSecondary);
    return button;
}

} // namespace

// The store and the watcher are kept as references, so both have to outlive the pane; the watcher
// may still be called from the destructor.
ClipboardSettingsSection::ClipboardSettingsSection(SettingsEnvironment environment, QWidget *parent)
    : SettingsPage(std::move(environment), parent)
    , m_store(*this->environment().store)
    , m_pasteAccess(*this->environment().pasteAccess)
{
    Q_ASSERT(this->environment().store && this->environment().pasteAccess && this->environment().applications);
    // Both builders run before anything is connected or shown, because the connections and first
    // updates below use the widgets they create.
    buildHistoryAndPasting();
    buildPrivacyAndStorage();
    column()->addStretch(1);

    // The pane's settings however they change (the status menu pauses, a reset removes them).
    const AppSettings &settings = *this->environment().settings;
    // ignoredBundleIDs is left out because it has its own connection below, which hands the new
    // list straight to m_ignoredApps.
    watch({&settings.clipboardEnabled, &settings.clipboardHotKey, &settings.pasteStackShortcut,
           &settings.linkPreviews, &settings.autoPaste, &settings.paused, &settings.plainTextByDefault,
           &settings.showCopyFeedback, &settings.skipSecrets, &settings.maxItems, &settings.retentionDays});
    connect(&m_store, &ClipboardHistoryStore::itemsChanged, this, &ClipboardSettingsSection::showHistory);
    // The list is the context object, so the connection ends with it; the captured setting is read
    // when the signal fires and not copied here.
    connect(&settings.ignoredBundleIDs, &SettingItem::changed, m_ignoredApps,
            [list = m_ignoredApps, item = &settings.ignoredBundleIDs] { list->setIdentifiers(item->value()); });

    // Whether the palette hot key was refused, as its owner publishes it.
    if (QObject *status = this->environment().hotKeyStatus) {
        // The status object is known only as a QObject, so the property and the slot are looked up
        // by name. Renaming either one still compiles but leaves the hint without updates, so the
        // strings have to be changed along with them.
        const QMetaObject *meta = status->metaObject();
        const int property = meta->indexOfProperty("hotKeyConflict");
        const int slot = staticMetaObject.indexOfSlot("showHotKeyConflict()");
        // Without the property or its notify signal there is nothing to connect to; the hint is
        // then read again only when the page refreshes.
        if (property >= 0 && meta->property(property).hasNotifySignal())
            connect(status, meta->property(property).notifySignal(), this, staticMetaObject.method(slot));
    }

    connect(&m_pasteAccess, &PasteAccessWatcher::accessChanged, this, &ClipboardSettingsSection::refreshAccess);
    // The user may have changed the access in another program meanwhile. A hidden pane can skip
    // this, since showEvent() checks again anyway.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive && isVisible())
            refreshAccess();
    });

    onRefresh([this] {
        showHotKeyConflict();
        showRows();
    });
    // The signals above report only later changes, so the first state is filled in by hand: the
    // access rows, the history line and the ignored apps.
    refreshAccess();
    showHistory();
    m_ignoredApps->setIdentifiers(settings.ignoredBundleIDs.value());
}

ClipboardSettingsSection::~ClipboardSettingsSection()
{
    // When QWidget's destructor hides the widget, this class's hideEvent() can no longer be
    // reached, so a watch still running has to be ended here.
    endWatching();
}

// --- Rules -----------------------------------------------------------------------------------------

ClipboardSettingsSection::Rows ClipboardSettingsSection::rows(const RowState &state)
{
    // Depends on nothing but its argument. With the clipboard on, direct paste on and access not
    // granted, restartNeeded gives the restart row and any other paste access the warning; turning
    // direct paste off hides both, because access is then not needed. With the clipboard off,
    // everything governed here is hidden.
    Rows rows;
    rows.moduleRows = state.clipboardEnabled;
    rows.privacySection = state.clipboardEnabled;
    // Every state but allowed warns; which of the two texts appears is decided in
    // pasteboardWarning().
    rows.pasteboardWarning = state.clipboardEnabled && state.pasteboard != ClipboardAccessState::allowed;
    if (state.clipboardEnabled && state.autoPaste && !state.accessibilityGranted) {
        rows.accessibility = state.pasteAccess == PasteAccess::restartNeeded ? AccessibilityRow::restart
                                                                              : AccessibilityRow::warning;
    }
    return rows;
}

ClipboardSettingsSection::ClearButtons ClipboardSettingsSection::clearButtons(const QList<ClipboardItem> &items)
{
    // With three items, all pinned, Clear All is enabled and Clear Unpinned is not. With no items,
    // any_of finds nothing and both stay disabled.
    ClearButtons buttons;
    buttons.clearAll = !items.isEmpty();
    buttons.clearUnpinned = std::any_of(items.cbegin(), items.cend(),
                                        [](const ClipboardItem &item) { return !item.isPinned(); });
    return buttons;
}

QString ClipboardSettingsSection::countLine(const QList<ClipboardItem> &items)
{
    // The first number is the total, pinned items included: 12 items of which 3 are pinned read
    // "12 items · 3 pinned".
    const auto pinned = std::count_if(items.cbegin(), items.cend(),
                                      [](const ClipboardItem &item) { return item.isPinned(); });
    return u"%1 items \u00b7 %2 pinned"_s.arg(items.size()).arg(pinned);
}

ClipboardSettingsSection::Hint ClipboardSettingsSection::hotKeyHint(bool conflict)
{
    if (conflict)
        return {u"That shortcut is taken by another app. Pick a different one."_s, systemColor(SystemColor::orange)};
    return {u"Search, preview and paste anything from your history."_s, SettingsText::secondary()};
}

ClipboardSettingsSection::Warning ClipboardSettingsSection::pasteboardWarning(ClipboardAccessState access)
{
    // There is no switch to open on this desktop: the row says what the user can do instead.
    if (access == ClipboardAccessState::denied) {
        return {u"xmark.octagon.fill"_s, systemColor(SystemColor::red), u"Clipboard access is blocked"_s,
                u"This display doesn't tell Orbelle when something is copied (the X server's XFixes extension "
                u"is missing), so copies made in other apps aren't recorded. Run Orbelle in a desktop session "
                u"whose X server offers XFixes."_s};
    }
    // Reached for every state but denied, allowed included. showRows() asks for a text even then,
    // but rows() keeps the row hidden.
    return {u"exclamationmark.triangle.fill"_s, systemColor(SystemColor::orange),
            u"Your desktop asks before each clipboard read"_s,
            u"Allow Orbelle to read the clipboard in your desktop's privacy settings so history can record in "
            u"the background."_s};
}

QString ClipboardSettingsSection::clearAllQuestion(bool syncEnabled)
{
    return syncEnabled ? u"Delete the entire clipboard history, including pinned items, on all your devices?"_s
                       : u"Delete the entire clipboard history, including pinned items?"_s;
}

QList<SettingPicker::Option> ClipboardSettingsSection::hotKeyOptions()
{
    QList<SettingPicker::Option> options;
    for (const ClipboardHotKeyPreset preset : ClipboardHotKeyPreset::allCases())
        options.append({preset.title(), preset.rawValue()});
    return options;
}

QList<SettingPicker::Option> ClipboardSettingsSection::historySizeOptions()
{
    QList<SettingPicker::Option> options;
    for (const int size : {100, 200, 500, 1000, 2000, 5000})
        options.append({u"%1 items"_s.arg(size), qint64(size)});
    return options;
}

QList<SettingPicker::Option> ClipboardSettingsSection::retentionOptions()
{
    QList<SettingPicker::Option> options;
    for (const ClipboardRetentionOption option : allClipboardRetentionOptions())
        options.append({title(option), qint64(rawValue(option))});
    return options;
}

// --- Building --------------------------------------------------------------------------------------

void ClipboardSettingsSection::buildHistoryAndPasting()
{
    AppSettings *settings = environment().settings;
    SettingGroup *group = addSection(u"History & Pasting"_s);
    // Adds a row, preceded by a divider unless it is the first, and records the two together so
    // that showRows() can hide them as a pair. The order of the calls is the order on screen, and
    // showRows() relies on it to decide which dividers are needed.
    const auto append = [this, group](QWidget *row) {
        QWidget *divider = nullptr;
        if (!m_historyRows.isEmpty())
            divider = group->add(new SettingRowDivider);
        group->add(row);
        m_historyRows.append(ListedRow{row, divider});
    };
    // Besides creating the row it records it in m_toggles, so toggleRows() returns the switches in
    // the order they are built, with those of Privacy & Storage after these.
    const auto toggle = [this](const QString &title, const QString &description, Setting<bool> &item) {
        auto *row = bound(new SettingToggleRow(title, description, bindingOf(item)));
        m_toggles.append(row);
        return row;
    };

    // 1. The clipboard switch.
    m_moduleRow = toggle(u"Clipboard history"_s,
                         u"Keeps everything you copy on this computer. Nothing leaves your machine."_s,
                         settings->clipboardEnabled);
    // This pointer is kept because showRows() recognises the one row that stays visible when the
    // clipboard is off by comparing with it.
    append(m_moduleRow);

    // 2. Clipboard access.
    m_pasteboardRow = new SettingRow(QString(), QString(), nullptr, paneRowLayout(12));
    m_pasteboardSymbol = new SymbolView(u"exclamationmark.triangle.fill"_s, 13, systemColor(SystemColor::orange), 18);
    m_pasteboardRow->setLeading(m_pasteboardSymbol);
    append(m_pasteboardRow);

    // 3. The palette hot key.
    m_hotKeyPicker = bound(new SettingPicker(
        hotKeyOptions(),
        choiceBindingOf(settings->clipboardHotKey),
        hotKeyPickerWidth));
    m_hotKeyPicker->setAccessibleName(u"Open clipboard"_s);
    // Starts with the text for no conflict; showHotKeyConflict() replaces it once the owner's
    // state has been read.
    m_hotKeyRow = new SettingRow(u"Open clipboard"_s, hotKeyHint(false).text, m_hotKeyPicker, paneRowLayout());
    append(m_hotKeyRow);

    // 4. Direct paste.
    m_autoPasteRow = toggle(u"Paste directly"_s,
                            u"Choosing an item pastes it into the app you were using. Turn off to only copy."_s,
                            settings->autoPaste);
    append(m_autoPasteRow);

    // 5. Paste access: the restart that finishes it, or what is missing.
    m_accessibilitySlot = new QWidget;
    auto *slotLayout = new QVBoxLayout(m_accessibilitySlot);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    slotLayout->setSpacing(0);
    m_restartRow = new QWidget(m_accessibilitySlot);
    auto *restartLayout = new QHBoxLayout(m_restartRow);
    restartLayout->setContentsMargins(SettingRow::horizontalInset, 11, SettingRow::horizontalInset, 11);
    restartLayout->addWidget(new RestartToFinishRow(false, environment().relaunch, m_restartRow));
    slotLayout->addWidget(m_restartRow);
    m_grant = paneButton(u"Grant…"_s);
    m_grant->setAccessibleDescription(u"Ask for direct paste access"_s);
    connect(m_grant, &QPushButton::clicked, this, [this] {
        // The callback is optional. Access is read again right after it, whether or not it was
        // set; an answer that comes later is picked up by the watcher's signal or when the app
        // becomes active.
        if (environment().requestAccessibility)
            environment().requestAccessibility();
        refreshAccess();
    });
    m_accessibilityRow = new SettingRow(
        u"Input control needed"_s,
        u"Direct paste needs the X server's XTest extension. Without it, items are copied and you press Ctrl+V "
        u"yourself."_s,
        m_grant, paneRowLayout(12));
    m_accessibilityRow->setLeading(
        new SymbolView(u"exclamationmark.triangle.fill"_s, 13, systemColor(SystemColor::orange), 18));
    slotLayout->addWidget(m_accessibilityRow);
    append(m_accessibilitySlot);

    // 6 to 9.
    append(toggle(u"Paste as plain text by default"_s, u"Shift+Return in the island does the opposite."_s,
                  settings->plainTextByDefault));
    append(toggle(u"Paste Stack (Shift+Super+C)"_s,
                  u"Collect several copies, then Ctrl+V pastes them one at a time in order. Ctrl+Alt+Super+V "
                  u"pastes them all."_s, settings->pasteStackShortcut));
    append(toggle(u"Show copies on the island"_s, u"Briefly expands the island each time something new is copied."_s,
                  settings->showCopyFeedback));
    append(toggle(u"Pause history"_s, u"Stops saving new copies until you turn it back on."_s, settings->paused));
}

void ClipboardSettingsSection::buildPrivacyAndStorage()
{
    AppSettings *settings = environment().settings;
    // Heading and group sit in one widget of their own, not in a section made by addSection(), so
    // showRows() can hide the whole part with a single call.
    m_privacy = new QWidget(this);
    // A vertical policy of Maximum stops the section from growing past its size hint, which leaves
    // spare height to the stretch at the end of the column.
    m_privacy->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    auto *section = new QVBoxLayout(m_privacy);
    section->setContentsMargins(0, 0, 0, 0);
    section->setSpacing(sectionSpacing);
    section->addWidget(new SettingSectionLabel(u"Privacy & Storage"_s, m_privacy));
    auto *group = new SettingGroup(m_privacy);
    section->addWidget(group);
    column()->addWidget(m_privacy);
    // Appends to the same m_toggles as the helper in buildHistoryAndPasting(), which has to run
    // first for the order to hold.
    const auto toggle = [this](const QString &title, const QString &description, Setting<bool> &item) {
        auto *row = bound(new SettingToggleRow(title, description, bindingOf(item)));
        m_toggles.append(row);
        return row;
    };

    // 1, 2. What is skipped and fetched.
    group->add(toggle(u"Skip passwords and secrets"_s,
                      u"Ignores copies that password managers mark as concealed, plus text that looks like API keys, "
                      u"tokens or private keys."_s, settings->skipSecrets));
    group->add(new SettingRowDivider);
    group->add(toggle(u"Link previews"_s,
                      u"Shows the page's title and image on link cards. Orbelle asks the website directly; nothing "
                      u"goes through our servers."_s, settings->linkPreviews));
    group->add(new SettingRowDivider);

    // 3. The ignored apps.
    auto *ignored = new QWidget;
    auto *ignoredLayout = new QVBoxLayout(ignored);
    ignoredLayout->setContentsMargins(SettingRow::horizontalInset, 11, SettingRow::horizontalInset, 11);
    ignoredLayout->setSpacing(8);
    m_addApp = paneButton(u"Add App…"_s);
    m_addApp->setAccessibleDescription(u"Choose apps whose copies are never recorded"_s);
    connect(m_addApp, &QPushButton::clicked, this, &ClipboardSettingsSection::chooseIgnoredApps);
    auto *header = new SettingRow(u"Ignored apps"_s, u"Copies made in these apps are never recorded."_s, m_addApp,
                                  paneRowLayout());
    // The surrounding layout already supplies the insets; keeping the row's own as well would
    // indent the header further than the list below it.
    header->layout()->setContentsMargins(0, 0, 0, 0);
    ignoredLayout->addWidget(header);
    // The callback goes to stopIgnoring(), which only writes the setting; the list is then given
    // its new contents by the setting's changed signal, connected in the constructor.
    m_ignoredApps = new IgnoredAppsList(*environment().applications, environment().appIcons,
                                        [this](const QString &bundleID) { stopIgnoring(bundleID); });
    ignoredLayout->addWidget(m_ignoredApps);
    group->add(ignored);
    group->add(new SettingRowDivider);

    // 4, 5. How much is kept.
    m_historySize = bound(new SettingPicker(
        historySizeOptions(),
        choiceBindingOf(settings->maxItems),
        storagePickerWidth));
    m_historySize->setAccessibleName(u"History size"_s);
    group->add(new SettingRow(u"History size"_s, u"Pinned items don't count toward the limit."_s, m_historySize,
                              paneRowLayout()));
    group->add(new SettingRowDivider);
    m_retention = bound(new SettingPicker(
        retentionOptions(),
        choiceBindingOf(settings->retentionDays),
        storagePickerWidth));
    m_retention->setAccessibleName(u"Keep history"_s);
    group->add(new SettingRow(u"Keep history"_s, u"Pinned items are kept forever."_s, m_retention, paneRowLayout()));
    group->add(new SettingRowDivider);

    // 6. Clearing.
    auto *buttons = new QWidget;
    auto *buttonsLayout = new QHBoxLayout(buttons);
    buttonsLayout->setContentsMargins(0, 0, 0, 0);
    m_clearUnpinned = paneButton(u"Clear Unpinned"_s, buttons);
    connect(m_clearUnpinned, &QPushButton::clicked, this, &ClipboardSettingsSection::clearUnpinned);
    m_clearAll = paneButton(u"Clear All…"_s, buttons);
    connect(m_clearAll, &QPushButton::clicked, this, &ClipboardSettingsSection::confirmClearAll);
    buttonsLayout->addWidget(m_clearUnpinned);
    buttonsLayout->addWidget(m_clearAll);
    // The empty list is a placeholder that reads "0 items · 0 pinned" until the constructor calls
    // showHistory().
    m_historyRow = new SettingRow(u"History"_s, countLine({}), buttons, paneRowLayout());
    group->add(m_historyRow);
}

// --- Showing ---------------------------------------------------------------------------------------

void ClipboardSettingsSection::showRows()
{
    // Mixes live values, the two settings and the watcher's state, with the access results cached
    // by refreshAccess(). Those are only as fresh as its last call.
    RowState state;
    state.clipboardEnabled = environment().appState->settings().clipboardEnabled.value();
    state.pasteboard = m_pasteboardAccess;
    state.autoPaste = environment().appState->settings().autoPaste.value();
    state.accessibilityGranted = m_accessibilityGranted;
    state.pasteAccess = m_pasteAccess.access();
    const Rows wanted = rows(state);
    // Each of the three tests is needed. The first wanted rows can equal the default m_shown
    // although no widget has been touched yet, hence m_rowsApplied. Going from denied to another
    // state that also warns leaves the rows equal but needs another text, hence the separate
    // comparison of the access state.
    if (m_rowsApplied && wanted == m_shown && m_pasteboardAccess == m_warningShown)
        return;   // every setting change asks; most change nothing here
    m_rowsApplied = true;
    m_shown = wanted;
    m_warningShown = m_pasteboardAccess;

    const Warning warning = pasteboardWarning(m_pasteboardAccess);
    m_pasteboardSymbol->setSymbol(warning.symbol);
    m_pasteboardSymbol->setColor(warning.color);
    m_pasteboardRow->titleLabel()->setText(warning.title);
    m_pasteboardRow->setHint(warning.hint, SettingsText::secondary());
    // At most one of the two is visible. When neither is, the loop below hides their container as
    // well, so no empty entry or divider remains.
    m_restartRow->setVisible(m_shown.accessibility == AccessibilityRow::restart);
    m_accessibilityRow->setVisible(m_shown.accessibility == AccessibilityRow::warning);

    // Row 1 always; the others with the switch; a hidden row takes its divider with it.
    bool anyBefore = false;
    // With the clipboard on and no warnings, the clipboard switch is shown, the pasteboard row is
    // hidden along with its divider, and the hot-key row shows its divider because a visible row
    // precedes it. With the clipboard off, only the switch remains, and it has no divider.
    for (const ListedRow &listed : std::as_const(m_historyRows)) {
        bool shown = listed.row == m_moduleRow || m_shown.moduleRows;
        // The two special rows override the general rule, and rows() has already taken the
        // clipboard switch into account for both.
        if (listed.row == m_pasteboardRow)
            shown = m_shown.pasteboardWarning;
        else if (listed.row == m_accessibilitySlot)
            shown = m_shown.accessibility != AccessibilityRow::hidden;
        listed.row->setVisible(shown);
        if (listed.divider)
            listed.divider->setVisible(shown && anyBefore);
        anyBefore = anyBefore || shown;
    }
    m_privacy->setVisible(m_shown.privacySection);
}

bool ClipboardSettingsSection::hotKeyConflict() const
{
    const QObject *status = environment().hotKeyStatus;
    // A null status means no conflict, and so does a missing property: it yields an invalid
    // QVariant, which toBool() turns into false.
    return status && status->property("hotKeyConflict").toBool();
}

void ClipboardSettingsSection::showHotKeyConflict()
{
    const bool conflict = hotKeyConflict();
    // m_conflictShown starts without a value, which equals neither true nor false, so the first
    // call always sets the hint; later calls write only when the answer changes.
    if (m_conflictShown == conflict)
        return;
    m_conflictShown = conflict;
    const Hint hint = hotKeyHint(conflict);
    m_hotKeyRow->setHint(hint.text, hint.color);
}

void ClipboardSettingsSection::showHistory()
{
    // The count and both buttons are worked out from the same list, so they can't contradict each
    // other.
    const QList<ClipboardItem> items = m_store.items();
    m_historyRow->setHint(countLine(items), SettingsText::secondary());
    const ClearButtons buttons = clearButtons(items);
    m_clearUnpinned->setEnabled(buttons.clearUnpinned);
    m_clearAll->setEnabled(buttons.clearAll);
}

// --- Actions ---------------------------------------------------------------------------------------

void ClipboardSettingsSection::refreshAccess()
{
    // A check that isn't provided has a fixed meaning: without a trust check the app counts as not
    // trusted, without a posting check a trusted app counts as able to post, and without a
    // clipboard check access counts as allowed.
    const SettingsEnvironment &env = environment();
    const bool trusted = env.isAccessibilityTrusted && env.isAccessibilityTrusted();
    // Posting is asked only of a trusted process.
    m_accessibilityGranted = trusted && (!env.canPostEvents || env.canPostEvents());
    m_pasteboardAccess = env.clipboardAccess ? env.clipboardAccess() : ClipboardAccessState::allowed;
    // Comes last, because showRows() reads the two fields just set.
    showRows();
}

void ClipboardSettingsSection::chooseIgnoredApps()
{
    // One chooser at a time: a second request brings the open one forward. The dialog deletes
    // itself when closed, which clears this QPointer, so the next request builds a new one.
    if (m_chooser) {
        m_chooser->raise();
        m_chooser->activateWindow();
        return;
    }
    auto *chooser = new IgnoredAppChooser(*environment().applications, environment().appIcons, this);
    chooser->setAttribute(Qt::WA_DeleteOnClose);
    connect(chooser, &IgnoredAppChooser::appsChosen, this, [this](const QStringList &identifiers) {
        for (const QString &identifier : identifiers)
            m_store.ignoreApp(identifier);
    });
    m_chooser = chooser;
    chooser->open();   // window-modal, without a nested event loop
}

void ClipboardSettingsSection::stopIgnoring(const QString &bundleID)
{
    Setting<QStringList> &ignored = environment().appState->settings().ignoredBundleIDs;
    // Works on a copy and hands it back through set(), so the list on screen follows from the
    // setting's change. removeAll() also drops repeated entries, and an identifier that isn't
    // there leaves the list as it was.
    QStringList identifiers = ignored.value();
    identifiers.removeAll(bundleID);
    ignored.set(identifiers);
}

void ClipboardSettingsSection::clearUnpinned()
{
    // The flag separates the two ways of clearing: true here, where pinned items stay, and false
    // in confirmClearAll() for the whole history. This one runs at once, without a question.
    m_store.clearHistory(true);
}

void ClipboardSettingsSection::confirmClearAll()
{
    if (m_clearAllDialog) {
        m_clearAllDialog->raise();
        return;
    }
    // Read when the dialog is made, so its wording stays as it is even if sync is switched while
    // it is open. Having no sync controller counts as sync being off.
    const bool syncEnabled = environment().cloudSync && environment().cloudSync->isEnabled();
    auto *dialog = new QMessageBox(QMessageBox::Warning, u"Clear History"_s, clearAllQuestion(syncEnabled),
                                   QMessageBox::NoButton, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // A dialog is a window of its own and wouldn't otherwise take over the font and palette set on
    // its parent.
    dialog->setAttribute(Qt::WA_WindowPropagation);
    QPushButton *cancel = dialog->addButton(QMessageBox::Cancel);
    QPushButton *deleteEverything = dialog->addButton(u"Delete Everything"_s, QMessageBox::DestructiveRole);
    // Pressing Return right away therefore cancels; deleting takes a deliberate choice of the
    // other button.
    dialog->setDefaultButton(cancel);
    setMessageBoxSymbol(*dialog, u"exclamationmark.triangle.fill"_s, systemColor(SystemColor::orange));
    // Tied to this one button and not to the dialog finishing, so Cancel, Escape or closing the
    // window deletes nothing.
    connect(deleteEverything, &QPushButton::clicked, this, [this] { m_store.clearHistory(false); });
    m_clearAllDialog = dialog;
    dialog->open();   // window-modal, without a nested event loop
}

QMessageBox *ClipboardSettingsSection::clearAllDialog() const
{
    // Null before the question is first asked, and again after the closed dialog has deleted
    // itself; callers have to test for it.
    return m_clearAllDialog;
}

IgnoredAppChooser *ClipboardSettingsSection::appChooser() const
{
    // Null unless a chooser exists, for the same reason as clearAllDialog().
    return m_chooser;
}

// --- Watching --------------------------------------------------------------------------------------

void ClipboardSettingsSection::showEvent(QShowEvent *event)
{
    SettingsPage::showEvent(event);
    refreshAccess();
    // Show events can repeat without a hide between them. The flag makes sure the pane registers
    // once, so that each beginWatching() is matched by one endWatching().
    if (!m_watching) {
        m_watching = true;
        m_pasteAccess.beginWatching();   // refreshes the watcher, which starts its poll if needed
    }
    // Asked for on showing and not in the constructor, so merely creating the pane doesn't start
    // loading the applications.
    environment().applications->loadIfNeeded();
}

void ClipboardSettingsSection::hideEvent(QHideEvent *event)
{
    SettingsPage::hideEvent(event);
    endWatching();
}

void ClipboardSettingsSection::endWatching()
{
    // Both hideEvent() and the destructor come here, often one after the other. The watcher is
    // shared, so a second endWatching() from this pane must not reach it.
    if (!m_watching)
        return;
    m_watching = false;
    m_pasteAccess.endWatching();
}
