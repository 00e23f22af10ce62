#include "App/Clipboard/ClipboardHistoryFiles.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include "Kit/Support/Json.h"
#include "tests/support/TestPrinters.h"

using namespace Qt::StringLiterals;

namespace {

// The history as the document writer spells it: each item's JSON object, written by Json::write.
QByteArray documentWriterOutput(const QList<ClipboardItem> &items)
{
    Json::Value array = Json::Value::array();
    for (const ClipboardItem &item : items)
        array.push_back(item.toJson());
    return Json::write(array);
}

ClipboardItem item(std::optional<QString> text, QDateTime created, std::optional<QDateTime> used = {})
{
    return ClipboardItem(QUuid::createUuid(), ClipboardItemKind::text, std::move(text), std::nullopt,
                         std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                         std::nullopt, std::move(created), std::move(used), std::nullopt, std::nullopt,
                         false, u"0123abcd"_s);
}

// Items that reach every branch of the streaming writer: each field present and absent, every
// escape, text beyond the ASCII range (lone surrogates included), texts longer than one buffer,
// and dates around the edges of the four-digit form.
QList<ClipboardItem> trickyItems()
{
    const QDateTime base(QDate(2024, 5, 1), QTime(9, 30, 0), Qt::UTC);
    QList<ClipboardItem> items;

    items.append(ClipboardItem(QUuid(u"{3f2504e0-4f89-11d3-9a0c-0305e82c3301}"_s), ClipboardItemKind::code,
                               u"let x = \"é 🙂\"/ \\ \b\f\n\r\t \x01\x1f\x7f end"_s,
                               QByteArray("{\\rtf1\0\xff", 8),
                               QStringList{u"/tmp/a b.txt"_s, u"/tmp/ü"_s, QString()},
                               u"3F2504E0.png"_s, qint64(1) << 40, -7, u"org.example.editor"_s,
                               u"Editor"_s, base.addMSecs(250), base.addDays(1).addMSecs(999),
                               QUuid(u"{a1b2c3d4-0000-4000-8000-00000000beef}"_s), u"Title"_s, true,
                               u"0123abcd"_s, true, u"recognised\u2028line"_s));
    items.append(ClipboardItem(QUuid::createUuid(), ClipboardItemKind::file, std::nullopt, QByteArray(),
                               QStringList{}, QString(), 0, std::nullopt, QString(), QString(), base,
                               std::nullopt, std::nullopt, QString(), false, QString(), false, QString()));

    // Lone and paired surrogates, three-byte characters, the largest scalar.
    QString surrogates = u"a"_s;
    surrogates.append(QChar(0xD83D));   // lone high
    surrogates.append(u"b"_s);
    surrogates.append(QChar(0xDE42));   // lone low
    surrogates.append(u"€\uFFFF"_s);
    surrogates.append(QChar(0xDBFF));
    surrogates.append(QChar(0xDFFF));
    surrogates.append(QChar(0xD800));   // high at the very end
    items.append(item(surrogates, base));

    // Longer than the writer's buffer, with multi-byte characters and escapes across its edges.
    QString longText;
    for (int i = 0; i < 30000; ++i)
        longText += (i % 7 == 0) ? u"é\"\n"_s : u"abc🙂"_s;
    items.append(item(longText, base));
    items.append(item(QString(200000, u'x'), base));

    // Dates: fractions dropped, before 1970 with fractions, other zones, the edges of four digits,
    // outside them, and none at all.
    const QDateTime dates[] = {
        base.addMSecs(-1),
        QDateTime(QDate(1969, 12, 31), QTime(23, 59, 59, 500), Qt::UTC),
        QDateTime(QDate(1900, 2, 28), QTime(12, 0), Qt::UTC),
        QDateTime(QDate(2000, 2, 29), QTime(23, 59, 59), QTimeZone(-5 * 3600)),
        QDateTime(QDate(2024, 3, 1), QTime(0, 30), QTimeZone(2 * 3600)),
        QDateTime(QDate(2024, 12, 31), QTime(23, 0), Qt::LocalTime),
        Json::distantPast(),
        QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59, 999), Qt::UTC),
        QDateTime(QDate(10000, 1, 1), QTime(0, 0), Qt::UTC),
        QDateTime(QDate(-1, 12, 31), QTime(23, 59, 59), Qt::UTC),
        QDateTime(),
    };
    for (const QDateTime &date : dates)
        items.append(item(u"dated"_s, date, date.isValid() ? date.addSecs(86400 * 400) : date));
    return items;
}

TEST(ClipboardHistoryFilesTest, StreamedHistoryIsByteIdenticalToTheDocumentWriter)
{
    const QList<ClipboardItem> items = trickyItems();
    for (qsizetype i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(i);
        const QList<ClipboardItem> one{items.at(i)};
        EXPECT_EQ(ClipboardHistoryFiles::encodeHistory(one), documentWriterOutput(one));
    }
    const QByteArray expected = documentWriterOutput(items);
    EXPECT_EQ(ClipboardHistoryFiles::encodeHistory(items), expected);
    EXPECT_EQ(ClipboardHistoryFiles::encodeHistory({}), documentWriterOutput({}));

    // Written to the file in pieces: the same bytes.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(u"Clipboard/history.json"_s);
    QString error;
    ASSERT_TRUE(ClipboardHistoryFiles::writeHistory(items, folder.filePath(u"Clipboard"_s), path, &error))
        << error.toStdString();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), expected);
}

// Records are decoded as they are read; what a damaged file is called must not depend on that.
TEST(ClipboardHistoryFilesTest, DecodingNamesTheFirstProblemOfTheWholeFile)
{
    const QByteArray good = ClipboardHistoryFiles::encodeHistory({item(u"a"_s, QDateTime::currentDateTimeUtc())});
    const QByteArray record = good.mid(1, good.size() - 2);
    struct Case { const char *name; QByteArray data; const char *errorStart; };
    const Case cases[] = {
        {"BadRecordThenBadSyntax", "[" + record + ",{\"id\":1}," + record + ",]", "invalid JSON"},
        {"BadRecord", "[" + record + ",{\"id\":1}]", "item 1: "},
        {"NotAnArray", "{\"id\":1}", "not a JSON array"},
        {"NotJson", "{\"id\":1", "invalid JSON"},
        {"Empty", "", "invalid JSON"},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        const auto decoded = ClipboardHistoryFiles::decodeHistory(row.data);
        ASSERT_FALSE(decoded.ok());
        EXPECT_TRUE(decoded.error().startsWith(QLatin1StringView(row.errorStart))) << decoded.error().toStdString();
    }
    const auto twice = ClipboardHistoryFiles::decodeHistory("[" + record + "," + record + "]");
    ASSERT_TRUE(twice.ok());
    EXPECT_EQ(twice->size(), 2);
}

// A read started ahead is what the next read of that file returns, once; other files and later
// reads go to the disk.
TEST(ClipboardHistoryFilesTest, ReadAheadIsTakenOnceBySameFile)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(u"history.json"_s);
    const QString other = folder.filePath(u"other.json"_s);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    ASSERT_TRUE(ClipboardHistoryFiles::writeHistory({item(u"first"_s, now)}, folder.path(), path));
    ASSERT_TRUE(ClipboardHistoryFiles::writeHistory({item(u"x"_s, now), item(u"y"_s, now)}, folder.path(), other));

    ClipboardHistoryFiles::readHistoryAhead(path);
    const auto fromOther = ClipboardHistoryFiles::readHistory(other);
    ASSERT_TRUE(fromOther.ok());
    EXPECT_EQ(fromOther->size(), 2);
    const auto ahead = ClipboardHistoryFiles::readHistory(path);
    ASSERT_TRUE(ahead.ok());
    ASSERT_EQ(ahead->size(), 1);
    EXPECT_EQ(ahead->first().text(), u"first"_s);

    ASSERT_TRUE(ClipboardHistoryFiles::writeHistory({item(u"second"_s, now)}, folder.path(), path));
    const auto again = ClipboardHistoryFiles::readHistory(path);
    ASSERT_TRUE(again.ok());
    ASSERT_EQ(again->size(), 1);
    EXPECT_EQ(again->first().text(), u"second"_s);
}

} // namespace
