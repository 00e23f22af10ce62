#include "App/Platform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "App/Platform/AppSettings.h"
#include "Kit/Support/Json.h"
#include "tests/support/ApplicationTest.h"
#include "tests/support/TestPrinters.h"

using namespace Qt::StringLiterals;

namespace {

void writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

// Each row stores one JSON value and reads it back as every type: only the stored type answers.
struct TypedReadCase
{
    const char *name;
    Json::Value stored;
    bool isBoolean, isInteger, isNumber, isString, isStringList;
};

TEST(UserDefaultsTest, ReadsOnlyTheStoredType)
{
    const TypedReadCase cases[] = {
        {"Boolean", Json::Value(true), true, false, false, false, false},
        {"Integer", Json::Value(30), false, true, true, false, false},
        {"Double", Json::Value(1.5), false, false, true, false, false},
        {"String", Json::Value("30"), false, false, false, true, false},
        {"Strings", Json::Value::array({"a", "b"}), false, false, false, false, true},
        {"MixedArray", Json::Value::array({"a", 1}), false, false, false, false, false},
        {"Object", Json::Value::object({{"a", 1}}), false, false, false, false, false},
        {"Null", Json::Value(nullptr), false, false, false, false, false},
    };
    for (const TypedReadCase &row : cases) {
        SCOPED_TRACE(row.name);
        UserDefaults defaults;
        defaults.setValue(u"key"_s, row.stored);
        EXPECT_EQ(defaults.boolean(u"key"_s).has_value(), row.isBoolean);
        EXPECT_EQ(defaults.integer(u"key"_s).has_value(), row.isInteger);
        EXPECT_EQ(defaults.number(u"key"_s).has_value(), row.isNumber);
        EXPECT_EQ(defaults.string(u"key"_s).has_value(), row.isString);
        EXPECT_EQ(defaults.stringList(u"key"_s).has_value(), row.isStringList);
        EXPECT_TRUE(defaults.value(u"key"_s).has_value());
    }
    UserDefaults empty;
    EXPECT_FALSE(empty.boolean(u"missing"_s).has_value());
    EXPECT_FALSE(empty.value(u"missing"_s).has_value());
}

TEST(UserDefaultsTest, KeepsTypedValuesInAPrivateFile)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString path = root.filePath(u"config/orbelle/settings.json"_s);
    {
        UserDefaults defaults(path);
        defaults.setBoolean(u"b"_s, false);
        defaults.setInteger(u"i"_s, 9007199254740993);   // not exact as a double
        defaults.setNumber(u"d"_s, 0.25);
        defaults.setString(u"s"_s, u"ü/x"_s);
        defaults.setStringList(u"l"_s, {u"a"_s, u"b"_s});
        defaults.setInteger(u"gone"_s, 1);
        defaults.remove(u"gone"_s);
    }
    {
        // Resetting everything reaches the file too.
        const QString resetPath = root.filePath(u"config/orbelle/reset.json"_s);
        UserDefaults defaults(resetPath);
        defaults.setBoolean(u"b"_s, true);
        defaults.removeAll();
        defaults.flush();
        EXPECT_FALSE(UserDefaults(resetPath).contains(u"b"_s));
    }
    // Owner, group and other bits (Qt's "user" bits repeat the owner's for us).
    const auto mode = [](const QString &p) { return int(QFileInfo(p).permissions()) & 0x7077; };
    EXPECT_EQ(mode(path), 0x6000);
    EXPECT_EQ(mode(root.filePath(u"config/orbelle"_s)), 0x7000);
    EXPECT_EQ(mode(root.filePath(u"config"_s)), 0x7000);

    UserDefaults reread(path);
    EXPECT_EQ(reread.boolean(u"b"_s), false);
    EXPECT_EQ(reread.integer(u"i"_s), 9007199254740993);
    EXPECT_EQ(reread.number(u"d"_s), 0.25);
    EXPECT_EQ(reread.string(u"s"_s), u"ü/x"_s);
    EXPECT_EQ(reread.stringList(u"l"_s), QStringList({u"a"_s, u"b"_s}));
    EXPECT_FALSE(reread.contains(u"gone"_s));
}

// A damaged settings file costs nothing: an undecodable or oversized one is moved aside and kept,
// one that is there but can't be read stays in place and is never written over in that run.
TEST(UserDefaultsTest, DamagedFileIsKeptAndNeverOverwritten)
{
    enum class Outcome { fresh, movedAside, leftInPlace };
    const struct
    {
        const char *name;
        std::function<void(const QString &)> make;
        Outcome outcome;
    } cases[] = {
        {"Missing", [](const QString &) {}, Outcome::fresh},
        {"InvalidJson", [](const QString &p) { writeFile(p, "{not json"); }, Outcome::movedAside},
        {"NotAnObject", [](const QString &p) { writeFile(p, "[1, 2]"); }, Outcome::movedAside},
        {"Empty", [](const QString &p) { writeFile(p, ""); }, Outcome::movedAside},
        {"Folder", [](const QString &p) { QDir().mkpath(p + u"/inside"_s); }, Outcome::leftInPlace},
        {"Pipe", [](const QString &p) { ASSERT_EQ(::mkfifo(QFile::encodeName(p).constData(), 0600), 0); },
         Outcome::leftInPlace},
        {"LinkToDevice", [](const QString &p) { QFile::link(u"/dev/zero"_s, p); }, Outcome::leftInPlace},
        {"TooLarge",
         [](const QString &p) {
             QFile file(p);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             ASSERT_TRUE(file.resize((qint64(16) << 20) + 1));   // sparse: no real bytes
         },
         Outcome::movedAside},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        QTemporaryDir root;
        const QString path = root.filePath(u"com.orbelle.Orbelle.json"_s);
        row.make(path);
        const QFileInfo before(path);
        const qint64 sizeBefore = before.size();   // read now: the path holds another file later

        UserDefaults defaults(path);
        EXPECT_EQ(defaults.storedValuesLost(), row.outcome != Outcome::fresh);
        EXPECT_EQ(defaults.writesEnabled(), row.outcome != Outcome::leftInPlace);
        defaults.setBoolean(u"b"_s, true);
        EXPECT_EQ(defaults.boolean(u"b"_s), true);   // the run goes on with it in memory
        defaults.flush();

        const QStringList aside =
            QDir(root.path()).entryList({u"com.orbelle.Orbelle.corrupt-*.json"_s}, QDir::Files);
        switch (row.outcome) {
        case Outcome::fresh:
            EXPECT_TRUE(aside.isEmpty());
            EXPECT_EQ(UserDefaults(path).boolean(u"b"_s), true);
            break;
        case Outcome::movedAside: {
            ASSERT_EQ(aside.size(), 1);
            EXPECT_EQ(int(QFileInfo(root.filePath(aside.first())).permissions()) & 0x7077, 0x6000);
            EXPECT_EQ(QFileInfo(root.filePath(aside.first())).size(), sizeBefore);
            EXPECT_EQ(UserDefaults(path).boolean(u"b"_s), true);   // a fresh file beside it
            break;
        }
        case Outcome::leftInPlace:
            EXPECT_TRUE(aside.isEmpty());
            EXPECT_EQ(QFileInfo(path).isSymLink(), before.isSymLink());
            EXPECT_EQ(QFileInfo(path).isDir(), before.isDir());
            EXPECT_EQ(QFileInfo(path).size(), before.size());
            break;
        }
    }
}

// Changes are written on a thread of their own: those made before a write goes out go in it, in
// the order they were made, and reads see each change at once.
TEST(UserDefaultsTest, ChangesReachTheFileInTheOrderMade)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString path = root.filePath(u"settings.json"_s);
    UserDefaults defaults(path);
    defaults.setInteger(u"a"_s, 1);
    defaults.setInteger(u"b"_s, 2);
    defaults.remove(u"a"_s);
    EXPECT_FALSE(defaults.contains(u"a"_s));
    defaults.removeAll();
    defaults.setInteger(u"c"_s, 3);
    defaults.setInteger(u"c"_s, 4);
    EXPECT_EQ(defaults.integer(u"c"_s), 4);
    defaults.flush();
    UserDefaults reread(path);
    EXPECT_FALSE(reread.contains(u"a"_s));
    EXPECT_FALSE(reread.contains(u"b"_s));
    EXPECT_EQ(reread.integer(u"c"_s), 4);
}

// Each notice names its key, so that a listener re-reads only what it shows; removing everything
// names each key that was stored, and only those.
TEST(UserDefaultsTest, AnnouncesEverySetAndRemoveByKey)
{
    UserDefaults defaults;
    QStringList keys;
    QObject::connect(&defaults, &UserDefaults::changed, [&keys](const QString &key) { keys.append(key); });
    defaults.setBoolean(u"b"_s, true);
    defaults.setBoolean(u"b"_s, true);   // the same value: still a change notice
    defaults.setInteger(u"c"_s, 1);
    defaults.remove(u"b"_s);
    defaults.remove(u"b"_s);             // not stored: still a notice for its key
    EXPECT_EQ(keys, QStringList({u"b"_s, u"b"_s, u"c"_s, u"b"_s, u"b"_s}));
    keys.clear();
    defaults.setString(u"d"_s, u"x"_s);
    keys.clear();
    defaults.removeAll();
    keys.sort();
    EXPECT_EQ(keys, QStringList({u"c"_s, u"d"_s}));
    keys.clear();
    defaults.removeAll();
    EXPECT_TRUE(keys.isEmpty()) << "nothing stored, nothing announced";
}

} // namespace

namespace {

// Another program (or a hand edit) changes the file while this run holds it: the next write takes
// that change in instead of putting back the copy read at start.
TEST(UserDefaultsTest, WritesTakeInChangesMadeToTheFileByOthers)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString path = root.filePath(u"settings.json"_s);
    UserDefaults defaults(path);
    defaults.setString(u"appearance.islandAccent"_s, u"blue"_s);
    defaults.setBoolean(u"general.showMenuBarIcon"_s, true);
    defaults.flush();

    writeFile(path, R"({"appearance.islandAccent": "pink", "general.showMenuBarIcon": true, "x.byHand": 3})");
    defaults.setNumber(u"appearance.bounceAmount"_s, 0.3);
    defaults.flush();
    UserDefaults reread(path);
    EXPECT_EQ(reread.string(u"appearance.islandAccent"_s), u"pink"_s) << "the hand edit is kept";
    EXPECT_EQ(reread.integer(u"x.byHand"_s), 3);
    EXPECT_EQ(reread.number(u"appearance.bounceAmount"_s), 0.3) << "and our change is written";
    EXPECT_EQ(defaults.string(u"appearance.islandAccent"_s), u"pink"_s) << "reads see it from then on";

    // A key removed by hand stays removed; our own key written over theirs wins.
    writeFile(path, R"({"appearance.bounceAmount": 0.4})");
    defaults.setNumber(u"appearance.bounceAmount"_s, 0.45);
    defaults.flush();
    UserDefaults third(path);
    EXPECT_FALSE(third.contains(u"x.byHand"_s));
    EXPECT_EQ(third.number(u"appearance.bounceAmount"_s), 0.45);

    // An edit that is not JSON is moved aside for the user, then our values are written.
    writeFile(path, "{ not json");
    defaults.remove(u"appearance.bounceAmount"_s);
    defaults.flush();
    EXPECT_EQ(QDir(root.path()).entryList({u"settings.corrupt-*.json"_s}, QDir::Files).size(), 1);
    EXPECT_EQ(UserDefaults(path).string(u"appearance.islandAccent"_s), std::nullopt)
        << "the broken edit's values are not ours to guess";
}

} // namespace

namespace {

// A damaged file's values whose text still reads are carried over into the fresh file; the rest
// (and everything after the damage) is left to the copy moved aside.
TEST(UserDefaultsTest, DamagedFileCarriesOverTheValuesThatStillRead)
{
    const struct
    {
        const char *name;
        QByteArray content;
        Json::Value carried;
    } cases[] = {
        {"CutOffInAValue", R"({"a": 1, "b": [1, {"c": "}"}], "s": "x\"y", "d": tr)",
         {{"a", 1}, {"b", Json::Value::array({1, {{"c", "}"}}})}, {"s", "x\"y"}}},
        {"DamagedValueSkipped", R"({"a": 1, "b": 2x, "c": true})", {{"a", 1}, {"c", true}}},
        {"TrailingGarbage", R"({"a": "v"} trailing)", {{"a", "v"}}},
        {"CutOffInAKey", R"({"a": false, "lo)", {{"a", false}}},
        {"NoObject", "[1, 2", Json::Value::object()},
        {"Binary", QByteArray("\0\xff{\"a\": 1}", 10), Json::Value::object()},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        QTemporaryDir root;
        const QString path = root.filePath(u"settings.json"_s);
        writeFile(path, row.content);
        UserDefaults defaults(path);
        EXPECT_TRUE(defaults.storedValuesLost());
        for (auto it = row.carried.begin(); it != row.carried.end(); ++it)
            EXPECT_EQ(defaults.value(QString::fromStdString(it.key())), it.value()) << it.key();
        defaults.flush();
        const QStringList aside = QDir(root.path()).entryList({u"settings.corrupt-*.json"_s}, QDir::Files);
        ASSERT_EQ(aside.size(), 1);
        QFile moved(root.filePath(aside.first()));
        ASSERT_TRUE(moved.open(QIODevice::ReadOnly));
        EXPECT_EQ(moved.readAll(), row.content) << "the damaged file is kept as it was";
        // Written at once: the next launch reads the carried values from a valid file.
        UserDefaults next(path);
        EXPECT_FALSE(next.storedValuesLost());
        for (auto it = row.carried.begin(); it != row.carried.end(); ++it)
            EXPECT_EQ(next.value(QString::fromStdString(it.key())), it.value()) << it.key();
        EXPECT_EQ(QFileInfo::exists(path), !row.carried.empty());
    }
}

// A file that grows past the size read while the app runs is moved aside, not written over.
TEST(UserDefaultsTest, FileGrownPastTheReadLimitIsMovedAsideNotReplaced)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString path = root.filePath(u"settings.json"_s);
    UserDefaults defaults(path);
    defaults.setInteger(u"a"_s, 1);
    defaults.flush();
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.resize((qint64(16) << 20) + 1));
    }
    defaults.setInteger(u"b"_s, 2);
    defaults.flush();
    const QStringList aside = QDir(root.path()).entryList({u"settings.corrupt-*.json"_s}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(QFileInfo(root.filePath(aside.first())).size(), (qint64(16) << 20) + 1);
    UserDefaults reread(path);
    EXPECT_EQ(reread.integer(u"a"_s), 1);
    EXPECT_EQ(reread.integer(u"b"_s), 2);
}

} // namespace

namespace {

// Two writers on one settings file, each changing its own keys and writing after every change,
// their writes interleaved on their own threads: at the end the file holds every key of both
// with its last value. An edit of one written between the other's read and its write would
// otherwise be put back to what was read.
TEST(UserDefaultsTest, TwoWritersAtOnceLoseNoEdit)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString path = root.filePath(u"settings.json"_s);
    constexpr int rounds = 200;
    constexpr int keysEach = 3;
    UserDefaults app(path);
    UserDefaults other(path);
    const auto edit = [](UserDefaults &defaults, const QString &prefix) {
        for (int i = 0; i < rounds; ++i) {
            defaults.setInteger(prefix + QString::number(i % keysEach), i);
            defaults.flush();
        }
    };
    std::thread appEdits(edit, std::ref(app), u"app.k"_s);
    std::thread otherEdits(edit, std::ref(other), u"other.k"_s);
    appEdits.join();
    otherEdits.join();
    app.flush();
    other.flush();

    UserDefaults reread(path);
    for (int k = 0; k < keysEach; ++k) {
        // The last value each writer gave key k.
        int last = k;
        while (last + keysEach < rounds)
            last += keysEach;
        EXPECT_EQ(reread.integer(u"app.k"_s + QString::number(k)), last) << k;
        EXPECT_EQ(reread.integer(u"other.k"_s + QString::number(k)), last) << k;
    }
    EXPECT_EQ(QDir(root.path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"settings.json"_s})
        << "no temporary or moved-aside file is left";
}

// Another program at work on the settings file, on a thread of its own, while the test drives the
// app's side.
class OtherProgram
{
public:
    explicit OtherProgram(std::function<void()> work)
        : m_thread([this, work = std::move(work)] {
              work();
              m_done = true;
          })
    {
    }
    ~OtherProgram() { finish(); }
    bool done() const { return m_done; }
    void finish()
    {
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    std::atomic<bool> m_done = false;
    std::thread m_thread;
};

// What an editor that saves in place does: opens the file truncated (the same inode) and writes
// `text` in `pieces`, `pause` apart.
void writeInPlace(const QString &path, const QByteArray &text, int pieces, std::chrono::milliseconds pause)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const qsizetype step = (text.size() + pieces - 1) / pieces;
    for (qsizetype at = 0; at < text.size(); at += step) {
        if (at > 0)
            std::this_thread::sleep_for(pause);
        const auto length = size_t(std::min(step, text.size() - at));
        ASSERT_EQ(::write(fd, text.constData() + at, length), ssize_t(length));
    }
    ::close(fd);
}

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A whole settings file that another program writes in place while the app keeps writing its own
// changes is never taken for damaged, however it is written: its values are taken in and the
// app's changes written beside them. Caught half written, it is read again until it parses.
TEST(UserDefaultsTest, FileWrittenInPlaceIsTakenInNeverMovedAside)
{
    using namespace std::chrono_literals;
    // Long enough to be cut into many pieces, each of them no settings object.
    const QByteArray edited = "{\n  \"app.counter\" : 0,\n  \"byHand\" : \"edited\",\n  \"notes\" : \""
        + QByteArray(400, 'n') + "\"\n}\n";
    const struct
    {
        const char *name;
        std::function<void(const QString &)> edit;
    } cases[] = {
        // Pauses well under the time a damaged file must stand still; the whole write well over it.
        {"AtOnce", [&](const QString &p) { writeInPlace(p, edited, 1, 0ms); }},
        {"InPieces", [&](const QString &p) { writeInPlace(p, edited, 12, 10ms); }},
        {"SlowlyInPieces", [&](const QString &p) { writeInPlace(p, edited, 6, 60ms); }},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        QTemporaryDir root;
        ASSERT_TRUE(root.isValid());
        const QString path = root.filePath(u"settings.json"_s);
        UserDefaults defaults(path);
        defaults.setString(u"app.theme"_s, u"dark"_s);
        defaults.flush();

        // The app writes a change after another, each one reading the file first, all the time
        // the other program writes.
        int counter = 0;
        {
            OtherProgram editor([&] { row.edit(path); });
            while (!editor.done()) {
                defaults.setInteger(u"app.counter"_s, ++counter);
                defaults.flush();
            }
        }
        defaults.setInteger(u"app.counter"_s, ++counter);
        defaults.flush();

        EXPECT_EQ(QDir(root.path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"settings.json"_s})
            << "nothing moved aside, nothing left beside";
        UserDefaults reread(path);
        EXPECT_FALSE(reread.storedValuesLost());
        EXPECT_EQ(reread.string(u"byHand"_s), u"edited"_s) << "the edit is taken in";
        EXPECT_EQ(reread.integer(u"app.counter"_s), counter) << "the app's last change is written";
        EXPECT_EQ(reread.string(u"app.theme"_s), std::nullopt) << "the edit left it out";
    }
}

// A file that never parses is still moved aside, but only once its writer has stopped: the copy
// kept beside holds all it wrote, and the app's values go to a fresh file.
TEST(UserDefaultsTest, DamagedEditIsMovedAsideOnceItStopsChanging)
{
    using namespace std::chrono_literals;
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString path = root.filePath(u"settings.json"_s);
    UserDefaults defaults(path);
    defaults.setString(u"app.theme"_s, u"dark"_s);
    defaults.flush();

    const QByteArray damaged = "{\n  \"app.theme\" : \"light\",\n  oops " + QByteArray(300, 'x') + "\n";
    int counter = 0;
    {
        OtherProgram editor([&] { writeInPlace(path, damaged, 8, 40ms); });
        while (!editor.done()) {
            defaults.setInteger(u"app.counter"_s, ++counter);
            defaults.flush();
        }
    }
    defaults.setInteger(u"app.counter"_s, ++counter);
    defaults.flush();

    const QStringList aside = QDir(root.path()).entryList({u"settings.corrupt-*.json"_s}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(contentOf(root.filePath(aside.first())), damaged);
    UserDefaults reread(path);
    EXPECT_FALSE(reread.storedValuesLost());
    EXPECT_EQ(reread.string(u"app.theme"_s), u"dark"_s) << "the damaged edit's values are not taken";
    EXPECT_EQ(reread.integer(u"app.counter"_s), counter);
}

// A file caught half written when the settings are made is not judged there: the app starts with
// what could be read, and the file, once whole (written on in place, or another put in its place
// by a rename), is taken in and left as its writer wrote it.
TEST(UserDefaultsTest, FileHalfWrittenAtStartIsTakenInOnceWhole)
{
    const QByteArray whole = "{\"a\": 1, \"byHand\": \"edited\", \"z\": [1, 2, 3]}\n";
    const qsizetype half = whole.indexOf("\"z\"");
    const struct
    {
        const char *name;
        std::function<void(const QString &)> finish;
    } cases[] = {
        {"WrittenOnInPlace",
         [&](const QString &p) {
             QFile file(p);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Append));
             file.write(whole.mid(half));
         }},
        {"ReplacedByRename",
         [&](const QString &p) {
             const QString beside = p + u".new"_s;
             writeFile(beside, whole);
             ASSERT_EQ(::rename(QFile::encodeName(beside).constData(), QFile::encodeName(p).constData()), 0);
         }},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        QTemporaryDir root;
        ASSERT_TRUE(root.isValid());
        const QString path = root.filePath(u"settings.json"_s);
        writeFile(path, whole.left(half));

        UserDefaults defaults(path);
        EXPECT_TRUE(defaults.storedValuesLost());
        EXPECT_EQ(defaults.integer(u"a"_s), 1) << "what could be read is there at once";
        row.finish(path);
        defaults.flush();

        EXPECT_EQ(QDir(root.path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"settings.json"_s});
        EXPECT_EQ(contentOf(path), whole) << "not written over: nothing was changed";
        EXPECT_EQ(defaults.string(u"byHand"_s), u"edited"_s);
        EXPECT_EQ(defaults.value(u"z"_s), Json::Value::array({1, 2, 3}));
    }
}

class UserDefaultsTakeInTest : public ApplicationTest
{
};

// Each key another program changed, added or removed is announced once a write takes it in, by
// the defaults and by the setting's own item; keys it left alone are not.
TEST_F(UserDefaultsTakeInTest, AnnouncesEachKeyTakenIn)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString path = root.filePath(u"settings.json"_s);
    UserDefaults defaults(path);
    AppSettings &settings = AppSettings::of(defaults);
    defaults.setBoolean(u"module.clipboard.enabled"_s, true);
    defaults.setString(u"kept"_s, u"x"_s);
    defaults.setInteger(u"gone"_s, 1);
    defaults.flush();

    QStringList keys;
    QObject::connect(&defaults, &UserDefaults::changed, [&keys](const QString &key) { keys.append(key); });
    QSignalSpy item(&settings.clipboardEnabled, &SettingItem::changed);
    writeFile(path, R"({"module.clipboard.enabled": false, "kept": "x", "byHand": 1})");
    defaults.setInteger(u"mine"_s, 2);
    defaults.flush();
    EXPECT_TRUE(QTest::qWaitFor([&] { return keys.size() >= 4; }));
    keys.sort();
    EXPECT_EQ(keys, QStringList({u"byHand"_s, u"gone"_s, u"mine"_s, u"module.clipboard.enabled"_s}));
    EXPECT_EQ(item.size(), 1);
    EXPECT_EQ(settings.clipboardEnabled.value(), false);
    EXPECT_EQ(defaults.integer(u"byHand"_s), 1);
    EXPECT_FALSE(defaults.contains(u"gone"_s));
}

} // namespace
