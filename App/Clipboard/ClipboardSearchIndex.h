#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QThreadPool>
#include <QUuid>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Kit/Model/ClipboardItem.h"

// The folded search texts of a list of items, kept beside the list so that a search pays only for
// substring scans. Texts are folded once per item (Unicode NFC, full case folding, UTF-8); after a
// change of the list, entries of items whose searched fields are unchanged are reused. Beside the
// texts, what a search filters on (board, kind, concealment) is kept in columns, one value per
// item, so a search runs through short rows of numbers in memory order and reads a text only
// where an item can still match.
class ClipboardSearchIndex final
{
public:
    // Brings the index in line with `items` (same order). Cheap when already in line.
    void update(const QList<ClipboardItem> &items);
    // Only the filtered facts, for a search without a query: no text is folded.
    void updateFacts(const QList<ClipboardItem> &items);
    void invalidate() { m_factsValid = m_textsValid = false; }

    // Folding: canonically equivalent texts fold alike, case differences vanish, accents stay.
    // The user's locale decides the dotted and dotless i (Turkish and Azeri).
    static QByteArray fold(const QString &text);

    // A folded query with its signature: the bits its bytes and byte pairs set, gathered per
    // word of the items' signatures.
    class Query
    {
    public:
        explicit Query(const QString &text);
        const QByteArray &folded() const { return m_folded; }
        bool isEmpty() const { return m_folded.isEmpty(); }

    private:
        friend class ClipboardSearchIndex;
        QByteArray m_folded;
        std::vector<std::pair<quint8, quint64>> m_masks;   // (signature word, bits in it)
        size_t m_anchor = 0;   // where in the folded text its least common byte is
    };

    // Sets `marks` to one byte per item of the last update: 1 for the items in scope (in the
    // board when one is given, else not manual; of the kind when one is given) that match the
    // query, 0 for the others. An item matches by its custom title, or (unless concealed) by its
    // display title or search text; an empty query matches every item in scope and needs only
    // `updateFacts`. A large history is searched on a few threads of the index's own at once.
    void mark(const Query &query, const std::optional<QUuid> &pinboardID,
              std::optional<ClipboardItemKind> kind, std::vector<quint8> &marks);

    // Substring search on folded text that does not stop inside a character: a match followed by a
    // combining mark is not a match (a query without an accent does not find the accented letter).
    static bool containsFolded(const QByteArray &haystack, const QByteArray &needle);

private:
    // An item's folded texts lie next to each other in one buffer shared by all items, so a search
    // streams through memory instead of following one pointer per item: the custom title (empty
    // when none), the search text, then the display title when the search text does not already
    // contain it (file and image titles; empty otherwise).
    struct Entry
    {
        // The item the folded texts were made from (a shared copy), to tell whether they still hold.
        ClipboardItem source;
        size_t offset = 0;
        quint32 customTitleLength = 0;
        quint32 searchTextLength = 0;
        quint32 displayTitleExtraLength = 0;

        size_t length() const
        {
            return size_t(customTitleLength) + searchTextLength + displayTitleExtraLength;
        }
    };
    // Which bytes and byte pairs occur in an item's folded texts, hashed into 1024 bits: 16 words,
    // each word kept in its own column over all items. A query can occur only in an item whose
    // signature holds every bit of the query's; most items are ruled out by one or two words read
    // in a row, without touching their text.
    static constexpr int signatureWords = 16;
    using Signature = std::array<quint64, signatureWords>;
    static Signature signatureOf(const Entry &entry, const std::string &text);
    // The query's signature words worth testing, the most selective first.
    std::vector<std::pair<quint8, quint64>> plannedMasks(const Query &query) const;
    // Marks the items of [begin, end) that match, of those `out` has in scope (1) there.
    void markPart(size_t begin, size_t end, const std::vector<std::pair<quint8, quint64>> &masks,
                  const Query &query, quint8 *out, std::vector<quint32> &candidates) const;
    // Whether item `index` matches the non-empty query, by its texts alone.
    bool matches(size_t index, bool concealed, const Query &query) const;
    void setSignature(size_t index, const Signature &signature);

    static bool sameSource(const Entry &entry, const ClipboardItem &item);
    // Folds the item's texts and appends them to `text`.
    static Entry makeEntry(const ClipboardItem &item, std::string &text);
    // Copies the entry's texts from `from` to the end of `to` and points the entry there.
    static void moveText(Entry &entry, const std::string &from, std::string &to);

    std::vector<Entry> m_entries;
    std::string m_text;
    size_t m_unusedText = 0;   // bytes of replaced entries still in m_text
    std::array<std::vector<quint64>, signatureWords> m_signatures;
    // The filtered facts, a column each.
    static constexpr quint8 manualFlag = 1;
    static constexpr quint8 concealedFlag = 2;
    std::vector<quint8> m_kinds;
    std::vector<quint8> m_flags;
    std::vector<quint32> m_boards;   // 0: in no board; else the board's number in m_boardNumbers
    QHash<QUuid, quint32> m_boardNumbers;
    // A history from this size on is searched in parts at once, on the index's own threads.
    static constexpr size_t parallelFrom = 16384;
    static constexpr int maxParts = 4;
    std::array<std::vector<quint32>, maxParts> m_candidates;   // reused between searches
    std::unique_ptr<QThreadPool> m_pool;
    bool m_factsValid = false;
    bool m_textsValid = false;
};
