#include "App/Platform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QDateTime>
#include <QMutexLocker>
#include <QThread>
#include <QStandardPaths>

#include <algorithm>
#include <chrono>
#include <map>
#include <thread>
#include <vector>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "App/Platform/Logging.h"
#include "App/Platform/SerialQueue.h"
#include "Kit/Support/Json.h"
#include "Kit/Support/PrivateFiles.h"

namespace {

// Writers of this app's own (another object, another copy of the app) take turns on one folder:
// each takes in what the other wrote before it writes. Without turns, a write put in place over a
// newer one it had not read would, for the moment before its writer repairs it, look to the other
// like an edit, and be taken in. An advisory lock on the folder itself leaves no file behind;
// other programs don't take it and are handled by the read-and-swap rounds.
//
// The wait for a turn is bounded: a writer of another copy that is stopped or stuck while holding
// it must not hold this one (the main thread's flush at quit among them) for good. Past the bound
// the write goes ahead without a turn, as another program's would.
class FolderTurn
{
public:
    static constexpr auto longestWait = std::chrono::milliseconds(250);

    explicit FolderTurn(const QString &folder)
        : m_fd(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        if (m_fd < 0)
            return;
        const auto giveUpAt = std::chrono::steady_clock::now() + longestWait;
        while (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno == EINTR)
                continue;
            if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() >= giveUpAt) {
                qCWarning(lcSettings) << "the settings folder's turn was not given within"
                                      << longestWait.count() << "ms; writing without it";
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    ~FolderTurn()
    {
        if (m_fd >= 0)
            ::close(m_fd);   // closing gives the turn back
    }
    FolderTurn(const FolderTurn &) = delete;
    FolderTurn &operator=(const FolderTurn &) = delete;

private:
    int m_fd;
};


// Far above any settings file; a bound on what a damaged or planted file makes us allocate.
constexpr qint64 maxSettingsBytes = qint64(16) << 20;

// A regular file (or a link to one) too large to be read: unreadable for its size alone, so it
// can be moved aside like a damaged one. Other unreadable things (pipes, folders) are left alone.
bool isOversizedFile(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() && info.size() > maxSettingsBytes;
}

// Where the JSON value that starts at `from` ends: the first ',' or '}' outside strings, arrays
// and objects. -1 when the text ends first.
qsizetype endOfValue(const QByteArray &text, qsizetype from)
{
    int depth = 0;
    bool inString = false;
    for (qsizetype i = from; i < text.size(); ++i) {
        const char c = text.at(i);
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"')
            inString = true;
        else if (c == '[' || c == '{')
            ++depth;
        else if ((c == ']' || c == '}') && depth > 0)
            --depth;
        else if ((c == ',' || c == '}') && depth == 0)
            return i;
    }
    return -1;
}

bool isJsonSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The members of a damaged settings object that can still be read: walks the top-level object
// member by member and keeps each one whose key and value text parse on their own. Stops at the
// first place where no member can be made out (the damage itself, or the end of a cut-off file).
Json::Value readableMembers(const QByteArray &text)
{
    Json::Value members = Json::Value::object();
    qsizetype at = 0;
    const auto skipSpace = [&] {
        while (at < text.size() && isJsonSpace(text.at(at)))
            ++at;
    };
    skipSpace();
    if (at >= text.size() || text.at(at) != '{')
        return members;
    ++at;
    while (true) {
        skipSpace();
        if (at >= text.size() || text.at(at) != '"')
            break;
        // The key: a string token, read through the strict parser.
        qsizetype keyEnd = at + 1;
        while (keyEnd < text.size() && text.at(keyEnd) != '"') {
            if (text.at(keyEnd) == '\\')
                ++keyEnd;
            ++keyEnd;
        }
        if (keyEnd >= text.size())
            break;
        auto key = Json::parse(text.mid(at, keyEnd + 1 - at));
        at = keyEnd + 1;
        skipSpace();
        if (!key || !key->is_string() || at >= text.size() || text.at(at) != ':')
            break;
        ++at;
        const qsizetype valueEnd = endOfValue(text, at);
        if (valueEnd < 0)
            break;   // cut off inside this value
        if (auto value = Json::parse(text.mid(at, valueEnd - at)))
            members[key->get<std::string>()] = std::move(value).value();
        at = valueEnd + 1;
        if (text.at(valueEnd) == '}')
            break;
    }
    return members;
}

// Whether two stored values are the same setting: numbers also by kind (1 and 1.0 compare equal but
// differ in type), a signed and an unsigned integer of one value alike.
bool sameValue(const Json::Value &a, const Json::Value &b)
{
    if (a.is_number() && b.is_number())
        return a.is_number_float() == b.is_number_float() && a == b;
    return a == b;
}

// Where a write goes: the file itself, or what a link at its path names (the user's choice: a
// settings file kept elsewhere stays there).
QString writePath(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isSymLink())
        return path;
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? info.symLinkTarget() : canonical;
}

bool isSettingsObject(const QByteArray &bytes)
{
    const auto parsed = Json::parse(bytes);
    return parsed && parsed->is_object();
}

// The file as another program leaves it. One that writes in place (truncates, then writes) can be
// caught half way: an unreadable read is repeated for a moment, until the file stops changing.
Result<QByteArray, PrivateFiles::ReadFailure> readSettled(const QString &path)
{
    auto read = PrivateFiles::readRegularFile(path, maxSettingsBytes);
    for (int attempt = 0; attempt < 10 && read && !isSettingsObject(read.value()); ++attempt) {
        QThread::msleep(20);
        auto again = PrivateFiles::readRegularFile(path, maxSettingsBytes);
        if (again && again.value() == read.value())
            break;
        read = std::move(again);
    }
    return read;
}

// Rounds of read, take in and write before a write gives up for the moment: each round is lost
// only to another program's write within it.
constexpr int maxWriteRounds = 100;

} // namespace

struct UserDefaults::Private
{
    QString filePath;
    Json::Value values = Json::Value::object();
    bool storedValuesLost = false;
    bool writesSuspended = false;
    // The file's bytes as this object last read or wrote them: any other content on disk is a
    // change another program (or a hand edit) made since.
    QByteArray lastSynced;
    // The app's changes the file may not hold yet: each key's generation at its last change, and
    // that of a removal of every key. Where the file differs from `values` at one of these keys the
    // app's value stays; at any other key the file's is taken in. Dropped once a write holding
    // them is in place.
    quint64 generation = 0;
    std::map<std::string, quint64> unsynced;
    std::optional<quint64> unsyncedClear;
    bool writeQueued = false;
    // Writes go to disk here, with their flush: a slow disk never holds up the thread that
    // changed a setting. Made with the first write.
    std::unique_ptr<SerialQueue> writer;

    void markChanged(const std::string &name) { unsynced[name] = ++generation; }
};

UserDefaults::UserDefaults(QObject *parent)
    : QObject(parent)
    , d(std::make_unique<Private>())
{
}

UserDefaults::UserDefaults(const QString &filePath, QObject *parent)
    : UserDefaults(parent)
{
    d->filePath = filePath;
    auto read = PrivateFiles::readRegularFile(filePath, maxSettingsBytes);
    if (!read) {
        if (read.error().kind == PrivateFiles::ReadFailure::Kind::missing)
            return;   // a fresh install: the defaults, written on the first change
        if (isOversizedFile(filePath)) {
            // Nothing of it is read, but it may still be the user's: kept beside, not written over.
            d->storedValuesLost = true;
            moveAsideUnreadable(read.error().message, Json::Value::object());
            return;
        }
        // Kept as it is for the user: nothing written over it in this run.
        d->storedValuesLost = true;
        d->writesSuspended = true;
        qCWarning(lcSettings).noquote()
            << QStringLiteral("could not read the settings (%1); left the file in place, setting "
                              "changes are not saved in this run")
                   .arg(read.error().message);
        return;
    }
    auto parsed = Json::parse(read.value());
    if (parsed && parsed->is_object()) {
        d->values = std::move(parsed).value();
        d->lastSynced = read.value();
        return;
    }
    // Undecodable: moved aside like a damaged history, so that the next write starts afresh
    // without destroying what the user may still recover. The values that can still be read
    // are carried over.
    d->storedValuesLost = true;
    const QString reason = parsed ? QStringLiteral("not a JSON object") : parsed.error();
    moveAsideUnreadable(reason, readableMembers(read.value()));
}

void UserDefaults::moveAsideUnreadable(const QString &reason, Json::Value readable)
{
    const QFileInfo info(d->filePath);
    const auto moved = PrivateFiles::moveAside(d->filePath, info.completeBaseName(),
                                               QDateTime::currentSecsSinceEpoch());
    const auto count = qsizetype(readable.size());
    d->values = std::move(readable);
    if (moved) {
        qCWarning(lcSettings).noquote()
            << QStringLiteral("could not read the settings (%1), moved them to %2; carried over the "
                              "%3 values that could still be read")
                   .arg(reason, moved.value())
                   .arg(count);
        // The values carried over are written to a fresh file now, as changes of this run.
        if (count > 0) {
            for (auto it = d->values.begin(); it != d->values.end(); ++it)
                d->markChanged(it.key());
            scheduleWriteLocked();
        }
        return;
    }
    d->writesSuspended = true;
    qCWarning(lcSettings).noquote()
        << QStringLiteral("could not read the settings (%1) nor move them aside (%2); left the file "
                          "in place, setting changes are not saved in this run")
               .arg(reason, moved.error());
}

UserDefaults::~UserDefaults()
{
    // Runs the write still queued, then ends the thread, while everything it uses is here.
    d->writer.reset();
}

UserDefaults &UserDefaults::standard()
{
    // Lives for the process.
    static UserDefaults *defaults = new UserDefaults(standardFilePath());
    return *defaults;
}

QString UserDefaults::standardFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/orbelle/com.orbelle.Orbelle.json");
}

QString UserDefaults::filePath() const
{
    return d->filePath;
}

bool UserDefaults::storedValuesLost() const
{
    return d->storedValuesLost;
}

bool UserDefaults::writesEnabled() const
{
    return !d->writesSuspended;
}

bool UserDefaults::contains(const QString &key) const
{
    QMutexLocker locker(&m_mutex);
    return d->values.contains(Json::toStd(key));
}

std::optional<nlohmann::ordered_json> UserDefaults::value(const QString &key) const
{
    QMutexLocker locker(&m_mutex);
    const auto found = d->values.find(Json::toStd(key));
    if (found == d->values.end())
        return std::nullopt;
    return *found;
}

std::optional<bool> UserDefaults::boolean(const QString &key) const
{
    const auto stored = value(key);
    if (!stored || !stored->is_boolean())
        return std::nullopt;
    return stored->get<bool>();
}

std::optional<qint64> UserDefaults::integer(const QString &key) const
{
    const auto stored = value(key);
    if (!stored)
        return std::nullopt;
    if (stored->is_number_integer() && !stored->is_number_unsigned())
        return stored->get<qint64>();
    if (stored->is_number_unsigned()) {
        const auto unsignedValue = stored->get<quint64>();
        if (unsignedValue > quint64(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return qint64(unsignedValue);
    }
    return std::nullopt;
}

std::optional<double> UserDefaults::number(const QString &key) const
{
    const auto stored = value(key);
    if (!stored || !stored->is_number())
        return std::nullopt;
    return stored->get<double>();
}

std::optional<QString> UserDefaults::string(const QString &key) const
{
    const auto stored = value(key);
    if (!stored || !stored->is_string())
        return std::nullopt;
    return Json::fromStd(stored->get<std::string>());
}

std::optional<QStringList> UserDefaults::stringList(const QString &key) const
{
    const auto stored = value(key);
    if (!stored || !stored->is_array())
        return std::nullopt;
    QStringList list;
    list.reserve(qsizetype(stored->size()));
    for (const auto &element : *stored) {
        if (!element.is_string())
            return std::nullopt;
        list.append(Json::fromStd(element.get<std::string>()));
    }
    return list;
}

void UserDefaults::setBoolean(const QString &key, bool value)
{
    store(key, Json::Value(value));
}

void UserDefaults::setInteger(const QString &key, qint64 value)
{
    store(key, Json::Value(value));
}

void UserDefaults::setNumber(const QString &key, double value)
{
    store(key, Json::Value(value));
}

void UserDefaults::setString(const QString &key, const QString &value)
{
    store(key, Json::Value(Json::toStd(value)));
}

void UserDefaults::setStringList(const QString &key, const QStringList &value)
{
    Json::Value array = Json::Value::array();
    for (const QString &element : value)
        array.push_back(Json::toStd(element));
    store(key, std::move(array));
}

void UserDefaults::setValue(const QString &key, const nlohmann::ordered_json &value)
{
    store(key, value);
}

void UserDefaults::remove(const QString &key)
{
    {
        QMutexLocker locker(&m_mutex);
        const std::string name = Json::toStd(key);
        if (d->values.contains(name)) {
            d->values.erase(name);
            d->markChanged(name);
            scheduleWriteLocked();
        }
    }
    Q_EMIT changed(key);
}

void UserDefaults::removeAll()
{
    QStringList removed;
    {
        QMutexLocker locker(&m_mutex);
        if (!d->values.empty()) {
            removed.reserve(qsizetype(d->values.size()));
            for (auto it = d->values.begin(); it != d->values.end(); ++it)
                removed.append(Json::fromStd(it.key()));
            d->values.clear();
            d->unsynced.clear();
            d->unsyncedClear = ++d->generation;
            scheduleWriteLocked();
        }
    }
    for (const QString &key : std::as_const(removed))
        Q_EMIT changed(key);
}

void UserDefaults::store(const QString &key, nlohmann::ordered_json value)
{
    {
        QMutexLocker locker(&m_mutex);
        const std::string name = Json::toStd(key);
        const auto found = d->values.find(name);
        // Same type and value: nothing to write. (1 and 1.0 compare equal but differ in type.)
        if (found == d->values.end() || found->type() != value.type() || *found != value) {
            d->values[name] = std::move(value);
            d->markChanged(name);
            scheduleWriteLocked();
        }
    }
    Q_EMIT changed(key);
}

void UserDefaults::flush()
{
    if (d->writer && !d->writer->isCurrent())
        d->writer->flush();
}

void UserDefaults::scheduleWriteLocked()
{
    if (d->filePath.isEmpty() || d->writesSuspended || d->writeQueued)
        return;
    d->writeQueued = true;
    if (!d->writer)
        d->writer = std::make_unique<SerialQueue>(QStringLiteral("com.orbelle.settings"));
    d->writer->async([this] { write(); });
}

void UserDefaults::write()
{
    {
        QMutexLocker locker(&m_mutex);
        d->writeQueued = false;
    }
    const QString target = writePath(d->filePath);
    QString error;
    if (!PrivateFiles::makeFolder(QFileInfo(target).path(), &error)) {
        qCWarning(lcSettings) << "cannot write settings:" << error;
        return;
    }
    // The file is read, another program's changes taken in, and ours put in place only over
    // exactly what was read; when another write came in between, the round starts again. The disk
    // is read and written outside the lock, so that readers never wait for it.
    const FolderTurn turn(QFileInfo(target).path());
    for (int round = 0; round < maxWriteRounds; ++round) {
        const auto read = readSettled(target);
        std::optional<QByteArray> expected;
        bool checked = true;   // false: whatever is there is replaced, unread
        QStringList takenIn;
        QByteArray bytes;
        quint64 generation = 0;
        {
            QMutexLocker locker(&m_mutex);
            if (read) {
                if (takeInFileChangesLocked(read.value(), &takenIn))
                    expected = read.value();
                else
                    checked = !moveAsideChangedFileLocked(QStringLiteral("unreadable"));
            } else if (read.error().kind == PrivateFiles::ReadFailure::Kind::unreadable) {
                // Gone too large: kept beside. Anything else there (a pipe, a folder) is replaced
                // as it stands, or the write fails.
                checked = isOversizedFile(target) && moveAsideChangedFileLocked(read.error().message);
            }
            bytes = Json::write(d->values, {.pretty = true, .sortedKeys = true});
            generation = d->generation;
        }
        announce(takenIn);
        if (!checked) {
            if (!PrivateFiles::writeAtomically(target, bytes, &error)) {
                qCWarning(lcSettings) << "cannot write settings:" << error;
                return;
            }
            recordWritten(bytes, generation);
            return;
        }
        const auto replaced = PrivateFiles::replaceIfUnchanged(target, expected, bytes);
        switch (replaced.outcome) {
        case PrivateFiles::Replacement::Outcome::written:
            recordWritten(bytes, generation);
            return;
        case PrivateFiles::Replacement::Outcome::changedBefore:
            continue;
        case PrivateFiles::Replacement::Outcome::displaced:
            takeInDisplaced(replaced.displacedPath, bytes);
            continue;
        case PrivateFiles::Replacement::Outcome::failed:
            qCWarning(lcSettings) << "cannot write settings:" << replaced.error;
            return;
        }
    }
    // Another program kept writing the file: try again after what else is queued.
    qCWarning(lcSettings) << "the settings file kept changing while it was written; trying again";
    QMutexLocker locker(&m_mutex);
    scheduleWriteLocked();
}

void UserDefaults::recordWritten(const QByteArray &bytes, quint64 generation)
{
    QMutexLocker locker(&m_mutex);
    d->lastSynced = bytes;
    if (d->unsyncedClear && *d->unsyncedClear <= generation)
        d->unsyncedClear.reset();
    std::erase_if(d->unsynced, [generation](const auto &entry) { return entry.second <= generation; });
}

void UserDefaults::takeInDisplaced(const QString &displacedPath, const QByteArray &written)
{
    // Our write is in place; what it displaced was written by another program after our read.
    // The next round starts from ours, with theirs taken in here.
    const auto read = readSettled(displacedPath);
    QStringList takenIn;
    bool readable = false;
    {
        QMutexLocker locker(&m_mutex);
        d->lastSynced = written;
        if (read) {
            auto parsed = Json::parse(read.value());
            if (parsed && parsed->is_object()) {
                takeInLocked(parsed.value(), &takenIn);
                readable = true;
            }
        }
    }
    announce(takenIn);
    if (readable) {
        QFile::remove(displacedPath);
        return;
    }
    const auto moved = PrivateFiles::moveAside(displacedPath, QFileInfo(d->filePath).completeBaseName(),
                                               QDateTime::currentSecsSinceEpoch());
    qCWarning(lcSettings).noquote()
        << QStringLiteral("another program wrote something unreadable to the settings file; %1")
               .arg(moved ? QString(QStringLiteral("moved it to ") + moved.value())
                          : QString(QStringLiteral("could not move it aside (") + moved.error() + u')'));
}

bool UserDefaults::takeInFileChangesLocked(const QByteArray &onDisk, QStringList *takenIn)
{
    // What this object last read or wrote: nothing to take in.
    if (onDisk == d->lastSynced)
        return true;
    auto parsed = Json::parse(onDisk);
    if (!parsed || !parsed->is_object())
        return false;
    takeInLocked(parsed.value(), takenIn);
    d->lastSynced = onDisk;
    qCInfo(lcSettings) << "took in changes made to the settings file by another program";
    return true;
}

void UserDefaults::takeInLocked(const Json::Value &theirs, QStringList *takenIn)
{
    // A reset of everything since: the reset stands over what was in the file.
    if (d->unsyncedClear)
        return;
    for (auto it = theirs.begin(); it != theirs.end(); ++it) {
        if (d->unsynced.contains(it.key()))
            continue;
        const auto ours = d->values.find(it.key());
        if (ours != d->values.end() && sameValue(*ours, it.value()))
            continue;
        d->values[it.key()] = it.value();
        takenIn->append(Json::fromStd(it.key()));
    }
    std::vector<std::string> removed;
    for (auto it = d->values.begin(); it != d->values.end(); ++it) {
        if (!theirs.contains(it.key()) && !d->unsynced.contains(it.key()))
            removed.push_back(it.key());
    }
    for (const std::string &name : removed) {
        d->values.erase(name);
        takenIn->append(Json::fromStd(name));
    }
}

void UserDefaults::announce(const QStringList &keys)
{
    if (keys.isEmpty())
        return;
    // On the thread the object lives on, where its listeners expect a change they did not make.
    QMetaObject::invokeMethod(
        this,
        [this, keys] {
            for (const QString &key : keys)
                Q_EMIT changed(key);
        },
        Qt::QueuedConnection);
}

bool UserDefaults::moveAsideChangedFileLocked(const QString &reason)
{
    const QFileInfo info(d->filePath);
    const auto moved = PrivateFiles::moveAside(writePath(d->filePath), info.completeBaseName(),
                                               QDateTime::currentSecsSinceEpoch());
    qCWarning(lcSettings).noquote()
        << QStringLiteral("the settings file was changed into something unreadable (%1); %2")
               .arg(reason,
                    moved ? QString(QStringLiteral("moved it to ") + moved.value())
                          : QString(QStringLiteral("could not move it aside (") + moved.error() + u')'));
    return bool(moved);
}
