#include "App/Preview/PasswordPromptDialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

PasswordPromptDialog::PasswordPromptDialog(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint)
{
    setWindowTitle(u"Orbelle"_s);
    setAttribute(Qt::WA_QuitOnClose, false);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 18, 20, 16);
    column->setSpacing(10);
    m_reason = new QLabel(this);
    m_reason->setTextFormat(Qt::PlainText);
    m_reason->setWordWrap(true);
    QFont bold = m_reason->font();
    bold.setBold(true);
    m_reason->setFont(bold);
    column->addWidget(m_reason);
    m_notice = new QLabel(this);
    m_notice->setTextFormat(Qt::PlainText);
    m_notice->setWordWrap(true);
    column->addWidget(m_notice);
    m_prompt = new QLabel(this);
    m_prompt->setTextFormat(Qt::PlainText);
    column->addWidget(m_prompt);
    m_field = new QLineEdit(this);
    m_field->setEchoMode(QLineEdit::Password);
    m_field->setAccessibleName(u"Password"_s);
    m_field->setMinimumWidth(280);
    column->addWidget(m_field);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_ok = buttons->button(QDialogButtonBox::Ok);
    connect(buttons, &QDialogButtonBox::accepted, this, &PasswordPromptDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &PasswordPromptDialog::reject);
    column->addWidget(buttons);
}

PasswordPromptDialog::~PasswordPromptDialog()
{
    m_field->clear();
}

QString PasswordPromptDialog::reasonLine(const QString &reason)
{
    return u"Orbelle wants to "_s + reason + u"."_s;
}

void PasswordPromptDialog::present(const QString &reason)
{
    m_reason->setText(reasonLine(reason));
    if (!isVisible()) {
        adjustSize();
        show();
    }
    raise();
    activateWindow();
}

void PasswordPromptDialog::ask(const Request &request, Answer answer)
{
    m_cancelled = nullptr;
    m_answer = std::move(answer);
    m_notice->setText(request.notice);
    m_notice->setVisible(!request.notice.isEmpty());
    m_prompt->setText(request.prompt.isEmpty() ? u"Password:"_s : request.prompt);
    // The field is named by its prompt, without the colon a screen reader would read out.
    QString name = m_prompt->text().trimmed();
    while (name.endsWith(u':'))
        name.chop(1);
    m_field->setAccessibleName(name.trimmed().isEmpty() ? u"Password"_s : name.trimmed());
    m_prompt->show();
    m_field->clear();
    m_field->setEchoMode(request.secret ? QLineEdit::Password : QLineEdit::Normal);
    m_field->show();
    m_field->setEnabled(true);
    m_ok->show();
    present(request.reason);
    m_field->setFocus();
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
    hide();
}
