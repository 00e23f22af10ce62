#pragma once

#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <optional>

// Typed settings in one JSON file (or only in memory). A read asks for one type: a value stored with
// another type reads as absent, like a missing key, so callers fall back to their default.
// Reads and writes may come from any thread; `changed` is emitted on the thread that wrote.
class UserDefaults : public QObject
{
    Q_OBJECT
public:
    // Kept only in memory: for tests.
    explicit UserDefaults(QObject *parent = nullptr);
    // Kept in `filePath`: read now, written atomically (mode 0600, folder 0700) after every change,
    // on a thread of the object's own (changes made meanwhile go in one write; flush() waits).
    // Before a change is written, a file that another program changed since this object last read
    // or wrote it is read again and its values taken in (theirs win at every key this object has
    // not changed since; `changed` follows for each key taken in), so a write never puts back a
    // stale copy over someone else's edit (an unreadable edit is moved aside as below). The write
    // is swapped in over exactly the file that was read (one atomic exchange of names): a file
    // replaced in between is taken in afterwards and written again; one written in place into
    // the file that was swapped out is waited for as below and then taken in. What can still be
    // lost is what a program writes in place (not by rename) into a file whose content was already
    // taken in and swapped out (it went on writing after a pause of more than 200 ms, or through
    // a file it kept open), and, on a file system without the exchange, an edit made between the
    // last read and the rename. A link at the path is followed:
    // the file stays where the user keeps it.
    // A missing file gives empty settings. An undecodable one, or one larger than 16 MiB, is moved
    // aside ("<name>.corrupt-<unix seconds>.json", mode 0600), but only once neither its size nor
    // its time of change has changed for 200 ms, and only while it is still that same file (inode)
    // and still does not parse right before the move: a file that another program is writing in
    // place is read again until it parses, and a file that parses is never moved aside. That watch
    // runs on the object's own thread, never on the one that made it; meanwhile, and after a move,
    // the settings start with the members of a damaged object whose key and value still parse on
    // their own (written to a fresh file as soon as it is moved aside), and empty otherwise; a
    // file that turns out whole is taken in as another program's edit. One that is there but
    // can't be read (no regular file, no permission), or can't be moved aside, is left in place:
    // the settings go on with what they hold and changes stay in memory for the run. Each case is
    // logged.
    explicit UserDefaults(const QString &filePath, QObject *parent = nullptr);
    ~UserDefaults() override;

    // The app's settings: $XDG_CONFIG_HOME/orbelle/com.orbelle.Orbelle.json. Tests never use it.
    static UserDefaults &standard();
    static QString standardFilePath();

    QString filePath() const;   // empty when kept in memory
    // True when a settings file was there but its values could not be read: the values are the
    // defaults, not what the user chose.
    bool storedValuesLost() const;
    // False for the run once the file had to be left in place unread (found at start, or on the
    // object's thread when a damaged file could not be moved aside): changes are not written.
    bool writesEnabled() const;

    bool contains(const QString &key) const;
    std::optional<bool> boolean(const QString &key) const;
    std::optional<qint64> integer(const QString &key) const;   // JSON integers only
    std::optional<double> number(const QString &key) const;    // any JSON number
    std::optional<QString> string(const QString &key) const;
    std::optional<QStringList> stringList(const QString &key) const; // an array holding only strings
    // Arrays and dictionaries of any shape; nullopt when absent.
    std::optional<nlohmann::ordered_json> value(const QString &key) const;

    void setBoolean(const QString &key, bool value);
    void setInteger(const QString &key, qint64 value);
    void setNumber(const QString &key, double value);
    void setString(const QString &key, const QString &value);
    void setStringList(const QString &key, const QStringList &value);
    void setValue(const QString &key, const nlohmann::ordered_json &value);
    void remove(const QString &key);
    // Removes every key ("reset all settings"); `changed` follows for each key that was stored.
    void removeAll();
    // Waits until every change made so far is written (or failed to be). Before the process ends.
    void flush();

Q_SIGNALS:
    // After every set or remove of `key`, whether or not the value changed; after removeAll, once
    // for each key that was stored; and for each key another program changed in the file, once a
    // write has taken the change in (then on the object's own thread). Listeners re-read only the
    // keys they show.
    void changed(const QString &key);

private:
    void store(const QString &key, nlohmann::ordered_json value);
    void scheduleWriteLocked();
    void write();
    void recordWritten(const QByteArray &bytes, quint64 generation);
    // False when `onDisk` is no settings object (nothing taken in).
    bool takeInFileChangesLocked(const QByteArray &onDisk, QStringList *takenIn);
    void takeInLocked(const nlohmann::ordered_json &theirs, QStringList *takenIn);
    void takeInDisplaced(const QString &displacedPath, const QByteArray &written);
    void announce(const QStringList &keys);
    void settleDamagedStartFile(const QString &reason, nlohmann::ordered_json readable);

    struct Private;
    std::unique_ptr<Private> d;
    mutable QMutex m_mutex;
};
