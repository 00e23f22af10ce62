/*
 * Asks for the accessibility permission and, when a restart is needed for direct paste, offers it
 * and carries it out. The offer runs after a delay; accepting it leads to relaunch(), which
 * prepares the app and replaces the process with a fresh start of the same program. A successful
 * exec does not return, so whatever follows it handles failure.
 */
#include "App/Shell/PermissionsManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>

#include "App/Clipboard/ClipboardHistoryStore.h"
#include "App/Platform/AppSettings.h"
#include "App/Platform/EventPoster.h"
#include "App/Platform/Logging.h"
#include "App/Platform/QtScheduler.h"
#include "App/Platform/UserDefaults.h"
#include "App/Platform/Workspace.h"

#include <fcntl.h>
#include <unistd.h>

#include <vector>

using namespace Qt::StringLiterals;

QList<PermissionType> allPermissionTypes()
{
    return {PermissionType::accessibility};
}

namespace {

void showRestartAlert(const std::function<void(QMessageBox &)> &dress, std::function<void(bool)> answer)
{
    auto *box = new QMessageBox(QMessageBox::Information, u"Orbelle"_s,
                                u"Copied. Restart Orbelle once to paste directly."_s);
    box->setInformativeText(u"You've allowed Orbelle to paste into other apps; this takes effect "
                            u"after a restart. For now, press Ctrl+V to paste."_s);
    QPushButton *restart = box->addButton(u"Restart Orbelle"_s, QMessageBox::AcceptRole);
    box->addButton(u"Later"_s, QMessageBox::RejectRole);
    box->setDefaultButton(restart);
    // The box has no parent to free it, so it deletes itself on closing.
    box->setAttribute(Qt::WA_DeleteOnClose);
    if (dress)
        dress(*box);
    // Not modal in an event loop of its own: the main thread keeps running while it shows.
    QObject::connect(box, &QMessageBox::finished, box, [box, restart, answer] {
        // Only the restart button counts as yes; Later or closing the box in another way answers
        // false.
        answer(box->clickedButton() == restart);
    });
    box->show();
    box->raise();
    box->activateWindow();
}

} // namespace

PermissionsManager::PermissionsManager(Environment environment, QObject *parent)
    : QObject(parent)
    , m_env(std::move(environment))
{
    // These three are used without a test later on; the workspace and the relaunch hooks are
    // optional and checked where they are used.
    Q_ASSERT(m_env.poster && m_env.settings && m_env.scheduler);
    if (!m_env.showRestartOffer)
        m_env.showRestartOffer = [dress = m_env.dressRestartOffer](std::function<void(bool)> answer) {
            showRestartAlert(dress, std::move(answer));
        };
    if (!m_env.exec)
        m_env.exec = execProgram;
}

void PermissionsManager::requestAccessibility()
{
    if (m_env.poster->isAccessibilityTrusted())
        return;
    // Recorded only when a request really goes out: the early return for a trusted app leaves the
    // setting alone.
    m_env.settings->accessibilityPrompted.set(true);
    m_env.poster->requestAccessibility();
}

void PermissionsManager::offerRestartToFinish()
{
    if (m_offeredRestart)
        return;
    // Set when the offer is scheduled, not when it shows, so a second call during the delay adds
    // no second box. Answering Later does not clear it.
    m_offeredRestart = true;
    m_offerWork = m_env.scheduler->asyncAfter(restartOfferDelay, [this] {
        m_env.showRestartOffer([this](bool restart) {
            if (restart)
                relaunch();
        });
    });
}

void PermissionsManager::relaunch()
{
    const QString program = QCoreApplication::applicationFilePath();
    QStringList arguments = QCoreApplication::arguments();
    // The new process expects its program name as the first argument, so the path fills in when
    // the list is empty.
    if (arguments.isEmpty())
        arguments.append(program);
    // Has to run before the exec: on success no later code or destructor of this process runs.
    if (m_env.prepareForRelaunch)
        m_env.prepareForRelaunch();
    qCInfo(lcPaste) << "restarting to finish turning on direct paste";
    m_env.exec(program, arguments);
    // Still here: the new start could not be made.
    qCWarning(lcPaste) << "restart failed; running on";
    // Counterpart of prepareForRelaunch, since the app goes on in this same process.
    if (m_env.resumeAfterFailedRelaunch)
        m_env.resumeAfterFailedRelaunch();
    if (m_env.workspace)
        m_env.workspace->beep();
}

void PermissionsManager::execProgram(const QString &program, const QStringList &arguments)
{
    if (program.isEmpty())
        return;
    // Nothing of this process may outlive it in the new one: an inherited X connection would keep
    // our hot-key grabs, an inherited lock file the store's lock.
    const QDir fds(u"/proc/self/fd"_s);
    // QDir::System is needed because descriptors of sockets and pipes appear as links without a
    // real target, which the listing would otherwise leave out.
    const QStringList entries = fds.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool ok = false;
        const int fd = entry.toInt(&ok);
        // Descriptors 0 to 2 stay open, so the new process keeps the standard streams.
        if (ok && fd > 2) {
            const int flags = ::fcntl(fd, F_GETFD);
            // Marked to close on exec rather than closed now: if the exec fails, this process
            // still needs them. A descriptor already closed, such as the one that read the
            // listing, fails F_GETFD and is skipped.
            if (flags >= 0)
                ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
        }
    }
    const QByteArray path = QFile::encodeName(program);
    std::vector<QByteArray> storage;
    storage.reserve(size_t(arguments.size()));
    for (const QString &argument : arguments)
        storage.push_back(argument.toLocal8Bit());
    std::vector<char *> argv;
    // The pointers lead into `storage`, which must be filled before this loop and stay unchanged
    // until the exec; a later push_back could move the arrays.
    for (QByteArray &argument : storage)
        argv.push_back(argument.data());
    // execv finds the end of the list by a null pointer, so two arguments make three entries.
    argv.push_back(nullptr);
    ::execv(path.constData(), argv.data());
}
