// The library's listings: recency order and search.

#include "tests/App/Clipboard/HistoryStoreFixture.h"

namespace {

// --- Listings --------------------------------------------------------------------------------------

TEST_F(ClipboardHistoryStoreTest, ListingsFollowRecencyOrderStably)
{
    const QDateTime same = ago(30s);
    writePinboards({userBoard()});
    // The manual prompt is the newest item, yet the history listing and latestItem() must pass
    // over it, while its board lists it first. The captured "tie 2" sits in the same board and
    // belongs to both listings.
    writeHistory({textItem(u"old"_s, ago(90s)), textItem(u"tie 1"_s, same),
                  textItem(u"prompt"_s, now(), userBoardID, true), textItem(u"tie 2"_s, same, userBoardID),
                  textItem(u"new"_s, ago(10s))});
    ClipboardHistoryStore &s = open();

    EXPECT_EQ(texts(s.historyItems()), QStringList({u"new"_s, u"tie 1"_s, u"tie 2"_s, u"old"_s}));
    EXPECT_EQ(texts(s.pinboardItems(userBoardID)), QStringList({u"prompt"_s, u"tie 2"_s}));
    EXPECT_EQ(s.pinboardItemCount(userBoardID), 2);
    EXPECT_EQ(s.pinboardItemCount(Pinboard::favoritesID()), 0);
    ASSERT_TRUE(s.latestItem().has_value());
    EXPECT_EQ(s.latestItem()->text(), u"new"_s);

    // With equal dates the item stored first counts as the latest, so "tie a" wins. A library that
    // holds just a manual item has no latest one.
    writeHistory({textItem(u"tie a"_s, same), textItem(u"tie b"_s, same)});
    EXPECT_EQ(open().latestItem()->text(), u"tie a"_s);
    writeHistory({textItem(u"only manual"_s, now(), userBoardID, true)});
    EXPECT_FALSE(open().latestItem().has_value());
}

// One row of a search table. Without a kind there is no filter by kind; without a board the
// history is searched, and with one that board is, its manual items included. The large-history
// test leaves expected empty and works the result out by a scan.
struct SearchCase
{
    const char *name;
    QString query;
    std::optional<ClipboardItemKind> kind;
    std::optional<QUuid> board;
    QStringList expected;
};

TEST_F(ClipboardHistoryStoreTest, SearchMatchesFoldedSubstrings)
{
    // The text of a concealed item must not lead to it, but its custom title does: "login" hits
    // and "hunter2" does not.
    ClipboardItem concealed = textItem(u"hunter2 secret"_s, ago(1s));
    concealed.setConcealed(true);
    concealed.setCustomTitle(u"Bank Login"_s);
    ClipboardItem link = textItem(u"https://example.com/Café"_s, ago(2s));
    link.setKind(ClipboardItemKind::url);
    ClipboardItem files(QUuid::createUuid(), ClipboardItemKind::file, u"/t/a.txt\n/t/b.txt\n/t/c.txt"_s,
                        std::nullopt, QStringList{u"/t/a.txt"_s, u"/t/b.txt"_s, u"/t/c.txt"_s},
                        std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, ago(3s),
                        ago(3s), std::nullopt, std::nullopt, false,
                        ClipboardItem::makeContentHash(ClipboardItemKind::file, "/t/a.txt\n/t/b.txt\n/t/c.txt"));
    ClipboardItem image = imageItem(u"i.png"_s, ago(4s));
    image.setRecognizedText(u"Invoice total"_s);
    writePinboards({userBoard()});
    // Ages rise from 1 to 8 seconds in the order written, so recency order is the order of this
    // list.
    writeHistory({concealed, link, files, image, textItem(u"Straße Nr. 1"_s, ago(5s)),
                  textItem(u"cafe\u0301 decomposed"_s, ago(6s)),
                  textItem(u"manual note"_s, ago(7s), userBoardID, true),
                  textItem(u"pinned note"_s, ago(8s), userBoardID)});
    ClipboardHistoryStore &s = open();

    const QStringList history{u"hunter2 secret"_s, u"https://example.com/Café"_s, u"/t/a.txt\n/t/b.txt\n/t/c.txt"_s,
                              u"i.png"_s, u"Straße Nr. 1"_s, u"cafe\u0301 decomposed"_s, u"pinned note"_s};
    // Matching folds both sides: "STRASSE" and "Straße" meet as "strasse". The decomposed é has to
    // count as one letter, or "cafe" would hit the item that spells it as e plus a combining
    // accent. "a.txt +2" is the title of three files: the first name, then the count of the
    // others. SourceApp leaves out the concealed item, which answers to its title alone.
    const SearchCase cases[] = {
        {"BlankQueryListsAll", u" \n\t "_s, {}, {}, history},
        {"Capitals", u"CAFÉ"_s, {}, {}, {u"https://example.com/Café"_s, u"cafe\u0301 decomposed"_s}},
        {"AccentMatters", u"cafe"_s, {}, {}, {}},
        {"WholeQueryIsOneSubstring", u"com/café"_s, {}, {}, {u"https://example.com/Café"_s}},
        {"WordOrderMatters", u"Nr. Straße"_s, {}, {}, {}},
        {"FullCaseFolding", u"STRASSE"_s, {}, {}, {u"Straße Nr. 1"_s}},
        {"ConcealedByTitleOnly", u"login"_s, {}, {}, {u"hunter2 secret"_s}},
        {"ConcealedTextHidden", u"hunter2"_s, {}, {}, {}},
        {"FileDisplayTitle", u"a.txt +2"_s, {}, {}, {u"/t/a.txt\n/t/b.txt\n/t/c.txt"_s}},
        {"ImageTitle", u"image 640×480"_s, {}, {}, {u"i.png"_s}},
        {"RecognizedText", u"invoice"_s, {}, {}, {u"i.png"_s}},
        {"SourceApp", u"editor"_s, ClipboardItemKind::text, {},
         {u"Straße Nr. 1"_s, u"cafe\u0301 decomposed"_s, u"pinned note"_s}},
        {"KindFilter", {}, ClipboardItemKind::url, {}, {u"https://example.com/Café"_s}},
        {"HistoryHasNoManual", u"note"_s, {}, {}, {u"pinned note"_s}},
        {"BoardHasManual", u"note"_s, {}, userBoardID, {u"manual note"_s, u"pinned note"_s}},
    };
    for (const SearchCase &row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(texts(s.search(row.query, row.kind, row.board)), row.expected);
    }
    EXPECT_EQ(texts(s.search(QString())), texts(s.historyItems()));
}

TEST_F(ClipboardHistoryStoreTest, SearchFollowsChangedItems)
{
    writePinboards({userBoard()});
    writeHistory({textItem(u"alpha"_s, ago(2s), userBoardID), textItem(u"beta"_s, ago(1s))});
    ClipboardHistoryStore &s = open();
    EXPECT_EQ(texts(s.search(u"alpha"_s)), QStringList{u"alpha"_s});

    // The board goes: its captured item returns to the history and stays findable.
    s.deletePinboard(userBoardID);
    // The edit goes by stored position, not by recency: index 1 is beta, although beta is the
    // newer item and is listed first.
    s.replaceLibrary([](QList<ClipboardItem> &items, QList<Pinboard> &) {
        items[1].setText(u"gamma"_s);
    });
    EXPECT_EQ(texts(s.search(u"a"_s)), QStringList({u"gamma"_s, u"alpha"_s}));
    EXPECT_TRUE(s.search(u"beta"_s).isEmpty());

    // An item removed from the front shifts the others.
    settings().maxItems.set(1);
    s.replaceLibrary([](QList<ClipboardItem> &items, QList<Pinboard> &) {
        // The cap of 1 has already dropped alpha, the older item. Delta's date is the epoch, so of
        // the two unpinned items it is the least recently used, and the cap takes it rather than
        // gamma. "delta" contains an "a" too, so the search for "a" would show it had it stayed.
        items.prepend(textItem(u"delta"_s, QDateTime::fromSecsSinceEpoch(0, Qt::UTC), userBoardID));
    });
    EXPECT_EQ(texts(s.search(u"a"_s)), QStringList({u"gamma"_s}));
    EXPECT_EQ(texts(s.search(u"delta"_s)), QStringList());   // its board is gone: unlinked, then capped
}

TEST_F(ClipboardHistoryStoreTest, SearchFollowsRepeatedEditsOfOneItem)
{
    // Each edit leaves the old folded text behind in the index until it is tidied: every search
    // must still see exactly the current texts, before and after that.
    writeHistory({textItem(u"first steady"_s, ago(2s)), textItem(u"second steady"_s, ago(1s))});
    ClipboardHistoryStore &s = open();
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        // The closing x ends the number, so that "round1x" is not a substring of "round10x".
        const QString word = u"round%1x"_s.arg(round);
        s.replaceLibrary([&](QList<ClipboardItem> &items, QList<Pinboard> &) {
            // The padding makes the left-over text pile up quickly: by the last round, eleven
            // replaced texts of over 500 characters each stand against one current text of that
            // size.
            items[0].setText(word + QString(500, u'z'));
        });
        EXPECT_EQ(s.search(word).size(), 1);
        EXPECT_TRUE(s.search(u"round%1x"_s.arg(round - 1)).isEmpty());
        EXPECT_EQ(texts(s.search(u"steady"_s)), QStringList{u"second steady"_s});
    }
}

TEST_F(ClipboardHistoryStoreTest, SearchOfALargeHistoryAgreesWithAPlainScan)
{
    // Large enough to be searched in parts at once, and not a whole number of 64-item blocks:
    // every hit must come back once, in recency order, whichever part found it.
    const QStringList words{u"alpha"_s, u"Beta"_s, u"café"_s, u"delta"_s, u"EPSILON"_s, u"zeta"_s,
                            u"theta"_s, u"kappa"_s, u"lambda"_s, u"sigma"_s, u"omega"_s, u"rho"_s};
    QList<ClipboardItem> items;
    // 20011 items are 312 blocks of 64 and a last one of 43.
    for (int i = 0; i < 20011; ++i) {
        QString text;
        // A step of 5 through 12 words repeats none within the 4 to 10 words of an item. Item 0
        // reads "alpha zeta omega delta 0".
        for (int w = 0; w < 4 + i % 7; ++w)
            text += words.at((i * 7 + w * 5 + i / 13) % words.size()) + u' ';
        text += QString::number(i);
        // Of the items in the board, the even ones are manual: item 97 is in the board and the
        // history, item 194 in the board alone.
        const bool inBoard = i % 97 == 0;
        // Multiples of 89 have ages that run the other way, so stored order is not recency order.
        // Item 89 is 20011 - 89 = 19922 seconds old, the same age as item 19921, which also brings
        // in ties.
        ClipboardItem item = textItem(text, ago(std::chrono::seconds(i % 89 == 0 ? 20011 - i : i + 1)),
                                      inBoard ? std::optional<QUuid>(userBoardID) : std::nullopt,
                                      inBoard && i % 2 == 0);
        if (i % 5 == 0)
            item.setKind(ClipboardItemKind::code);
        if (i % 101 == 0) {
            item.setConcealed(true);
            item.setCustomTitle(u"hidden omega"_s);
        }
        items.append(item);
    }
    writePinboards({userBoard()});
    ClipboardHistoryStore &s = open();
    // The size must be raised before the items go in: under the default of 500 the cap would
    // remove most of them.
    settings().maxItems.set(30000);
    s.replaceLibrary([&](QList<ClipboardItem> &list, QList<Pinboard> &) { list = items; });
    // Nothing was capped, so an item's position is still the number in its text; the edit of
    // list[19999] below relies on that.
    ASSERT_EQ(s.items().size(), items.size());

    // The reference result, found without the search index: it walks the store's own listing, so
    // the order is that of the listing. A title match counts for concealed items too, other text
    // just for the rest. Case-insensitive contains() is enough here, as none of the words needs a
    // folding that changes its length.
    const auto expected = [&](const QString &query, std::optional<ClipboardItemKind> kind,
                              std::optional<QUuid> board) {
        QStringList found;
        for (const ClipboardItem &item : board ? s.pinboardItems(*board) : s.historyItems()) {
            if (kind && item.kind() != *kind)
                continue;
            const bool byTitle = item.customTitle() && item.customTitle()->contains(query, Qt::CaseInsensitive);
            if (byTitle || (!item.isConcealed() && item.searchText().contains(query, Qt::CaseInsensitive)))
                found.append(*item.text());
        }
        return found;
    };
    const SearchCase cases[] = {
        {"CommonWord", u"a"_s, {}, {}, {}},
        {"AccentedWord", u"CAFÉ"_s, {}, {}, {}},
        {"Pair", u"alpha zeta"_s, {}, {}, {}},
        {"OneItem", u"19999"_s, {}, {}, {}},
        {"LastItem", u"20010"_s, {}, {}, {}},
        {"Nothing", u"no such words"_s, {}, {}, {}},
        {"ConcealedByTitle", u"hidden"_s, {}, {}, {}},
        {"Kind", u"omega"_s, ClipboardItemKind::code, {}, {}},
        {"Board", u"lambda"_s, {}, userBoardID, {}},
    };
    for (const SearchCase &row : cases) {
        SCOPED_TRACE(row.name);
        const QStringList want = expected(row.query, row.kind, row.board);
        EXPECT_EQ(texts(s.search(row.query, row.kind, row.board)), want);
        EXPECT_EQ(want.isEmpty(), row.query == u"no such words"_s);   // each case finds something
    }

    // A result is a view of the items as they were: a later change of the store leaves it alone.
    const ClipboardItemsView before = s.search(u"19999"_s);
    // Dropping item 20010 leaves positions 0 to 20009, so 19999 is still valid and still the item
    // that the earlier result holds.
    s.replaceLibrary([](QList<ClipboardItem> &list, QList<Pinboard> &) {
        list.removeLast();
        list[19999].setText(u"changed"_s);
    });
    ASSERT_EQ(before.size(), 1);
    EXPECT_TRUE(before.first().text()->endsWith(u"19999"_s));
    EXPECT_TRUE(s.search(u"19999"_s).isEmpty());
    EXPECT_TRUE(s.search(u"20010"_s).isEmpty());
}

TEST_F(ClipboardHistoryStoreTest, ListsShareStorageWithTheStore)
{
    writeHistory({textItem(QString(100000, u'x'), ago(1s))});
    ClipboardHistoryStore &s = open();
    // Equal addresses show that a listing shares the text's buffer instead of copying 100000
    // characters. constData() does not detach, so taking the pointer causes no copy itself. It
    // stays valid while the store keeps the item unchanged, so no edit may come between these
    // checks.
    const QChar *text = s.items().at(0).text()->constData();
    EXPECT_EQ(s.historyItems().at(0).text()->constData(), text);
    EXPECT_EQ(s.search(u"xx"_s).at(0).text()->constData(), text);
    EXPECT_EQ(s.syncSnapshot().items.at(0).text()->constData(), text);
    EXPECT_EQ(s.latestItem()->text()->constData(), text);
}

} // namespace
