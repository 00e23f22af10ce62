// The link page parser against pages built to stall it, each filling the fetcher's 512 KiB page cap:
// unclosed tags, unclosed quotes, runs of '&' in a title, references that never end, a tag of
// endless attributes, and an ordinary head for comparison. Release build.
//
//   build/rel/bench/Content/orbelle_bench_link_page_parser
//
// Goal: every page parses in under 50 ms (each byte looked at a bounded number of times).

#include <QByteArray>
#include <QUrl>

#include <benchmark/benchmark.h>

#include "App/Platform/LinkPageParser.h"

namespace {

constexpr qsizetype pageCap = 512 * 1024;

QByteArray fill(const QByteArray &prefix, const QByteArray &unit, const QByteArray &suffix = {})
{
    QByteArray bytes = prefix;
    while (bytes.size() + unit.size() + suffix.size() <= pageCap)
        bytes += unit;
    return bytes + suffix;
}

void parsePage(benchmark::State &state, const QByteArray &page)
{
    const QUrl url(QStringLiteral("https://news.example/a/"));
    for (auto _ : state) {
        LinkPageParser::Head head = LinkPageParser::parse(page, "text/html", url);
        benchmark::DoNotOptimize(head);
    }
    state.SetBytesProcessed(state.iterations() * page.size());
}

void BM_ParseUnclosedTags(benchmark::State &state) { parsePage(state, fill("<title>t</title>", "<a b")); }
void BM_ParseUnclosedQuotes(benchmark::State &state) { parsePage(state, fill("", "<a b='")); }
void BM_ParseAmpersandTitle(benchmark::State &state) { parsePage(state, fill("<title>", "&", "</title>")); }
void BM_ParseUnendedReferences(benchmark::State &state) { parsePage(state, fill("<title>", "&#1&amp", "</title>")); }
void BM_ParseEndlessAttributes(benchmark::State &state) { parsePage(state, fill("<meta ", "a=&amp ", ">")); }
void BM_ParseNotTags(benchmark::State &state) { parsePage(state, fill("", "< <= <! ")); }
void BM_ParseUnclosedMetas(benchmark::State &state) { parsePage(state, fill("", "<meta charset=")); }
void BM_ParseManyShortTags(benchmark::State &state) { parsePage(state, fill("", "<i a=b>")); }
void BM_ParseOrdinaryHead(benchmark::State &state)
{
    parsePage(state, fill("<html><head><meta charset=utf-8><title>A page &amp; its title</title>"
                          "<meta property=og:image content=/p.png><link rel=icon href=/f.ico>",
                          "<meta name=x content='a long enough value to be realistic'>", "</head><body>"));
}

} // namespace

BENCHMARK(BM_ParseUnclosedTags)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseUnclosedQuotes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseAmpersandTitle)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseUnendedReferences)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseEndlessAttributes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseNotTags)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseUnclosedMetas)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseManyShortTags)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseOrdinaryHead)->Unit(benchmark::kMillisecond);
