// Classification and the secret test on texts of 1,000,000 characters: both run on the main
// thread for every copy, so they must stay fast and linear whatever the shape of the text.
#include <string>

#include <benchmark/benchmark.h>

#include <QString>

#include "Kit/Model/ClipboardContentClassifier.h"
#include "Kit/Model/SensitiveContentDetector.h"

namespace {

// The length of the texts built below; set before each benchmark builds its text.
qsizetype textLength = 1'000'000;

// Repeats `piece` until the text has exactly `textLength` characters.
QString repeated(const QString &piece)
{
    QString text;
    text.reserve(textLength + piece.size());
    while (text.size() < textLength)
        text += piece;
    text.truncate(textLength);
    return text;
}

QString prose()
{
    return repeated(QStringLiteral(
        "The quick brown fox jumps over the lazy dog, and then it rests for a while. "
        "Nobody knows where it goes next; perhaps home (or somewhere else).\n\n"));
}

QString longLine()
{
    return repeated(QStringLiteral("lorem ipsum dolor sit amet consectetur adipiscing elit "));
}

QString codeLines()
{
    return repeated(QStringLiteral(
        "    let total = values.reduce(0, +)\n"
        "    if total > limit {\n"
        "        print(\"over by \\(total - limit)\")\n"
        "    }\n"
        "    // keeps the running sum small\n"
        "    return total / count\n"));
}

QString shortLines()
{
    return repeated(QStringLiteral("abc\n"));
}

// Every line an assignment, as in a long settings file: each is confirmed by a pattern search.
QString assignments()
{
    return repeated(QStringLiteral("value = 1\n"));
}

// One line of JSON, which is parsed in full.
QString jsonLine()
{
    const QString item = QStringLiteral("{\"key\": [1, 2.5, \"three\"]}, ");
    QString text = QStringLiteral("[");
    while (text.size() + item.size() + 2 <= textLength)
        text += item;
    text += QStringLiteral("0]");
    return text;
}

// Lines that pass the cheap checks of the assignment rule but fail its pattern.
QString nearAssignments()
{
    return repeated(QStringLiteral("x =\n"));
}

QString letters()
{
    return QString(textLength, u'a');
}

QString tokenPrefixes()
{
    return repeated(QStringLiteral("eyJ"));
}

QString hyphenatedTokenPrefixes()
{
    return repeated(QStringLiteral("eyJ-"));
}

// Each shape at 1,000,000 characters, and at a tenth and a hundredth of that to show the time
// grows linearly.
void registerShape(const char *name, QString (*make)())
{
    const auto run = [make](benchmark::State &state, bool (*test)(const QString &)) {
        textLength = state.range(0);
        const QString text = make();
        for (auto _ : state)
            benchmark::DoNotOptimize(test(text));
        state.SetComplexityN(state.range(0));
    };
    const auto isNotText = [](const QString &text) {
        return ClipboardContentClassifier::classify(text) != ClipboardItemKind::text;
    };
    benchmark::RegisterBenchmark((std::string("Classify/") + name).c_str(),
                                 [run, isNotText](benchmark::State &state) { run(state, isNotText); })
        ->Unit(benchmark::kMillisecond)
        ->RangeMultiplier(10)
        ->Range(10'000, 1'000'000)
        ->Complexity(benchmark::oN);
    // Flat beyond 20,000 characters: only the start of a text is searched.
    benchmark::RegisterBenchmark((std::string("ContainsSecret/") + name).c_str(),
                                 [run](benchmark::State &state) {
                                     run(state, SensitiveContentDetector::containsSecret);
                                 })
        ->Unit(benchmark::kMillisecond)
        ->RangeMultiplier(10)
        ->Range(10'000, 1'000'000);
}

const int registered = [] {
    registerShape("Prose", prose);
    registerShape("OneLongLine", longLine);
    registerShape("CodeLines", codeLines);
    registerShape("ShortLines", shortLines);
    registerShape("Assignments", assignments);
    registerShape("NearAssignments", nearAssignments);
    registerShape("JsonLine", jsonLine);
    registerShape("Letters", letters);
    registerShape("TokenPrefixes", tokenPrefixes);
    registerShape("HyphenatedTokenPrefixes", hyphenatedTokenPrefixes);
    return 0;
}();

} // namespace
