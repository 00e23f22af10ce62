/*
 * Checks which texts the detector takes for secrets, which applications it counts as password
 * managers and which clipboard types it treats as concealed. Token samples come from small
 * builders that join a prefix to filler of an exact length, so a sample can sit just inside or
 * just outside a length limit. The web token search is also run on random near-tokens, with one
 * plain regular expression as the reference. The list tests compare the detector's lists with
 * literal copies, so a change to a list needs the same change here.
 */
#include "Kit/Model/SensitiveContentDetector.h"

#include <gtest/gtest.h>

#include <initializer_list>

#include <QRandomGenerator>

#include "Kit/Support/Text.h"
#include "tests/support/TestPrinters.h"

using namespace Qt::StringLiterals;
namespace Detector = SensitiveContentDetector;

namespace {

// Tokens are put together at run time so that this file holds none that a secret scanner flags.
QString filler(qsizetype count, QStringView alphabet = u"aB3xY7kQ9m")
{
    // The alphabet is walked round and round, so the same arguments give the same text: with the
    // default ten characters, filler(12) is aB3xY7kQ9maB. The default holds just letters and
    // digits, so it adds no hyphen, dot or word boundary that could change a match.
    QString text;
    for (qsizetype i = 0; i < count; ++i)
        text.append(alphabet.at(i % alphabet.size()));
    return text;
}

QString upperFiller(qsizetype count)
{
    // Upper-case letters and digits alone, because a lower-case character would end the run that
    // must follow AKIA; the AwsLowerCase row shows such a text being refused.
    return filler(count, u"Q7ZX3P9W");
}

QString pemLine(const QString &kind)
{
    // The kind must bring its own trailing blank: "RSA PRIVATE " gives BEGIN RSA PRIVATE KEY,
    // while without the blank the last two words would run together and the line would not be a
    // PEM header.
    return QString(5, u'-') + u"BEGIN "_s + kind + u"KEY"_s + QString(5, u'-');
}

QString webToken(qsizetype signatureLength)
{
    // The first two segments have 12 and 20 characters after eyJ, well over the minimum of 8, so
    // the signature length alone decides whether the result is a token: 8 is enough and 7 is not.
    // The signature's alphabet brings in the hyphen and underscore that base64url allows.
    return u"eyJ"_s + filler(12) + u".eyJ"_s + filler(20) + u'.' + filler(signatureLength, u"s-_Q8");
}

TEST(SensitiveContentDetectorTest, RecognisesEachTokenForm)
{
    struct Row { const char *name; QString text; bool secret; };
    // Most forms have a row at or near their shortest accepted length and another just short of
    // it, so keep the counts in step with the detector's patterns. The Google key takes exactly 35
    // characters after its prefix: 30 of filler and the five of _-a-b, while 34 and 36 both fail.
    // In WebTokenFromRunStart the inner start has 3 characters after eyJ, but the run's own start
    // has 4 + 1 + 3 + 3 = 11.
    const Row rows[] = {
        {"Empty", u""_s, false},
        {"Prose", u"Nothing to hide here, just a sketch-of-an-idea."_s, false},

        {"AiKey", u"key: sk-"_s + filler(24), true},
        {"AiProjectKey", u"sk-proj-"_s + filler(20), true},
        {"AiKeyTooShort", u"sk-"_s + filler(19), false},
        {"AiKeyInsideWord", u"task-"_s + filler(24), false},

        {"GitHubToken", u"ghp_"_s + filler(36), true},
        {"GitHubRefreshToken", u"(ghr_"_s + filler(40) + u')', true},
        {"GitHubTokenTooShort", u"ghp_"_s + filler(35), false},
        {"GitHubUnknownType", u"ghx_"_s + filler(36), false},

        {"GitHubFineGrained", u"github_pat_"_s + filler(11) + u'_' + filler(11), true},
        {"GitHubFineGrainedTooShort", u"github_pat_"_s + filler(21), false},

        {"AwsSixteen", u"id="_s + u"AKIA"_s + upperFiller(16) + u'\n', true},
        {"AwsSeventeen", u"AKIA"_s + upperFiller(17), false},
        {"AwsInsideWord", u"x"_s + u"AKIA"_s + upperFiller(16), false},
        {"AwsLowerCase", u"AKIA"_s + filler(16).toLower(), false},

        {"SlackToken", u"xoxb-"_s + filler(6) + u'-' + filler(6), true},
        {"SlackTokenTooShort", u"xoxb-"_s + filler(9), false},

        {"GoogleKey", u"\"AIza"_s + filler(30) + u"_-a-b\""_s, true},
        {"GoogleKeyThirtySix", u"AIza"_s + filler(36), false},
        {"GoogleKeyThirtyFour", u"AIza"_s + filler(34), false},

        {"StripeLive", u"sk_live_"_s + filler(24), true},
        {"StripeRestrictedTest", u"rk_test_"_s + filler(20), true},
        {"StripePublishable", u"pk_live_"_s + filler(24), false},
        {"StripeTooShort", u"sk_test_"_s + filler(19), false},

        {"WebhookSecret", u"whsec_"_s + filler(32), true},
        {"WebhookSecretInsideWord", u"xwhsec_"_s + filler(32), false},

        {"PemWithoutBody", pemLine(u"PRIVATE "_s), true},
        {"PemRsa", u"x\n"_s + pemLine(u"RSA PRIVATE "_s) + u"\nMIIE..."_s, true},
        {"PemOpenSsh", pemLine(u"OPENSSH PRIVATE "_s), true},
        {"PemEncrypted", pemLine(u"ENCRYPTED PRIVATE "_s), true},
        {"PemPublic", pemLine(u"PUBLIC "_s), false},
        {"PemLowerCaseWord", pemLine(u"rsa PRIVATE "_s), false},
        {"PemTwoWords", pemLine(u"NOT A PRIVATE "_s), false},

        {"WebToken", u"Bearer "_s + webToken(8), true},
        {"WebTokenShortSignature", u"Bearer "_s + webToken(7), false},
        {"WebTokenInsideWord", u"x"_s + webToken(43), false},
        {"WebTokenAfterAccent", u"e\u0301"_s + webToken(43), false},
        {"WebTokenAfterHyphenInsideRun", u"id-x-"_s + webToken(8), true},
        // The start after the inner hyphen is too short; the run's own start is not.
        {"WebTokenFromRunStart", u"eyJ"_s + filler(4) + u"-eyJ"_s + filler(3) + u".eyJ"_s + filler(8)
             + u'.' + filler(8), true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Detector::containsSecret(row.text), row.secret);
    }
}

// Web tokens are looked for run by run rather than by one search over the whole text; the answer
// must be the pattern's own.
TEST(SensitiveContentDetectorTest, WebTokenSearchAgreesWithThePattern)
{
    // The reference for what a web token is. The hyphen belongs to the segment alphabet and yet
    // makes a word boundary, so a token may begin in the middle of a run; a search that tries just
    // the start of a run would miss it.
    const Text::Regex pattern(
        uR"(\beyJ[A-Za-z0-9_\-]{8,}\.eyJ[A-Za-z0-9_\-]{8,}\.[A-Za-z0-9_\-]{8,})"_s);
    ASSERT_TRUE(pattern.isValid());
    // The fixed seed repeats the same draws on every run, so a disagreement can be reproduced.
    QRandomGenerator random(20240501);
    const auto pick = [&](std::initializer_list<QStringView> choices) {
        return choices.begin()[random.bounded(int(choices.size()))].toString();
    };
    // Near-tokens: segments that start with "eyJ" or not, of lengths around the minimum, with
    // hyphens and inner starts, joined mostly by dots, between characters that may or may not
    // make a word boundary.
    const auto segment = [&] {
        // About seven segments in ten begin as a token segment must; the rest are there to be
        // refused unless an inner eyJ saves them.
        QString text = random.bounded(10) < 7 ? u"eyJ"_s : QString();
        // The upper bound is exclusive, so one to five pieces are added. Pieces have one to five
        // characters, which puts the segment length on both sides of the minimum of 8.
        for (int i = random.bounded(1, 6); i > 0; --i)
            text += pick({u"-", u"-eyJ", u"a", u"B3", u"_", u"xY7kQ", u"eyJ"});
        return text;
    };
    const auto noise = [&] {
        QString text;
        // Draws zero, one or two pieces, so a text may also begin or end directly with a segment.
        for (int i = random.bounded(3); i > 0; --i)
            text += pick({u" ", u"\u0301", u"\u00E9", u"\u200B", u"e\u0301", u"x", u"-", u"."});
        return text;
    };
    // The noise used in two cases out of ten may be empty, which fuses two segments into one, or
    // may itself be a dot.
    const auto separator = [&] { return random.bounded(10) < 8 ? u"."_s : noise(); };
    int tokens = 0;
    for (int round = 0; round < 10000; ++round) {
        // C++ leaves open in which order these operands draw from the generator, so the texts for
        // one seed can differ between platforms. The comparison is unaffected, since both searches
        // get the same finished text.
        const QString text = noise() + segment() + separator() + segment() + separator()
            + segment() + noise();
        const bool expected = pattern.search(text);
        // The bool adds one for each text that holds a token, for the check after the loop.
        tokens += expected;
        ASSERT_EQ(Detector::containsSecret(text), expected) << text.toStdString();
    }
    EXPECT_GT(tokens, 200);    // enough tokens among the near-misses to mean something
}

TEST(SensitiveContentDetectorTest, SearchesOnlyTheFirst20000Characters)
{
    const QString token = u"ghp_"_s + filler(36);   // one character less is no token
    const auto textWithTokenAt = [&](qsizetype position) {
        // The token overwrites as many blanks as it has characters, so the text stays 30000 long
        // and the blanks around it provide the word boundaries.
        QString text(30000, u' ');
        text.replace(position, token.size(), token);
        return text;
    };
    EXPECT_TRUE(Detector::containsSecret(textWithTokenAt(100)));
    EXPECT_FALSE(Detector::containsSecret(textWithTokenAt(25000)));
    // The token has 40 characters, so at 19960 its last one is the 20000th and it is seen whole.
    // One place further on, the limit leaves 35 characters after ghp_, one too few.
    EXPECT_TRUE(Detector::containsSecret(textWithTokenAt(20000 - token.size())));
    EXPECT_FALSE(Detector::containsSecret(textWithTokenAt(20000 - token.size() + 1)));

    // Characters, not code units: 15000 accented letters of two code units each come first.
    QString accented;
    // The accented letters fill 30000 code units, so a limit counted in units would end before the
    // token. Counted in characters, the token ends at 15000 + 1 + 40 = 15041, inside the limit,
    // and the blanks after it make the whole text longer than the limit.
    for (int i = 0; i < 15000; ++i)
        accented += u"e\u0301"_s;
    EXPECT_TRUE(Detector::containsSecret(accented + u' ' + token + QString(10000, u' ')));
}

TEST(SensitiveContentDetectorTest, ListsPasswordManagersInOrder)
{
    // Comparing lists checks the order and the length too, so a new manager must be added here at
    // its own position.
    const QStringList expected = {
        u"com.1password.1password"_s,
        u"com.bitwarden.desktop"_s,
        u"org.gnome.seahorse.Application"_s,
        u"org.kde.kwalletmanager5"_s,
        u"org.qtpass.qtpass"_s,
        u"com.lastpass.LastPass"_s,
        u"com.dashlane.dashlanephonefinal"_s,
        u"org.keepassxc.keepassxc"_s,
        u"in.sinew.Enpass-Desktop"_s,
    };
    EXPECT_EQ(Detector::passwordManagerBundleIDs(), expected);

    // The names cover more than the list above: an identifier that is no longer offered still
    // needs a name to be shown under.
    const QHash<QString, QString> &names = Detector::passwordManagerNames();
    for (const QString &id : expected)
        EXPECT_TRUE(names.contains(id)) << id.toStdString();
    EXPECT_EQ(names.value(u"org.gnome.seahorse.Application"_s), u"Passwords and Keys"_s);
    EXPECT_EQ(names.value(u"in.sinew.Enpass-Desktop"_s), u"Enpass"_s);
    // A list saved by an earlier version still names what it holds.
    EXPECT_EQ(names.value(u"com.agilebits.onepassword7"_s), u"1Password 7"_s);
    EXPECT_EQ(names.value(u"com.apple.keychainaccess"_s), u"Keychain Access"_s);
}

TEST(SensitiveContentDetectorTest, IgnoredListCoversAnAppListedByItsFormerIdentifier)
{
    // The cover runs one way. An entry for com.apple.keychainaccess covers both desktop key stores
    // and one for com.apple.Passwords covers QtPass, but neither reaches the other's applications,
    // and a present identifier does not cover its former one.
    const struct
    {
        const char *name;
        QStringList ignored;
        QString source;
        bool ignores;
    } cases[] = {
        {"Listed", {u"org.keepassxc.keepassxc"_s}, u"org.keepassxc.keepassxc"_s, true},
        {"NotListed", {u"org.keepassxc.keepassxc"_s}, u"com.bitwarden.desktop"_s, false},
        {"GnomeKeyStoreByFormerIdentifier", {u"com.apple.keychainaccess"_s}, u"org.gnome.seahorse.Application"_s, true},
        {"KdeKeyStoreByFormerIdentifier", {u"com.apple.keychainaccess"_s}, u"org.kde.kwalletmanager5"_s, true},
        {"QtPassByFormerIdentifier", {u"com.apple.Passwords"_s}, u"org.qtpass.qtpass"_s, true},
        {"FormerIdentifierCoversOnlyItsApps", {u"com.apple.Passwords"_s}, u"org.gnome.seahorse.Application"_s, false},
        {"NewIdentifierDoesNotCoverTheFormer", {u"org.qtpass.qtpass"_s}, u"com.apple.Passwords"_s, false},
        {"EmptyList", {}, u"org.qtpass.qtpass"_s, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Detector::ignoresSource(QSet<QString>(c.ignored.cbegin(), c.ignored.cend()), c.source), c.ignores);
    }
}

TEST(SensitiveContentDetectorTest, ListsEightMarkerTypes)
{
    // A set, so the order is free, but a missing, extra or differently spelled type fails the
    // test.
    const QSet<QString> expected = {
        u"org.nspasteboard.ConcealedType"_s,
        u"org.nspasteboard.TransientType"_s,
        u"org.nspasteboard.AutoGeneratedType"_s,
        u"com.agilebits.onepassword"_s,
        u"com.typeit4me.clipping"_s,
        u"de.petermaurer.TransientPasteboardType"_s,
        u"Pasteboard generator type"_s,
        u"net.antelle.keeweb"_s,
    };
    EXPECT_EQ(Detector::concealedPasteboardTypes(), expected);
}

} // namespace
