/*
 * Offers e-mail as the one share target and starts the mail program with the content on its
 * command line. emailArguments is the single place that decides what can be sent: targets offers
 * nothing when its list is empty, and share passes the same list to the launcher.
 */
#include "App/Platform/x11/XdgEmailShareService.h"

#include <QProcess>
#include <QStandardPaths>

#include "App/Platform/Logging.h"

using namespace Qt::StringLiterals;

XdgEmailShareService::XdgEmailShareService(QString program, Launcher launcher)
    : m_program(std::move(program))
    , m_launcher(std::move(launcher))
{
    if (!m_launcher) {
        m_launcher = [](const QString &path, const QStringList &arguments) {
            // startDetached forks and execs the program itself: no shell, no wait for it to end.
            return QProcess::startDetached(path, arguments);
        };
    }
}

QStringList XdgEmailShareService::emailArguments(const Content &content)
{
    QStringList files;
    std::optional<QString> body;
    for (const QUrl &url : content.urls) {
        // Every local file is attached, but only the first valid link that isn't a local file
        // becomes the body. A link and the file /tmp/a.pdf give --utf8, --body with the link, then
        // --attach /tmp/a.pdf.
        if (url.isLocalFile())
            files.append(url.toLocalFile());
        else if (!body && url.isValid())
            body = url.toString(QUrl::FullyEncoded);
    }
    // The text counts only when there are no URLs at all.
    if (content.urls.isEmpty() && content.text && !content.text->isEmpty())
        body = *content.text;
    if (!body && files.isEmpty())
        return {};
    QStringList arguments{u"--utf8"_s};
    if (body)
        arguments << u"--body"_s << *body;
    for (const QString &file : std::as_const(files))
        arguments << u"--attach"_s << file;
    return arguments;
}

QList<ShareService::Target> XdgEmailShareService::targets(const Content &content) const
{
    if (m_program.isEmpty() || content.concealed || emailArguments(content).isEmpty())
        return {};
    return {Target{QString::fromLatin1(emailTargetID), u"Email"_s, u"envelope"_s}};
}

bool XdgEmailShareService::share(const Content &content, const QString &targetID)
{
    // Asks targets again, so a concealed item is refused here even if a caller never looked at the
    // offer.
    if (targetID != QLatin1String(emailTargetID) || targets(content).isEmpty())
        return false;
    const bool started = m_launcher(m_program, emailArguments(content));
    if (!started)
        qCWarning(lcServices) << "the mail handler could not be started";
    return started;
}
