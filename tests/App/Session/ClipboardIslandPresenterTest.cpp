/*
 * Checks a ClipboardIslandPresenter built on fakes: what keys, session starts and ends, pastes and
 * the wheel do to its model, the store, the fake clipboard and the fake workspace.
 * PresenterFixture loads cards, opens the palette through the hot key and hands keys straight to
 * the presenter with press(). The key map is a table run by one parameterised test, while sessions
 * and the paste chain have tests of their own. Delays run on the fake scheduler, so they elapse
 * when a test calls advance() and can be checked to the millisecond. Store and hover changes reach
 * the model and the presenter through the Qt event loop, so a test calls processEvents() before it
 * looks at their effect.
 */
#include "App/Session/ClipboardIslandPresenter.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollArea>
#include <QWheelEvent>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

#include "App/Clipboard/ClipboardHistoryStore.h"
#include "App/Island/IslandPanel.h"
#include "App/Island/StripScrollAnimator.h"
#include "App/Platform/AppSettings.h"
#include "App/Platform/UserDefaults.h"
#include "App/Platform/fake/FakeEventPoster.h"
#include "App/Platform/fake/FakeKeyboardGrab.h"
#include "App/Platform/fake/FakePasteboard.h"
#include "App/Platform/fake/FakeScheduler.h"
#include "App/Platform/fake/FakeWorkspace.h"
#include "App/Session/FrontmostAppTracker.h"
#include "App/Shell/PasteAccessWatcher.h"
#include "App/Shell/PermissionsManager.h"
#include "tests/App/Session/FakeIslandSessionHost.h"
#include "tests/App/Session/PresenterFakes.h"
#include "tests/support/ApplicationTest.h"
#include "tests/support/TestPrinters.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// The kind can be varied for one text, for example to make a link clip, while the source app stays
// the editor. `lastUsed` fills both date arguments, so it alone places the clip in the
// newest-first list.
ClipboardItem textItem(const QString &text, const QDateTime &lastUsed,
                       ClipboardItemKind kind = ClipboardItemKind::text,
                       std::optional<QUuid> board = std::nullopt)
{
    // The content hash is made with the text kind even when `kind` is another one, so a link and a
    // plain text with the same characters get the same hash.
    return ClipboardItem(QUuid::createUuid(), kind, text, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                         std::nullopt, u"org.example.Editor"_s, u"Editor"_s, lastUsed, lastUsed, board,
                         std::nullopt, false, ClipboardItem::makeContentHash(ClipboardItemKind::text, text.toUtf8()));
}

// `id` serves as both identifier and name. The window number is derived from the process number:
// 4001 gives 64016 and 4002 gives 64032, so the editor and the terminal differ in both.
RunningApplication runningApp(const QString &id, qint64 pid, bool terminal = false)
{
    RunningApplication app{id, id};
    app.processIdentifier = pid;
    app.window = quint32(pid) * 16;
    app.isTerminalEmulator = terminal;
    return app;
}

// The presenter on fakes: a store over a fake clipboard, an app state on the fake clock, the
// keyboard grab, the event poster and the workspace fakes, and a panel with a search field.
class PresenterFixture : public PresenterFakes
{
public:
    // The order matters. The search field and the native window have to exist before the presenter
    // is made, because the session grabs the keyboard for that window and press() names the field
    // as responder.
    PresenterFixture()
    {
        auto *layout = new QVBoxLayout(&panel);
        search = new QLineEdit(&panel);
        layout->addWidget(search);
        panel.winId(); // a native window to take the keyboard for
        search->setFocus();

        presenter = makePresenter(panel, [this] { ++refronts; });
        // With the editor in front before a test starts, a session opened by the hot key takes it
        // as the target app, and later activations can be compared with it.
        workspace.setFrontmostApplication(editor);
    }

    // Items "card 1" (newest) ... "card n" in the history; the model learns of them at once.
    QList<ClipboardItem> loadCards(int n, ClipboardItemKind kind = ClipboardItemKind::text)
    {
        // Card i was last used 10 * i seconds ago: card 1 is 10 s old and card 5 is 50 s old.
        // Newest first therefore gives the cards in the order of their numbers, and index 0 is
        // card 1.
        QList<ClipboardItem> made;
        for (int i = 1; i <= n; ++i)
            made.append(textItem(u"card %1"_s.arg(i), scheduler.now().addSecs(-10 * i), kind));
        load(made);
        return made;
    }
    void load(const QList<ClipboardItem> &items) { loadItems(*presenter, items); }

    ClipboardPaletteModel &model() { return presenter->model(); }
    // Finds the current item by identity in the results, counting from 0. The loop condition tests
    // `item` first, so with no current item the loop is not entered and the result is -1, as it is
    // for an item that is not listed.
    int selectedIndex()
    {
        const auto item = model().selectedItem();
        const ClipboardItemsView results = model().results();
        for (qsizetype i = 0; item && i < results.size(); ++i) {
            if (results.at(i).id() == item->id())
                return int(i);
        }
        return -1;
    }
    // The palette opened with the hot key and the queued notices delivered.
    void openPalette()
    {
        presenter->toggleFromHotKey();
        QCoreApplication::processEvents();
    }
    // Calls the presenter's key handler directly, past the application's event filter, and returns
    // whether the key was consumed. TheFilterSwallowsOnlyTheIslandsKeys sends real events instead
    // to cover the filter.
    bool press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, quint32 scanCode = 0,
               bool composing = false)
    {
        IslandKeyPress keyPress;
        keyPress.key = key;
        keyPress.modifiers = modifiers;
        keyPress.nativeScanCode = scanCode;
        keyPress.responder = search;
        keyPress.composing = composing;
        return presenter->handleKeyDown(keyPress);
    }

    QWidget panel;
    // Owned by `panel` through the Qt parent, so it is not deleted here.
    QLineEdit *search = nullptr;
    // Declared after `panel` and so destroyed before it: the panel outlives the presenter that was
    // built on it.
    std::unique_ptr<ClipboardIslandPresenter> presenter;
    // Counts the calls of the callback given to makePresenter; closing a session with the hot key
    // is expected to add one.
    int refronts = 0;
    const RunningApplication editor = runningApp(u"org.example.Editor"_s, 4001);
    const RunningApplication terminal = runningApp(u"org.example.Terminal"_s, 4002, true);
    // Carries the process number of the test run itself, which lets a test put this very app in
    // front and check that it does not become the paste target.
    const RunningApplication us = runningApp(u"com.orbelle.Orbelle"_s, QCoreApplication::applicationPid());
};

// --- The key map as a table -----------------------------------------------------------------------

struct KeyCase
{
    const char *name;
    int key;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    // Position of the key on the keyboard, set just in the two digit rows. There 14 has to paste
    // the fifth result, and 18 points past the five cards.
    quint32 scanCode = 0;
    // Runs once the five cards are loaded and the palette is open, right before the key. An empty
    // function is skipped.
    std::function<void(PresenterFixture &)> arrange = {};
    // The expected return value of handleKeyDown. False means that the key is left for the focused
    // widget, as with a letter typed into the search field.
    bool consumed = true;
    // Runs after the event loop has been processed, so it sees the model as updated by the store.
    std::function<void(PresenterFixture &)> verify = {};
};

// GoogleTest finds this overload by argument-dependent lookup and prints the row's name in failure
// messages instead of the bytes of the struct.
void PrintTo(const KeyCase &c, std::ostream *os)
{
    *os << c.name;
}

const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
const Qt::KeyboardModifiers shift = Qt::ShiftModifier;
const Qt::KeyboardModifiers alt = Qt::AltModifier;

// Rows start from the same state: five cards, the palette open on the history, card 1 current. The
// name becomes part of the test's name, so it has to be unique and made of letters and digits. The
// layers show in the rows: a key is offered to an open editor, name field, preview or strip before
// it gets its plain meaning. Return, for instance, is a new line in the editor, applies a
// transform with the strip shown, and otherwise pastes.
const KeyCase keyCases[] = {
    {"EscOutsideThePaletteCloses", Qt::Key_Escape, {}, 0,
     [](PresenterFixture &f) { f.island.setState(FakeIslandSessionHost::State::expanded); }, true,
     [](PresenterFixture &f) {
         EXPECT_FALSE(f.presenter->isKeyboardSession());
         EXPECT_EQ(f.island.state(), FakeIslandSessionHost::State::compact);
     }},
    {"OtherKeyOutsideThePalettePasses", Qt::Key_Down, {}, 0,
     [](PresenterFixture &f) { f.island.setState(FakeIslandSessionHost::State::expanded); }, false,
     [](PresenterFixture &f) { EXPECT_EQ(f.selectedIndex(), 0); }},
    {"ComposingKeepsItsKeys", Qt::Key_Return, {}, 0, {}, false,
     [](PresenterFixture &f) { EXPECT_TRUE(f.presenter->isKeyboardSession()); }},
    {"CtrlShiftNNamesANewBoard", Qt::Key_N, ctrl | shift, 0, {}, true,
     [](PresenterFixture &f) { EXPECT_EQ(f.model().pinboardNaming(), PinboardNaming::newBoard()); }},
    {"CtrlShiftNInTheEditorPasses", Qt::Key_N, ctrl | shift, 0,
     [](PresenterFixture &f) { f.model().beginNewItem(); }, false,
     [](PresenterFixture &f) { EXPECT_FALSE(f.model().pinboardNaming()); }},
    {"CtrlASelectsAllCards", Qt::Key_A, ctrl, 0, {}, true,
     [](PresenterFixture &f) { EXPECT_EQ(f.model().multiSelection().size(), 5); }},
    {"CtrlAWithAQuerySelectsTheSearchText", Qt::Key_A, ctrl, 0,
     [](PresenterFixture &f) {
         // A non-empty query in the model is what turns Ctrl+A from selecting cards into selecting
         // text. The field needs the same text for that to be visible, and deselect() ensures that
         // a selection found later comes from the key.
         f.model().setQuery(u"card"_s);
         f.search->setText(u"card"_s);
         f.search->deselect();
     },
     true,
     [](PresenterFixture &f) {
         EXPECT_TRUE(f.model().multiSelection().isEmpty());
         EXPECT_EQ(f.search->selectedText(), u"card"_s);
     }},
    {"CtrlCCopiesTheSelection", Qt::Key_C, ctrl, 0, {}, true,
     [](PresenterFixture &f) { EXPECT_EQ(f.clipboardText(), u"card 1"_s); }},
    {"CtrlReturnSavesTheEditor", Qt::Key_Return, ctrl, 0,
     [](PresenterFixture &f) {
         f.model().beginNewItem();
         // The editor state is a value: it is copied out, changed and set again. The text has to
         // be non-blank, since a blank new clip is not saved and the editor would stay open.
         auto editor = *f.model().editor();
         editor.text = u"written by hand"_s;
         f.model().setEditor(editor);
     },
     true, [](PresenterFixture &f) { EXPECT_FALSE(f.model().editor()); }},
    {"ReturnInTheEditorIsANewLine", Qt::Key_Return, {}, 0, [](PresenterFixture &f) { f.model().beginNewItem(); },
     false, [](PresenterFixture &f) { EXPECT_TRUE(f.model().editor()); }},
    {"EscDiscardsTheEditorOnly", Qt::Key_Escape, {}, 0,
     [](PresenterFixture &f) {
         f.model().beginNewItem();
         // Set after beginNewItem() because starting a new clip closes an open preview. With both
         // layers open, one Esc has to remove the editor and leave the preview.
         f.model().setPreviewID(f.model().results().first().id());
     },
     true,
     [](PresenterFixture &f) {
         EXPECT_FALSE(f.model().editor());
         EXPECT_TRUE(f.model().previewID());
     }},
    {"EscClosesTheNameFieldAndRefocuses", Qt::Key_Escape, {}, 0,
     [](PresenterFixture &f) { f.model().setPinboardNaming(PinboardNaming::newBoard()); }, true,
     [](PresenterFixture &f) {
         EXPECT_FALSE(f.model().pinboardNaming());
         // Opening has made two requests. The one due 50 ms after the start has not run, since the
         // fake clock stands still in this table, so the third request comes from closing the name
         // field.
         EXPECT_EQ(f.model().focusRequest(), 3); // opening asked twice
     }},
    {"ReturnInTheNameFieldPasses", Qt::Key_Return, {}, 0,
     [](PresenterFixture &f) { f.model().setPinboardNaming(PinboardNaming::newBoard()); }, false, {}},
    {"SpaceTogglesThePreview", Qt::Key_Space, {}, 0, {}, true,
     [](PresenterFixture &f) { EXPECT_TRUE(f.model().previewID()); }},
    {"SpaceWithAQueryIsTyped", Qt::Key_Space, {}, 0, [](PresenterFixture &f) { f.model().setQuery(u"card"_s); },
     false, [](PresenterFixture &f) { EXPECT_FALSE(f.model().previewID()); }},
    {"ShiftRightExtends", Qt::Key_Right, shift, 0, {}, true,
     [](PresenterFixture &f) { EXPECT_EQ(f.model().multiSelection().size(), 2); }},
    {"CtrlRightNextScope", Qt::Key_Right, ctrl, 0, {}, true,
     [](PresenterFixture &f) { EXPECT_NE(f.model().scope(), ClipboardScope::history()); }},
    {"CtrlDownToTheLast", Qt::Key_Down, ctrl, 0, {}, true,
     [](PresenterFixture &f) { EXPECT_EQ(f.selectedIndex(), 4); }},
    {"CtrlLeftWithTheStripMovesTheTransform", Qt::Key_Left, ctrl, 0,
     [](PresenterFixture &f) { f.model().setShowingTransforms(true); }, true,
     [](PresenterFixture &f) {
         // A step left from transform 0 wraps to the last one, so an index other than 0 shows that
         // the highlight moved. The unchanged scope shows that Ctrl+Left did not switch boards as
         // well.
         EXPECT_EQ(f.model().scope(), ClipboardScope::history());
         EXPECT_NE(f.model().transformIndex(), 0);
     }},
    {"DownMovesTheSelection", Qt::Key_Down, {}, 0, {}, true,
     [](PresenterFixture &f) { EXPECT_EQ(f.selectedIndex(), 1); }},
    {"ReturnWithTheStripApplies", Qt::Key_Return, {}, 0,
     [](PresenterFixture &f) { f.model().setShowingTransforms(true); }, true,
     [](PresenterFixture &f) {
         EXPECT_FALSE(f.model().isShowingTransforms());
         EXPECT_EQ(f.store->items().size(), 6) << "the transformed text is a new item";
     }},
    {"ReturnWithoutItemsDoesNothing", Qt::Key_Return, {}, 0,
     [](PresenterFixture &f) { f.model().setQuery(u"nothing like it"_s); }, true,
     [](PresenterFixture &f) { EXPECT_TRUE(f.presenter->isKeyboardSession()); }},
    {"ReturnPastes", Qt::Key_Return, {}, 0, {}, true,
     [](PresenterFixture &f) {
         // The copy is made and the session closed at once, while the keystroke waits for the
         // scheduler. As no time passes here, the paste is still pending.
         EXPECT_EQ(f.clipboardText(), u"card 1"_s);
         EXPECT_FALSE(f.presenter->isKeyboardSession());
         EXPECT_EQ(f.island.state(), FakeIslandSessionHost::State::compact);
         EXPECT_TRUE(f.presenter->isPastePending());
     }},
    {"AltReturnCopiesOnly", Qt::Key_Return, alt, 0, {}, true,
     [](PresenterFixture &f) {
         EXPECT_EQ(f.clipboardText(), u"card 1"_s);
         EXPECT_FALSE(f.presenter->isPastePending());
         EXPECT_EQ(f.workspace.activations().size(), 1) << "only the session's hand-back";
     }},
    {"TabNextScope", Qt::Key_Tab, {}, 0, {}, true,
     [](PresenterFixture &f) { EXPECT_NE(f.model().scope(), ClipboardScope::history()); }},
    {"ShiftTabPreviousScope", Qt::Key_Backtab, shift, 0, {}, true,
     [](PresenterFixture &f) {
         // The history is the first scope, so a step back from it wraps to the last board. Qt
         // reports Shift+Tab as Key_Backtab, hence the key in this row.
         const auto scopes = f.model().availableScopes();
         EXPECT_EQ(f.model().scope(), scopes.last());
     }},
    {"CtrlDigitByPositionPastesThatResult", Qt::Key_5, ctrl, 14, {}, true,
     [](PresenterFixture &f) { EXPECT_EQ(f.clipboardText(), u"card 5"_s); }},
    {"CtrlDigitBeyondTheResultsDoesNothing", Qt::Key_9, ctrl, 18, {}, true,
     [](PresenterFixture &f) {
         // Position 9 with five results is consumed without effect: nothing is copied and the
         // session goes on.
         EXPECT_TRUE(f.clipboardText().isEmpty());
         EXPECT_TRUE(f.presenter->isKeyboardSession());
     }},
    {"CtrlPToFavorites", Qt::Key_P, ctrl, 0, {}, true,
     [](PresenterFixture &f) { EXPECT_TRUE(f.model().selectedItem()->pinboardID()); }},
    {"CtrlYPreview", Qt::Key_Y, ctrl, 0, {}, true, [](PresenterFixture &f) { EXPECT_TRUE(f.model().previewID()); }},
    {"CtrlKTransformStrip", Qt::Key_K, ctrl, 0, [](PresenterFixture &f) { f.model().togglePreview(); }, true,
     [](PresenterFixture &f) {
         // The preview was opened by the arrange step; showing the transform strip has to close
         // it.
         EXPECT_TRUE(f.model().isShowingTransforms());
         EXPECT_FALSE(f.model().previewID());
     }},
    {"CtrlLAsksThePreviewToReveal", Qt::Key_L, ctrl, 0, [](PresenterFixture &f) { f.model().togglePreview(); }, true,
     [](PresenterFixture &f) {
         EXPECT_EQ(f.model().revealRequest(), 1);
         EXPECT_TRUE(f.model().previewID()) << "the preview stays";
     }},
    {"CtrlLWithoutAPreviewPasses", Qt::Key_L, ctrl, 0, {}, false,
     [](PresenterFixture &f) { EXPECT_EQ(f.model().revealRequest(), 0); }},
    {"CtrlNNewItem", Qt::Key_N, ctrl, 0, {}, true, [](PresenterFixture &f) { EXPECT_TRUE(f.model().editor()); }},
    {"CtrlEEdits", Qt::Key_E, ctrl, 0, {}, true,
     [](PresenterFixture &f) { EXPECT_EQ(f.model().editor()->text, u"card 1"_s); }},
    {"CtrlTPausesCapture", Qt::Key_T, ctrl, 0, {}, true,
     [](PresenterFixture &f) { EXPECT_TRUE(AppSettings::of(f.defaults).paused.value()); }},
    {"CtrlBackspaceDeletes", Qt::Key_Backspace, ctrl, 0, {}, true,
     [](PresenterFixture &f) {
         // Five cards less the deleted one leave four. The current item is gone from the results,
         // so the first remaining card becomes current.
         EXPECT_EQ(f.store->items().size(), 4);
         EXPECT_EQ(f.model().selectedItem()->text(), u"card 2"_s);
     }},
    {"CtrlFFocusesTheSearch", Qt::Key_F, ctrl, 0, {}, true,
     [](PresenterFixture &f) { EXPECT_EQ(f.model().focusRequest(), 3); }},
    {"CtrlWCloses", Qt::Key_W, ctrl, 0, {}, true,
     [](PresenterFixture &f) {
         EXPECT_FALSE(f.presenter->isKeyboardSession());
         EXPECT_EQ(f.island.state(), FakeIslandSessionHost::State::compact);
     }},
    {"LettersGoToTheSearch", Qt::Key_X, {}, 0, {}, false, {}},
};

class IslandKeyMapTest : public ApplicationTest, public ::testing::WithParamInterface<KeyCase>
{
};

TEST_P(IslandKeyMapTest, Key)
{
    const KeyCase &c = GetParam();
    // A local fixture gives each row its own store, clock and presenter, so one row's changes
    // cannot reach the next.
    PresenterFixture f;
    f.loadCards(5);
    f.openPalette();
    ASSERT_TRUE(f.presenter->isKeyboardSession());
    if (c.arrange)
        c.arrange(f);
    // Composing is not a column of the table but is recognised by the row's name, so renaming that
    // row would drop the flag and let Return paste. The string_view makes this a comparison of
    // characters, not of pointers.
    const bool composing = std::string_view(c.name) == "ComposingKeepsItsKeys";
    EXPECT_EQ(f.press(c.key, c.modifiers, c.scanCode, composing), c.consumed);
    QCoreApplication::processEvents(); // the model hears of the store's changes
    if (c.verify)
        c.verify(f);
}

INSTANTIATE_TEST_SUITE_P(Table, IslandKeyMapTest, ::testing::ValuesIn(keyCases),
                         [](const auto &info) { return std::string(info.param.name); });

class ClipboardIslandPresenterTest : public ApplicationTest
{
protected:
    // GoogleTest creates a new test object for each test, and with it a fresh fixture.
    PresenterFixture f;
};

// Opens four layers at once and takes them off with Esc in a fixed order: preview,
// multi-selection, transform strip, query. The fifth press finds nothing left to undo and ends the
// session.
TEST_F(ClipboardIslandPresenterTest, EscUnwindsOneLayerAtATime)
{
    f.loadCards(5);
    f.openPalette();
    f.model().togglePreview();
    f.model().extendSelection(1);
    f.model().setShowingTransforms(true);
    f.model().setQuery(u"card"_s);
    // Set by identity as the last step, so the test does not depend on what the calls above made
    // of the multi-selection.
    f.model().setMultiSelection({f.model().results().at(0).id(), f.model().results().at(1).id()});

    f.press(Qt::Key_Escape);
    EXPECT_FALSE(f.model().previewID());
    f.press(Qt::Key_Escape);
    EXPECT_TRUE(f.model().multiSelection().isEmpty());
    f.press(Qt::Key_Escape);
    EXPECT_FALSE(f.model().isShowingTransforms());
    f.press(Qt::Key_Escape);
    EXPECT_TRUE(f.model().query().isEmpty());
    EXPECT_TRUE(f.presenter->isKeyboardSession());
    f.press(Qt::Key_Escape);
    EXPECT_FALSE(f.presenter->isKeyboardSession());
}

TEST_F(ClipboardIslandPresenterTest, CtrlOOpensOnlyAcceptedLinksAndFilesAsDocuments)
{
    const QDateTime now = f.scheduler.now();
    f.load({textItem(u"https://example.org/a"_s, now, ClipboardItemKind::url),
            textItem(u"javascript:alert(1)"_s, now.addSecs(-10), ClipboardItemKind::url),
            textItem(u"ssh://example.org"_s, now.addSecs(-20), ClipboardItemKind::url)});
    f.openPalette();
    // Tries each of the three cards in turn. The https link opens and the other two each give a
    // beep, which makes one opened address and two beeps. The Right after the last card has no
    // further card to go to.
    for (int i = 0; i < 3; ++i) {
        f.press(Qt::Key_O, ctrl);
        f.press(Qt::Key_Right);
    }
    ASSERT_EQ(f.workspace.openedURLs().size(), 1);
    EXPECT_EQ(f.workspace.openedURLs().first(), QUrl(u"https://example.org/a"_s));
    EXPECT_EQ(f.workspace.beepCount(), 2) << "the other schemes are not opened";
}

// --- Session ----------------------------------------------------------------------------------------

TEST_F(ClipboardIslandPresenterTest, HotKeyOpensAndClosesAndGivesTheKeyboardBack)
{
    f.loadCards(2);
    f.openPalette();
    EXPECT_EQ(f.island.state(), FakeIslandSessionHost::State::fullExpanded);
    EXPECT_TRUE(f.presenter->isKeyboardSession());
    EXPECT_FALSE(f.presenter->isStartedByMouse());
    EXPECT_TRUE(f.island.isHeld()) << "no timed dismissal during the session";
    EXPECT_TRUE(f.keyboard.isHeld()) << "taken at once, so keys typed after the hot key are not lost";
    EXPECT_EQ(f.presenter->targetApp(), f.editor);
    EXPECT_EQ(f.model().focusRequest(), 2); // the reset's and the session's
    // The session repeats its focus request 50 ms after the start, so the count goes from 2 to 3
    // when the clock moves.
    f.scheduler.advance(50ms);
    EXPECT_EQ(f.model().focusRequest(), 3);

    f.presenter->toggleFromHotKey();
    EXPECT_FALSE(f.presenter->isKeyboardSession());
    EXPECT_FALSE(f.keyboard.isHeld());
    EXPECT_FALSE(f.island.isHeld());
    EXPECT_EQ(f.refronts, 1);
    ASSERT_EQ(f.workspace.activations().size(), 1);
    EXPECT_EQ(f.workspace.activations().first(), f.editor);
    EXPECT_EQ(f.island.state(), FakeIslandSessionHost::State::compact);
}

TEST_F(ClipboardIslandPresenterTest, PresentingOverAnOpenPaletteStartsItAfresh)
{
    f.loadCards(3);
    f.openPalette();
    f.model().setQuery(u"card"_s);
    // Moves off the first card, so that index 0 further down proves a reset and not an untouched
    // selection.
    f.press(Qt::Key_Right);
    const int requests = f.model().focusRequest();

    f.presenter->presentPalette();
    EXPECT_EQ(f.island.state(), FakeIslandSessionHost::State::fullExpanded);
    EXPECT_TRUE(f.presenter->isKeyboardSession()) << "not toggled closed";
    EXPECT_FALSE(f.presenter->isStartedByMouse());
    EXPECT_TRUE(f.model().query().isEmpty()) << "the model is reset";
    EXPECT_EQ(f.selectedIndex(), 0);
    EXPECT_GT(f.model().focusRequest(), requests) << "the search field is focused again";
}

// The first session records the editor as target. When the second one starts, this app is in
// front, and pasting into itself would be useless, so the recorded target has to survive.
TEST_F(ClipboardIslandPresenterTest, ThisAppInFrontKeepsTheEarlierTarget)
{
    f.openPalette();
    f.presenter->endSession();
    f.workspace.setFrontmostApplication(f.us);
    f.presenter->beginKeyboardSession(true);
    EXPECT_EQ(f.presenter->targetApp(), f.editor);
}

// With the grab refused, the session is still alive at 699 ms and ends at 700 ms, when the
// presenter finds that it does not hold the keyboard.
TEST_F(ClipboardIslandPresenterTest, ASessionWithoutTheKeyboardEndsAtSevenTenths)
{
    f.keyboard.setRefuses(true);
    f.openPalette();
    f.scheduler.advance(699ms);
    EXPECT_TRUE(f.presenter->isKeyboardSession());
    f.scheduler.advance(1ms);
    EXPECT_FALSE(f.presenter->isKeyboardSession());
    EXPECT_EQ(f.island.state(), FakeIslandSessionHost::State::compact);
}

TEST_F(ClipboardIslandPresenterTest, LosingTheKeyboardEndsTheSessionAfterTheGrace)
{
    f.openPalette();
    f.scheduler.advance(300ms);
    f.keyboard.loseGrab();
    EXPECT_TRUE(f.presenter->isKeyboardSession()) << "within 0.6 s of the start";
    // The grab is taken again because a session without the keyboard ends by itself at 700 ms,
    // which is where the clock stands after 300 + 400. The second loss then falls outside the 600
    // ms grace and ends the session.
    f.keyboard.grab(f.panel.windowHandle());
    f.scheduler.advance(400ms);
    f.keyboard.loseGrab();
    EXPECT_FALSE(f.presenter->isKeyboardSession());
    EXPECT_EQ(f.island.state(), FakeIslandSessionHost::State::compact);
}

// A session begun with `false` counts as started by the mouse. It ends 600 ms after the pointer
// leaves, unless a query has been typed. The hover changes are delivered by the event loop, so
// entering and leaving each need a processEvents() to be noticed separately.
TEST_F(ClipboardIslandPresenterTest, MouseSessionsEndWhenThePointerLeaves)
{
    f.loadCards(2);
    f.island.setState(FakeIslandSessionHost::State::fullExpanded);
    f.presenter->beginKeyboardSession(false);
    ASSERT_TRUE(f.presenter->isStartedByMouse());
    f.island.setHovering(true);
    QCoreApplication::processEvents();
    f.island.setHovering(false);
    QCoreApplication::processEvents();
    f.scheduler.advance(599ms);
    EXPECT_TRUE(f.presenter->isKeyboardSession());
    f.scheduler.advance(1ms);
    EXPECT_FALSE(f.presenter->isKeyboardSession());

    // With a query typed the session stays.
    QCoreApplication::processEvents(); // the island's closing is heard
    f.island.setState(FakeIslandSessionHost::State::fullExpanded);
    f.presenter->beginKeyboardSession(false);
    f.model().setQuery(u"card"_s);
    f.island.setHovering(true);
    QCoreApplication::processEvents();
    f.island.setHovering(false);
    QCoreApplication::processEvents();
    f.scheduler.advance(1s);
    EXPECT_TRUE(f.presenter->isKeyboardSession());
}

TEST_F(ClipboardIslandPresenterTest, TheFilterSwallowsOnlyTheIslandsKeys)
{
    f.loadCards(3);
    f.openPalette();
    // A second top-level widget, outside the presenter's panel. The same Down event is sent to
    // both, so only the receiver differs.
    QWidget elsewhere;
    QLineEdit other(&elsewhere);

    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QApplication::sendEvent(f.search, &down);
    EXPECT_EQ(f.selectedIndex(), 1);
    QApplication::sendEvent(&other, &down);
    EXPECT_EQ(f.selectedIndex(), 1) << "keys of other windows pass untouched";

    QKeyEvent letter(QEvent::KeyPress, Qt::Key_Q, Qt::NoModifier, u"q"_s);
    QApplication::sendEvent(f.search, &letter);
    EXPECT_EQ(f.search->text(), u"q"_s) << "a key the island does not use reaches the field";

    f.presenter->endSession();
    QApplication::sendEvent(f.search, &down);
    EXPECT_EQ(f.selectedIndex(), 1) << "no session, no key map";
}

TEST_F(ClipboardIslandPresenterTest, CompactEndsTheSessionAndClosesThePreview)
{
    f.loadCards(2);
    f.openPalette();
    f.model().togglePreview();
    // The island closes on its own here, not through the presenter, which learns of it when the
    // event loop runs and then has to end its session.
    f.island.collapse();
    QCoreApplication::processEvents();
    EXPECT_FALSE(f.presenter->isKeyboardSession());
    EXPECT_FALSE(f.model().previewID());
}

// --- Paste chain on the fake clock ------------------------------------------------------------------

class PasteChainTest : public ClipboardIslandPresenterTest
{
protected:
    // Gives the tests below three cards, an open session with the editor as target, and card 1
    // current, so a plain Return pastes "card 1".
    void SetUp() override
    {
        f.loadCards(3);
        f.openPalette();
    }
};

// Follows one paste along the clock. The editor comes to the front at 300 ms; at 349 ms nothing
// has noticed; the check at 350 ms does. The keystroke follows 40 ms later, so 389 ms is still
// silent and 390 ms has exactly one post. Two more seconds add no second one.
TEST_F(PasteChainTest, PostsOnceTheTargetIsInFront)
{
    f.workspace.setFrontmostApplication(f.us); // the island had the front meanwhile
    f.press(Qt::Key_Return);
    ASSERT_EQ(f.workspace.activations().size(), 2) << "the session's hand-back, then the paste's";
    EXPECT_EQ(f.workspace.activations().last(), f.editor);
    f.scheduler.advance(300ms);
    f.workspace.bringToFront(f.editor);
    EXPECT_TRUE(f.poster.posted().isEmpty());
    f.scheduler.advance(49ms); // the check at 0.35 s finds it
    EXPECT_TRUE(f.poster.posted().isEmpty());
    f.scheduler.advance(1ms);
    f.scheduler.advance(39ms);
    EXPECT_TRUE(f.poster.posted().isEmpty());
    f.scheduler.advance(1ms);
    ASSERT_EQ(f.poster.posted().size(), 1);
    EXPECT_EQ(f.poster.posted().first(), EventPoster::Keystroke::controlV);
    f.scheduler.advance(2s);
    EXPECT_EQ(f.poster.posted().size(), 1);
}

TEST_F(PasteChainTest, NothingIsPostedWhenTheTargetNeverComesToTheFront)
{
    // This app stays in front, so the checks do not find the editor there. After 5 s the attempt
    // has been given up and is no longer pending.
    f.workspace.setFrontmostApplication(f.us);
    f.press(Qt::Key_Return);
    f.scheduler.advance(5s);
    EXPECT_TRUE(f.poster.posted().isEmpty()) << "the keystroke would land in another window";
    EXPECT_EQ(f.clipboardText(), u"card 1"_s) << "the item stays copied";
    EXPECT_FALSE(f.presenter->isPastePending());
}

TEST_F(PasteChainTest, ATargetThatQuitGetsNothing)
{
    // Quits before the key is pressed, so the paste makes no activation request of its own and the
    // single one counted belongs to the session's end.
    f.workspace.terminate(f.editor);
    f.press(Qt::Key_Return);
    EXPECT_TRUE(f.workspace.activations().size() == 1) << "only the session's hand-back";
    f.scheduler.advance(2s);
    EXPECT_TRUE(f.poster.posted().isEmpty());
    EXPECT_EQ(f.clipboardText(), u"card 1"_s);
}

TEST_F(PasteChainTest, AutoPasteOffCopiesOnly)
{
    AppSettings::of(f.defaults).autoPaste.set(false);
    f.press(Qt::Key_Return);
    f.scheduler.advance(2s);
    EXPECT_TRUE(f.poster.posted().isEmpty());
    EXPECT_FALSE(f.presenter->isPastePending());
    EXPECT_EQ(f.clipboardText(), u"card 1"_s);
}

// The first paste is still waiting for the editor at 200 ms when the second starts with the
// terminal in front. Just one pending paste may remain: otherwise bringing the editor forward
// later would send it a keystroke while the clipboard holds card 3.
TEST_F(PasteChainTest, ANewPasteCancelsTheWaitingOne)
{
    f.workspace.setFrontmostApplication(f.us);
    f.press(Qt::Key_Return); // to the editor, which is slow to come
    f.scheduler.advance(200ms);
    // Meanwhile the user pastes the third card into the terminal.
    f.workspace.setFrontmostApplication(f.terminal);
    // Called directly because the Return above has already ended the session, so there is no key
    // map to go through.
    f.presenter->pasteItem(f.model().results().at(2), std::nullopt, std::nullopt);
    f.workspace.bringToFront(f.terminal);
    f.scheduler.advance(100ms);
    ASSERT_EQ(f.poster.posted().size(), 1);
    EXPECT_EQ(f.poster.posted().first(), EventPoster::Keystroke::controlShiftV) << "a terminal's paste";
    f.workspace.bringToFront(f.editor);
    f.scheduler.advance(2s);
    EXPECT_EQ(f.poster.posted().size(), 1) << "nothing for the earlier target";
    EXPECT_EQ(f.clipboardText(), u"card 3"_s);
}

TEST_F(PasteChainTest, ThisAppInFrontPastesIntoTheLastOtherApp)
{
    // Starting the tracker while the editor is in front lets it remember that app. With no session
    // and this app in front, the remembered app becomes the target.
    f.tracker.start(); // the editor is in front
    f.presenter->endSession();
    f.workspace.setFrontmostApplication(f.us);
    f.presenter->pasteItem(f.model().results().at(0), std::nullopt, std::nullopt);
    ASSERT_FALSE(f.workspace.activations().isEmpty());
    EXPECT_EQ(f.workspace.activations().last(), f.editor);
}

// The first part lets go of the key in time: nothing is posted at 90 ms, the post follows within
// the next 20 ms, and no forced release is counted. The second part holds a key beyond
// modifierWaitLimit, after which the presenter posts anyway and one forced release is counted.
TEST_F(PasteChainTest, HeldModifiersAreWaitedOutThenReleased)
{
    f.poster.setHeldModifierKeys({50}); // Shift of Shift-Return
    f.press(Qt::Key_Return, shift);
    f.scheduler.advance(90ms);
    EXPECT_TRUE(f.poster.posted().isEmpty());
    f.poster.setHeldModifierKeys({});
    f.scheduler.advance(20ms);
    ASSERT_EQ(f.poster.posted().size(), 1);
    EXPECT_EQ(f.poster.releasedWhileHeld(), 0);

    // Held for good: posted after the limit, with the key released first.
    f.openPalette();
    f.poster.setHeldModifierKeys({37});
    f.press(Qt::Key_Return);
    f.scheduler.advance(90ms + ClipboardIslandPresenter::modifierWaitLimit);
    ASSERT_EQ(f.poster.posted().size(), 2);
    EXPECT_EQ(f.poster.releasedWhileHeld(), 1);
}

// Two permissions are checked. Without trust, the paste asks for accessibility once and leaves
// nothing pending. With trust but no right to post events, the watcher reports restartNeeded, and
// two pastes in a row make a single restart offer.
TEST_F(PasteChainTest, MissingPermissionsCopyOnly)
{
    f.poster.setTrusted(false);
    f.press(Qt::Key_Return);
    EXPECT_EQ(f.poster.accessibilityRequests(), 1);
    EXPECT_FALSE(f.presenter->isPastePending());

    f.poster.setTrusted(true);
    f.poster.setCanPostEvents(false);
    for (int i = 0; i < 2; ++i) {
        // Each Return closes the session, so the palette has to be opened again for the second
        // attempt.
        f.openPalette();
        f.press(Qt::Key_Return);
    }
    f.scheduler.advance(1s);
    EXPECT_EQ(f.restartOffers, 1) << "at most once per run";
    EXPECT_EQ(f.watcher.access(), PasteAccess::restartNeeded);
    EXPECT_TRUE(f.poster.posted().isEmpty());
}

TEST_F(ClipboardIslandPresenterTest, TheWheelScrollsTheCardStripOnlyInTheOpenPaletteWithoutTheEditor)
{
    // A card strip in an island panel, and a presenter whose wheel monitor drives it.
    IslandPanel panel;
    panel.resize(400, 200);
    auto *strip = new QScrollArea(&panel);
    strip->setGeometry(0, 0, 300, 100);
    strip->setFrameShape(QFrame::NoFrame);
    strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip->setWidget(new QWidget);
    // The content is 2000 wide in a viewport of 300, which leaves 1700 to scroll. Without that
    // surplus a wheel event could not move the strip.
    strip->widget()->resize(2000, 100);
    panel.show();
    QApplication::processEvents();
    StripScrollAnimator animator(f.scheduler);
    // The members are given by position, with two callbacks left empty. The lambda decides whether
    // a widget lies in an island panel, and the animator is the one that wheel events are to
    // drive.
    ClipboardIslandPresenter::Environment environment{
        f.store.get(), &AppSettings::of(f.defaults), &f.island, &f.scheduler, &f.workspace, &f.keyboard, &f.poster, &f.watcher,
        f.permissions.get(), &f.tracker, {}, {},
        [](const QWidget *widget) { return IslandPanel::of(widget) != nullptr; }, &animator};
    ClipboardIslandPresenter presenter(std::move(environment));

    // Sends one wheel notch to the strip's content and reports whether it started an animation.
    // The jump back to 0 puts the strip at rest, so a scroll from one call cannot make the next
    // call read true.
    const auto wheel = [&] {
        const QPointF local(50, 50);
        QWheelEvent event(local, strip->widget()->mapToGlobal(local), {}, {0, -120}, Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(strip->widget(), &event);
        const bool scrolled = animator.isAnimating();
        animator.jump(strip, 0);
        return scrolled;
    };
    EXPECT_FALSE(wheel()) << "the island is closed";
    f.island.setState(FakeIslandSessionHost::State::fullExpanded);
    EXPECT_TRUE(wheel());
    presenter.model().beginNewItem();
    EXPECT_FALSE(wheel()) << "the editor is open";
}

// The module counts as enabled unless the setting reads as a Boolean false. A missing value and
// the text "no" both leave it on; the text "false" and a stored false turn it off.
TEST(ClipboardModuleSwitchTest, ReadsABooleanElseOn)
{
    UserDefaults defaults;
    EXPECT_TRUE(ClipboardIslandPresenter::isClipboardModuleEnabled(AppSettings::of(defaults)));
    defaults.setString(u"module.clipboard.enabled"_s, u"no"_s);
    EXPECT_TRUE(ClipboardIslandPresenter::isClipboardModuleEnabled(AppSettings::of(defaults)));
    defaults.setString(u"module.clipboard.enabled"_s, u"false"_s);   // the Boolean, as text
    EXPECT_FALSE(ClipboardIslandPresenter::isClipboardModuleEnabled(AppSettings::of(defaults)));
    defaults.setBoolean(u"module.clipboard.enabled"_s, false);
    EXPECT_FALSE(ClipboardIslandPresenter::isClipboardModuleEnabled(AppSettings::of(defaults)));
}

} // namespace
