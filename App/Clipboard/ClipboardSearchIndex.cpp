#include "App/Clipboard/ClipboardSearchIndex.h"

#include <QLocale>

#include <algorithm>
#include <cstring>

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace {

uint32_t foldOptions()
{
    // Read once: the folded texts in the index must all follow the same rule.
    static const uint32_t options = [] {
        const QLocale::Language language = QLocale().language();
        return (language == QLocale::Turkish || language == QLocale::Azerbaijani)
            ? uint32_t(U_FOLD_CASE_EXCLUDE_SPECIAL_I)
            : uint32_t(U_FOLD_CASE_DEFAULT);
    }();
    return options;
}

bool isClusterContinuation(UChar32 c)
{
    switch (u_getIntPropertyValue(c, UCHAR_GRAPHEME_CLUSTER_BREAK)) {
    case U_GCB_EXTEND:
    case U_GCB_SPACING_MARK:
    case U_GCB_ZWJ:
        return true;
    default:
        return false;
    }
}

// The signature bits of a folded text: one per byte and one per pair of neighbouring bytes.
template <typename Add>
void forEachBit(const QByteArray &folded, Add add)
{
    const auto *bytes = reinterpret_cast<const uchar *>(folded.constData());
    const qsizetype size = folded.size();
    for (qsizetype i = 0; i < size; ++i) {
        add(quint16((quint32(bytes[i]) | 0x10000u) * 2654435761u >> 22));
        if (i + 1 < size)
            add(quint16((quint32(bytes[i]) << 8 | bytes[i + 1]) * 2654435761u >> 22));
    }
}

} // namespace

ClipboardSearchIndex::Query::Query(const QString &text)
    : m_folded(fold(text))
{
    forEachBit(m_folded, [this](quint16 bit) { m_bits.push_back(bit); });
    std::sort(m_bits.begin(), m_bits.end());
    m_bits.erase(std::unique(m_bits.begin(), m_bits.end()), m_bits.end());
}

ClipboardSearchIndex::Signature ClipboardSearchIndex::signatureOf(const Entry &entry)
{
    Signature signature;
    const auto set = [&](quint16 bit) { signature.set(bit); };
    forEachBit(entry.customTitleFolded, set);
    forEachBit(entry.searchTextFolded, set);
    forEachBit(entry.displayTitleExtra, set);
    return signature;
}

QByteArray ClipboardSearchIndex::fold(const QString &text)
{
    if (text.isEmpty())
        return {};
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2 *nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status))
        return text.toCaseFolded().toUtf8();
    const icu::UnicodeString source(false, reinterpret_cast<const char16_t *>(text.utf16()),
                                    int32_t(text.size()));
    icu::UnicodeString folded = nfc->normalize(source, status);
    folded.foldCase(foldOptions());
    // Folding can undo composition (a folded letter may decompose): compose again.
    if (!nfc->isNormalized(folded, status))
        folded = nfc->normalize(folded, status);
    if (U_FAILURE(status))
        return text.toCaseFolded().toUtf8();
    std::string utf8;
    folded.toUTF8String(utf8);
    return QByteArray(utf8.data(), qsizetype(utf8.size()));
}

bool ClipboardSearchIndex::containsFolded(const QByteArray &haystack, const QByteArray &needle)
{
    if (needle.isEmpty())
        return true;
    const char *begin = haystack.constData();
    const size_t length = size_t(haystack.size());
    size_t from = 0;
    while (from + size_t(needle.size()) <= length) {
        const void *hit = memmem(begin + from, length - from, needle.constData(), size_t(needle.size()));
        if (!hit)
            return false;
        const size_t start = size_t(static_cast<const char *>(hit) - begin);
        const size_t end = start + size_t(needle.size());
        if (end == length)
            return true;
        // Both are valid UTF-8, so the match starts on a character; it must also end on one.
        int32_t offset = int32_t(end);
        UChar32 next;
        U8_NEXT(reinterpret_cast<const uint8_t *>(begin), offset, int32_t(length), next);
        if (next < 0 || !isClusterContinuation(next))
            return true;
        from = start + 1;
    }
    return false;
}

namespace {

// Unchanged fields share their storage with the entry's copy: compare the storage first.
template <typename T>
bool same(const std::optional<T> &a, const std::optional<T> &b)
{
    if (a.has_value() != b.has_value())
        return false;
    if (!a)
        return true;
    if (a->size() == b->size() && a->constData() == b->constData())
        return true;
    return *a == *b;
}

} // namespace

bool ClipboardSearchIndex::sameSource(const Entry &entry, const ClipboardItem &item)
{
    return entry.id == item.id() && entry.kind == item.kind() && same(entry.customTitle, item.customTitle())
        && same(entry.text, item.text()) && same(entry.sourceAppName, item.sourceAppName())
        && same(entry.filePaths, item.filePaths()) && same(entry.recognizedText, item.recognizedText())
        && entry.imagePixelWidth == item.imagePixelWidth()
        && entry.imagePixelHeight == item.imagePixelHeight();
}

ClipboardSearchIndex::Entry ClipboardSearchIndex::makeEntry(const ClipboardItem &item)
{
    Entry entry{item.id(),           item.kind(),          item.customTitle(),
                item.text(),           item.sourceAppName(), item.filePaths(),
                item.recognizedText(), item.imagePixelWidth(), item.imagePixelHeight(),
                {},                  {},                 {}};
    entry.customTitleFolded = fold(item.customTitle().value_or(QString()));
    entry.searchTextFolded = fold(item.searchText());
    const QByteArray displayTitle = fold(item.displayTitle());
    // Text titles are pieces of the text, and custom titles are in the search text already: only
    // file and image titles ("a.txt +2", "Image 640×480") add something.
    if (!containsFolded(entry.searchTextFolded, displayTitle))
        entry.displayTitleExtra = displayTitle;
    return entry;
}

void ClipboardSearchIndex::update(const QList<ClipboardItem> &items)
{
    if (m_valid)
        return;
    m_valid = true;

    // The usual changes (an edit, items appended) keep every old item at its index: refresh in place.
    const size_t count = size_t(items.size());
    bool aligned = count >= m_entries.size();
    for (size_t i = 0; aligned && i < m_entries.size(); ++i)
        aligned = m_entries[i].id == items.at(qsizetype(i)).id();
    if (aligned) {
        for (size_t i = 0; i < m_entries.size(); ++i) {
            const ClipboardItem &item = items.at(qsizetype(i));
            if (!sameSource(m_entries[i], item)) {
                m_entries[i] = makeEntry(item);
                m_signatures[i] = signatureOf(m_entries[i]);
            }
        }
        for (size_t i = m_entries.size(); i < count; ++i) {
            m_entries.push_back(makeEntry(items.at(qsizetype(i))));
            m_signatures.push_back(signatureOf(m_entries.back()));
        }
        return;
    }

    // Items removed or reordered: find each one's old entry by identity.
    QHash<QUuid, size_t> previous;
    previous.reserve(qsizetype(m_entries.size()));
    for (size_t i = 0; i < m_entries.size(); ++i)
        previous.insert(m_entries[i].id, i);
    std::vector<Entry> entries;
    std::vector<Signature> signatures;
    entries.reserve(count);
    signatures.reserve(count);
    for (const ClipboardItem &item : items) {
        const auto found = previous.constFind(item.id());
        if (found != previous.cend() && sameSource(m_entries[*found], item)) {
            entries.push_back(std::move(m_entries[*found]));
            signatures.push_back(m_signatures[*found]);
            m_entries[*found].id = QUuid();   // taken: a second item with that identity gets its own
        } else {
            entries.push_back(makeEntry(item));
            signatures.push_back(signatureOf(entries.back()));
        }
    }
    m_entries = std::move(entries);
    m_signatures = std::move(signatures);
}

bool ClipboardSearchIndex::mayMatch(qsizetype index, const Query &query) const
{
    const Signature &signature = m_signatures[size_t(index)];
    return std::all_of(query.m_bits.cbegin(), query.m_bits.cend(),
                       [&](quint16 bit) { return signature.has(bit); });
}

bool ClipboardSearchIndex::matches(qsizetype index, bool concealed, const Query &query) const
{
    const QByteArray &foldedQuery = query.folded();
    const Entry &entry = m_entries[size_t(index)];
    if (containsFolded(entry.customTitleFolded, foldedQuery))
        return true;
    if (concealed)
        return false;
    return containsFolded(entry.searchTextFolded, foldedQuery)
        || (!entry.displayTitleExtra.isEmpty() && containsFolded(entry.displayTitleExtra, foldedQuery));
}
