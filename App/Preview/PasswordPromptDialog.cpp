#include "App/Preview/PasswordPromptDialog.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "App/Island/AccessibleWindow.h"
#include "App/Island/AppStyle.h"
#include "App/Island/Symbols.h"
#include "App/Platform/KeyboardGrab.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// The window kind of the island and the preview: outside the window manager (override-redirect),
// above other windows, on every desktop, never in a task bar. Without the window manager nothing
// stacks a managed dialog above those panels, and nothing focuses this one: the keyboard comes by
// the grab.
constexpr Qt::WindowFlags promptWindowFlags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
    | Qt::BypassWindowManagerHint | Qt::WindowDoesNotAcceptFocus;

} // namespace

PasswordPromptDialog::PasswordPromptDialog(Environment environment, QWidget *parent)
    : QDialog(parent, promptWindowFlags)
    , m_env(std::move(environment))
{
    Q_ASSERT(m_env.keyboard);
    // Its name for screen readers and window lists; no title bar shows it.
    setWindowTitle(u"Orbelle Password"_s);
    setAttribute(Qt::WA_QuitOnClose, false);
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Not modal to the toolkit, which would hand a modal window the X focus when it maps; while
    // it asks, the island and the preview take no clicks all the same (eventFilter).
    setWindowModality(Qt::NonModal);

    // The app's dark look, also where the dialog is made before the app's style is installed.
    QPalette dark = AppStyle::palette();
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        dark.setColor(group, QPalette::Window, AppStyle::colors().raisedBackground);
    setPalette(dark);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 18, 20, 16);
    column->setSpacing(10);
    m_reason = new QLabel(this);
    m_reason->setObjectName(u"reason"_s);
    m_reason->setTextFormat(Qt::PlainText);
    m_reason->setWordWrap(true);
    m_reason->setFont(AppStyle::font(13, QFont::DemiBold));
    column->addWidget(m_reason);
    m_notice = new QLabel(this);
    m_notice->setObjectName(u"notice"_s);
    m_notice->setTextFormat(Qt::PlainText);
    m_notice->setWordWrap(true);
    m_notice->setFont(AppStyle::font(12));
    column->addWidget(m_notice);
    m_prompt = new QLabel(this);
    m_prompt->setObjectName(u"prompt"_s);
    m_prompt->setTextFormat(Qt::PlainText);
    m_prompt->setFont(AppStyle::font(12));
    column->addWidget(m_prompt);
    m_field = new QLineEdit(this);
    m_field->setObjectName(u"passwordField"_s);
    m_field->setEchoMode(QLineEdit::Password);
    m_field->setAccessibleName(fieldName({}));
    m_field->setMinimumHeight(28);
    m_prompt->setBuddy(m_field);
    column->addWidget(m_field);
    // Buttons of its own rather than the box's standard ones, which carry the desktop theme's
    // stock icons: the app's own symbols instead.
    auto *buttons = new QDialogButtonBox(this);
    const QColor symbolColor = dark.color(QPalette::ButtonText);
    QPushButton *cancel = buttons->addButton(u"Cancel"_s, QDialogButtonBox::RejectRole);
    cancel->setIcon(Symbols::icon(u"xmark"_s, symbolColor));
    m_ok = buttons->addButton(u"OK"_s, QDialogButtonBox::AcceptRole);
    m_ok->setIcon(Symbols::icon(u"checkmark"_s, symbolColor));
    m_ok->setDefault(true);
    listButtonsInScreenOrder(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &PasswordPromptDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &PasswordPromptDialog::reject);
    column->addWidget(buttons);

    // A grab taken away says so with heldChanged(false) (and then lost()): one connection sees both.
    connect(m_env.keyboard, &KeyboardGrab::heldChanged, this, [this](bool held) {
        if (!held)
            keyboardLost();
    });
}

PasswordPromptDialog::~PasswordPromptDialog()
{
    m_field->clear();
    giveKeyboardBack();
}

QString PasswordPromptDialog::reasonLine(const QString &reason)
{
    return u"Orbelle wants to "_s + reason + u"."_s;
}

QString PasswordPromptDialog::fieldName(const QString &prompt)
{
    QString name = prompt.trimmed();
    while (name.endsWith(u':'))
        name.chop(1);
    name = name.trimmed();
    return name.isEmpty() ? u"Password"_s : name;
}

QRect PasswordPromptDialog::placement(const std::optional<QRect> &anchor, const QSize &size, const QRect &screen)
{
    const QPoint centre = anchor ? anchor->center() : screen.center();
    QRect frame(QPoint(0, 0), size);
    frame.moveCenter(centre);
    // The screen's edges win over the centring: the right and bottom first, then the left and top,
    // so a prompt larger than the screen shows its top left part (its reason and its field).
    if (frame.right() > screen.right())
        frame.moveRight(screen.right());
    if (frame.bottom() > screen.bottom())
        frame.moveBottom(screen.bottom());
    if (frame.left() < screen.left())
        frame.moveLeft(screen.left());
    if (frame.top() < screen.top())
        frame.moveTop(screen.top());
    return frame;
}

bool PasswordPromptDialog::holdsKeyboard() const
{
    const QWindow *mine = windowHandle();
    return mine && m_env.keyboard->heldWindow() == mine;
}

void PasswordPromptDialog::fitAndPlace(QWidget *anchor)
{
    // The height for the fixed width, with every wrapped line of the reason and the notice: the
    // size hint of a window with word-wrapped labels guesses another width and cuts lines off.
    QLayout *column = layout();
    column->activate();
    const int height = std::max(column->totalHeightForWidth(promptWidth), column->totalMinimumSize().height());
    const QSize size(promptWidth, height);
    setFixedSize(size);

    const QScreen *screen = anchor ? anchor->screen() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect(QPoint(0, 0), size);
    const std::optional<QRect> over = anchor ? std::optional<QRect>(anchor->frameGeometry()) : std::nullopt;
    move(placement(over, size, available).topLeft());
}

void PasswordPromptDialog::present(const QString &reason)
{
    m_reason->setText(reasonLine(reason));
    QWidget *anchor = m_env.anchor ? m_env.anchor() : nullptr;
    if (anchor && !anchor->isVisible())
        anchor = nullptr;
    fitAndPlace(anchor);
    if (!isVisible()) {
        if (!m_holdingPointer) {
            m_holdingPointer = true;
            qApp->installEventFilter(this);
        }
        // Transient for the panel it opens over: it belongs to that window, above it.
        winId();
        if (QWindow *mine = windowHandle())
            mine->setTransientParent(anchor ? anchor->windowHandle() : nullptr);
        show();
    }
    // Raised after the panels, which raise themselves when they show.
    raise();
    takeKeyboard();
}

void PasswordPromptDialog::takeKeyboard()
{
    QWindow *mine = windowHandle();
    if (!mine || holdsKeyboard())
        return;
    m_keyboardWasWith = m_env.keyboard->heldWindow();
    m_handingOver = true;
    m_env.keyboard->grab(mine);
    m_handingOver = false;
    m_tookKeyboard = true;
}

void PasswordPromptDialog::giveKeyboardBack()
{
    m_tookKeyboard = false;
    if (!holdsKeyboard())
        return;
    // Back to the island before this window goes: its unmapping then is no loss of the grab.
    m_handingOver = true;
    if (QWindow *before = m_keyboardWasWith; before && before->isVisible())
        m_env.keyboard->grab(before);
    else
        m_env.keyboard->release();
    m_handingOver = false;
    m_keyboardWasWith = nullptr;
}

void PasswordPromptDialog::keyboardLost()
{
    // Only a loss while this prompt shows and holds the keys: the user went elsewhere, or the
    // island's session ended under it.
    if (m_handingOver || !m_tookKeyboard || !isVisible() || holdsKeyboard())
        return;
    m_tookKeyboard = false;
    m_keyboardWasWith = nullptr;
    reject();
}

void PasswordPromptDialog::ask(const Request &request, Answer answer)
{
    m_cancelled = nullptr;
    m_answer = std::move(answer);
    m_notice->setText(request.notice);
    m_notice->setVisible(!request.notice.isEmpty());
    m_prompt->setText(request.prompt.isEmpty() ? u"Password:"_s : request.prompt);
    m_prompt->show();
    m_field->setAccessibleName(fieldName(request.prompt));
    m_field->clear();
    m_field->setEchoMode(request.secret ? QLineEdit::Password : QLineEdit::Normal);
    m_field->show();
    m_field->setEnabled(true);
    m_ok->show();
    present(request.reason);
    m_field->setFocus();
    // The window is never focused (its keys come by the grab), so Qt does not tell the field it
    // has the focus: told here, as a dialog tells its first field, it shows its caret.
    if (!m_field->hasFocus()) {
        QFocusEvent focusIn(QEvent::FocusIn, Qt::OtherFocusReason);
        QCoreApplication::sendEvent(m_field, &focusIn);
    }
}

void PasswordPromptDialog::inform(const QString &reason, const QString &message, std::function<void()> cancelled)
{
    m_cancelled = std::move(cancelled);
    m_notice->setText(message);
    m_notice->setVisible(!message.isEmpty());
    if (!m_answer) {
        // Nothing is asked now: the stack works (or waits for a finger) on its own.
        m_prompt->hide();
        m_field->hide();
        m_ok->hide();
    }
    present(reason);
}

void PasswordPromptDialog::accept()
{
    Answer answer = std::exchange(m_answer, nullptr);
    if (!answer)
        return;
    // Take the text out of the field first: the copy held here is then the only one, and is wiped
    // in place once converted.
    QString typed = m_field->text();
    m_field->clear();
    QByteArray bytes = typed.toUtf8();
    std::fill(typed.begin(), typed.end(), QChar(0));
    typed.clear();
    m_field->setEnabled(false);
    answer(&bytes);
    // The receiver wipes what it took; this is for a receiver that did not.
    std::fill(bytes.begin(), bytes.end(), '\0');
}

void PasswordPromptDialog::reject()
{
    m_field->clear();
    Answer answer = std::exchange(m_answer, nullptr);
    std::function<void()> cancelled = std::exchange(m_cancelled, nullptr);
    giveKeyboardBack();
    QDialog::reject();
    if (answer)
        answer(nullptr);
    else if (cancelled)
        cancelled();
}

void PasswordPromptDialog::close()
{
    m_field->clear();
    m_answer = nullptr;
    m_cancelled = nullptr;
    giveKeyboardBack();
    hide();
}

void PasswordPromptDialog::hideEvent(QHideEvent *event)
{
    QDialog::hideEvent(event);
    if (m_holdingPointer) {
        m_holdingPointer = false;
        qApp->removeEventFilter(this);
    }
}

bool PasswordPromptDialog::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
        break;
    default:
        return false;
    }
    // What a modal window would do: the other windows of the app are out of reach while it asks.
    // A window's events reach its widgets next, so widgets alone are judged; a popup of the
    // prompt's own (its field's menu) is one of its children.
    if (!watched->isWidgetType())
        return false;
    for (const QObject *object = watched; object; object = object->parent()) {
        if (object == this)
            return false;
    }
    return true;
}

void PasswordPromptDialog::paintEvent(QPaintEvent *)
{
    // No window manager draws a frame around this window: a hairline edge of its own.
    QPainter painter(this);
    painter.fillRect(rect(), AppStyle::colors().raisedBackground);
    painter.setPen(AppStyle::white(0.16));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}
