#include "Kit/Model/SensitiveContentDetector.h"

#include <utility>
#include <vector>

#include "Kit/Support/Text.h"

namespace SensitiveContentDetector {

namespace {

// Only the start of a long text is searched: the capture runs this on the main thread for
// every text copy.
constexpr qsizetype searchedCharacters = 20000;

bool isTokenCharacter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9')
        || u == u'_' || u == u'-';
}

// The end of the run of token characters (letters, digits, "_" and "-") that starts at `from`.
qsizetype tokenRunEnd(QStringView text, qsizetype from)
{
    while (from < text.size() && isTokenCharacter(text.at(from)))
        ++from;
    return from;
}

// Searching the web-token pattern over the whole text would start a scan at every "eyJ" after a
// hyphen, each running to the end of its run of token characters: "eyJ-eyJ-eyJ-..." takes
// quadratic time. A match from a start inside a run is also a match from any earlier start in the
// same run (the first segment only grows; the rest is the same), so in each run only its first
// possible start matters. This walks the runs once and searches the pattern only on a slice that
// holds that start, from the last character of the previous run so that the word boundary sees
// what it would see in the whole text.
bool containsWebToken(const QString &text, const Text::Regex &pattern)
{
    const QStringView view(text);
    const qsizetype n = view.size();
    qsizetype sliceFrom = 0;
    for (qsizetype a = 0; a < n;) {
        if (!isTokenCharacter(view.at(a))) {
            ++a;
            continue;
        }
        const qsizetype e = tokenRunEnd(view, a);

        // What must follow the first segment: ".eyJ" and 8 more, ".", then 8 more.
        qsizetype sliceEnd = -1;
        if (e < n && view.at(e) == u'.' && view.sliced(e + 1).startsWith(u"eyJ")) {
            const qsizetype second = tokenRunEnd(view, e + 1);
            if (second - (e + 1) >= 11 && second < n && view.at(second) == u'.'
                && tokenRunEnd(view, second + 1) - (second + 1) >= 8)
                sliceEnd = second + 1 + 8;
        }
        if (sliceEnd >= 0) {
            // A start after a hyphen is always at a word boundary; the run's own start may not be.
            qsizetype from = -1;
            for (qsizetype p = a + 1; p + 11 <= e; ++p) {
                if (view.at(p - 1) == u'-' && view.sliced(p).startsWith(u"eyJ")) {
                    from = p - 1;
                    break;
                }
            }
            if (from < 0 && e - a >= 11 && view.sliced(a).startsWith(u"eyJ"))
                from = sliceFrom;
            if (from >= 0
                && pattern.search(QString::fromRawData(view.data() + from, sliceEnd - from)))
                return true;
        }
        sliceFrom = e - 1;
        a = e;
    }
    return false;
}

enum class Search { anywhere, webTokenRuns };

struct TokenPattern
{
    Text::Regex regex;
    Search search;
};

// The vendors' published token formats.
const std::vector<TokenPattern> &tokenPatterns()
{
    static const std::vector<TokenPattern> compiled = [] {
        const std::pair<const char16_t *, Search> sources[] = {
            // OpenAI and Anthropic secret keys, project keys included.
            {uR"(\bsk-(?:ant-|proj-)?[A-Za-z0-9_\-]{20,})", Search::anywhere},
            // GitHub personal access, OAuth, user-to-server, server-to-server and refresh tokens.
            {uR"(\bgh[pousr]_[A-Za-z0-9]{36,})", Search::anywhere},
            // GitHub fine-grained personal access tokens.
            {uR"(\bgithub_pat_[A-Za-z0-9_]{22,})", Search::anywhere},
            // AWS long-term access key identifiers.
            {uR"(\bAKIA[0-9A-Z]{16}\b)", Search::anywhere},
            // Slack bot, app, user, refresh and legacy tokens.
            {uR"(\bxox[baprs]-[A-Za-z0-9\-]{10,})", Search::anywhere},
            // Google API keys.
            {uR"(\bAIza[0-9A-Za-z_\-]{35}\b)", Search::anywhere},
            // Stripe secret and restricted keys, live or test mode.
            {uR"(\b(?:sk|rk)_(?:live|test)_[A-Za-z0-9]{20,})", Search::anywhere},
            // Webhook signing secrets.
            {uR"(\bwhsec_[A-Za-z0-9]{20,})", Search::anywhere},
            // PEM private keys: one word such as RSA, EC, DSA, OPENSSH or ENCRYPTED, or none.
            {uR"(-----BEGIN (?:[A-Z]+ )?PRIVATE KEY-----)", Search::anywhere},
            // JSON Web Tokens: two encoded JSON objects and a signature.
            {uR"(\beyJ[A-Za-z0-9_\-]{8,}\.eyJ[A-Za-z0-9_\-]{8,}\.[A-Za-z0-9_\-]{8,})",
             Search::webTokenRuns},
        };
        std::vector<TokenPattern> patterns;
        for (const auto &[source, search] : sources) {
            Text::Regex regex{QString::fromUtf16(source)};
            // One broken pattern must not disable the others.
            if (regex.isValid())
                patterns.push_back({std::move(regex), search});
        }
        return patterns;
    }();
    return compiled;
}

} // namespace

bool containsSecret(const QString &text)
{
    // A grapheme cluster takes at least one code unit, so a short text needs no counting; a long
    // one is cut without counting past the limit.
    const QString searched = text.size() > searchedCharacters
        ? Text::leftGraphemes(text, searchedCharacters)
        : text;
    if (searched.isEmpty())
        return false;
    for (const TokenPattern &pattern : tokenPatterns()) {
        const bool found = pattern.search == Search::webTokenRuns
            ? containsWebToken(searched, pattern.regex)
            : pattern.regex.search(searched);
        if (found)
            return true;
    }
    return false;
}

const QStringList &passwordManagerBundleIDs()
{
    static const QStringList ids = {
        QStringLiteral("com.1password.1password"),
        QStringLiteral("com.bitwarden.desktop"),
        QStringLiteral("org.gnome.seahorse.Application"),
        QStringLiteral("org.kde.kwalletmanager5"),
        QStringLiteral("org.qtpass.qtpass"),
        QStringLiteral("com.lastpass.LastPass"),
        QStringLiteral("com.dashlane.dashlanephonefinal"),
        QStringLiteral("org.keepassxc.keepassxc"),
        QStringLiteral("in.sinew.Enpass-Desktop"),
    };
    return ids;
}

const QHash<QString, QString> &passwordManagerNames()
{
    static const QHash<QString, QString> names = {
        {QStringLiteral("com.1password.1password"), QStringLiteral("1Password")},
        {QStringLiteral("com.bitwarden.desktop"), QStringLiteral("Bitwarden")},
        {QStringLiteral("org.gnome.seahorse.Application"), QStringLiteral("Passwords and Keys")},
        {QStringLiteral("org.kde.kwalletmanager5"), QStringLiteral("KWalletManager")},
        {QStringLiteral("org.qtpass.qtpass"), QStringLiteral("QtPass")},
        {QStringLiteral("com.lastpass.LastPass"), QStringLiteral("LastPass")},
        {QStringLiteral("com.dashlane.dashlanephonefinal"), QStringLiteral("Dashlane")},
        {QStringLiteral("org.keepassxc.keepassxc"), QStringLiteral("KeePassXC")},
        {QStringLiteral("in.sinew.Enpass-Desktop"), QStringLiteral("Enpass")},
        // Identifiers an ignored list saved by an earlier version may still hold.
        {QStringLiteral("com.agilebits.onepassword7"), QStringLiteral("1Password 7")},
        {QStringLiteral("com.apple.keychainaccess"), QStringLiteral("Keychain Access")},
        {QStringLiteral("com.apple.Passwords"), QStringLiteral("Passwords")},
    };
    return names;
}

const QHash<QString, QStringList> &formerPasswordManagerIdentifiers()
{
    static const QHash<QString, QStringList> former = {
        {QStringLiteral("com.apple.keychainaccess"),
         {QStringLiteral("org.gnome.seahorse.Application"), QStringLiteral("org.kde.kwalletmanager5")}},
        {QStringLiteral("com.apple.Passwords"), {QStringLiteral("org.qtpass.qtpass")}},
    };
    return former;
}

bool ignoresSource(const QSet<QString> &ignored, const QString &bundleID)
{
    if (ignored.contains(bundleID))
        return true;
    const QHash<QString, QStringList> &former = formerPasswordManagerIdentifiers();
    for (auto it = former.cbegin(); it != former.cend(); ++it) {
        if (it.value().contains(bundleID) && ignored.contains(it.key()))
            return true;
    }
    return false;
}

const QSet<QString> &concealedPasteboardTypes()
{
    static const QSet<QString> types = {
        QStringLiteral("org.nspasteboard.ConcealedType"),
        QStringLiteral("org.nspasteboard.TransientType"),
        QStringLiteral("org.nspasteboard.AutoGeneratedType"),
        QStringLiteral("com.agilebits.onepassword"),
        QStringLiteral("com.typeit4me.clipping"),
        QStringLiteral("de.petermaurer.TransientPasteboardType"),
        QStringLiteral("Pasteboard generator type"),
        QStringLiteral("net.antelle.keeweb"),
    };
    return types;
}

} // namespace SensitiveContentDetector
