/*
 * Edits a new or existing clipboard item through a title field, an optional text area and, for a
 * new item, a board picker. The model's editor state is the one that counts: a change in a field
 * or the picker copies that state, alters one member and hands it to setEditor. The model's
 * editorChanged signal leads to follow, which keeps the state in m_state and lets showState bring
 * the widgets into line. m_writing and m_shownText stop that round trip from feeding back into the
 * text area. Cancel sets an empty editor state, and the view leaves its own removal to the
 * palette.
 */
#include "App/Palette/ClipboardEditorView.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QPointer>
#include <QVBoxLayout>
#include <QWindow>

#include "App/Clipboard/ClipboardHistoryStore.h"
#include "App/Content/ClipboardItemDisplay.h"
#include "App/Island/AppButtonStyle.h"
#include "App/Island/IslandFont.h"
#include "App/Island/StyledButton.h"
#include "App/Island/Symbols.h"
#include "App/Palette/PaletteDrawing.h"
#include "App/Platform/AppSettings.h"
#include "App/Shell/IslandAccent.h"
#include "Kit/Support/Text.h"

using namespace Qt::StringLiterals;

// --- Pure rules ------------------------------------------------------------------------------------

ClipboardEditorMode editorMode(const ClipboardEditorState &state, const std::optional<Pinboard> &board)
{
    // A state without an item id is a new item, whatever allowsTextEditing says. A board that
    // cannot be found counts as an ordinary one, so the mode is then newItem.
    if (!state.itemID)
        return board && board->kind == Pinboard::Kind::prompts ? ClipboardEditorMode::newPrompt
                                                                 : ClipboardEditorMode::newItem;
    return state.allowsTextEditing ? ClipboardEditorMode::edit : ClipboardEditorMode::rename;
}

ClipboardEditorTexts editorTexts(const ClipboardEditorState &state, const std::optional<Pinboard> &board)
{
    // The mode's numeric value is the index here, so the order of these strings has to match the
    // order of the ClipboardEditorMode enumerators.
    static const QString headers[] = {u"New Prompt"_s, u"New Item"_s, u"Edit"_s, u"Rename"_s};
    ClipboardEditorTexts texts;
    texts.header = headers[int(editorMode(state, board))];
    texts.titlePrompt = state.allowsTextEditing ? u"Title (optional)"_s : u"Name"_s;
    texts.showsTextArea = state.allowsTextEditing;
    texts.placeholder = board && board->kind == Pinboard::Kind::prompts ? u"Write your prompt…"_s : u"Text"_s;
    return texts;
}

// A rename can always be saved, even with an empty name. Where the text is editable it must hold
// more than white space: " \n" trims to nothing and disables Save, while an empty title does not
// matter.
bool editorCanSave(const ClipboardEditorState &state)
{
    return !state.allowsTextEditing || !Text::trimmedWhitespaceAndNewlines(state.text).isEmpty();
}

// A new item starts in its text, as its title is optional. An existing item starts in the title,
// and so does a state whose text cannot be edited, because its text area is hidden.
ClipboardEditorView::Field ClipboardEditorView::initialFocus(const ClipboardEditorState &state)
{
    return !state.itemID && state.allowsTextEditing ? Field::text : Field::title;
}

// --- Controls --------------------------------------------------------------------------------------

namespace {

// The rounded box behind a field: medium fill while its field has the focus, else subtle.
class FieldBox final : public QWidget
{
public:
    explicit FieldBox(QWidget *parent) : QWidget(parent) {}
    // Set once the field exists, since the field is created as a child of this box. While it is
    // null the box paints as unfocused.
    QWidget *field = nullptr;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // The box gets no focus events for its field, so whoever moves the focus has to call
        // update() on it. The window's focusWidget() keeps its answer while the window is
        // inactive, and the fill stays with it.
        const bool focused = field && window()->focusWidget() == field;
        painter.setBrush(focused ? IslandPalette::mediumFill() : IslandPalette::subtleFill());
        painter.drawRoundedRect(QRectF(rect()), 8, 8);
    }
};

// The board picker's label: the board's dot and name and an up-down chevron on a capsule. A press
// opens its menu below it.
class BoardPicker final : public StyledButton
{
public:
    explicit BoardPicker(QWidget *parent) : StyledButton(parent)
    {
        setFont(IslandFont::system(11.5, QFont::Medium));
        setCursor(Qt::PointingHandCursor);
        // A click on the picker leaves the keyboard focus in the field being edited.
        setFocusPolicy(Qt::NoFocus);
        setFixedHeight(22);
        connect(this, &QAbstractButton::pressed, this, [this] {
            if (!m_menu)
                return;
            // The menu takes the pointer from here on: the release never comes back to the button.
            setDown(false);
            m_menu->popup(mapToGlobal(QPoint(0, height())));
        });
    }
    void setMenu(QMenu *menu) { m_menu = menu; }
    void setBoard(const std::optional<Pinboard> &board)
    {
        m_board = board;
        // To a screen reader the picker says which board it sets.
        setAccessibleName(board ? u"Pinboard, "_s + board->name : u"Pinboard"_s);
        const qreal nameWidth = QFontMetricsF(font()).horizontalAdvance(board ? board->name : QString());
        // Left margin 8, dot 7 and gap 5 put the name at 20, where paintEvent draws it; then come
        // a gap of 5, the chevron of 8 and a right margin of 8. A name 40 wide gives 81, with the
        // chevron from 65 to 73. Change these numbers together with those in paintEvent.
        setFixedWidth(qRound(8 + 7 + 5 + nameWidth + 5 + 8 + 8));
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box(rect());
        painter.setPen(Qt::NoPen);
        painter.setBrush(IslandPalette::subtleFill());
        painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
        // A missing board shows an orange dot and no name.
        painter.setBrush(color(m_board ? m_board->color : PinboardColor::orange));
        painter.drawEllipse(QRectF(8, box.height() / 2 - 3.5, 7, 7));
        const QString name = m_board ? m_board->name : QString();
        const qreal nameWidth = QFontMetricsF(font()).horizontalAdvance(name);
        painter.setPen(QColor(255, 255, 255, qRound(255 * 0.8)));
        painter.setFont(font());
        painter.drawText(QRectF(20, 0, nameWidth + 1, box.height()), Qt::AlignVCenter | Qt::AlignLeft, name);
        Symbols::draw(painter, QRectF(20 + nameWidth + 5, 0, 8, box.height()),
                      u"chevron.up.chevron.down"_s, 8, IslandPalette::tertiaryText());
    }

private:
    std::optional<Pinboard> m_board;
    // Turns null if the menu is deleted first, and a press then does nothing.
    QPointer<QMenu> m_menu;
};

} // namespace

// --- The view --------------------------------------------------------------------------------------

ClipboardEditorView::ClipboardEditorView(ClipboardPaletteModel &model, ClipboardHistoryStore &store,
                                         AppSettings &settings, Scheduler &scheduler, std::function<void()> beep,
                                         QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_store(store)
    , m_scheduler(scheduler)
    , m_beep(beep ? std::move(beep) : std::function<void()>([] { QApplication::beep(); }))
{
    setObjectName(u"ClipboardEditorView"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto *headerRow = new QHBoxLayout;
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setSpacing(10);
    m_header = new QLabel(this);
    PaletteDrawing::styleLabel(m_header, 13, QFont::DemiBold, Qt::white);
    headerRow->addWidget(m_header);
    auto *picker = new BoardPicker(this);
    m_picker = picker;
    m_picker->setObjectName(u"boardPicker"_s);
    auto *pickerMenu = new QMenu(m_picker);
    picker->setMenu(pickerMenu);
    // Filled anew each time it opens, so it lists the boards as they are then. QMenu::clear()
    // removes the actions but leaves submenu widgets alive as children, so those are collected
    // first and deleted afterwards; otherwise they would pile up with each opening.
    connect(pickerMenu, &QMenu::aboutToShow, this, [this, pickerMenu] {
        const QList<QMenu *> old = pickerMenu->findChildren<QMenu *>(Qt::FindDirectChildrenOnly);
        pickerMenu->clear();
        qDeleteAll(old);
        fillMenu(pickerMenu, boardPickerEntries());
    });
    headerRow->addWidget(m_picker);
    headerRow->addStretch(1);
    // The keys as they are pressed here: Command is Ctrl inside the island.
    m_hint = new QLabel(u"Ctrl+Return to save · Esc to cancel"_s, this);
    PaletteDrawing::styleLabel(m_hint, 11, QFont::Normal, IslandPalette::tertiaryText());
    headerRow->addWidget(m_hint);
    m_cancel = new QPushButton(u"Cancel"_s, this);
    AppButtonStyle::apply(m_cancel, AppButtonStyle::islandPlain, &settings);
    // Neither button takes the focus, so a click does not pull it out of the field being edited
    // and Tab passes them by.
    m_cancel->setFocusPolicy(Qt::NoFocus);
    m_cancel->setObjectName(u"cancelButton"_s);
    headerRow->addWidget(m_cancel);
    m_save = new QPushButton(u"Save"_s, this);
    AppButtonStyle::apply(m_save, AppButtonStyle::islandProminent, &settings);
    m_save->setFocusPolicy(Qt::NoFocus);
    m_save->setObjectName(u"saveButton"_s);
    headerRow->addWidget(m_save);
    column->addLayout(headerRow);

    auto *titleBox = new FieldBox(this);
    m_titleBox = titleBox;
    m_titleBox->setFixedHeight(32);
    auto *titleLayout = new QHBoxLayout(m_titleBox);
    titleLayout->setContentsMargins(10, 0, 10, 0);
    m_title = new QLineEdit(m_titleBox);
    m_title->setObjectName(u"titleField"_s);
    m_title->setFrame(false);
    m_title->setFont(IslandFont::system(14, QFont::DemiBold));
    m_title->setStyleSheet(u"QLineEdit { background: transparent; border: none; padding: 0; color: white; }"_s);
    QPalette titleColors = m_title->palette();
    titleColors.setColor(QPalette::Text, Qt::white);
    titleColors.setColor(QPalette::PlaceholderText, IslandPalette::tertiaryText());
    m_title->setPalette(titleColors);
    titleLayout->addWidget(m_title);
    titleBox->field = m_title;
    column->addWidget(m_titleBox);

    auto *textBox = new FieldBox(this);
    m_textBox = textBox;
    auto *textLayout = new QVBoxLayout(m_textBox);
    textLayout->setContentsMargins(5, 6, 5, 6);
    m_text = new QPlainTextEdit(m_textBox);
    m_text->setObjectName(u"textArea"_s);
    m_text->setFrameShape(QFrame::NoFrame);
    m_text->setFont(IslandFont::system(12.5));
    m_text->setStyleSheet(u"QPlainTextEdit { background: transparent; border: none; color: white; }"_s);
    // Lets the fill painted by the surrounding FieldBox show through the text area.
    m_text->viewport()->setAutoFillBackground(false);
    QPalette textColors = m_text->palette();
    textColors.setColor(QPalette::Text, Qt::white);
    textColors.setColor(QPalette::PlaceholderText, IslandPalette::tertiaryText());
    m_text->setPalette(textColors);
    // Tab moves on to the next widget instead of putting a tab character into the text.
    m_text->setTabChangesFocus(true);
    textLayout->addWidget(m_text);
    textBox->field = m_text;
    column->addWidget(m_textBox, 1);
    // Takes up the free height while the text area is hidden, so the header and title stay at the
    // top. showState shows exactly one of the two.
    m_spacer = new QWidget(this);
    m_spacer->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    column->addWidget(m_spacer, 1);

    // Queued: closing the editor lets the palette take the view away, which must not happen inside
    // the click.
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_model.setEditor(std::nullopt); },
            Qt::QueuedConnection);
    connect(m_save, &QPushButton::clicked, this, &ClipboardEditorView::save, Qt::QueuedConnection);
    // textEdited fires for the user's typing but not for setText, so showState can fill the title
    // without coming back through writeTitle. The text area's textChanged fires for both, which is
    // why writeText needs m_writing.
    connect(m_title, &QLineEdit::textEdited, this, &ClipboardEditorView::writeTitle);
    connect(m_title, &QLineEdit::returnPressed, this, [this] {
        // Return in the title moves on; it never saves.
        if (m_state.allowsTextEditing)
            m_text->setFocus(Qt::TabFocusReason);
        else
            m_title->clearFocus();
        m_titleBox->update();
        m_textBox->update();
    });
    connect(m_text, &QPlainTextEdit::textChanged, this, &ClipboardEditorView::writeText);
    connect(&m_model, &ClipboardPaletteModel::editorChanged, this, &ClipboardEditorView::follow);
    // A board may have been renamed, recoloured or removed, which affects the picker, the header
    // and the placeholder. The fields keep what they hold, since the editor state itself is
    // unchanged.
    connect(&m_store, &ClipboardHistoryStore::pinboardsChanged, this, [this] { showState(false); });
    // The connection is kept so that the destructor can cut it before the child widgets are
    // destroyed.
    m_focusChanged = connect(qApp, &QApplication::focusChanged, this, [this] {
        m_titleBox->update();
        m_textBox->update();
    });

    // The editor may have been opened before this view existed, in which case no signal will bring
    // that state.
    if (const std::optional<ClipboardEditorState> state = m_model.editor())
        m_state = *state;
    showState(true);
}

ClipboardEditorView::~ClipboardEditorView()
{
    // The fields go before this object's connections: their focus changes must not reach it.
    disconnect(m_focusChanged);
}

// Each action captures the model and a board id instead of this view, so the entries rely on the
// model staying alive, not on the view. The state is read when the entry is chosen, so text typed
// since the menu was built is kept; if the editor has closed by then, nothing happens.
QList<PaletteMenuEntry> ClipboardEditorView::boardPickerEntries() const
{
    QList<PaletteMenuEntry> entries;
    const QList<Pinboard> boards = m_store.pinboards();
    ClipboardPaletteModel *model = &m_model;
    for (const Pinboard &board : boards) {
        const QUuid id = board.id();
        PaletteMenuEntry entry = PaletteMenuEntry::item(board.name, [model, id] {
            if (std::optional<ClipboardEditorState> state = model->editor()) {
                state->pinboardID = id;
                model->setEditor(state);
            }
        });
        entry.dot = board.color;
        entries.append(entry);
    }
    return entries;
}

void ClipboardEditorView::follow(const std::optional<ClipboardEditorState> &state)
{
    if (!state)
        return;   // closed: the palette takes the view away
    // Only another item or another kind of editing counts as reopening. A keystroke or a new board
    // arrives here as well but gives false, so the focus stays where the user put it.
    const bool reopened = state->itemID != m_state.itemID || state->allowsTextEditing != m_state.allowsTextEditing;
    // Has to come before showState and focusInitialField, which work from m_state.
    m_state = *state;
    showState(reopened);
    // A hidden view is left alone here, because showEvent sets the focus when it appears.
    if (reopened && isVisible())
        focusInitialField();
}

void ClipboardEditorView::showState(bool reopened)
{
    const std::optional<Pinboard> board = m_store.pinboardWithID(m_state.pinboardID);
    const ClipboardEditorTexts texts = editorTexts(m_state, board);
    m_header->setText(texts.header);
    m_picker->setVisible(!m_state.itemID);
    // The cast holds because the constructor makes m_picker a BoardPicker. The board may be empty,
    // and the picker then shows its dot without a name.
    static_cast<BoardPicker *>(m_picker)->setBoard(board);
    m_title->setPlaceholderText(texts.titlePrompt);
    m_text->setPlaceholderText(texts.placeholder);
    // The prompts name the fields for a screen reader too (they show only while a field is empty).
    m_title->setAccessibleName(texts.titlePrompt);
    m_text->setAccessibleName(texts.placeholder);
    m_textBox->setVisible(texts.showsTextArea);
    m_spacer->setVisible(!texts.showsTextArea);
    m_save->setEnabled(editorCanSave(m_state));

    // Only a text the fields do not hold is written into them: typing never comes back here.
    m_writing = true;
    // setText moves the cursor to the end, so an equal title is left alone; otherwise typing in
    // the middle of a title would throw the cursor out at each key.
    if (reopened || m_title->text() != m_state.title)
        m_title->setText(m_state.title);
    // Compared with m_shownText and not with the widget's own text, which can read back
    // differently: "a\r\nb" comes back as "a\nb". Such a text would look changed at each call, and
    // setPlainText would reset the cursor and the undo history.
    if (reopened || m_shownText != m_state.text) {
        m_shownText = m_state.text;
        m_text->setPlainText(m_state.text);
    }
    m_writing = false;
}

// Changes the model's state, not m_state, which gets the new title through follow.
void ClipboardEditorView::writeTitle(const QString &title)
{
    std::optional<ClipboardEditorState> state = m_model.editor();
    if (!state)
        return;
    state->title = title;
    m_model.setEditor(state);
}

void ClipboardEditorView::writeText()
{
    // setPlainText emits textChanged before it returns. Without this check, merely showing an item
    // would write the text area's version of its text, line ends included, back into the model.
    if (m_writing)
        return;
    // Must be recorded before setEditor: follow may run inside that call, and showState then has
    // to find the text equal so that it leaves the text area and its cursor alone.
    m_shownText = m_text->toPlainText();
    std::optional<ClipboardEditorState> state = m_model.editor();
    if (!state)
        return;
    state->text = m_shownText;
    m_model.setEditor(state);
}

// Leaves the decision to commitEditor and answers a false result with the beep given to the
// constructor, or the application's own beep if none was given.
void ClipboardEditorView::save()
{
    if (!m_model.commitEditor())
        m_beep();
}

void ClipboardEditorView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    focusInitialField();
}

void ClipboardEditorView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // A focus request still waiting from the last show must not move the focus once the view is
    // hidden.
    m_focusWork.cancel();
}

void ClipboardEditorView::focusInitialField()
{
    // The work runs after a delay, by which time the view may be gone or the editor closed, so
    // both are checked first. The field is chosen when the work runs, from the m_state of that
    // moment.
    QPointer<ClipboardEditorView> self(this);
    m_focusWork = m_scheduler.asyncAfter(initialFocusDelay, [self] {
        if (!self || !self->m_model.editor())
            return;
        // The two fields have different pointer types, so one is cast to QWidget to give the
        // conditional a common type.
        QWidget *field = initialFocus(self->m_state) == Field::text ? static_cast<QWidget *>(self->m_text)
                                                                     : self->m_title;
        field->setFocus(Qt::OtherFocusReason);
        self->m_titleBox->update();
        self->m_textBox->update();
    });
}
