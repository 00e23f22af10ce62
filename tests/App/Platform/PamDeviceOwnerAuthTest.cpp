#include "App/Platform/PamDeviceOwnerAuth.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "tests/support/ApplicationTest.h"

using namespace Qt::StringLiterals;
using Outcome = DeviceOwnerAuth::Outcome;

namespace {

// The test module of libpam-wrapper: checks a user and password against a throw-away file.
const QString matrixModule = u"/usr/lib/x86_64-linux-gnu/pam_wrapper/pam_matrix.so"_s;

// Types the queued answers (none: cancels) and records every prompt and message.
class ScriptedPrompter final : public CredentialPrompter
{
public:
    void ask(const Request &request, Answer answer) override
    {
        requests.append(request);
        if (typed.isEmpty() || !typed.first()) {
            if (!typed.isEmpty())
                typed.removeFirst();
            answer(nullptr);
            return;
        }
        QByteArray bytes = typed.takeFirst()->toUtf8();
        answer(&bytes);
        wipedAfterUse = wipedAfterUse && bytes.isEmpty();
    }
    void inform(const QString &, const QString &message, std::function<void()>) override { messages.append(message); }
    void close() override { ++closes; }

    QList<std::optional<QString>> typed;
    QList<Request> requests;
    QStringList messages;
    int closes = 0;
    bool wipedAfterUse = true;
};

class PamDeviceOwnerAuthTest : public ApplicationTest
{
protected:
    void SetUp() override
    {
        if (!QFileInfo::exists(matrixModule))
            GTEST_SKIP() << "libpam-wrapper's pam_matrix module is not installed";
        ASSERT_TRUE(folder.isValid());
        write(u"passdb"_s, "owner:correct horse:orbelle-test\n");
        write(u"orbelle-test"_s, "auth required " + matrixModule.toUtf8() + " passdb=" + folder.filePath(u"passdb"_s).toUtf8() + "\n");
    }

    void write(const QString &name, const QByteArray &content)
    {
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    std::unique_ptr<PamDeviceOwnerAuth> backend(const QString &user = u"owner"_s, const QString &service = u"orbelle-test"_s)
    {
        PamDeviceOwnerAuth::Environment env;
        env.prompter = &prompter;
        env.user = user;
        env.configDirectory = folder.path();
        env.service = service;
        return std::make_unique<PamDeviceOwnerAuth>(env);
    }

    // Runs one check to its answer.
    std::optional<Outcome> check(PamDeviceOwnerAuth &auth)
    {
        std::optional<Outcome> outcome;
        auth.evaluate(u"show a hidden clipboard item"_s, [&](Outcome answer) { outcome = answer; });
        EXPECT_FALSE(outcome.has_value()) << "never answered from inside evaluate";
        QDeadlineTimer deadline(10000);
        while (!outcome && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return outcome;
    }

    QTemporaryDir folder;
    ScriptedPrompter prompter;
};

TEST_F(PamDeviceOwnerAuthTest, AnswersOfTheStack)
{
    // (An account the stack does not know answers like a wrong password: PAM does not tell.)
    struct Case { const char *name; QList<std::optional<QString>> typed; Outcome expected; int prompts; };
    const Case cases[] = {
        {"RightPassword", {u"correct horse"_s}, Outcome::success, 1},
        {"WrongThenRight", {u"wrong"_s, u"correct horse"_s}, Outcome::success, 2},
        {"WrongThreeTimes", {u"a"_s, u"b"_s, u"c"_s, u"correct horse"_s}, Outcome::failed, 3},
        {"Cancelled", {std::nullopt}, Outcome::cancelled, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        prompter = ScriptedPrompter();
        prompter.typed = c.typed;
        auto auth = backend();
        EXPECT_TRUE(auth->canEvaluate());
        EXPECT_EQ(check(*auth), c.expected);
        EXPECT_EQ(prompter.requests.size(), c.prompts);
        EXPECT_FALSE(auth->isEvaluating());
        EXPECT_TRUE(prompter.wipedAfterUse);
        ASSERT_FALSE(prompter.requests.isEmpty());
        EXPECT_EQ(prompter.requests.first().reason, u"show a hidden clipboard item"_s);
        EXPECT_TRUE(prompter.requests.first().secret);
        EXPECT_TRUE(prompter.requests.first().notice.isEmpty());
        if (c.prompts > 1) {
            EXPECT_EQ(prompter.requests.at(1).notice, u"Sorry, try again."_s);
        }
    }
}

TEST_F(PamDeviceOwnerAuthTest, ErrorsOfTheLayerAreNotSuccess)
{
    write(u"broken"_s, "auth required /nonexistent/pam_missing.so\n");
    struct Case { const char *name; QString user; QString service; };
    const Case cases[] = {
        {"ModuleMissing", u"owner"_s, u"broken"_s},
        {"NoServiceAndNoDefault", u"owner"_s, u"orbelle-absent"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        prompter = ScriptedPrompter();
        prompter.typed = {u"correct horse"_s};
        auto auth = backend(c.user, c.service);
        const std::optional<Outcome> outcome = check(*auth);
        ASSERT_TRUE(outcome.has_value());
        EXPECT_NE(*outcome, Outcome::success);
        EXPECT_NE(*outcome, Outcome::cancelled);
    }
}

TEST_F(PamDeviceOwnerAuthTest, AServiceOfOursFallsBackToTheDefaultStack)
{
    // No "orbelle" file: PAM takes "other", as the system's default stack.
    write(u"other"_s, "auth required " + matrixModule.toUtf8() + " passdb=" + folder.filePath(u"passdb"_s).toUtf8() + "\n");
    write(u"passdb"_s, "owner:correct horse:orbelle\n");
    prompter.typed = {u"correct horse"_s};
    auto auth = backend(u"owner"_s, QString::fromLatin1(PamDeviceOwnerAuth::serviceName));
    EXPECT_EQ(check(*auth), Outcome::success);
}

TEST_F(PamDeviceOwnerAuthTest, AStackThatDoesNotAnswerInTimeIsAnError)
{
    // A module busy on its own (here: a command that takes seconds) is not waiting for the user.
    const QString execModule = u"/usr/lib/x86_64-linux-gnu/security/pam_exec.so"_s;
    if (!QFileInfo::exists(execModule))
        GTEST_SKIP() << "pam_exec is not installed";
    write(u"slow"_s, "auth required " + execModule.toUtf8() + " /bin/sleep 3\n");
    PamDeviceOwnerAuth::Environment env;
    env.prompter = &prompter;
    env.user = u"owner"_s;
    env.configDirectory = folder.path();
    env.service = u"slow"_s;
    env.timeout = std::chrono::milliseconds(200);
    PamDeviceOwnerAuth auth(env);
    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_EQ(check(auth), Outcome::error);
    EXPECT_LT(elapsed.elapsed(), 2500) << "answered without waiting for the stack";
    EXPECT_GE(prompter.closes, 1);
}

TEST_F(PamDeviceOwnerAuthTest, OneCheckAtATime)
{
    prompter.typed = {u"correct horse"_s};
    auto auth = backend();
    std::optional<Outcome> first;
    std::optional<Outcome> second;
    auth->evaluate(u"r"_s, [&](Outcome outcome) { first = outcome; });
    auth->evaluate(u"r"_s, [&](Outcome outcome) { second = outcome; });
    QDeadlineTimer deadline(10000);
    while ((!first || !second) && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(first, Outcome::success);
    EXPECT_EQ(second, Outcome::error);
}

} // namespace
