/*
 * Tests the clipboard settings section at two levels: its static rules on plain values, then the
 * live widgets inside a ModuleSettingsView or a whole SettingsView. The widget tests work in both
 * directions, changing an owner such as the store, the settings or the paste-access watcher and
 * looking at the rows, or using a control and looking at what the owner then holds. Fakes from the
 * fixture stand in for the system, so access, installed apps and time can be set by hand. Some
 * changes arrive as posted events or from a background lookup, and the tests flush those before
 * checking.
 */
#include "App/Settings/ClipboardSettingsSection.h"

#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include "App/ClipboardCoordinator.h"
#include "App/Content/SystemColor.h"
#include "App/Content/LinkPreviewStore.h"
#include "App/Platform/AppSettings.h"
#include "App/Platform/fake/FakeGlobalHotKeyBackend.h"
#include "App/Session/PasteStack.h"
#include "App/Settings/IgnoredAppChooser.h"
#include "App/Settings/IgnoredAppsList.h"
#include "App/Settings/ModuleSettingsView.h"
#include "App/Settings/SettingRow.h"
#include "App/Settings/SettingRowDivider.h"
#include "App/Settings/SettingSwitch.h"
#include "App/Settings/SettingToggleRow.h"
#include "App/Settings/SettingsView.h"
#include "App/Shell/GlobalHotKeyCenter.h"
#include "App/Sync/CloudSyncController.h"
#include "tests/App/Settings/SettingsFixture.h"

using namespace Qt::StringLiterals;

namespace {

using Section = ClipboardSettingsSection;
using AccessibilityRow = Section::AccessibilityRow;

// Adds ready-made items, a small set of installed apps and a way to wait for late deliveries to
// the shared settings fixture.
class ClipboardPaneTest : public SettingsFixture
{
protected:
    // An item copied in `app` (pinned to Favorites when asked), each a second older than the one before.
    ClipboardItem item(const QString &text, const QString &app, bool pinned = false)
    {
        const QDateTime used = QDateTime::currentDateTimeUtc().addSecs(-qint64(++m_count));
        // The app's name is the last part of its identifier, so "org.example.Editor" gives
        // "Editor". The content hash comes from the kind and the text, so items that must count as
        // separate copies need different texts.
        return ClipboardItem(QUuid::createUuid(), ClipboardItemKind::text, text, std::nullopt, std::nullopt,
                             std::nullopt, std::nullopt, std::nullopt, app, app.section(u'.', -1), used, used,
                             pinned ? std::optional(Pinboard::favoritesID()) : std::nullopt, std::nullopt, false,
                             ClipboardItem::makeContentHash(ClipboardItemKind::text, text.toUtf8()));
    }
    QStringList texts() const
    {
        QStringList found;
        for (const ClipboardItem &each : store->items())
            found.append(each.text().value_or(QString()));
        // Sorted, so that comparisons do not depend on the order in which the store keeps its
        // items. An item without text still appears, as an empty string.
        found.sort();
        return found;
    }
    void installApps()
    {
        // Chat alone gets an icon, in a plain red that the picture test searches for. Orbelle is
        // in the list so that the chooser can be seen to leave it out.
        QImage red(64, 64, QImage::Format_ARGB32_Premultiplied);
        red.fill(QColor(230, 30, 30));
        catalog.install(u"org.example.Chat"_s, red);
        catalog.setApplications({{u"org.example.Chat"_s, u"Chat"_s, u"org.example.Chat"_s},
                                 {u"org.example.Editor"_s, u"Text Editor"_s, u"org.example.Editor"_s},
                                 {u"com.bitwarden.desktop"_s, u"Bitwarden"_s, u"bitwarden"_s},
                                 {u"orbelle"_s, u"Orbelle"_s, u"orbelle"_s}});
        // The list is loaded apart from the call that asks for it, so the wait makes sure the apps
        // are there before a pane is built on them.
        applications.reload();
        applications.waitForLoad();
    }
    // Lets queued deliveries (icons read, settings re-read by their owners) arrive.
    void settle()
    {
        // The order matters: the lookups must finish first, because their results are then
        // delivered as posted events. Flushing before the wait would leave those results in the
        // queue.
        appIcons.waitForLookups();
        QCoreApplication::sendPostedEvents();
    }

private:
    // Number of items made so far in the current test. It is raised before use, so the first item
    // lies one second in the past, the second two, and so on. googletest builds a new fixture for
    // each test, which starts the count again.
    int m_count = 0;
};

// --- Rules -----------------------------------------------------------------------------------------

TEST(ClipboardPaneRules, RowsFollowTheSwitchTheAccessesAndDirectPaste)
{
    using CA = ClipboardAccessState;
    // The state holds, in order, the history switch, the clipboard access, direct paste, whether
    // paste events can be sent, and the watcher's answer. The rows hold the module rows, the
    // clipboard warning, the kind of access row, and the privacy section.
    struct Case
    {
        const char *name;
        Section::RowState state;
        Section::Rows rows;
    };
    // The access row depends on the fourth and fifth state fields together. With events not
    // getting through, restartNeeded gives the restart row, while notAllowed and even ready give
    // the warning, since a watcher that has not caught up must not hide the problem. With direct
    // paste off the row is hidden whatever the access is, and with the switch off nothing but the
    // switch's own row is left.
    const Case cases[] = {
        {"AllWell", {true, CA::allowed, true, true, PasteAccess::ready}, {true, false, AccessibilityRow::hidden, true}},
        {"SwitchOffHidesTheRestAndPrivacy", {false, CA::denied, true, false, PasteAccess::notAllowed},
         {false, false, AccessibilityRow::hidden, false}},
        {"ClipboardBlocked", {true, CA::denied, true, true, PasteAccess::ready}, {true, true, AccessibilityRow::hidden, true}},
        {"ClipboardAsks", {true, CA::asks, true, true, PasteAccess::ready}, {true, true, AccessibilityRow::hidden, true}},
        {"NoAccess", {true, CA::allowed, true, false, PasteAccess::notAllowed},
         {true, false, AccessibilityRow::warning, true}},
        {"TrustedButNotPostingOffersTheRestart", {true, CA::allowed, true, false, PasteAccess::restartNeeded},
         {true, false, AccessibilityRow::restart, true}},
        {"WatcherBehindShowsTheWarning", {true, CA::allowed, true, false, PasteAccess::ready},
         {true, false, AccessibilityRow::warning, true}},
        {"DirectPasteOffHidesTheAccessRow", {true, CA::allowed, false, false, PasteAccess::notAllowed},
         {true, false, AccessibilityRow::hidden, true}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Section::rows(c.state), c.rows) << c.name;
}

TEST(ClipboardPaneRules, ClearButtonsAndCountLineFollowTheHistory)
{
    // Pins to a fresh random board, so the rules must treat a pin to any board as pinned, not just
    // one to Favorites. The shared hash does no harm here because these items go into a plain list
    // and not into a store.
    const auto make = [](bool pinned) {
        return ClipboardItem(QUuid::createUuid(), ClipboardItemKind::text, u"x"_s, std::nullopt, std::nullopt,
                             std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                             QDateTime::currentDateTimeUtc(), std::nullopt,
                             pinned ? std::optional(QUuid::createUuid()) : std::nullopt, std::nullopt, false, u"h"_s);
    };
    struct Case
    {
        const char *name;
        int unpinned;
        int pinned;
        Section::ClearButtons buttons;
        QString line;
    };
    // The first button flag needs at least one unpinned item, the second needs at least one item
    // of either sort, so three pinned items give {false, true}. The line gives the total before
    // the pinned part: 2 unpinned and 1 pinned read "3 items · 1 pinned".
    const Case cases[] = {
        {"Empty", 0, 0, {false, false}, u"0 items · 0 pinned"_s},
        {"AllPinned", 0, 3, {false, true}, u"3 items · 3 pinned"_s},
        {"Mixed", 2, 1, {true, true}, u"3 items · 1 pinned"_s},
        {"NonePinned", 1200, 0, {true, true}, u"1200 items · 0 pinned"_s},
    };
    for (const Case &c : cases) {
        QList<ClipboardItem> items;
        for (int i = 0; i < c.unpinned; ++i)
            items.append(make(false));
        for (int i = 0; i < c.pinned; ++i)
            items.append(make(true));
        EXPECT_EQ(Section::clearButtons(items), c.buttons) << c.name;
        EXPECT_EQ(Section::countLine(items), c.line) << c.name;
    }
}

TEST(ClipboardPaneRules, AppNames)
{
    struct Case
    {
        const char *name;
        QString bundleID;
        std::optional<QString> installed;
        QString shown;
    };
    // The cases fix the order of sources: an installed name that is not blank, then the built-in
    // name of a known password manager, then the last non-empty part between dots, then the
    // identifier as it stands. "org.example.Chat.." therefore gives "Chat", while "..." has no
    // such part and is shown unchanged.
    const Case cases[] = {
        {"InstalledName", u"org.gnome.TextEditor"_s, u"Text Editor"_s, u"Text Editor"_s},
        {"InstalledWinsOverKnownManager", u"com.bitwarden.desktop"_s, u"Bitwarden Beta"_s, u"Bitwarden Beta"_s},
        {"KnownPasswordManager", u"com.1password.1password"_s, std::nullopt, u"1Password"_s},
        {"BlankInstalledNameIsNoName", u"org.example.Tool"_s, u" "_s, u"Tool"_s},
        {"LastPartAfterADot", u"org.example.Chat"_s, std::nullopt, u"Chat"_s},
        {"TrailingDotsSkipped", u"org.example.Chat.."_s, std::nullopt, u"Chat"_s},
        {"NoDot", u"firefox"_s, std::nullopt, u"firefox"_s},
        {"OnlyDots", u"..."_s, std::nullopt, u"..."_s},
        {"Empty", QString(), std::nullopt, QString()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(IgnoredAppsList::appDisplayName(c.bundleID, c.installed), c.shown) << c.name;
}

TEST(ClipboardPaneRules, ChoicesNameTheKeysAsPressedHere)
{
    QStringList labels, tags;
    for (const SettingPicker::Option &option : Section::hotKeyOptions()) {
        labels.append(option.label);
        tags.append(option.tag.toString());
    }
    EXPECT_EQ(labels, (QStringList{u"Super+Alt+V"_s, u"Ctrl+Super+V"_s, u"Shift+Super+V"_s, u"Ctrl+Alt+V"_s,
                                   u"Shift+Super+C"_s, u"Off"_s}));
    // The tags are what gets stored, the labels just what is shown, so changing a tag would orphan
    // choices already saved. The order counts too: an unknown stored value makes the picker show
    // index 0.
    EXPECT_EQ(tags, (QStringList{u"optionCommandV"_s, u"controlCommandV"_s, u"shiftCommandV"_s, u"controlOptionV"_s,
                                 u"shiftCommandC"_s, u"off"_s}));
    QStringList sizes, ages;
    for (const SettingPicker::Option &option : Section::historySizeOptions())
        sizes.append(option.label + u'=' + option.tag.toString());
    for (const SettingPicker::Option &option : Section::retentionOptions())
        ages.append(option.label + u'=' + option.tag.toString());
    EXPECT_EQ(sizes, (QStringList{u"100 items=100"_s, u"200 items=200"_s, u"500 items=500"_s, u"1000 items=1000"_s,
                                  u"2000 items=2000"_s, u"5000 items=5000"_s}));
    // Ages are stored in days, and 0 stands for keeping items forever, not for an age of zero
    // days.
    EXPECT_EQ(ages, (QStringList{u"1 day=1"_s, u"1 week=7"_s, u"1 month=30"_s, u"3 months=90"_s, u"Forever=0"_s}));
}

// --- The pane --------------------------------------------------------------------------------------

// The widgets show what the rules say, for states reached through the owners: the switch, the
// clipboard check, direct paste and the paste-access check. A hidden row takes its divider along.
TEST_F(ClipboardPaneTest, ShownRowsFollowTheirOwners)
{
    struct Case
    {
        const char *name;
        bool enabled;
        ClipboardAccessState clipboard;
        bool autoPaste;
        bool trusted;
        bool canPost;
    };
    // The order has a purpose: the last case leaves the warning row showing and posting switched
    // off, and the clicks after the loop start from that state.
    const Case cases[] = {
        {"Defaults", true, ClipboardAccessState::allowed, true, true, true},
        {"Off", false, ClipboardAccessState::denied, true, false, false},
        {"Blocked", true, ClipboardAccessState::denied, true, true, true},
        {"Restart", true, ClipboardAccessState::allowed, true, true, false},
        {"NoAccessButCopyOnly", true, ClipboardAccessState::allowed, false, false, false},
        {"NoAccess", true, ClipboardAccessState::allowed, true, false, false},
    };
    // One view serves all the cases, so each case also tests the change from the rows of the case
    // before, including rows that must come back after "Off".
    ModuleSettingsView view(environment());
    Section &pane = *view.section();
    view.resize(640, 900);
    view.show();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        appState->settings().clipboardEnabled.set(c.enabled);
        AppSettings::of(defaults).autoPaste.set(c.autoPaste);
        clipboardAccess = c.clipboard;
        trusted = c.trusted;
        canPost = c.canPost;
        // The same facts are set in the fixture's flags and in the poster. The watcher is
        // refreshed before the pane because its answer is one of the inputs from which the pane's
        // rows are worked out.
        poster.setTrusted(c.trusted);
        poster.setCanPostEvents(c.canPost);
        pasteAccess->refresh();
        pane.refreshAccess();
        const Section::Rows rows = Section::rows({c.enabled, c.clipboard, c.autoPaste, c.trusted && c.canPost,
                                                  pasteAccess->access()});
        EXPECT_EQ(pane.shownRows(), rows);
        EXPECT_TRUE(pane.moduleRow()->isVisible());
        EXPECT_EQ(pane.hotKeyRow()->isVisible(), rows.moduleRows);
        EXPECT_EQ(pane.autoPasteRow()->isVisible(), rows.moduleRows);
        EXPECT_EQ(pane.toggleRows().at(5)->isVisible(), rows.moduleRows) << "pause history";
        EXPECT_EQ(pane.pasteboardWarningRow()->isVisible(), rows.pasteboardWarning);
        EXPECT_EQ(pane.restartRow()->isVisible(), rows.accessibility == AccessibilityRow::restart);
        EXPECT_EQ(pane.accessibilityWarningRow()->isVisible(), rows.accessibility == AccessibilityRow::warning);
        EXPECT_EQ(pane.privacySection()->isVisible(), rows.privacySection);
        // One divider between each two rows shown, none above the first.
        int rowsShown = 0, dividersShown = 0;
        // Counts direct children of the card that are visible, taking a SettingRow or a child with
        // its own layout as a row. With just the switch row showing, that is one row and no
        // divider; a divider left behind by a hidden row would break the sum.
        for (QWidget *child : pane.moduleRow()->parentWidget()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
            if (!child->isVisible())
                continue;
            if (qobject_cast<SettingRowDivider *>(child))
                ++dividersShown;
            else if (child->inherits("SettingRow") || child->layout())
                ++rowsShown;
        }
        EXPECT_EQ(dividersShown, rowsShown - 1);
    }

    // The restart row restarts; the warning's "Grant…" asks and checks again.
    ASSERT_TRUE(pane.accessibilityWarningRow()->isVisible());
    // The number of checks is compared with its value before the click, because the passes through
    // the loop may have raised it already.
    const int checks = trustChecks;
    QTest::mouseClick(pane.grantButton(), Qt::LeftButton);
    EXPECT_EQ(accessRequests, 1);
    EXPECT_GT(trustChecks, checks);
    // Posting is still refused from the last case, so granting trust alone leads to the restart
    // row and not to ready.
    poster.setTrusted(true);
    pasteAccess->refresh();   // trusted, not posting: the watcher says restart
    EXPECT_TRUE(pane.restartRow()->isVisible());
    pane.restartRow()->findChild<QPushButton *>()->click();
    EXPECT_EQ(relaunches, 1);
}

TEST_F(ClipboardPaneTest, EveryRowWritesItsOwnersSetting)
{
    ModuleSettingsView view(environment());
    Section &pane = *view.section();
    view.show();
    const QList<SettingToggleRow *> toggles = pane.toggleRows();
    // The loop below uses the same index for the toggles and the eight cases, so another count has
    // to stop the test before it reads past the table.
    ASSERT_EQ(toggles.size(), 8);
    struct Case
    {
        const char *title;
        std::function<bool()> stored;
    };
    // Listed in the order of toggleRows(). Two entries read the raw key with value_or(true):
    // nothing is stored for them at first, and a missing value counts as on.
    const Case cases[] = {
        {"Clipboard history", [&] { return appState->settings().clipboardEnabled.value(); }},
        {"Paste directly", [&] { return AppSettings::of(defaults).autoPaste.value(); }},
        {"Paste as plain text by default", [&] { return AppSettings::of(defaults).plainTextByDefault.value(); }},
        {"Paste Stack (Shift+Super+C)", [&] { return defaults.boolean(AppSettings::of(defaults).pasteStackShortcut.key()).value_or(true); }},
        {"Show copies on the island", [&] { return AppSettings::of(defaults).showCopyFeedback.value(); }},
        {"Pause history", [&] { return AppSettings::of(defaults).paused.value(); }},
        {"Skip passwords and secrets", [&] { return AppSettings::of(defaults).skipSecrets.value(); }},
        {"Link previews", [&] { return defaults.boolean(AppSettings::of(defaults).linkPreviews.key()).value_or(true); }},
    };
    for (int index = 0; index < toggles.size(); ++index) {
        const Case &c = cases[index];
        SCOPED_TRACE(c.title);
        SettingToggleRow *row = toggles.at(index);
        EXPECT_EQ(row->titleLabel()->text(), QString::fromUtf8(c.title));
        const bool before = c.stored();
        EXPECT_EQ(row->settingSwitch()->isChecked(), before);
        // Clicked twice, so that each setting ends where it began. This matters most for the first
        // row, since leaving the history switched off would hide the rows that the later passes
        // work on.
        row->settingSwitch()->click();
        EXPECT_EQ(c.stored(), !before);
        row->settingSwitch()->click();
        EXPECT_EQ(c.stored(), before);
    }

    // A change made elsewhere shows (the status menu pausing the history).
    AppSettings::of(defaults).paused.set(true);
    EXPECT_TRUE(toggles.at(5)->settingSwitch()->isChecked());

    // The pickers: the store's size and age, applied at once.
    for (int i = 0; i < 8; ++i)
        store->insert(item(u"copy %1"_s.arg(i), u"org.example.Editor"_s));
    store->insert(item(u"kept"_s, u"org.example.Editor"_s, true));
    EXPECT_EQ(pane.historySizePicker()->currentText(), u"500 items"_s);
    EXPECT_EQ(pane.retentionPicker()->currentText(), u"Forever"_s);
    pane.historySizePicker()->setCurrentIndex(0);
    // setCurrentIndex called from code does not emit activated, which QComboBox keeps for a choice
    // made by the user. The signal is therefore sent by hand, here and for the other pickers.
    Q_EMIT pane.historySizePicker()->activated(0);
    EXPECT_EQ(AppSettings::of(defaults).maxItems.value(), 100);
    pane.retentionPicker()->setCurrentIndex(0);
    Q_EMIT pane.retentionPicker()->activated(0);
    EXPECT_EQ(AppSettings::of(defaults).retentionDays.value(), 1);
    // Reads the raw key as well, to show that the choice reached the defaults and not just the
    // settings object.
    EXPECT_EQ(defaults.integer(AppSettings::of(defaults).retentionDays.key()), 1);
}

TEST_F(ClipboardPaneTest, HotKeyChoiceIsStoredAndARefusalShowsInTheHint)
{
    // Declared in order of use: the center refers to the backend, the coordinator to the center,
    // and the view further down to the coordinator. They are destroyed in reverse, so none
    // outlives what it points to.
    FakeGlobalHotKeyBackend backend;
    GlobalHotKeyCenter hotKeys(backend);
    ClipboardCoordinator::Environment wiring;
    wiring.store = store.get();
    wiring.settings = &AppSettings::of(defaults);
    wiring.hotKeys = &hotKeys;
    ClipboardCoordinator coordinator(wiring);
    coordinator.start();
    // Ctrl+Super+V is taken after the coordinator has started on its default, Super+Alt+V, so the
    // refusal comes when the picker chooses the taken combination.
    backend.takeByOtherClient(ClipboardHotKeyPreset::keyCodeV, HotKeyModifier::control | HotKeyModifier::super);

    SettingsEnvironment env = environment();
    env.hotKeyStatus = &coordinator;
    ModuleSettingsView view(env);
    Section &pane = *view.section();
    view.show();
    SettingPicker *picker = pane.hotKeyPicker();
    EXPECT_EQ(picker->currentText(), u"Super+Alt+V"_s);
    EXPECT_EQ(pane.hotKeyRow()->hintLabel()->text(), u"Search, preview and paste anything from your history."_s);

    const auto choose = [&](const QString &label) {
        const int index = picker->findText(label);
        // A failed ASSERT returns from this lambda only; the test itself would go on.
        ASSERT_GE(index, 0) << label.toStdString();
        picker->setCurrentIndex(index);
        Q_EMIT picker->activated(index);
        QCoreApplication::sendPostedEvents();   // the coordinator re-reads the settings
    };
    choose(u"Ctrl+Super+V"_s);
    // A refused choice is stored all the same. The pane reports the conflict through the hint and
    // does not put the old shortcut back.
    EXPECT_EQ(defaults.string(AppSettings::of(defaults).clipboardHotKey.key()), u"controlCommandV"_s);
    EXPECT_TRUE(coordinator.hotKeyConflict());
    EXPECT_EQ(pane.hotKeyRow()->hintLabel()->text(), u"That shortcut is taken by another app. Pick a different one."_s);
    EXPECT_EQ(pane.hotKeyRow()->hintLabel()->palette().color(QPalette::WindowText), systemColor(SystemColor::orange));

    choose(u"Off"_s);
    EXPECT_EQ(defaults.string(AppSettings::of(defaults).clipboardHotKey.key()), u"off"_s);
    EXPECT_FALSE(coordinator.hotKeyConflict());
    EXPECT_EQ(pane.hotKeyRow()->hintLabel()->text(), u"Search, preview and paste anything from your history."_s);

    // An unknown stored value shows the default, as the coordinator reads it.
    defaults.setString(AppSettings::of(defaults).clipboardHotKey.key(), u"hyperV"_s);
    EXPECT_EQ(picker->currentIndex(), 0);
}

TEST_F(ClipboardPaneTest, IgnoringAnAppThroughTheChooserRemovesItsUnpinnedItems)
{
    installApps();
    // 1Password is not among the installed apps, so its row has to use the built-in name and the
    // placeholder icon.
    AppSettings::of(defaults).ignoredBundleIDs.set({u"com.1password.1password"_s});
    store->insert(item(u"chat one"_s, u"org.example.Chat"_s));
    store->insert(item(u"chat two"_s, u"org.example.Chat"_s));
    store->insert(item(u"chat pinned"_s, u"org.example.Chat"_s, true));
    store->insert(item(u"from the editor"_s, u"org.example.Editor"_s));

    ModuleSettingsView view(environment());
    Section &pane = *view.section();
    view.show();
    IgnoredAppsList *list = pane.ignoredApps();
    ASSERT_EQ(list->count(), 1);
    EXPECT_EQ(list->nameAt(0), u"1Password"_s);
    EXPECT_FALSE(list->hasIconAt(0)) << "not installed: the placeholder";

    QTest::mouseClick(pane.addAppButton(), Qt::LeftButton);
    IgnoredAppChooser *chooser = pane.appChooser();
    ASSERT_TRUE(chooser);
    EXPECT_TRUE(chooser->isVisible());
    EXPECT_EQ(chooser->windowModality(), Qt::WindowModal);
    applications.waitForLoad();   // the chooser reads the list again
    ASSERT_EQ(chooser->model()->rowCount(), 3) << "every app but Orbelle itself";
    // Bitwarden comes first although installApps() names Chat first, so the chooser does not
    // simply keep the catalog's order.
    EXPECT_EQ(chooser->model()->data(chooser->model()->index(0), Qt::DisplayRole), u"Bitwarden"_s);
    EXPECT_FALSE(chooser->ignoreButton()->isEnabled()) << "nothing picked yet";

    // The search narrows by name or identifier, ignoring case.
    chooser->searchField()->setText(u"orbelle"_s);
    EXPECT_EQ(chooser->model()->rowCount(), 0) << "not even when searched for";
    chooser->searchField()->setText(u"CHAT"_s);
    ASSERT_EQ(chooser->model()->rowCount(), 1);
    chooser->list()->setCurrentIndex(chooser->model()->index(0));
    ASSERT_TRUE(chooser->ignoreButton()->isEnabled());
    QTest::mouseClick(chooser->ignoreButton(), Qt::LeftButton);
    // The new identifier goes after those already there, which is why the tests below find Chat at
    // row 1.
    EXPECT_EQ(AppSettings::of(defaults).ignoredBundleIDs.value(),
              (QStringList{u"com.1password.1password"_s, u"org.example.Chat"_s}));
    // Ignoring Chat removes its two unpinned items. Its pinned item stays, and so does the one
    // from the editor.
    EXPECT_EQ(texts(), (QStringList{u"chat pinned"_s, u"from the editor"_s}));

    // The new row names the app and shows its icon once the cache has read it.
    settle();
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->nameAt(1), u"Chat"_s);
    EXPECT_EQ(list->identifierTextAt(1), u"org.example.Chat"_s);
    EXPECT_TRUE(list->hasIconAt(1));
    // Taken after settle(), when the icon is already in the cache. Two full drawings must then
    // leave the count alone, because a lookup during painting would repeat with every repaint.
    const int lookups = catalog.lookups(u"org.example.Chat"_s);
    view.grab();
    view.grab();
    EXPECT_EQ(catalog.lookups(u"org.example.Chat"_s), lookups) << "drawing looks nothing up";
    EXPECT_EQ(catalog.listings(), 2) << "read once for the pane, once more for the chooser";

    // Choosing it again changes nothing; stopping brings no item back.
    store->ignoreApp(u"org.example.Chat"_s);
    EXPECT_EQ(AppSettings::of(defaults).ignoredBundleIDs.value().size(), 2);
    EXPECT_EQ(list->stopButtonAt(1)->toolTip(), u"Stop ignoring"_s);
    QTest::mouseClick(list->stopButtonAt(1), Qt::LeftButton);
    EXPECT_EQ(AppSettings::of(defaults).ignoredBundleIDs.value(), (QStringList{u"com.1password.1password"_s}));
    EXPECT_EQ(list->count(), 1);
    EXPECT_EQ(texts(), (QStringList{u"chat pinned"_s, u"from the editor"_s}));
}

TEST_F(ClipboardPaneTest, ClearingAsksOnlyBeforeDeletingEverything)
{
    store->insert(item(u"one"_s, u"org.example.Editor"_s));
    store->insert(item(u"two"_s, u"org.example.Editor"_s));
    store->insert(item(u"pinned"_s, u"org.example.Editor"_s, true));
    // With sync on, the question below must speak of all the user's devices. The shorter wording
    // without them is checked at the end through clearAllQuestion(false).
    defaults.setBoolean(AppSettings::of(defaults).cloudSyncEnabled.key(), true);
    CloudSyncController sync(*store, AppSettings::of(defaults));
    SettingsEnvironment env = environment();
    env.cloudSync = &sync;
    ModuleSettingsView view(env);
    Section &pane = *view.section();
    view.show();
    EXPECT_EQ(pane.historyRow()->hintLabel()->text(), u"3 items · 1 pinned"_s);

    QTest::mouseClick(pane.clearUnpinnedButton(), Qt::LeftButton);
    EXPECT_EQ(texts(), QStringList{u"pinned"_s}) << "asked nothing";
    EXPECT_EQ(pane.historyRow()->hintLabel()->text(), u"1 items · 1 pinned"_s);
    EXPECT_FALSE(pane.clearUnpinnedButton()->isEnabled()) << "every item is pinned";
    EXPECT_TRUE(pane.clearAllButton()->isEnabled());

    // Cancel, then "Delete Everything".
    for (const bool confirm : {false, true}) {
        // The first pass cancels and must leave the one pinned item, the second confirms and must
        // leave none. The second pass also shows that the dialog can be opened again after being
        // dismissed.
        QTest::mouseClick(pane.clearAllButton(), Qt::LeftButton);
        QMessageBox *dialog = pane.clearAllDialog();
        ASSERT_TRUE(dialog);
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
        // The app's own warning symbol, not the toolkit's stock icons.
        EXPECT_EQ(dialog->icon(), QMessageBox::NoIcon);
        EXPECT_FALSE(dialog->iconPixmap().isNull());
        for (QAbstractButton *button : dialog->buttons())
            EXPECT_TRUE(button->icon().isNull()) << button->text().toStdString();
        EXPECT_EQ(dialog->text(), u"Delete the entire clipboard history, including pinned items, on all your devices?"_s);
        QAbstractButton *answer = nullptr;
        for (QAbstractButton *button : dialog->buttons()) {
            // Cancel is found through its standard button, because Qt supplies that text and may
            // translate it. The other answer is known by the app's own label.
            if (button->text() == (confirm ? u"Delete Everything"_s : dialog->button(QMessageBox::Cancel)->text()))
                answer = button;
        }
        ASSERT_TRUE(answer);
        answer->click();
        // DeferredDelete has to be named: outside a running event loop, a plain sendPostedEvents()
        // does not carry out a deleteLater(). Without this the closed dialog would still exist
        // when the next check looks for it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(pane.clearAllDialog());
        EXPECT_EQ(store->items().size(), confirm ? 0 : 1);
    }
    EXPECT_EQ(pane.historyRow()->hintLabel()->text(), u"0 items · 0 pinned"_s);
    EXPECT_FALSE(pane.clearUnpinnedButton()->isEnabled());
    EXPECT_FALSE(pane.clearAllButton()->isEnabled());
    EXPECT_EQ(Section::clearAllQuestion(false), u"Delete the entire clipboard history, including pinned items?"_s);
}

// The pane is one of the watcher's watchers exactly while it shows: opening and closing it leaves the
// count where it was, and the second-by-second check runs only while access is missing.
TEST_F(ClipboardPaneTest, WatchesPasteAccessWhileShown)
{
    poster.setTrusted(false);
    pasteAccess->refresh();
    pasteAccess->beginWatching();   // someone else watching already
    ASSERT_EQ(pasteAccess->watchers(), 1);
    SettingsNavigation navigation;
    SettingsView window(SettingsPane::clipboard, navigation, environment());
    // Repeated because a missing endWatching would add up: the second round would then find 3
    // watchers instead of 2.
    for (int round = 0; round < 3; ++round) {
        window.show();
        EXPECT_EQ(pasteAccess->watchers(), 2);
        EXPECT_TRUE(pasteAccess->isPolling());
        window.hide();
        EXPECT_EQ(pasteAccess->watchers(), 1);
    }
    window.show();
    // The window stays open here, so the count must follow the pane and not just the window.
    window.selectPane(SettingsPane::general);
    EXPECT_EQ(pasteAccess->watchers(), 1) << "leaving the pane stops watching";
    window.selectPane(SettingsPane::clipboard);
    QCoreApplication::sendPostedEvents();   // a pane put into the shown window shows on the next turn
    EXPECT_EQ(pasteAccess->watchers(), 2);

    // Access granted meanwhile: the watcher's next second finds it, and the row goes.
    auto *pane = static_cast<ModuleSettingsView *>(window.paneContent())->section();
    EXPECT_TRUE(pane->accessibilityWarningRow()->isVisible());
    trusted = true;
    poster.setTrusted(true);
    // Moves the fixture's clock on by one poll interval, so the check runs at once and the test
    // does not wait for real time to pass.
    scheduler.advance(PasteAccessWatcher::pollInterval);
    EXPECT_EQ(pasteAccess->access(), PasteAccess::ready);
    EXPECT_FALSE(pane->accessibilityWarningRow()->isVisible());
    // Polling ends although both watchers are still registered, because there is no missing access
    // left to wait for.
    EXPECT_FALSE(pasteAccess->isPolling());
    // Balances the beginWatching made by the test itself; the pane's own is not touched.
    pasteAccess->endWatching();
}

// Pictures of both sections, kept under the test's working folder for a look, and the pixels that
// carry meaning: the red blocked-clipboard symbol, the orange refused-shortcut hint, the installed
// app's icon in the ignored list, and the dark page.
TEST_F(ClipboardPaneTest, PicturesOfBothSections)
{
    // Without a font no text would be drawn, and the count of orange hint pixels would fail for a
    // reason that has nothing to do with the pane.
    ASSERT_FALSE(QFontInfo(QFont()).family().isEmpty()) << "a font was found";
    installApps();
    clipboardAccess = ClipboardAccessState::denied;
    AppSettings::of(defaults).ignoredBundleIDs.set({u"org.example.Chat"_s, u"com.1password.1password"_s});
    store->insert(item(u"one"_s, u"org.example.Editor"_s));
    store->insert(item(u"pinned"_s, u"org.example.Editor"_s, true));
    // The pane reads the conflict as a property by name, so a bare QObject with that dynamic
    // property can take the coordinator's place and no hot keys are needed.
    QObject conflict;
    conflict.setProperty("hotKeyConflict", true);
    SettingsEnvironment env = environment();
    env.hotKeyStatus = &conflict;
    SettingsNavigation navigation;
    SettingsView window(SettingsPane::clipboard, navigation, env);
    window.resize(SettingsView::idealSize.width(), 1500);   // both sections without scrolling
    window.show();
    // The icons must have arrived before the window is grabbed, and processEvents then lets the
    // remaining layout and paint work run.
    settle();
    QCoreApplication::processEvents();
    const QImage image = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    auto *pane = static_cast<ModuleSettingsView *>(window.paneContent())->section();
    // Maps a widget to the window's coordinates and uses them directly as image pixels, which
    // holds while the grab has a device pixel ratio of 1.
    const auto area = [&](QWidget *widget) { return QRect(widget->mapTo(&window, QPoint()), widget->size()); };
    QDir().mkpath(u"settings-pictures"_s);
    const QRect history = area(pane->moduleRow()->parentWidget()).adjusted(0, -30, 0, 0);
    const QRect privacy = area(pane->privacySection());
    image.copy(history).save(u"settings-pictures/clipboard-history-and-pasting.png"_s);
    image.copy(privacy).save(u"settings-pictures/clipboard-privacy-and-storage.png"_s);

    // QRect's bottom() and right() are the last row and column inside the rectangle, so the loops
    // include them.
    const auto count = [&](const QRect &rect, const std::function<bool(QColor)> &test) {
        int found = 0;
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            for (int x = rect.left(); x <= rect.right(); ++x)
                found += test(image.pixelColor(x, y)) ? 1 : 0;
        return found;
    };
    // Each channel may differ on its own. For the red icon (230, 30, 30) with a tolerance of 30,
    // red must be at least 200 and green and blue at most 60. The slack takes in pixels blended
    // with the background at smooth edges.
    const auto near = [](QColor wanted, int tolerance) {
        return [wanted, tolerance](QColor c) {
            return std::abs(c.red() - wanted.red()) <= tolerance && std::abs(c.green() - wanted.green()) <= tolerance
                && std::abs(c.blue() - wanted.blue()) <= tolerance;
        };
    };
    // The thresholds lie well above zero, so a few stray pixels of a similar colour cannot pass
    // for the symbol, the hint or the icon.
    EXPECT_GT(count(area(pane->pasteboardWarningRow()), near(systemColor(SystemColor::red), 40)), 20)
        << "the blocked symbol";
    EXPECT_GT(count(area(pane->hotKeyRow()->hintLabel()), near(systemColor(SystemColor::orange), 60)), 10)
        << "the refused shortcut's hint";
    EXPECT_GT(count(area(pane->ignoredApps()), near(QColor(230, 30, 30), 30)), 100) << "Chat's red icon";
    EXPECT_EQ(pane->pasteboardWarningRow()->findChildren<QPushButton *>().size(), 0) << "nothing to open";
    // Samples the page near the bottom, 14 pixels to the right of the sidebar. The palette's
    // background has 0.02 red, which is 5 of 255, and the tolerance of 0.01 accepts 3 to 7.
    const QColor page = image.pixelColor(SettingsView::sidebarWidth + 14, image.height() - 5);
    EXPECT_NEAR(page.redF(), 0.02, 0.01);
}

} // namespace
