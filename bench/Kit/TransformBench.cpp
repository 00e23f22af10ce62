#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QString>

#include "Kit/Model/ClipboardTransform.h"

// Listing the transforms runs all ten on the whole text, so the largest text still examined
// (200000 UTF-8 bytes) is the case that matters while the palette's selection moves.

namespace {

constexpr qsizetype textBytes = 200000;

// Appends pieces while the whole stays within the byte budget.
QByteArray fill(const auto &nextPiece)
{
    QByteArray text;
    for (int i = 0;; ++i) {
        const QByteArray piece = nextPiece(i);
        if (text.size() + piece.size() > textBytes)
            return text;
        text += piece;
    }
}

QByteArray transformProse()
{
    static const char *const sentences[] = {
        "The quick brown fox jumps over the lazy dog.  ",
        "A caf\xc3\xa9 on the corner sells na\xc3\xafve espresso for \xe2\x82\xac" "2.\n",
        "Tabs\tand    runs of blanks stay inside a line; trailing ones do not.   \n",
        "Line three of the note: see https://example.com/path?q=1&r=2 for more.\n",
    };
    return fill([](int i) { return QByteArray(sentences[i % 4]); });
}

QByteArray json()
{
    QByteArray body = fill([](int i) -> QByteArray {
        return QByteArray(i == 0 ? "[" : ",")
               + "{\"id\":" + QByteArray::number(i) + ",\"name\":\"item " + QByteArray::number(i)
               + "\",\"url\":\"https://example.com/items/" + QByteArray::number(i)
               + "\",\"tags\":[\"alpha\",\"beta\"],\"size\":{\"w\":1.5,\"h\":null},\"ok\":true}";
    });
    // Leave room for the closing bracket.
    while (body.size() + 1 > textBytes)
        body.chop(1);
    const qsizetype lastObject = body.lastIndexOf(",{");
    body.truncate(lastObject);
    return body + "]";
}

QByteArray base64Blob()
{
    // Base64 of plain ASCII prose: decodes to valid text, so every step of the decoder runs.
    QByteArray blob = transformProse().toBase64();
    blob.truncate(qMin(blob.size(), textBytes) / 4 * 4);
    return blob;
}

QByteArray percentEncoded()
{
    QByteArray encoded = QByteArray(transformProse()).replace("\xc3\xa9", "e").replace("\xc3\xaf", "i")
                             .replace("\xe2\x82\xac", "EUR")
                             .toPercentEncoding();
    encoded.truncate(textBytes);
    // Never end inside an escape.
    const qsizetype percent = encoded.lastIndexOf('%');
    if (percent >= encoded.size() - 2)
        encoded.truncate(percent);
    return encoded;
}

// One object of as many short members as fit: reading it must stay linear in its members.
QByteArray wideObject()
{
    QByteArray body = fill([](int i) -> QByteArray {
        return QByteArray(i == 0 ? "{" : ",") + "\"k" + QByteArray::number(i, 36) + "\":0";
    });
    while (body.size() + 1 > textBytes)
        body.truncate(body.lastIndexOf(','));
    return body + "}";
}

void benchApplicable(benchmark::State &state, const QByteArray &utf8)
{
    const QString text = QString::fromUtf8(utf8);
    const auto offered = applicableTransforms(text);
    state.counters["offered"] = double(offered.size());
    for (auto _ : state)
        benchmark::DoNotOptimize(applicableTransforms(text));
    state.SetBytesProcessed(state.iterations() * utf8.size());
}

void BM_ApplicableProse(benchmark::State &state) { benchApplicable(state, transformProse()); }
void BM_ApplicableJson(benchmark::State &state) { benchApplicable(state, json()); }
void BM_ApplicableBase64(benchmark::State &state) { benchApplicable(state, base64Blob()); }
void BM_ApplicablePercentEncoded(benchmark::State &state) { benchApplicable(state, percentEncoded()); }
void BM_ApplicableWideObject(benchmark::State &state) { benchApplicable(state, wideObject()); }

} // namespace

BENCHMARK(BM_ApplicableProse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ApplicableJson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ApplicableBase64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ApplicablePercentEncoded)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ApplicableWideObject)->Unit(benchmark::kMillisecond);
