#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "Kit/Model/ClipboardItem.h"

// The folded search texts of a list of items, kept beside the list so that a search pays only for
// substring scans. Texts are folded once per item (Unicode NFC, full case folding, UTF-8); after a
// change of the list, entries of items whose searched fields are unchanged are reused.
class ClipboardSearchIndex final
{
public:
    // Brings the index in line with `items` (same order). Cheap when already in line.
    void update(const QList<ClipboardItem> &items);
    void invalidate() { m_valid = false; }
    bool isValid() const { return m_valid; }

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

    // What a search filters on, kept beside the texts: ruling an item out by its board, kind or
    // concealment reads this small record in a row of them instead of the item itself.
    struct Facts
    {
        std::optional<QUuid> pinboardID;
        ClipboardItemKind kind = ClipboardItemKind::text;
        bool isManual = false;
        bool isConcealed = false;
    };
    const Facts &facts(qsizetype index) const { return m_facts[size_t(index)]; }

    // Cheap test on the item's signature: false means the item cannot match; true means it may.
    bool mayMatch(qsizetype index, const Query &query) const;
    // Whether item `index` of the last update matches the non-empty query: by its custom title, or
    // (when `concealed` is false) by its display title or search text. Exact, without the
    // signature test: callers run mayMatch first to pass over most items cheaply.
    bool matches(qsizetype index, bool concealed, const Query &query) const;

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
    void setSignature(size_t index, const Signature &signature);

    static bool sameSource(const Entry &entry, const ClipboardItem &item);
    // Folds the item's texts and appends them to `text`.
    static Entry makeEntry(const ClipboardItem &item, std::string &text);
    // Copies the entry's texts from `from` to the end of `to` and points the entry there.
    static void moveText(Entry &entry, const std::string &from, std::string &to);

    static Facts factsOf(const ClipboardItem &item);

    std::vector<Entry> m_entries;
    std::string m_text;
    size_t m_unusedText = 0;   // bytes of replaced entries still in m_text
    std::array<std::vector<quint64>, signatureWords> m_signatures;
    std::vector<Facts> m_facts;
    bool m_valid = false;
};
