#pragma once

#include <QStringList>

#include <functional>

#include "App/Platform/ShareService.h"

// Sharing on the Linux desktop, which has no system share service: e-mail through the desktop's
// mail handler (`xdg-email`), with a link or a text as the message body and files as attachments.
// The program is started detached with its arguments as a list (never through a shell) and is not
// waited for. Without xdg-email nothing is offered.
//
// A concealed item is not offered: its text would be passed on a command line, which other users
// of the machine can read while the mail handler starts.
class XdgEmailShareService final : public ShareService
{
public:
    // Starts `program` with `arguments` detached; true when it was started.
    using Launcher = std::function<bool(const QString &program, const QStringList &arguments)>;

    static constexpr const char *emailTargetID = "email";

    // `program`: the path of xdg-email (empty: none installed). `launcher`: none starts the program
    // detached with QProcess.
    explicit XdgEmailShareService(QString program, Launcher launcher = {});

    QList<Target> targets(const Content &content) const override;
    bool share(const Content &content, const QString &targetID) override;

    // xdg-email's arguments for a content: "--utf8", then the text or link as "--body", or each
    // file as "--attach"; empty when there is nothing to send.
    static QStringList emailArguments(const Content &content);

private:
    QString m_program;
    Launcher m_launcher;
};
