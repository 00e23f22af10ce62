#include <gtest/gtest.h>

#include <QByteArray>

#include "App/Clipboard/ClipboardSearchIndex.h"
#include "Kit/Model/ClipboardItemsView.h"

using namespace Qt::StringLiterals;

namespace {

// Texts over two letters hold many near misses; lengths around the 16-byte blocks the scan reads
// at once put matches at the start, across a block's edge, in the short rest and at the very end.
TEST(ClipboardSearchIndexTest, SubstringScanAgreesWithAPlainSearch)
{
    int found = 0;
    for (int length = 0; length <= 70; ++length) {
        QByteArray text(length, 'a');
        for (int i = 0; i < length; ++i) {
            if ((i * 7 + length) % 5 == 0)
                text[i] = 'b';
        }
        for (int size = 1; size <= 20 && size <= length; ++size) {
            for (int from = 0; from + size <= length; ++from) {
                const QByteArray present = text.mid(from, size);
                ASSERT_TRUE(ClipboardSearchIndex::containsFolded(text, present)) << text.constData() << " / " << present.constData();
                QByteArray absent = present;
                absent[0] = absent[0] == 'a' ? 'b' : 'a';
                absent[size - 1] = 'c';
                ASSERT_EQ(ClipboardSearchIndex::containsFolded(text, absent), text.contains(absent))
                    << text.constData() << " / " << absent.constData();
                found += text.contains(absent) ? 1 : 0;
                QByteArray flipped = present;
                flipped[0] = flipped[0] == 'a' ? 'b' : 'a';
                ASSERT_EQ(ClipboardSearchIndex::containsFolded(text, flipped), text.contains(flipped))
                    << text.constData() << " / " << flipped.constData();
            }
        }
    }
    EXPECT_EQ(found, 0);   // a 'c' is in no text
    EXPECT_FALSE(ClipboardSearchIndex::containsFolded("abc", "abcd"));
    EXPECT_TRUE(ClipboardSearchIndex::containsFolded("abc", ""));
}

ClipboardItem searchItem(const QString &text)
{
    return ClipboardItem(QUuid::createUuid(), ClipboardItemKind::text, text, std::nullopt, std::nullopt,
                         std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                         QDateTime::fromSecsSinceEpoch(0, Qt::UTC), QDateTime::fromSecsSinceEpoch(0, Qt::UTC),
                         std::nullopt, std::nullopt, false,
                         ClipboardItem::makeContentHash(ClipboardItemKind::text, text.toUtf8()));
}

TEST(ClipboardItemsViewTest, ReadsItsItemsThroughTheList)
{
    const QList<ClipboardItem> list{searchItem(u"a"_s), searchItem(u"b"_s), searchItem(u"c"_s)};
    ClipboardItemsView view(list, {2, 0});
    ASSERT_EQ(view.size(), 2);
    EXPECT_EQ(view.first().text(), u"c"_s);
    EXPECT_EQ(view.last().text(), u"a"_s);
    QStringList seen;
    for (const ClipboardItem &each : view)
        seen.append(*each.text());
    EXPECT_EQ(seen, (QStringList{u"c"_s, u"a"_s}));
    EXPECT_EQ(view.toList(), (QList<ClipboardItem>{list[2], list[0]}));

    // Equal by items, whichever list holds them; order counts.
    QList<ClipboardItem> other = list;
    other.append(searchItem(u"d"_s));   // another list now, with the same first three items
    EXPECT_EQ(view, ClipboardItemsView(other, {2, 0}));
    EXPECT_FALSE(view == ClipboardItemsView(list, {0, 2}));
    EXPECT_EQ(ClipboardItemsView(list), ClipboardItemsView(list, {0, 1, 2}));

    // Dropping from the view leaves the list alone.
    EXPECT_EQ(view.removeIf([](const ClipboardItem &each) { return each.text() == u"c"_s; }), 1);
    ASSERT_EQ(view.size(), 1);
    EXPECT_EQ(view.at(0).text(), u"a"_s);
    EXPECT_EQ(list.size(), 3);
    EXPECT_TRUE(ClipboardItemsView().isEmpty());
}

} // namespace
