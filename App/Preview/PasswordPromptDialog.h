#pragma once

#include <QDialog>

#include "App/Platform/DeviceOwnerAuth.h"

class QLabel;
class QLineEdit;
class QPushButton;

// The small window in which the owner of the account confirms who they are: the reason, the
// authentication stack's own prompt ("Password: ") or message ("Place your finger on the
// reader"), a field and Cancel/OK. It takes the keyboard while it shows (the island keeps its
// session; its keys come back when the window closes). Typed text leaves the field at once and its
// buffer is wiped; nothing of it is kept or logged. Main thread only.
class PasswordPromptDialog final : public QDialog, public CredentialPrompter
{
    Q_OBJECT
public:
    explicit PasswordPromptDialog(QWidget *parent = nullptr);
    ~PasswordPromptDialog() override;

    void ask(const Request &request, Answer answer) override;
    void inform(const QString &reason, const QString &message, std::function<void()> cancelled) override;
    void close() override;

    // "Orbelle wants to show a hidden clipboard item."
    static QString reasonLine(const QString &reason);

    QLineEdit *field() const { return m_field; }

protected:
    void reject() override;
    void accept() override;

private:
    void present(const QString &reason);

    QLabel *m_reason = nullptr;
    QLabel *m_notice = nullptr;
    QLabel *m_prompt = nullptr;
    QLineEdit *m_field = nullptr;
    QPushButton *m_ok = nullptr;
    Answer m_answer;
    std::function<void()> m_cancelled;
};
