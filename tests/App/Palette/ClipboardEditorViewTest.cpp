/*
 * Tests the clipboard item editor twice over: its rules as plain functions of an editor state and
 * an optional board, and its widget driven with simulated keys and clicks. In the widget tests the
 * model comes first: beginNewItem or beginEditing fills the model's editor state, and only then
 * does open() build the view on it. Typing travels from the widget into that state and a save from
 * there into the store, so the checks look at all three places. An editor state still set after a
 * save means that the save was refused.
 */
#include "App/Palette/ClipboardEditorView.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include "tests/App/Palette/PaletteViewFixture.h"
#include "tests/support/ApplicationTest.h"
#include "tests/support/TestPrinters.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// The id is random, so it equals neither the prompts board's nor the favorites board's: wording
// that speaks of prompts can come only from the kind passed in.
Pinboard editorBoard(Pinboard::Kind kind)
{
    return Pinboard(QUuid::createUuid(), u"Board"_s, PinboardColor::blue, kind, QDateTime::fromSecsSinceEpoch(0));
}

// A set itemID makes the state an edit of an existing item; a new item leaves it unset. The board
// is not part of this state, because the functions tested with it take the board as a separate
// argument.
ClipboardEditorState state(bool isNew, bool allowsText, const QString &text = {})
{
    ClipboardEditorState s;
    if (!isNew)
        s.itemID = QUuid::createUuid();
    s.allowsTextEditing = allowsText;
    s.text = text;
    return s;
}

// --- Texts ------------------------------------------------------------------------------------------

TEST(EditorTextsTest, ModeDecidesHeaderPromptTextAreaAndPlaceholder)
{
    struct Case
    {
        const char *name;
        ClipboardEditorState state;
        std::optional<Pinboard> board;
        ClipboardEditorMode mode;
        ClipboardEditorTexts texts;
    };
    // For a new item the board's kind picks between New Prompt and New Item, and no board counts
    // as a standard one. For an existing item allowsTextEditing picks between Edit and Rename. The
    // placeholder follows the board on its own: editing on a prompts board says Edit but still
    // asks for a prompt.
    const Case cases[] = {
        {"new prompt", state(true, true), editorBoard(Pinboard::Kind::prompts), ClipboardEditorMode::newPrompt,
         {u"New Prompt"_s, u"Title (optional)"_s, true, u"Write your prompt…"_s}},
        {"new item", state(true, true), editorBoard(Pinboard::Kind::standard), ClipboardEditorMode::newItem,
         {u"New Item"_s, u"Title (optional)"_s, true, u"Text"_s}},
        {"board gone", state(true, true), std::nullopt, ClipboardEditorMode::newItem,
         {u"New Item"_s, u"Title (optional)"_s, true, u"Text"_s}},
        {"edit a prompt", state(false, true), editorBoard(Pinboard::Kind::prompts), ClipboardEditorMode::edit,
         {u"Edit"_s, u"Title (optional)"_s, true, u"Write your prompt…"_s}},
        {"edit", state(false, true), std::nullopt, ClipboardEditorMode::edit,
         {u"Edit"_s, u"Title (optional)"_s, true, u"Text"_s}},
        {"rename", state(false, false), editorBoard(Pinboard::Kind::standard), ClipboardEditorMode::rename,
         {u"Rename"_s, u"Name"_s, false, u"Text"_s}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(editorMode(c.state, c.board), c.mode) << c.name;
        EXPECT_EQ(editorTexts(c.state, c.board), c.texts) << c.name;
    }
}

// Text of nothing but whitespace counts as empty, so a space, a newline and a tab are refused
// while " x" passes. Focus starts in the text for a new item and in the title for an existing one,
// even when its text may be edited.
TEST(EditorTextsTest, SaveNeedsTextUnlessOnlyRenaming)
{
    EXPECT_FALSE(editorCanSave(state(true, true)));
    EXPECT_FALSE(editorCanSave(state(true, true, u" \n\t "_s)));
    EXPECT_TRUE(editorCanSave(state(true, true, u" x"_s)));
    EXPECT_TRUE(editorCanSave(state(false, false)));   // an empty name clears the custom title
    EXPECT_EQ(ClipboardEditorView::initialFocus(state(true, true)), ClipboardEditorView::Field::text);
    EXPECT_EQ(ClipboardEditorView::initialFocus(state(false, true)), ClipboardEditorView::Field::title);
    EXPECT_EQ(ClipboardEditorView::initialFocus(state(false, false)), ClipboardEditorView::Field::title);
}

// --- The editor on screen ------------------------------------------------------------------------------

class EditorViewTest : public ApplicationTest
{
protected:
    // The model must already hold an editor state when this runs. Settling for initialFocusDelay
    // lets the view place its first focus; without it the focusWidget checks that follow would
    // read too early.
    ClipboardEditorView *open()
    {
        view = new ClipboardEditorView(f.model(), *f.store, AppSettings::of(f.defaults), f.scheduler, [this] { ++beeps; });
        f.show(view);
        f.settle(ClipboardEditorView::initialFocusDelay);
        return view;
    }

    PaletteViewFixture f;
    ClipboardEditorView *view = nullptr;
    int beeps = 0;
};

TEST_F(EditorViewTest, NewPromptEnablesSaveWithTextAndSavesIntoTheBoard)
{
    f.model().beginNewItem();
    open();
    EXPECT_EQ(view->header()->text(), u"New Prompt"_s);
    EXPECT_TRUE(view->boardPicker()->isVisible());
    EXPECT_EQ(view->textArea()->placeholderText(), u"Write your prompt…"_s);
    EXPECT_EQ(f.panel.focusWidget(), view->textArea());
    EXPECT_FALSE(view->saveButton()->isEnabled());

    QTest::keyClicks(view->textArea(), u"  "_s);
    QTest::keyClick(view->textArea(), Qt::Key_Return);
    EXPECT_EQ(f.model().editor()->text, u"  \n"_s);
    EXPECT_FALSE(view->saveButton()->isEnabled());

    QTest::keyClicks(view->textArea(), u"Be brief"_s);
    EXPECT_TRUE(view->saveButton()->isEnabled());
    QTest::keyClicks(view->titleField(), u"Short"_s);
    EXPECT_EQ(f.model().editor()->title, u"Short"_s);

    QTest::mouseClick(view->saveButton(), Qt::LeftButton);
    f.settle();
    EXPECT_FALSE(f.model().editor());
    EXPECT_EQ(beeps, 0);
    // A new item starts on the prompts board, so the save lands there, and it also moves the
    // palette's scope to that board.
    const QList<ClipboardItem> prompts = f.store->pinboardItems(Pinboard::promptsID());
    ASSERT_EQ(prompts.size(), 1);
    EXPECT_EQ(prompts.first().customTitle(), u"Short"_s);
    EXPECT_EQ(f.model().scope(), ClipboardScope::pinboard(Pinboard::promptsID()));
}

TEST_F(EditorViewTest, TypingIsNeverUndoneByTheModelsEcho)
{
    f.model().beginNewItem();
    open();
    QTest::keyClicks(view->textArea(), u"abc"_s);
    // Typing X at position 1 of "abc" must give "aXbc" with the cursor at 2. Each key changes the
    // model, whose new state comes back to the view; setting the whole text again at that point
    // would reset the cursor to the start, and the next key would land in the wrong place.
    QTextCursor cursor = view->textArea()->textCursor();
    cursor.setPosition(1);
    view->textArea()->setTextCursor(cursor);
    QTest::keyClicks(view->textArea(), u"X"_s);
    EXPECT_EQ(view->textArea()->toPlainText(), u"aXbc"_s);
    EXPECT_EQ(view->textArea()->textCursor().position(), 2);
    EXPECT_EQ(f.model().editor()->text, u"aXbc"_s);

    // A text set elsewhere is shown.
    ClipboardEditorState changed = *f.model().editor();
    changed.text = u"from elsewhere"_s;
    f.model().setEditor(changed);
    EXPECT_EQ(view->textArea()->toPlainText(), u"from elsewhere"_s);
}

TEST_F(EditorViewTest, PickerSwitchesBoardAndWording)
{
    f.model().beginNewItem();
    open();
    const QList<PaletteMenuEntry> entries = view->boardPickerEntries();
    ASSERT_EQ(entries.size(), f.store->pinboards().size());
    const PaletteMenuEntry *favorites = findMenuEntry(entries, Pinboard::defaults().at(0).name);
    ASSERT_NE(favorites, nullptr);
    favorites->action();
    EXPECT_EQ(f.model().editor()->pinboardID, Pinboard::favoritesID());
    EXPECT_EQ(view->header()->text(), u"New Item"_s);
    EXPECT_EQ(view->textArea()->placeholderText(), u"Text"_s);

    // The board goes away while the editor is open: "New Item", and saving beeps.
    f.store->deletePinboard(Pinboard::favoritesID());
    f.settle();
    // Some text is needed here: an empty text is a reason of its own not to save, and the beep
    // would then prove nothing about the board that is gone. The editor stays open, so the note is
    // not lost.
    QTest::keyClicks(view->textArea(), u"note"_s);
    view->save();
    EXPECT_EQ(beeps, 1);
    EXPECT_TRUE(f.model().editor());
}

TEST_F(EditorViewTest, RenameOfAVanishedItemSavesNothing)
{
    const ClipboardItem image(QUuid::createUuid(), ClipboardItemKind::image, std::nullopt, std::nullopt,
                              std::nullopt, u"shot.png"_s, 10, 10, std::nullopt, std::nullopt, f.scheduler.now(),
                              f.scheduler.now(), std::nullopt, std::nullopt, false,
                              ClipboardItem::makeContentHash(ClipboardItemKind::image, "shot"));
    f.load({image});
    f.model().beginEditing(image);
    open();
    EXPECT_EQ(view->header()->text(), u"Rename"_s);
    EXPECT_EQ(view->titleField()->placeholderText(), u"Name"_s);
    EXPECT_FALSE(view->textArea()->isVisible());
    EXPECT_TRUE(view->saveButton()->isEnabled());
    EXPECT_EQ(f.panel.focusWidget(), view->titleField());

    // Return in the title field takes the focus away and saves nothing.
    QTest::keyClicks(view->titleField(), u"Screenshot"_s);
    QTest::keyClick(view->titleField(), Qt::Key_Return);
    // A rename has no text area to move on to, unlike an edit, where the same key goes to the
    // text.
    EXPECT_NE(f.panel.focusWidget(), view->titleField());
    EXPECT_TRUE(f.model().editor());

    // The item disappears while its editor is open. The save must then beep, keep the editor with
    // what was typed, and not bring the item back as a new one.
    f.store->deleteItem(image);
    f.settle();
    QTest::mouseClick(view->saveButton(), Qt::LeftButton);
    f.settle();
    EXPECT_EQ(beeps, 1);
    EXPECT_TRUE(f.model().editor());
    EXPECT_TRUE(f.store->items().isEmpty());
}

TEST_F(EditorViewTest, EditingStartsInTheTitleAndReturnMovesToTheText)
{
    const ClipboardItem item = PaletteViewFixture::textItem(u"body"_s, f.scheduler.now());
    f.load({item});
    f.model().beginEditing(item);
    open();
    EXPECT_EQ(view->header()->text(), u"Edit"_s);
    EXPECT_FALSE(view->boardPicker()->isVisible());
    EXPECT_EQ(view->textArea()->toPlainText(), u"body"_s);
    EXPECT_EQ(f.panel.focusWidget(), view->titleField());
    QTest::keyClick(view->titleField(), Qt::Key_Return);
    EXPECT_EQ(f.panel.focusWidget(), view->textArea());

    QTest::mouseClick(view->cancelButton(), Qt::LeftButton);
    f.settle();
    EXPECT_FALSE(f.model().editor());
    EXPECT_EQ(f.store->items().first().text(), u"body"_s);
}

} // namespace
