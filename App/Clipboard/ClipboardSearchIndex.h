#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>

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

    // A folded query with its signature: the bits its bytes and byte pairs set.
    class Query
    {
    public:
        explicit Query(const QString &text);
        const QByteArray &folded() const { return m_folded; }
        bool isEmpty() const { return m_folded.isEmpty(); }

    private:
        friend class ClipboardSearchIndex;
        QByteArray m_folded;
        std::vector<quint16> m_bits;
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
    struct Entry
    {
        // The item the folded texts were made from (a shared copy), to tell whether they still hold.
        ClipboardItem source;

        QByteArray customTitleFolded;  // empty when none
        QByteArray searchTextFolded;
        // The display title when the search text does not already contain it (file and image
        // titles); empty otherwise.
        QByteArray displayTitleExtra;
    };
    // Which bytes and byte pairs occur in an item's folded texts, hashed into 1024 bits. A query
    // can occur only in an item whose signature holds every bit of the query's; most items are
    // ruled out by a few bit tests, without touching their text.
    struct Signature
    {
        quint64 words[16] = {};
        void set(quint16 bit) { words[bit >> 6] |= quint64(1) << (bit & 63); }
        bool has(quint16 bit) const { return words[bit >> 6] & (quint64(1) << (bit & 63)); }
    };
    static Signature signatureOf(const Entry &entry);

    static bool sameSource(const Entry &entry, const ClipboardItem &item);
    static Entry makeEntry(const ClipboardItem &item);

    static Facts factsOf(const ClipboardItem &item);

    std::vector<Entry> m_entries;
    std::vector<Signature> m_signatures;
    std::vector<Facts> m_facts;
    bool m_valid = false;
};
