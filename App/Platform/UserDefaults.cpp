#include "App/Platform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QDateTime>
#include <QMutexLocker>
#include <QThread>
#include <QStandardPaths>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <thread>
#include <vector>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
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

// Which file stands at a path and how far its writer has got: the file itself (device and inode),
// its size and its last change. A program writing into the file changes the size or the time.
struct FileStamp
{
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};

    bool operator==(const FileStamp &other) const
    {
        return device == other.device && inode == other.inode && size == other.size
            && modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
    }
};

std::optional<FileStamp> stampOf(const QString &path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return FileStamp{st.st_dev, st.st_ino, st.st_size, st.st_mtim};
}

// What a read of the settings file found.
struct FileRead
{
    Result<QByteArray, PrivateFiles::ReadFailure> content;
    // The file read, when nothing changed it while it was read.
    std::optional<FileStamp> stamp;
};

FileRead readStamped(const QString &path)
{
    const auto before = stampOf(path);
    auto content = PrivateFiles::readRegularFile(path, maxSettingsBytes);
    const auto after = stampOf(path);
    return {std::move(content), before && after && *before == *after ? after : std::nullopt};
}

// Something at the path that is a settings file gone wrong: one that does not parse, or one too
// large to be read. Anything else that can't be read (a pipe, a folder) is no such file.
bool isDamaged(const FileRead &read, const QString &path)
{
    if (read.content)
        return !isSettingsObject(read.content.value());
    return read.content.error().kind == PrivateFiles::ReadFailure::Kind::unreadable && isOversizedFile(path);
}

// How long a damaged file must stand still, neither its size nor its time changing, before it is
// taken as it is: a program writing it in place (truncating, then writing, perhaps in pieces) has
// then stopped. Two equal reads a moment apart are no proof: an editor may be between two writes.
constexpr auto settleQuiet = std::chrono::milliseconds(200);
constexpr auto settlePoll = std::chrono::milliseconds(20);
// A file still changing after this is left for a later write: the wait holds up the writes queued
// behind it (and a flush waiting for them), so it does not go on without end.
constexpr auto longestSettle = std::chrono::seconds(2);

// The file as another program leaves it: read once, and, when it is damaged, watched until it
// parses, stands still for `settleQuiet` or `longestSettle` has passed. Sleeps: never on the main
// thread (the writer's own thread runs it).
struct SettledRead
{
    FileRead read;
    bool damaged = false;   // settled, or given up on, without parsing
    bool settled = true;    // false: still changing when the wait ended
};

SettledRead readSettled(const QString &path)
{
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    FileRead read = readStamped(path);
    auto quietSince = start;
    while (isDamaged(read, path)) {
        const auto now = Clock::now();
        if (read.stamp && now - quietSince >= settleQuiet)
            return {std::move(read), true, true};
        if (now - start >= longestSettle)
            return {std::move(read), true, false};
        std::this_thread::sleep_for(settlePoll);
        const auto stamp = stampOf(path);
        if (!read.stamp || stamp != read.stamp) {
            read = readStamped(path);
            quietSince = Clock::now();
        }
    }
    return {std::move(read), false, true};
}

// Moves a settled damaged file aside, only when it is still the very file that settled (the same
// inode, size and time) and still does not parse: a program that went on writing it, or put
// another file in its place, since it was last looked at gets it read again instead.
enum class MoveAside { moved, changed, failed };
MoveAside moveAsideIfUnchanged(const QString &path, const std::optional<FileStamp> &settled,
                               const QString &stem, QString *movedTo)
{
    const FileRead now = readStamped(path);
    if (!settled || !now.stamp || *now.stamp != *settled || !isDamaged(now, path))
        return MoveAside::changed;
    const auto moved = PrivateFiles::moveAside(path, stem, QDateTime::currentSecsSinceEpoch());
    *movedTo = moved ? moved.value() : moved.error();
    return moved ? MoveAside::moved : MoveAside::failed;
}

// Writes put off in a row, each after `longestSettle`, while another program keeps writing the
// file, before the next one waits for a change of this run.
constexpr int maxStillChangingWrites = 2;

// Rounds of read, take in and write before a write gives up for the moment: each round is lost
// only to another program's write within it.
constexpr int maxWriteRounds = 100;

} // namespace

struct UserDefaults::Private
{
    QString filePath;
    Json::Value values = Json::Value::object();
    bool storedValuesLost = false;
    std::atomic<bool> writesSuspended = false;
    // Why the file could not be read at start, until the writer has found out whether it was
    // damaged (then it is moved aside) or only caught half written (then it is taken in).
    std::optional<QString> startDamage;
    qsizetype startCarried = 0;   // the values carried over from it
    // Writes in a row put off because another program was still writing the file.
    int stillChangingWrites = 0;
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
            settleDamagedStartFile(read.error().message, Json::Value::object());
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
    settleDamagedStartFile(reason, readableMembers(read.value()));
}

void UserDefaults::settleDamagedStartFile(const QString &reason, Json::Value readable)
{
    // The run starts with what could be read. Whether the file is really damaged or only caught
    // while another program writes it in place is for the writer's thread to find out: watching
    // it settle takes longer than the main thread may wait. It is moved aside there, or, when it
    // turns out to parse, taken in like any other program's edit.
    d->values = std::move(readable);
    d->startDamage = reason;
    d->startCarried = qsizetype(d->values.size());
    scheduleWriteLocked();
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
    const QString stem = QFileInfo(d->filePath).completeBaseName();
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
        const SettledRead settled = readSettled(target);
        const auto &content = settled.read.content;
        if (settled.damaged && !settled.settled) {
            // Another program is still writing it: nothing is decided about it (nor written over
            // it) until it stops. Tried again a few times, then with the next change: a queue that
            // kept waiting for it would hold up the quit.
            QMutexLocker locker(&m_mutex);
            if (++d->stillChangingWrites <= maxStillChangingWrites) {
                qCInfo(lcSettings) << "the settings file is still being written by another program; "
                                      "writing later";
                scheduleWriteLocked();
            } else {
                qCWarning(lcSettings) << "the settings file keeps being written by another program; "
                                         "the changes are written with the next one";
                d->stillChangingWrites = 0;
            }
            return;
        }
        {
            QMutexLocker locker(&m_mutex);
            d->stillChangingWrites = 0;
        }
        const QString damage = !settled.damaged ? QString()
                               : content        ? QStringLiteral("not a JSON object")
                                                : content.error().message;
        QString movedTo;
        bool movedAside = false;
        if (settled.damaged) {
            const auto moved = moveAsideIfUnchanged(target, settled.read.stamp, stem, &movedTo);
            if (moved == MoveAside::changed)
                continue;   // written to since it settled: read again
            if (moved == MoveAside::failed) {
                QMutexLocker locker(&m_mutex);
                d->writesSuspended = true;
                d->startDamage.reset();
                qCWarning(lcSettings).noquote()
                    << QStringLiteral("could not read the settings (%1) nor move them aside (%2); left "
                                      "the file in place, setting changes are not saved in this run")
                           .arg(damage, movedTo);
                return;
            }
            movedAside = true;
        }
        std::optional<QByteArray> expected;
        bool checked = true;   // false: whatever is there is replaced, unread
        bool nothingToWrite = false;
        QStringList takenIn;
        QByteArray bytes;
        quint64 generation = 0;
        {
            QMutexLocker locker(&m_mutex);
            // The file was damaged when this object read it first: its fate is settled now.
            const std::optional<QString> startDamage = std::exchange(d->startDamage, std::nullopt);
            const bool gone = !content && content.error().kind == PrivateFiles::ReadFailure::Kind::missing;
            if (movedAside) {
                checked = false;
                if (startDamage) {
                    qCWarning(lcSettings).noquote()
                        << QStringLiteral("could not read the settings (%1), moved them to %2; carried "
                                          "over the %3 values that could still be read")
                               .arg(*startDamage, movedTo)
                               .arg(d->startCarried);
                } else {
                    qCWarning(lcSettings).noquote()
                        << QStringLiteral("the settings file was changed into something unreadable "
                                          "(%1); moved it to %2")
                               .arg(damage, movedTo);
                }
            } else if (content) {
                takeInFileChangesLocked(content.value(), &takenIn);
                expected = content.value();
                if (startDamage)
                    qCInfo(lcSettings) << "the settings file was being written by another program "
                                          "at start; took it in once it was complete";
            } else if (!gone) {
                // No regular file (a pipe, a folder): replaced as it stands, or the write fails.
                checked = false;
            }
            if (startDamage && (gone || movedAside)) {
                // The values carried over from the damaged file go to a fresh file now, as
                // changes of this run.
                for (auto it = d->values.begin(); it != d->values.end(); ++it)
                    d->markChanged(it.key());
            }
            // Only the settling of the file found at start queues a write with no change of
            // this run behind it: a file that turned out whole is left as its writer wrote it.
            nothingToWrite = startDamage && d->unsynced.empty() && !d->unsyncedClear;
            bytes = Json::write(d->values, {.pretty = true, .sortedKeys = true});
            generation = d->generation;
        }
        announce(takenIn);
        if (nothingToWrite)
            return;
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
    // Our write is in place; what it displaced was written by another program after our read, in
    // place perhaps and still being written. The next round starts from ours, with theirs taken
    // in here once it is whole.
    {
        QMutexLocker locker(&m_mutex);
        d->lastSynced = written;
    }
    const QString stem = QFileInfo(d->filePath).completeBaseName();
    for (int attempt = 0; attempt < maxWriteRounds; ++attempt) {
        const SettledRead settled = readSettled(displacedPath);
        const auto &content = settled.read.content;
        if (!settled.damaged) {
            QStringList takenIn;
            bool readable = false;
            if (content) {
                QMutexLocker locker(&m_mutex);
                takeInLocked(Json::parse(content.value()).value(), &takenIn);
                readable = true;
            }
            announce(takenIn);
            if (readable)
                QFile::remove(displacedPath);
            return;   // or gone, or no regular file: nothing of it to keep
        }
        QString movedTo;
        MoveAside moved = MoveAside::changed;
        if (settled.settled) {
            moved = moveAsideIfUnchanged(displacedPath, settled.read.stamp, stem, &movedTo);
            if (moved == MoveAside::changed)
                continue;
        } else {
            // Still being written after the longest wait: it no longer stands at the settings'
            // path, so it is kept beside as it stands rather than waited for without end.
            const auto aside = PrivateFiles::moveAside(displacedPath, stem, QDateTime::currentSecsSinceEpoch());
            moved = aside ? MoveAside::moved : MoveAside::failed;
            movedTo = aside ? aside.value() : aside.error();
        }
        qCWarning(lcSettings).noquote()
            << QStringLiteral("another program wrote something unreadable to the settings file; %1")
                   .arg(moved == MoveAside::moved ? QString(QStringLiteral("moved it to ") + movedTo)
                                                  : QString(QStringLiteral("could not move it aside (") + movedTo + u')'));
        return;
    }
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
