#include "App/Platform/UserDefaults.h"

#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "Kit/Support/Json.h"
#include "tests/support/TestPrinters.h"

using namespace Qt::StringLiterals;

namespace {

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

TEST(UserDefaultsTest, UndecodableFileStartsEmpty)
{
    QTemporaryDir root;
    const QString path = root.filePath(u"settings.json"_s);
    for (const QByteArray &content : {QByteArray("{not json"), QByteArray("[1, 2]")}) {
        SCOPED_TRACE(content.toStdString());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        file.close();
        UserDefaults defaults(path);
        EXPECT_FALSE(defaults.contains(u"0"_s));
        defaults.setBoolean(u"b"_s, true);
        EXPECT_EQ(UserDefaults(path).boolean(u"b"_s), true);
    }
}

TEST(UserDefaultsTest, AnnouncesEverySetAndRemove)
{
    UserDefaults defaults;
    QSignalSpy changed(&defaults, &UserDefaults::changed);
    defaults.setBoolean(u"b"_s, true);
    defaults.setBoolean(u"b"_s, true);   // the same value: still a change notice
    defaults.remove(u"b"_s);
    defaults.removeAll();
    EXPECT_EQ(changed.count(), 4);
}

} // namespace
