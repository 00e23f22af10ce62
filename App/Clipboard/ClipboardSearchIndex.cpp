#include "App/Clipboard/ClipboardSearchIndex.h"

#include <QLocale>
#include <QThread>
#include <QThreadPool>

#include <latch>

#include <algorithm>
#include <bit>
#include <cstring>

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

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

// How common a byte is in folded text, roughly: spaces and the usual letters of Latin-script
// languages high, other letters, digits and the bytes of other scripts lower. A search looks for
// the needle's least common byte first, so it stops at fewer places that cannot match.
int commonness(uchar byte)
{
    static constexpr char usual[] = " etaoinsrhldcumfpgwybv";
    if (const char *at = std::strchr(usual, byte); at && byte != 0)
        return 100 - int(at - usual);
    if (byte == '\n' || byte == '.' || byte == ',')
        return 90;
    if (byte < 0x80)
        return 40;
    return byte >= 0xC0 ? 30 : 20;   // a lead byte is shared by a whole block, a trailing one less so
}

size_t anchorOf(const QByteArray &needle)
{
    size_t anchor = 0;
    for (qsizetype i = 1; i < needle.size(); ++i) {
        if (commonness(uchar(needle[i])) < commonness(uchar(needle[qsizetype(anchor)])))
            anchor = size_t(i);
    }
    return anchor;
}

// The first occurrence of the needle, found by its byte at `anchor`. Texts are short and most are
// searched once per query: a scan for one byte and a comparison beat memmem, whose set-up costs
// more than the scan of a few hundred bytes.
const char *findByAnchor(const char *haystack, size_t length, const char *needle, size_t size,
                         size_t anchor)
{
    const char *p = haystack + anchor;
    const char *last = haystack + (length - size) + anchor;   // the callers ensure size <= length
    while (p <= last) {
        p = static_cast<const char *>(std::memchr(p, needle[anchor], size_t(last - p) + 1));
        if (!p)
            return nullptr;
        if (std::memcmp(p - anchor, needle, size) == 0)
            return p - anchor;
        ++p;
    }
    return nullptr;
}

const char *find(const char *haystack, size_t length, const char *needle, size_t size, size_t anchor)
{
#ifdef __SSE2__
    // Sixteen places at a time, each tested on two bytes of the needle at once (its least common
    // and one at an end): few places pass both, and only those are compared in full. The loads
    // stay inside the haystack; the rest of it, shorter than a block, goes to the plain scan.
    const size_t other = anchor == size - 1 ? 0 : size - 1;
    const __m128i first = _mm_set1_epi8(needle[anchor]);
    const __m128i second = _mm_set1_epi8(needle[other]);
    size_t at = 0;
    for (; at + 16 + size - 1 <= length; at += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(haystack + at + anchor));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(haystack + at + other));
        unsigned mask = unsigned(_mm_movemask_epi8(
            _mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, second))));
        while (mask) {
            const char *candidate = haystack + at + unsigned(std::countr_zero(mask));
            if (size <= 2 || std::memcmp(candidate, needle, size) == 0)
                return candidate;
            mask &= mask - 1;
        }
    }
    if (at + size > length)
        return nullptr;
    return findByAnchor(haystack + at, length - at, needle, size, anchor);
#else
    return findByAnchor(haystack, length, needle, size, anchor);
#endif
}

// The signature bits of a folded text: one per byte and one per pair of neighbouring bytes.
template <typename Add>
void forEachBit(const char *text, size_t size, Add add)
{
    const auto *bytes = reinterpret_cast<const uchar *>(text);
    for (size_t i = 0; i < size; ++i) {
        add(quint16((quint32(bytes[i]) | 0x10000u) * 2654435761u >> 22));
        if (i + 1 < size)
            add(quint16((quint32(bytes[i]) << 8 | bytes[i + 1]) * 2654435761u >> 22));
    }
}

} // namespace

ClipboardSearchIndex::Query::Query(const QString &text)
    : m_folded(fold(text))
{
    std::array<quint64, signatureWords> words{};
    forEachBit(m_folded.constData(), size_t(m_folded.size()),
               [&](quint16 bit) { words[bit >> 6] |= quint64(1) << (bit & 63); });
    for (int word = 0; word < signatureWords; ++word) {
        if (words[size_t(word)])
            m_masks.emplace_back(quint8(word), words[size_t(word)]);
    }
    // The words with the most bits rule items out most often: test them first.
    std::stable_sort(m_masks.begin(), m_masks.end(), [](const auto &a, const auto &b) {
        return std::popcount(a.second) > std::popcount(b.second);
    });
    m_anchor = anchorOf(m_folded);
}

ClipboardSearchIndex::Signature ClipboardSearchIndex::signatureOf(const Entry &entry,
                                                                 const std::string &buffer)
{
    Signature signature{};
    const char *text = buffer.data() + entry.offset;
    const auto set = [&](quint16 bit) { signature[bit >> 6] |= quint64(1) << (bit & 63); };
    // Each text on its own: no pair spans two of them.
    forEachBit(text, entry.customTitleLength, set);
    text += entry.customTitleLength;
    forEachBit(text, entry.searchTextLength, set);
    text += entry.searchTextLength;
    forEachBit(text, entry.displayTitleExtraLength, set);
    return signature;
}

void ClipboardSearchIndex::setSignature(size_t index, const Signature &signature)
{
    for (size_t word = 0; word < size_t(signatureWords); ++word) {
        std::vector<quint64> &column = m_signatures[word];
        if (index == column.size())
            column.push_back(signature[word]);
        else
            column[index] = signature[word];
    }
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

namespace {

bool containsFoldedBytes(const char *begin, size_t length, const char *needle, size_t size,
                         size_t anchor)
{
    if (size == 0)
        return true;
    size_t from = 0;
    while (from + size <= length) {
        const char *hit = find(begin + from, length - from, needle, size, anchor);
        if (!hit)
            return false;
        const size_t start = size_t(hit - begin);
        const size_t end = start + size;
        if (end == length)
            return true;
        // Both are valid UTF-8, so the match starts on a character; it must also end on one. An
        // ASCII character never continues a cluster.
        if (static_cast<unsigned char>(begin[end]) < 0x80)
            return true;
        int32_t offset = int32_t(end);
        UChar32 next;
        U8_NEXT(reinterpret_cast<const uint8_t *>(begin), offset, int32_t(length), next);
        if (next < 0 || !isClusterContinuation(next))
            return true;
        from = start + 1;
    }
    return false;
}

} // namespace

bool ClipboardSearchIndex::containsFolded(const QByteArray &haystack, const QByteArray &needle)
{
    return containsFoldedBytes(haystack.constData(), size_t(haystack.size()), needle.constData(),
                               size_t(needle.size()), anchorOf(needle));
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
    const ClipboardItem &source = entry.source;
    return source.id() == item.id() && source.kind() == item.kind()
        && same(source.customTitle(), item.customTitle()) && same(source.text(), item.text())
        && same(source.sourceAppName(), item.sourceAppName()) && same(source.filePaths(), item.filePaths())
        && same(source.recognizedText(), item.recognizedText())
        && source.imagePixelWidth() == item.imagePixelWidth()
        && source.imagePixelHeight() == item.imagePixelHeight();
}

ClipboardSearchIndex::Entry ClipboardSearchIndex::makeEntry(const ClipboardItem &item,
                                                            std::string &text)
{
    const QByteArray customTitle = fold(item.customTitle().value_or(QString()));
    const QByteArray searchText = fold(item.searchText());
    QByteArray displayTitle = fold(item.displayTitle());
    // Text titles are pieces of the text, and custom titles are in the search text already: only
    // file and image titles ("a.txt +2", "Image 640×480") add something.
    if (containsFolded(searchText, displayTitle))
        displayTitle.clear();
    const Entry entry{item, text.size(), quint32(customTitle.size()), quint32(searchText.size()),
                      quint32(displayTitle.size())};
    text.append(customTitle.constData(), size_t(customTitle.size()));
    text.append(searchText.constData(), size_t(searchText.size()));
    text.append(displayTitle.constData(), size_t(displayTitle.size()));
    return entry;
}

void ClipboardSearchIndex::moveText(Entry &entry, const std::string &from, std::string &to)
{
    const size_t offset = to.size();
    to.append(from, entry.offset, entry.length());
    entry.offset = offset;
}

void ClipboardSearchIndex::updateFacts(const QList<ClipboardItem> &items)
{
    if (m_factsValid)
        return;
    m_factsValid = true;
    // The facts change without the texts (pinning, concealing): they are taken afresh each time.
    const size_t count = size_t(items.size());
    m_kinds.resize(count);
    m_flags.resize(count);
    m_boards.resize(count);
    m_boardNumbers.clear();
    constexpr size_t ahead = 16;
    for (size_t i = 0; i < count; ++i) {
        if (i + ahead < count)
            items.at(qsizetype(i + ahead)).prefetchForCopy();
        const ClipboardItem &item = items.at(qsizetype(i));
        m_kinds[i] = quint8(item.kind());
        m_flags[i] = quint8((item.isManual() ? manualFlag : 0) | (item.isConcealed() ? concealedFlag : 0));
        quint32 board = 0;
        if (const std::optional<QUuid> &id = item.pinboardID()) {
            board = m_boardNumbers.value(*id, 0);
            if (board == 0) {
                board = quint32(m_boardNumbers.size()) + 1;
                m_boardNumbers.insert(*id, board);
            }
        }
        m_boards[i] = board;
    }
}

void ClipboardSearchIndex::update(const QList<ClipboardItem> &items)
{
    updateFacts(items);
    if (m_textsValid)
        return;
    m_textsValid = true;

    // The usual changes (an edit, items appended) keep every old item at its index: refresh in place.
    const size_t count = size_t(items.size());
    // An unchanged item still shares its storage with the entry's copy: that is told without
    // reading the item, which on a large history is most of the cost of this pass.
    const auto unchanged = [&](size_t i) { return m_entries[i].source == items.at(qsizetype(i)); };
    bool aligned = count >= m_entries.size();
    for (size_t i = 0; aligned && i < m_entries.size(); ++i)
        aligned = unchanged(i) || m_entries[i].source.id() == items.at(qsizetype(i)).id();
    if (aligned) {
        for (size_t i = 0; i < m_entries.size(); ++i) {
            const ClipboardItem &item = items.at(qsizetype(i));
            if (!unchanged(i) && !sameSource(m_entries[i], item)) {
                m_unusedText += m_entries[i].length();
                m_entries[i] = makeEntry(item, m_text);
                setSignature(i, signatureOf(m_entries[i], m_text));
            }
        }
        for (size_t i = m_entries.size(); i < count; ++i) {
            m_entries.push_back(makeEntry(items.at(qsizetype(i)), m_text));
            setSignature(i, signatureOf(m_entries.back(), m_text));
        }
        // Replaced texts stay behind until they are as large as the live ones.
        if (m_unusedText > m_text.size() / 2) {
            std::string text;
            text.reserve(m_text.size() - m_unusedText);
            for (Entry &entry : m_entries)
                moveText(entry, m_text, text);
            m_text = std::move(text);
            m_unusedText = 0;
        }
        return;
    }

    // Items removed or reordered: find each one's old entry by identity. The texts are copied in
    // the new order into a new buffer: cheap next to folding them again.
    QHash<QUuid, size_t> previous;
    previous.reserve(qsizetype(m_entries.size()));
    for (size_t i = 0; i < m_entries.size(); ++i)
        previous.insert(m_entries[i].source.id(), i);
    std::vector<bool> taken(m_entries.size(), false);
    std::vector<Entry> entries;
    entries.reserve(count);
    std::string text;
    text.reserve(m_text.size() - m_unusedText);
    std::array<std::vector<quint64>, signatureWords> signatures;
    for (auto &column : signatures)
        column.reserve(count);
    for (const ClipboardItem &item : items) {
        const auto found = previous.constFind(item.id());
        if (found != previous.cend() && !taken[*found] && sameSource(m_entries[*found], item)) {
            entries.push_back(std::move(m_entries[*found]));
            moveText(entries.back(), m_text, text);
            for (size_t word = 0; word < size_t(signatureWords); ++word)
                signatures[word].push_back(m_signatures[word][*found]);
            taken[*found] = true;   // a second item with that identity gets its own
        } else {
            entries.push_back(makeEntry(item, text));
            const Signature signature = signatureOf(entries.back(), text);
            for (size_t word = 0; word < size_t(signatureWords); ++word)
                signatures[word].push_back(signature[word]);
        }
    }
    m_entries = std::move(entries);
    m_text = std::move(text);
    m_unusedText = 0;
    m_signatures = std::move(signatures);
}

std::vector<std::pair<quint8, quint64>> ClipboardSearchIndex::plannedMasks(const Query &query) const
{
    // Which words of the query's signature rule out the most items, tried on a sample: a few
    // short runs spread over the items. Words that nearly every item passes (the query's common
    // letters) cost a read per item and spare almost no text scan: they are left out, which only
    // lets a few more items through to the exact test.
    std::vector<std::pair<quint8, quint64>> masks = query.m_masks;
    const size_t count = m_kinds.size();
    constexpr size_t samples = 8;
    constexpr size_t sampleRun = 128;
    if (count < 4 * samples * sampleRun)
        return masks;
    std::vector<std::pair<size_t, std::pair<quint8, quint64>>> planned;
    for (const auto &[word, mask] : masks) {
        const quint64 *column = m_signatures[word].data();
        size_t passed = 0;
        for (size_t sample = 0; sample < samples; ++sample) {
            const size_t start = (count - sampleRun) * sample / (samples - 1);
            for (size_t i = start; i < start + sampleRun; ++i)
                passed += size_t((column[i] & mask) == mask);
        }
        if (passed * 10 < samples * sampleRun * 9)
            planned.push_back({passed, {word, mask}});
    }
    std::stable_sort(planned.begin(), planned.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    masks.clear();
    for (const auto &entry : planned)
        masks.push_back(entry.second);
    return masks;
}

void ClipboardSearchIndex::mark(const Query &query, const std::optional<QUuid> &pinboardID,
                                std::optional<ClipboardItemKind> kind, std::vector<quint8> &marks)
{
    // The scope: plain loops over the fact columns in memory order, which the compiler turns into
    // vector instructions.
    const size_t count = m_kinds.size();
    marks.assign(count, 0);
    quint8 *__restrict const out = marks.data();
    if (pinboardID) {
        const quint32 board = m_boardNumbers.value(*pinboardID, 0);
        if (board == 0)
            return;
        const quint32 *__restrict boards = m_boards.data();
        for (size_t i = 0; i < count; ++i)
            out[i] = quint8(boards[i] == board);
    } else {
        const quint8 *__restrict flags = m_flags.data();
        for (size_t i = 0; i < count; ++i)
            out[i] = quint8((flags[i] & manualFlag) == 0);
    }
    if (kind) {
        const quint8 wanted = quint8(*kind);
        const quint8 *__restrict kinds = m_kinds.data();
        for (size_t i = 0; i < count; ++i)
            out[i] &= quint8(kinds[i] == wanted);
    }
    if (query.isEmpty())
        return;
    Q_ASSERT(m_textsValid && m_entries.size() == count);
    const std::vector<std::pair<quint8, quint64>> masks = plannedMasks(query);

    // A large history is searched in a few parts at once: the search waits mostly on memory, and
    // each core brings in its own lines. The parts are runs of whole 64-item blocks.
    static const size_t cores = size_t(std::clamp(QThread::idealThreadCount(), 1, maxParts));
    const size_t parts = count >= parallelFrom ? cores : 1;
    const size_t blocks = (count + 63) / 64;
    const auto part = [&](size_t n) {
        markPart(std::min(count, blocks * n / parts * 64), std::min(count, blocks * (n + 1) / parts * 64),
                 masks, query, out, m_candidates[n]);
    };
    if (parts == 1) {
        part(0);
        return;
    }
    if (!m_pool) {
        m_pool = std::make_unique<QThreadPool>();
        m_pool->setMaxThreadCount(maxParts - 1);
        m_pool->setObjectName(QStringLiteral("search"));
    }
    std::latch done(std::ptrdiff_t(parts - 1));
    for (size_t n = 1; n < parts; ++n) {
        m_pool->start([&, n] {
            part(n);
            done.count_down();
        });
    }
    part(0);
    done.wait();
}

void ClipboardSearchIndex::markPart(size_t begin, size_t end,
                                    const std::vector<std::pair<quint8, quint64>> &masks,
                                    const Query &query, quint8 *out, std::vector<quint32> &candidates) const
{
    // The signatures, 64 items at a time as the bits of one word: each of the query's words is
    // tested only on the items the words before left, and a block ends when none is left.
    candidates.clear();
    for (size_t start = begin; start < end; start += 64) {
        const size_t length = std::min<size_t>(end - start, 64);
        quint64 left = 0;
        for (size_t i = 0; i < length; ++i)
            left |= quint64(out[start + i]) << i;
        for (const auto &[word, mask] : masks) {
            if (!left)
                break;
            const quint64 *column = m_signatures[word].data() + start;
            for (quint64 rest = left; rest; rest &= rest - 1) {
                const int i = std::countr_zero(rest);
                left &= ~(quint64((column[i] & mask) != mask) << i);
            }
        }
        std::fill(out + start, out + start + length, quint8(0));
        for (quint64 rest = left; rest; rest &= rest - 1)
            candidates.push_back(quint32(start + size_t(std::countr_zero(rest))));
    }

    // The texts of the items left, in memory order, each fetched a few items ahead of its scan:
    // its first lines, as a text is read up to the query's first match.
    constexpr size_t ahead = 8;
    constexpr size_t linesAhead = 3;
    const size_t found = candidates.size();
    for (size_t j = 0; j < found; ++j) {
        if (j + 2 * ahead < found)
            __builtin_prefetch(&m_entries[candidates[j + 2 * ahead]]);
        if (j + ahead < found) {
            const Entry &next = m_entries[candidates[j + ahead]];
            const char *text = m_text.data() + next.offset;
            __builtin_prefetch(text);
            for (size_t line = 1; line < linesAhead && line * 64 < next.length(); ++line)
                __builtin_prefetch(text + line * 64);
        }
        const size_t i = candidates[j];
        out[i] = quint8(matches(i, (m_flags[i] & concealedFlag) != 0, query));
    }
}

bool ClipboardSearchIndex::matches(size_t index, bool concealed, const Query &query) const
{
    const char *needle = query.folded().constData();
    const size_t size = size_t(query.folded().size());
    const Entry &entry = m_entries[index];
    const char *text = m_text.data() + entry.offset;
    if (containsFoldedBytes(text, entry.customTitleLength, needle, size, query.m_anchor))
        return true;
    if (concealed)
        return false;
    text += entry.customTitleLength;
    if (containsFoldedBytes(text, entry.searchTextLength, needle, size, query.m_anchor))
        return true;
    text += entry.searchTextLength;
    return entry.displayTitleExtraLength != 0
        && containsFoldedBytes(text, entry.displayTitleExtraLength, needle, size, query.m_anchor);
}
