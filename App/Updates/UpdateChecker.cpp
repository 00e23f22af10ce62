/*
 * Finds out whether a newer release exists and publishes the answer as one state. checkIfDue()
 * looks at the stored time of the last check and queues check(), which asks the client;
 * finishCheck() then turns the reply into failed, updateAvailable or upToDate. The checking state
 * is also the guard against a second request, so a fetch has to end in finishCheck() before
 * another check can start.
 */
#include "App/Updates/UpdateChecker.h"

#include <QStringList>

#include "App/Platform/AppSettings.h"
#include "App/Platform/Logging.h"
#include "App/Platform/QtScheduler.h"
#include "App/Platform/UserDefaults.h"

using namespace Qt::StringLiterals;

namespace {

// A piece that is left out leaves no gap, so later numbers move up: "1.rc1.3" gives 1 and 3, and
// "1.2-beta" gives just 1.
QList<qint64> versionNumbers(const QString &version)
{
    QList<qint64> numbers;
    for (const QString &piece : version.split(u'.', Qt::SkipEmptyParts)) {
        // An optional sign and digits only, within 64 bits; "0-beta" and "rc1" are left out.
        qsizetype start = (piece.startsWith(u'+') || piece.startsWith(u'-')) ? 1 : 0;
        // A lone sign has no digits to read.
        if (start == piece.size())
            continue;
        bool digits = true;
        for (qsizetype i = start; i < piece.size() && digits; ++i)
            digits = piece[i] >= u'0' && piece[i] <= u'9';
        if (!digits)
            continue;
        bool ok = false;
        // Digits alone can still exceed 64 bits; ok is then false and the piece is left out like
        // any other unreadable one.
        const qint64 number = piece.toLongLong(&ok);
        if (ok)
            numbers.append(number);
    }
    return numbers;
}

} // namespace

UpdateChecker::UpdateChecker(AppSettings &settings, Scheduler &scheduler, UpdateServiceClient &client,
                             const QString &currentVersion, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_scheduler(scheduler)
    , m_client(client)
    , m_currentVersion(currentVersion.isEmpty() ? u"0.0.0"_s : currentVersion)
{
}

UpdateChecker::~UpdateChecker() = default;

bool UpdateChecker::isConfigured() const
{
    return m_client.isConfigured();
}

void UpdateChecker::checkIfDue()
{
    if (!isConfigured())
        return;
    // Both times are in seconds since the epoch, hence the division of the milliseconds. A stored
    // value of 0 or less counts as never checked.
    const double last = m_settings.updateLastCheckedAt.value();
    const double now = double(m_scheduler.now().toMSecsSinceEpoch()) / 1000.0;
    // A stored time ahead of the clock (a clock once set years ahead) counts as due: otherwise it
    // would silence the check until that time.
    if (last > 0 && now >= last && now - last < double(checkInterval))
        return;
    m_dueCheck = m_scheduler.asyncAfter(Scheduler::Duration(0), [this] { check(); });
}

void UpdateChecker::check()
{
    if (m_state.kind == CheckState::Kind::checking || !isConfigured())
        return;
    // Set before fetch(), so that a reply delivered within that call would still leave its result
    // as the last state.
    setState(CheckState{CheckState::Kind::checking, {}, {}, {}, {}});
    m_settings.updateLastCheckedAt.set(double(m_scheduler.now().toMSecsSinceEpoch()) / 1000.0);
    m_client.fetch([this](UpdateServiceClient::FetchResult fetched) { finishCheck(std::move(fetched)); });
}

void UpdateChecker::finishCheck(UpdateServiceClient::FetchResult fetched)
{
    // Starts from an empty state, so no release details or message of an earlier check carry over.
    CheckState state;
    if (!fetched) {
        state.kind = CheckState::Kind::failed;
        state.message = message(fetched.error());
        setState(state);
        return;
    }
    const auto read = UpdateServiceClient::readReply(fetched.value());
    if (!read) {
        state.kind = CheckState::Kind::failed;
        state.message = message(read.error());
        setState(state);
        return;
    }
    if (isNewer(read->latestVersion, m_currentVersion)) {
        state.kind = CheckState::Kind::updateAvailable;
        state.latestVersion = read->latestVersion;
        state.releaseURL = read->releaseURL;
        state.downloadURL = read->downloadURL;
        state.downloadName = read->downloadName;
        state.downloadSize = read->downloadSize;
        qCInfo(lcUpdates).noquote() << "release" << read->latestVersion << "is newer than" << m_currentVersion;
    } else {
        state.kind = CheckState::Kind::upToDate;
    }
    setState(state);
}

bool UpdateChecker::isNewer(const QString &latest, const QString &current)
{
    const QList<qint64> a = versionNumbers(latest);
    const QList<qint64> b = versionNumbers(current);
    // "1.10" is newer than "1.9" because 10 > 9 as numbers; "1.2" and "1.2.0" tie, since the
    // missing third number reads as 0, and a tie is not newer.
    for (qsizetype i = 0; i < std::max(a.size(), b.size()); ++i) {
        const qint64 x = i < a.size() ? a[i] : 0;
        const qint64 y = i < b.size() ? b[i] : 0;
        if (x != y)
            return x > y;
    }
    return false;
}

QString UpdateChecker::message(UpdateServiceClient::Failure failure)
{
    switch (failure) {
    case UpdateServiceClient::Failure::unreachable:
        return u"Couldn't reach the update server. Check your connection."_s;
    case UpdateServiceClient::Failure::serverError:
        return u"The update server returned an error. Try again later."_s;
    case UpdateServiceClient::Failure::unexpectedReply:
        return u"Unexpected reply from the update server."_s;
    }
    return {};
}

void UpdateChecker::setState(CheckState state)
{
    // Every assignment is a step of a check (idle or a result, then checking, then a result), so
    // each one is a real change and is published.
    m_state = std::move(state);
    Q_EMIT checkStateChanged(m_state);
}
