/*
 * Runs one account check at a time as a conversation between a detached PAM thread and the main
 * thread. evaluate() creates a shared Session and starts the thread; PAM calls back into
 * converse(), which posts each prompt or message to the main thread and, for prompts, blocks until
 * the prompter's callback stores an answer and signals. The result travels back the same way and
 * ends in finish(), which calls the caller's reply. Cancelling, the time limit and destruction all
 * go through abandon(), which wakes the blocked thread and cuts its link to the backend. The
 * Session is held by shared_ptr on both sides, so a thread that is still inside PAM can outlive
 * the backend.
 */
#include "App/Platform/PamDeviceOwnerAuth.h"

#include <QMetaObject>
#include <QPointer>

#include "App/Platform/Logging.h"

#include <security/pam_appl.h>

#include <pwd.h>
#include <string.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

// The state one check shares between its PAM thread and the main thread. Everything below the
// mutex is read and written under it.
struct PamDeviceOwnerAuth::Session
{
    // Set before the PAM thread starts and not changed afterwards, so it is read without the
    // mutex.
    QString reason;
    std::function<void(DeviceOwnerAuth::Outcome)> reply;  // main thread only

    std::mutex mutex;
    std::condition_variable changed;
    PamDeviceOwnerAuth *owner = nullptr;  // nulled when the backend goes
    // Marks the current prompt as dealt with. It is separate from `answer` because a closed prompt
    // is also answered, with `answer` left null.
    bool answered = false;
    char *answer = nullptr;                // malloc'ed, handed to PAM, which frees it
    bool cancelled = false;                // the user closed the prompt
    bool abandoned = false;                // timed out or the backend went: stop asking
    QString notice;                        // shown with the next prompt
};

namespace {

using Session = PamDeviceOwnerAuth::Session;

// Overwrites the bytes before letting them go. A plain memset just before a release could be
// dropped by the optimiser; explicit_bzero is not.
void wipe(QByteArray &bytes)
{
    if (!bytes.isEmpty())
        explicit_bzero(bytes.data(), size_t(bytes.size()));
    bytes.clear();
}

// Runs `step` on the main thread with the backend, unless the backend is gone by then.
void postToOwner(const std::shared_ptr<Session> &session, std::function<void(PamDeviceOwnerAuth &)> step)
{
    std::lock_guard lock(session->mutex);
    // The step is dropped without a word to the caller. askUser() still doesn't hang then, because
    // abandon() sets `abandoned` together with clearing `owner`.
    if (!session->owner)
        return;
    PamDeviceOwnerAuth *owner = session->owner;
    // Posting under the lock: the backend's destructor takes it before it goes, and its posted
    // events go with it.
    QMetaObject::invokeMethod(
        owner, [owner, step = std::move(step)] { step(*owner); }, Qt::QueuedConnection);
}

std::optional<QString> userOfProcess()
{
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd *found = nullptr;
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return std::nullopt;
    // The name points into `buffer`, so it has to be copied before the function returns.
    return QString::fromLocal8Bit(found->pw_name);
}

bool accountHasNoPassword(const QString &user)
{
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd *found = nullptr;
    const QByteArray name = user.toLocal8Bit();
    // A failed lookup or an unknown account counts as having a password, so the check is still
    // offered and PAM decides.
    if (getpwnam_r(name.constData(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return false;
    // "x" or "*" point to the shadow file or lock the account; only an empty field means the
    // account has nothing to ask for.
    return found->pw_passwd && found->pw_passwd[0] == '\0';
}

} // namespace

// --- The PAM thread ------------------------------------------------------------------------------

namespace {

// What PAM hands back to converse() through its data pointer. The environment is a copy, so the
// PAM thread never reads the backend's own `m_env`.
struct Conversation
{
    std::shared_ptr<Session> session;
    PamDeviceOwnerAuth::Environment environment;
};

// Asks the user through the main thread and waits here for the answer. Null: cancelled or
// abandoned.
char *askUser(const std::shared_ptr<Session> &session, const QString &prompt, bool secret)
{
    QString notice;
    {
        std::lock_guard lock(session->mutex);
        if (session->abandoned)
            return nullptr;
        // One check can ask several times, so the previous prompt's result is cleared first. This
        // must come before the post below, or it could erase an answer that has already arrived.
        session->answered = false;
        session->answer = nullptr;
        // Taken out as it is read, so "try again" appears with one prompt only.
        notice = std::exchange(session->notice, QString());
    }
    // Posted after the lock above is released, since postToOwner() locks the same non-recursive
    // mutex.
    postToOwner(session, [session, prompt, secret, notice](PamDeviceOwnerAuth &owner) {
        owner.showPrompt(session, CredentialPrompter::Request{session->reason, prompt, secret, notice});
    });
    std::unique_lock lock(session->mutex);
    session->changed.wait(lock, [&] { return session->answered || session->abandoned; });
    if (session->abandoned) {
        // The answer and the abandonment can both arrive before this thread wakes. PAM won't
        // receive the buffer then, so it is wiped and freed here.
        if (session->answer) {
            explicit_bzero(session->answer, strlen(session->answer));
            free(session->answer);
        }
        session->answer = nullptr;
        return nullptr;
    }
    // Ownership moves to the caller; the session keeps no pointer to memory that PAM will free.
    return std::exchange(session->answer, nullptr);
}

// PAM's callback, run on the PAM thread inside pam_authenticate(). On success PAM takes over the
// reply array and its strings; on failure `*responses` is left alone and everything gathered so
// far is released here.
int converse(int count, const pam_message **messages, pam_response **responses, void *data)
{
    auto *conversation = static_cast<Conversation *>(data);
    if (count <= 0 || count > PAM_MAX_NUM_MSG)
        return PAM_CONV_ERR;
    // Zeroed, so that `fail` can tell which replies hold a string, and so that messages needing no
    // answer keep a null reply.
    auto *replies = static_cast<pam_response *>(calloc(size_t(count), sizeof(pam_response)));
    if (!replies)
        return PAM_BUF_ERR;
    // Earlier answers may be passwords: if the second of two prompts is cancelled, the first reply
    // is wiped before it is freed.
    auto fail = [&](int status) {
        for (int i = 0; i < count; ++i) {
            if (replies[i].resp) {
                explicit_bzero(replies[i].resp, strlen(replies[i].resp));
                free(replies[i].resp);
            }
        }
        free(replies);
        return status;
    };
    for (int i = 0; i < count; ++i) {
        const pam_message *message = messages[i];
        const QString text = QString::fromLocal8Bit(message->msg ? message->msg : "").trimmed();
        switch (message->msg_style) {
        case PAM_PROMPT_ECHO_OFF:
        case PAM_PROMPT_ECHO_ON: {
            char *answer = askUser(conversation->session, text, message->msg_style == PAM_PROMPT_ECHO_OFF);
            if (!answer)
                return fail(PAM_CONV_ERR);
            replies[i].resp = answer;
            break;
        }
        case PAM_ERROR_MSG:
        case PAM_TEXT_INFO: {
            const std::shared_ptr<Session> session = conversation->session;
            // Unlike a prompt, this doesn't wait: the stack carries on while the message is
            // displayed.
            postToOwner(session, [session, text](PamDeviceOwnerAuth &owner) { owner.showMessage(session, text); });
            break;
        }
        default:
            return fail(PAM_CONV_ERR);
        }
    }
    *responses = replies;
    return PAM_SUCCESS;
}

DeviceOwnerAuth::Outcome runCheck(const Conversation &conversation)
{
    using Outcome = DeviceOwnerAuth::Outcome;
    const std::shared_ptr<Session> &session = conversation.session;
    const PamDeviceOwnerAuth::Environment &env = conversation.environment;

    const QByteArray service = env.service.toLocal8Bit();
    const QByteArray user = env.user.toLocal8Bit();
    const QByteArray configDirectory = env.configDirectory.toLocal8Bit();
    // PAM keeps this pointer until pam_end(), so `conversation` must outlive the handle; the
    // thread's lambda owns it for that long.
    pam_conv callbacks{&converse, const_cast<Conversation *>(&conversation)};
    pam_handle_t *handle = nullptr;
    const int started = configDirectory.isEmpty()
        ? pam_start(service.constData(), user.constData(), &callbacks, &handle)
        : pam_start_confdir(service.constData(), user.constData(), &callbacks, configDirectory.constData(),
                            &handle);
    if (started != PAM_SUCCESS || !handle) {
        qCWarning(lcAuth) << "PAM could not start:" << started;
        if (handle)
            pam_end(handle, started);
        return Outcome::error;
    }
    // Modules that look at the terminal see the display, as for a screen locker.
    if (const QByteArray display = qgetenv("DISPLAY"); !display.isEmpty())
        pam_set_item(handle, PAM_TTY, display.constData());

    int status = PAM_AUTH_ERR;
    for (int attempt = 1; attempt <= PamDeviceOwnerAuth::maximumTries; ++attempt) {
        status = pam_authenticate(handle, 0);
        // Only a wrong password is worth another try. With three wrong passwords, attempts 1 and 2
        // lead to a new prompt with the notice, and the loop ends after attempt 3 with
        // PAM_AUTH_ERR, reported as `failed`.
        if (status != PAM_AUTH_ERR)
            break;
        std::lock_guard lock(session->mutex);
        // A cancelled prompt makes converse() fail, which a stack may also report as PAM_AUTH_ERR.
        // Without this test the user would be asked again after closing the prompt.
        if (session->cancelled || session->abandoned)
            break;
        session->notice = QStringLiteral("Sorry, try again.");
    }
    pam_end(handle, status);

    std::lock_guard lock(session->mutex);
    if (status == PAM_SUCCESS)
        return Outcome::success;
    // Tested before the status, because the code a stack returns after a cancelled conversation
    // would otherwise read as a failure or an error.
    if (session->cancelled)
        return Outcome::cancelled;
    switch (status) {
    case PAM_AUTH_ERR:
    case PAM_MAXTRIES:
        return Outcome::failed;
    default:
        qCWarning(lcAuth) << "PAM could not check the password:" << status;
        return Outcome::error;
    }
}

} // namespace

// --- The main thread -----------------------------------------------------------------------------

PamDeviceOwnerAuth::PamDeviceOwnerAuth(Environment environment, QObject *parent)
    : QObject(parent)
    , m_env(std::move(environment))
{
    Q_ASSERT(m_env.prompter);
    // At quit a check in progress is abandoned, and its thread, once out of the stack, ends.
    m_stopAtQuit = WorkerThreads::add([this, threads = m_threads](std::chrono::milliseconds limit) {
        // Wakes a thread blocked on a prompt, so that the wait below only has to cover what the
        // stack itself is doing.
        if (const std::shared_ptr<Session> session = m_current)
            abandon(session);
        std::unique_lock lock(threads->mutex);
        return threads->ended.wait_for(lock, limit, [&] { return threads->running == 0; });
    });
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // A copy, because finish() resets `m_current` and the session is still needed until then.
        const std::shared_ptr<Session> session = m_current;
        if (!session)
            return;
        qCWarning(lcAuth) << "the authentication stack did not answer in time";
        abandon(session);
        m_env.prompter->close();
        finish(session, Outcome::error);
    });
}

PamDeviceOwnerAuth::~PamDeviceOwnerAuth()
{
    // The pending reply is not called; the thread finds no owner and its result is dropped.
    if (const std::shared_ptr<Session> session = m_current)
        abandon(session);
}

QString PamDeviceOwnerAuth::user() const
{
    if (!m_env.user.isEmpty())
        return m_env.user;
    // Looked up once. A failed lookup is remembered too, as an empty name.
    if (!m_processUser)
        m_processUser = userOfProcess().value_or(QString());
    return *m_processUser;
}

bool PamDeviceOwnerAuth::canEvaluate() const
{
    const QString name = user();
    // With no name the answer is still true; evaluate() then reports the error.
    return name.isEmpty() || !accountHasNoPassword(name);
}

void PamDeviceOwnerAuth::evaluate(const QString &reason, std::function<void(Outcome)> reply)
{
    if (m_current) {
        // Queued, so the reply never runs inside the caller's own call to evaluate().
        QMetaObject::invokeMethod(this, [reply = std::move(reply)] { reply(Outcome::error); }, Qt::QueuedConnection);
        return;
    }
    auto session = std::make_shared<Session>();
    session->reason = reason;
    session->reply = std::move(reply);
    session->owner = this;
    m_current = session;

    Conversation conversation{session, m_env};
    // Resolved here on the main thread, so the PAM thread gets a definite account name.
    conversation.environment.user = user();
    if (conversation.environment.user.isEmpty()) {
        qCWarning(lcAuth) << "the account of this process has no name";
        QMetaObject::invokeMethod(this, [this, session] { finish(session, Outcome::error); }, Qt::QueuedConnection);
        return;
    }
    m_timer.start(m_env.timeout);
    {
        std::lock_guard lock(m_threads->mutex);
        // Counted before the thread exists, so the wait at quit can't see zero while one is about
        // to start.
        ++m_threads->running;
    }
    // The lambda holds its own reference to the counter, which must stay valid if the backend is
    // destroyed first.
    std::thread([conversation = std::move(conversation), threads = m_threads] {
        const Outcome outcome = runCheck(conversation);
        const std::shared_ptr<Session> session = conversation.session;
        postToOwner(session, [session, outcome](PamDeviceOwnerAuth &owner) {
            // A check that timed out or was cancelled has already been finished, and a new one may
            // be running; a late result must not close that one's prompt.
            if (owner.m_current != session)
                return;
            owner.m_env.prompter->close();
            owner.finish(session, outcome);
        });
        std::lock_guard lock(threads->mutex);
        --threads->running;
        threads->ended.notify_all();
    }).detach();
}

void PamDeviceOwnerAuth::showPrompt(const std::shared_ptr<Session> &session, const CredentialPrompter::Request &request)
{
    if (m_current != session)
        return;
    // The user has all the time they need to type.
    m_timer.stop();
    QPointer<PamDeviceOwnerAuth> self(this);
    m_env.prompter->ask(request, [self, session](QByteArray *typed) {
        std::lock_guard lock(session->mutex);
        if (typed) {
            // Uses malloc because PAM releases replies with free(). The extra byte holds the
            // terminator: 8 typed bytes take 9. An empty entry still gives a non-null one-byte
            // string, so it counts as an answer and not as a cancellation.
            session->answer = static_cast<char *>(malloc(size_t(typed->size()) + 1));
            if (session->answer) {
                memcpy(session->answer, typed->constData(), size_t(typed->size()));
                session->answer[typed->size()] = '\0';
            }
            wipe(*typed);
        }
        if (!session->answer)
            session->cancelled = true;
        session->answered = true;
        session->changed.notify_all();
        if (!self || self->m_current != session)
            return;
        // Queued because this callback still holds the session mutex, and abandon() locks it
        // again.
        if (session->cancelled) {
            // Closing the prompt ends the check at once, whatever the stack does next.
            QMetaObject::invokeMethod(self, [self, session] {
                if (!self)
                    return;
                self->abandon(session);
                self->finish(session, Outcome::cancelled);
            }, Qt::QueuedConnection);
            return;
        }
        // The stack is working again, so it gets the full time limit anew after each answer.
        self->m_timer.start(self->m_env.timeout);
    });
}

void PamDeviceOwnerAuth::showMessage(const std::shared_ptr<Session> &session, const QString &message)
{
    if (m_current != session)
        return;
    QPointer<PamDeviceOwnerAuth> self(this);
    m_env.prompter->inform(session->reason, message, [self, session] {
        // The stack may be waiting for a finger and can't be interrupted: stop waiting for it.
        {
            // Scoped so that the mutex is free again before abandon() takes it.
            std::lock_guard lock(session->mutex);
            session->cancelled = true;
        }
        if (!self || self->m_current != session)
            return;
        self->abandon(session);
        self->finish(session, Outcome::cancelled);
    });
}

void PamDeviceOwnerAuth::abandon(const std::shared_ptr<Session> &session)
{
    // Both fields change under one lock: a thread that sees no owner also sees that it must stop
    // asking.
    std::lock_guard lock(session->mutex);
    session->abandoned = true;
    session->owner = nullptr;
    session->changed.notify_all();
}

void PamDeviceOwnerAuth::finish(std::shared_ptr<Session> session, Outcome outcome)
{
    // Several paths can end the same check, such as a timeout and a queued result. The first one
    // wins and later calls do nothing, so the reply runs at most once.
    if (m_current != session)
        return;
    m_timer.stop();
    m_current.reset();
    // Called last, with `m_current` already cleared, so the reply may start a new check at once.
    if (session->reply)
        std::exchange(session->reply, nullptr)(outcome);
}
