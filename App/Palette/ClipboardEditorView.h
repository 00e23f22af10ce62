#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

#include "App/Palette/PaletteMenuEntry.h"
#include "App/Platform/Scheduler.h"
#include "App/Session/ClipboardPaletteModel.h"
#include "Kit/Model/Pinboard.h"

class AppSettings;
class ClipboardHistoryStore;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QAbstractButton;

// What the editor is doing, by its state and its board.
enum class ClipboardEditorMode { newPrompt, newItem, edit, rename };

// The texts of a mode: the header, the title field's prompt, whether the text area shows and its
// placeholder while empty.
struct ClipboardEditorTexts
{
    QString header;
    QString titlePrompt;
    bool showsTextArea = true;
    QString placeholder;
    friend bool operator==(const ClipboardEditorTexts &, const ClipboardEditorTexts &) = default;
};

// A new item on a prompts board is a prompt; on a standard or missing board an item; an existing
// item is edited when its text may be, else only renamed.
ClipboardEditorMode editorMode(const ClipboardEditorState &state, const std::optional<Pinboard> &board);
// The title prompt and the text area follow allowsTextEditing; the placeholder follows the board's
// kind ("Write your prompt…" on a prompts board, else "Text").
ClipboardEditorTexts editorTexts(const ClipboardEditorState &state, const std::optional<Pinboard> &board);
// Save is disabled only while the text may be edited and is blank; a rename can always be saved
// (an empty name clears the custom title).
bool editorCanSave(const ClipboardEditorState &state);

// The palette's item editor: a header row (title, board picker for a new item, key hint, Cancel,
// Save), a one-line title field and, when the content may be edited, a multi-line text area.
//
// What the user types goes at once into the model's editor state; nothing reaches the store until
// Save. The view follows the model's editor state in place: header, placeholder, picker and Save
// follow every change, and a field's text is set only when the state holds another text than the
// field shows (a change made elsewhere), so typing never resets a field or its cursor. An editor
// reopened on another item (or a new one) starts afresh. When the model's editor closes the view
// keeps its last look; the palette takes it away.
//
// Each time it is shown, 0.1 s later the text area takes the focus for a new item, the title field
// otherwise. Main thread only.
class ClipboardEditorView final : public QWidget
{
    Q_OBJECT
public:
    enum class Field { title, text };
    static constexpr std::chrono::milliseconds initialFocusDelay{100};

    // The model, store, settings and scheduler must outlive the view; `beep` sounds when a save
    // fails (none: the application's beep).
    ClipboardEditorView(ClipboardPaletteModel &model, ClipboardHistoryStore &store, AppSettings &settings,
                        Scheduler &scheduler, std::function<void()> beep = {}, QWidget *parent = nullptr);
    ~ClipboardEditorView() override;

    // The field that should start with the focus.
    static Field initialFocus(const ClipboardEditorState &state);

    // The state the view shows now (the model's last open editor state).
    const ClipboardEditorState &state() const { return m_state; }
    QLabel *header() const { return m_header; }
    QLineEdit *titleField() const { return m_title; }
    QPlainTextEdit *textArea() const { return m_text; }
    QPushButton *saveButton() const { return m_save; }
    QPushButton *cancelButton() const { return m_cancel; }
    QAbstractButton *boardPicker() const { return m_picker; }
    // The pinboards offered by the board picker, as menu entries.
    QList<PaletteMenuEntry> boardPickerEntries() const;
    void save();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void follow(const std::optional<ClipboardEditorState> &state);
    void showState(bool reopened);
    void writeTitle(const QString &title);
    void writeText();
    void focusInitialField();

    ClipboardPaletteModel &m_model;
    ClipboardHistoryStore &m_store;
    Scheduler &m_scheduler;
    std::function<void()> m_beep;

    ClipboardEditorState m_state;
    QString m_shownText;      // what the text area holds, as last set or read
    bool m_writing = false;   // a change the view is making itself

    QLabel *m_header = nullptr;
    QAbstractButton *m_picker = nullptr;
    QLabel *m_hint = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_save = nullptr;
    QWidget *m_titleBox = nullptr;
    QLineEdit *m_title = nullptr;
    QWidget *m_textBox = nullptr;
    QPlainTextEdit *m_text = nullptr;
    QWidget *m_spacer = nullptr;
    ScheduledWork m_focusWork;
    QMetaObject::Connection m_focusChanged;
};
