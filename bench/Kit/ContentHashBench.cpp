#include <benchmark/benchmark.h>

#include <QByteArray>

#include "Kit/Model/ClipboardItem.h"

// A very large copy hashed in one piece, as the capture does once per copy.
static void BM_ContentHash25MB(benchmark::State &state)
{
    const qsizetype size = 25'000'000;
    QByteArray content(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        content[i] = char('a' + i % 26);
    for (auto _ : state)
        benchmark::DoNotOptimize(ClipboardItem::makeContentHash(ClipboardItemKind::text, content));
    state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK(BM_ContentHash25MB)->Unit(benchmark::kMillisecond);
