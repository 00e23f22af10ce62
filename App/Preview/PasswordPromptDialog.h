#pragma once

#include <QDialog>
#include <QPointer>
#include <QWindow>

#include <functional>

#include "App/Platform/DeviceOwnerAuth.h"

class KeyboardGrab;
class QLabel;
class QLineEdit;
class QPushButton;

// The small window in which the owner of the account confirms who they are: the reason, the
// authentication stack's own prompt ("Password: ") or message ("Place your finger on the
// reader"), a field and Cancel/OK. Typed text leaves the field at once and its buffer is wiped;
// nothing of it is kept or logged. Main thread only.
//
// It opens over the preview panel, whose "Show" asked for it. That panel and the island sit
// outside the window manager, above every managed window, so the prompt is a window of the same
// kind, raised after them and centred on the panel. Such a window is never focused: while it
// shows it holds the keyboard grab the island's session held (or takes one), and the app's other
// windows take no clicks, so a click on the island cannot take the keys back. It is not a modal
// window to the toolkit: the toolkit would move the X focus to it, away from the app in front,
// and that app's window manager would then count the island's session as left. Closing it hands
// the grab back to the window that held it. When the grab is lost (a click in another app), the
// prompt is cancelled: a window that cannot be typed into must not stay up.
class PasswordPromptDialog final : public QDialog, public CredentialPrompter
{
    Q_OBJECT
public:
    struct Environment
    {
        // The keyboard's grab, shared with the island's session (required: the prompt is never
        // focused, its keys come by the grab).
        KeyboardGrab *keyboard = nullptr;
        // The window to open over (the preview panel); none, or nullptr or hidden: the screen.
        std::function<QWidget *()> anchor;
    };

    static constexpr int promptWidth = 380;

    explicit PasswordPromptDialog(Environment environment, QWidget *parent = nullptr);
    ~PasswordPromptDialog() override;

    void ask(const Request &request, Answer answer) override;
    void inform(const QString &reason, const QString &message, std::function<void()> cancelled) override;
    void close() override;

    // "Orbelle wants to show a hidden clipboard item."
    static QString reasonLine(const QString &reason);
    // The field's accessible name: the stack's prompt without its colon ("Password").
    static QString fieldName(const QString &prompt);
    // Where a prompt of `size` goes: centred on `anchor` (a window's frame), kept inside `screen`
    // (its available area); centred on the screen without an anchor.
    static QRect placement(const std::optional<QRect> &anchor, const QSize &size, const QRect &screen);

    QLineEdit *field() const { return m_field; }
    QLabel *reasonLabel() const { return m_reason; }
    QLabel *noticeLabel() const { return m_notice; }
    // Whether the keyboard grab is held for this window now.
    bool holdsKeyboard() const;

protected:
    void reject() override;
    void accept() override;
    void paintEvent(QPaintEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    // While it shows: clicks and wheel turns on the app's other windows go nowhere.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void present(const QString &reason);
    void fitAndPlace(QWidget *anchor);
    void takeKeyboard();
    void giveKeyboardBack();
    void keyboardLost();

    Environment m_env;
    QLabel *m_reason = nullptr;
    QLabel *m_notice = nullptr;
    QLabel *m_prompt = nullptr;
    QLineEdit *m_field = nullptr;
    QPushButton *m_ok = nullptr;
    Answer m_answer;
    std::function<void()> m_cancelled;
    // The window that held the grab before this prompt took it; it gets it back at the close.
    QPointer<QWindow> m_keyboardWasWith;
    bool m_handingOver = false;   // moving the grab itself: no loss
    bool m_tookKeyboard = false;  // asked for the grab since it showed
    bool m_holdingPointer = false; // the app's event filter that keeps clicks off other windows
};
