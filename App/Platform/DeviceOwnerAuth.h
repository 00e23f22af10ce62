#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

// Checks that the person at the keyboard is the owner of the account the app runs as, before
// something hidden is shown. The layer can say whether it has anything to ask at all (an account
// without a password has not), and asks with a reason shown to the user. The answer always
// arrives on the main thread, later, never from inside `evaluate`.
//
// An error of the layer itself (no authentication stack, a failing module, no answer in time) is
// its own outcome, never a success: callers keep hidden what they were asked to hide.
class DeviceOwnerAuth
{
public:
    enum class Outcome {
        success,    // the owner proved who they are
        failed,     // wrong password (or finger) after the tries allowed
        cancelled,  // the user closed the prompt
        error,      // the check could not be made
    };

    virtual ~DeviceOwnerAuth() = default;

    // Whether there is anything to ask: false for an account that has no password.
    virtual bool canEvaluate() const = 0;
    // Asks the owner, with `reason` ("show a hidden clipboard item") in the prompt. `reply` is
    // called exactly once, on the main thread.
    virtual void evaluate(const QString &reason, std::function<void(Outcome)> reply) = 0;
};

// What an authentication backend shows the user while it asks: the prompts of the stack (a
// password, or a message such as "Place your finger on the reader"). Implemented by the app's
// password dialog and by test doubles. Main thread only.
class CredentialPrompter
{
public:
    struct Request
    {
        QString reason;     // why the app asks
        QString prompt;     // the stack's own prompt ("Password: ")
        bool secret = true; // typed characters are not shown
        QString notice;     // a line above the field, such as "Sorry, try again."
    };

    // The typed text, which the receiver takes and wipes once it has used it; nullptr when the
    // user cancelled.
    using Answer = std::function<void(QByteArray *typed)>;

    virtual ~CredentialPrompter() = default;

    // Shows (or re-uses) the prompt and calls `answer` once with what the user typed.
    virtual void ask(const Request &request, Answer answer) = 0;
    // Shows a message of the stack without asking for anything. Cancelling the prompt then calls
    // `cancelled`.
    virtual void inform(const QString &reason, const QString &message, std::function<void()> cancelled) = 0;
    // Takes the prompt away (the check is over).
    virtual void close() = 0;
};
