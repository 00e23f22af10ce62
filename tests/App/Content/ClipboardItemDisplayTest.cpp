/*
 * Checks the words and colours with which clipboard items are shown, and the drawing that stands
 * in for hidden content. Most tests are tables: each row's spec goes through makeItem(), the
 * display functions are called on the result, and the answers are compared with the row. Page
 * counts, the pinboard, the app's colour and the current time are passed in as arguments, so these
 * tests need no real files, apps or clock for them.
 */
#include "App/Content/ClipboardItemDisplay.h"

#include <QLocale>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "App/Content/AppIconCache.h"
#include "App/Content/ColorComponents.h"
#include "App/Content/LockedContent.h"
#include "App/Content/RelativeDateFormatter.h"
#include "App/Content/SystemColor.h"
#include "App/Platform/fake/FakeAppCatalog.h"
#include "Kit/Model/ClipboardItem.h"
#include "tests/support/ApplicationTest.h"
#include "tests/support/TestPrinters.h"

using namespace Qt::StringLiterals;

namespace {

// The tables fill this by position, so a field added anywhere but at the end shifts the values in
// their rows. Fields left out give a plain, unconcealed text item without content.
struct ItemSpec
{
    ClipboardItemKind kind = ClipboardItemKind::text;
    std::optional<QString> text;
    std::optional<QStringList> filePaths;
    std::optional<QString> customTitle;
    bool concealed = false;
    std::optional<QString> sourceBundleID;
};

// Turns a spec into an item with a fresh id and an empty content hash; the display functions
// tested here are not given a real one.
ClipboardItem makeItem(const ItemSpec &spec)
{
    return ClipboardItem(QUuid::createUuid(), spec.kind, spec.text, {}, spec.filePaths, {}, {}, {},
                         spec.sourceBundleID, {}, QDateTime::currentDateTimeUtc(), {}, {},
                         spec.customTitle, false, QString(), spec.concealed);
}

// Every test here runs in an English locale, so counts are grouped with commas.
class ClipboardItemDisplayTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A default-constructed QLocale is a copy of the current default, kept so that TearDown()
        // can put it back for the tests that run later in the same process.
        m_previous = QLocale();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    void TearDown() override { QLocale::setDefault(m_previous); }

private:
    QLocale m_previous;
};

// The tolerance just covers rounding to 8 bits, where half a step is 0.00196. Alpha is checked
// too, and callers that leave it out ask for an opaque colour.
void expectColor(const QColor &actual, double r, double g, double b, double a = 1)
{
    const RGBComponents c = rgbComponents(actual);
    EXPECT_NEAR(c.red, r, 2e-3);
    EXPECT_NEAR(c.green, g, 2e-3);
    EXPECT_NEAR(c.blue, b, 2e-3);
    EXPECT_NEAR(c.alpha, a, 2e-3);
}

TEST_F(ClipboardItemDisplayTest, TitlesDetailsAndFootersFollowKindAndConcealment)
{
    // Long enough for two limits at once: the title is cut at 200 characters, and the count needs
    // a thousands separator.
    const QString longLine(1234, u'x');
    QString manyLines;
    for (int i = 0; i < 1234; ++i)
        manyLines += u"a\n"_s;
    // A final line feed would count as one more, empty line, just as a lone line feed counts as
    // two lines. What remains is 1234 letters and 1233 line feeds, 2467 characters.
    manyLines.chop(1);   // 1234 lines, 2467 characters
    const struct
    {
        const char *name;
        ItemSpec item;
        QString title, detail, footer;
    } cases[] = {
        {"ConcealedWithTitle", {ClipboardItemKind::text, u"secret"_s, {}, u"  word \n"_s, true},
         u"word"_s, u"Hidden"_s, u"word"_s},
        {"ConcealedBare", {ClipboardItemKind::text, u"secret"_s, {}, {}, true},
         u"Hidden"_s, u"Hidden"_s, u"Hidden"_s},
        {"OneLineFeed", {ClipboardItemKind::text, u"\n"_s}, u""_s, u"2 lines · 1 character"_s, u"1 character"_s},
        {"NoText", {ClipboardItemKind::text}, u""_s, u"0 characters"_s, u"0 characters"_s},
        {"GroupedCount", {ClipboardItemKind::code, longLine}, longLine.left(200), u"1,234 characters"_s,
         u"1,234 characters"_s},
        {"LinesNeverGrouped", {ClipboardItemKind::text, manyLines}, u"a"_s, u"1234 lines · 2,467 characters"_s,
         u"2,467 characters"_s},
        {"Graphemes", {ClipboardItemKind::text, u"e\u0301👍🏽"_s}, u"e\u0301👍🏽"_s, u"2 characters"_s,
         u"2 characters"_s},
        {"CRLFIsOneCharacter", {ClipboardItemKind::text, u"a\r\nb"_s}, u"a"_s, u"2 lines · 3 characters"_s,
         u"3 characters"_s},
        {"NoFiles", {ClipboardItemKind::file, {}, QStringList{}}, u"File"_s, u"0 files"_s, u"0 files"_s},
        {"ThreeFiles", {ClipboardItemKind::file, {}, QStringList{u"/a/x.txt"_s, u"/a/y"_s, u"/z"_s}},
         u"x.txt +2"_s, u"3 files"_s, u"3 files"_s},
        {"ColorUpperCased", {ClipboardItemKind::color, u" #ffcc00 "_s}, u"#ffcc00"_s, u"#FFCC00"_s, u"#FFCC00"_s},
        {"ColorWithoutText", {ClipboardItemKind::color}, u""_s, u"Color"_s, u"Color"_s},
        {"LinkWww", {ClipboardItemKind::url, u"https://www.example.com/a"_s}, u"https://www.example.com/a"_s,
         u"example.com"_s, u"example.com"_s},
        {"LinkWwwLike", {ClipboardItemKind::url, u"https://wwwx.example.com"_s}, u"https://wwwx.example.com"_s,
         u"wwwx.example.com"_s, u"wwwx.example.com"_s},
        {"LinkHostCaseKept", {ClipboardItemKind::url, u"HTTPS://WWW.Example.COM"_s}, u"HTTPS://WWW.Example.COM"_s,
         u"WWW.Example.COM"_s, u"WWW.Example.COM"_s},
        {"NoLink", {ClipboardItemKind::url, u"not a link"_s}, u"not a link"_s, u"Link"_s, u"Link"_s},
        {"MailtoWithQuery", {ClipboardItemKind::text, u"mailto:ann@example.org?subject=hi"_s},
         u"mailto:ann@example.org?subject=hi"_s, u"33 characters"_s, u"example.org"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const ClipboardItem item = makeItem(c.item);
        // An empty title in a row means the title is not compared, as for the items without
        // visible text.
        if (!c.title.isEmpty()) {
            EXPECT_EQ(visibleTitle(item), c.title);
        }
        EXPECT_EQ(detailText(item), c.detail);
        EXPECT_EQ(footerText(item), c.footer);
    }
}

TEST_F(ClipboardItemDisplayTest, PDFFooterNeedsOneKnownPageCount)
{
    // Stands in for the page counter that footerText() is given. Paths are compared exactly, so
    // the upper-case extension must reach it unchanged.
    const auto pages = [](const QString &path) -> std::optional<int> {
        if (path == u"/docs/three.PDF")
            return 3;
        if (path == u"/docs/one.pdf")
            return 1;
        if (path == u"/docs/empty.pdf")
            return 0;
        return std::nullopt;   // unreadable, or not counted yet
    };
    // Being a PDF and having a page footer are separate answers. The unreadable file still is a
    // PDF but falls back to "1 file", while a count of 0 is known and is shown. Only the last
    // extension decides, in either case, and two PDFs together do not count as one.
    const struct
    {
        const char *name;
        QStringList paths;
        bool pdf;
        QString footer;
    } cases[] = {
        {"UpperCaseExtension", {u"/docs/three.PDF"_s}, true, u"PDF · 3 pages"_s},
        {"OnePage", {u"/docs/one.pdf"_s}, true, u"PDF · 1 page"_s},
        {"NoPages", {u"/docs/empty.pdf"_s}, true, u"PDF · 0 pages"_s},
        {"Unreadable", {u"/docs/broken.pdf"_s}, true, u"1 file"_s},
        {"PdfThenTxt", {u"/docs/a.pdf.txt"_s}, false, u"1 file"_s},
        {"NoExtension", {u"/docs/pdf"_s}, false, u"1 file"_s},
        {"TwoFiles", {u"/docs/one.pdf"_s, u"/docs/three.PDF"_s}, false, u"2 files"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const ClipboardItem item = makeItem({ClipboardItemKind::file, {}, c.paths});
        EXPECT_EQ(isPDF(item), c.pdf);
        EXPECT_EQ(footerText(item, pages), c.footer);
    }
}

TEST_F(ClipboardItemDisplayTest, LinkHostsAndEmailAddresses)
{
    // The two functions treat "mailto:" differently: linkHost() wants it in lower case,
    // emailAddress() takes it in upper case as well. The host loses user, password and port but
    // keeps its letter case. The TooLong row is 289 + 12 = 301 characters.
    const struct
    {
        const char *name;
        ItemSpec item;
        std::optional<QString> host, email;
    } cases[] = {
        {"MailtoAlone", {ClipboardItemKind::url, u"mailto:"_s}, u"Email"_s, std::nullopt},
        {"MailtoAddress", {ClipboardItemKind::url, u"mailto:bo@example.com"_s}, u"bo@example.com"_s,
         u"bo@example.com"_s},
        {"MailtoSchemeIsCaseSensitive", {ClipboardItemKind::url, u"MAILTO:bo@example.com"_s}, std::nullopt,
         u"bo@example.com"_s},
        {"HostWithPortAndUser", {ClipboardItemKind::url, u"http://me:pw@Example.com:8080/x"_s},
         u"Example.com"_s, std::nullopt},
        {"TextNoURL", {ClipboardItemKind::text, u"two words"_s}, std::nullopt, std::nullopt},
        {"NoText", {ClipboardItemKind::url}, std::nullopt, std::nullopt},
        {"ConcealedHasNoAddress", {ClipboardItemKind::text, u"mailto:ann@example.org?x=1"_s, {}, {}, true},
         std::nullopt, std::nullopt},
        {"CodeKindHasNoAddress", {ClipboardItemKind::code, u"ann@example.org"_s}, std::nullopt, std::nullopt},
        {"TooLong", {ClipboardItemKind::text, QString(289, u'a') + u"@example.org"_s}, std::nullopt,
         std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const ClipboardItem item = makeItem(c.item);
        EXPECT_EQ(linkHost(item), c.host);
        EXPECT_EQ(emailAddress(item), c.email);
    }
    // 300 characters is still looked at (the address is trimmed out of it); 301 never.
    const QString at300 = u"ann@example.org"_s + QString(285, u' ');
    // Guards the premise: 15 characters of address and 285 spaces. If the length were off, the two
    // checks below would no longer sit on either side of the limit.
    ASSERT_EQ(at300.size(), 300);
    EXPECT_TRUE(emailAddress(makeItem({ClipboardItemKind::text, at300})).has_value());
    // One more letter in front still leaves a well-formed address, so only the length can be the
    // reason for refusing it.
    EXPECT_FALSE(emailAddress(makeItem({ClipboardItemKind::text, u"a"_s + at300})).has_value());
}

TEST_F(ClipboardItemDisplayTest, CardExcerptSkipsLeadingBlankLinesAndCaps)
{
    // Each number ends in a line feed, so the input goes on past the twelfth line.
    QString twenty;
    for (int i = 1; i <= 20; ++i)
        twenty += QString::number(i) + u"\n"_s;
    // No line feed after the 12, because the excerpt ends with the last kept line's text.
    QString twelve;
    for (int i = 1; i <= 12; ++i)
        twelve += QString::number(i) + (i < 12 ? u"\n"_s : u""_s);
    // The excerpt holds at most 12 lines and 600 characters. Blank lines are dropped only at the
    // start: the first kept line retains its tab, and the blank line before "last" stays. In the
    // final row a character is two UTF-16 units, so 1400 units are cut to 1200, not to 600.
    const struct
    {
        const char *name;
        QString text, excerpt;
    } cases[] = {
        {"LeadingBlanks", u"\n  \n\tindented\n\nlast"_s, u"\tindented\n\nlast"_s},
        {"TwentyLines", twenty, twelve},
        {"LongLine", QString(1000, u'y'), QString(600, u'y')},
        {"BreaksBecomeLineFeeds", u"a\r\nb\u2028c\rd"_s, u"a\nb\nc\nd"_s},
        {"OnlyBlank", u" \n\t\n"_s, u""_s},
        {"CharactersNotUnits", QString(700, u'x').replace(u"x"_s, u"e\u0301"_s), QString(600, u'x').replace(u"x"_s, u"e\u0301"_s)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cardExcerpt(c.text), c.excerpt);
    }
}

TEST_F(ClipboardItemDisplayTest, SwatchesAndTheirLabels)
{
    // Six items that each change one thing: the notation, the alpha, a text that is no colour,
    // concealment, and a kind other than colour.
    const ClipboardItem white = makeItem({ClipboardItemKind::color, u"#FFFFFF"_s});
    const ClipboardItem black = makeItem({ClipboardItemKind::color, u"#000"_s});
    const ClipboardItem halfRed = makeItem({ClipboardItemKind::color, u"rgba(255, 0, 0, 0.5)"_s});
    const ClipboardItem noColor = makeItem({ClipboardItemKind::color, u"hello"_s});
    const ClipboardItem concealed = makeItem({ClipboardItemKind::color, u"#FFFFFF"_s, {}, {}, true});
    const ClipboardItem textKind = makeItem({ClipboardItemKind::text, u"#FFFFFF"_s});

    // Dereferenced without a check, so a missing swatch here is a broken precondition and not a
    // neat test failure.
    expectColor(*swatchColor(white), 1, 1, 1);
    expectColor(*swatchColor(halfRed), 1, 0, 0, 0.5);
    EXPECT_FALSE(swatchColor(noColor));
    EXPECT_FALSE(swatchColor(concealed));
    EXPECT_FALSE(swatchColor(textKind));

    // The label must stand out from the swatch: dark on a light colour, white on a dark one. Where
    // no colour can be read, or there is no text at all, it is white.
    expectColor(swatchLabelColor(white), 0, 0, 0, 0.85);
    expectColor(swatchLabelColor(concealed), 0, 0, 0, 0.85);   // no check of kind or concealment
    expectColor(swatchLabelColor(black), 1, 1, 1);
    expectColor(swatchLabelColor(noColor), 1, 1, 1);
    expectColor(swatchLabelColor(makeItem({ClipboardItemKind::color})), 1, 1, 1);
}

TEST_F(ClipboardItemDisplayTest, AccentFollowsBoardThenAppThenKind)
{
    // This board's kind is what lets its orange win over the app's colour; the standard board
    // below gives way to the app.
    const Pinboard prompts(Pinboard::promptsID(), u"AI Prompts"_s, PinboardColor::orange,
                           Pinboard::Kind::prompts, QDateTime::currentDateTimeUtc());
    const Pinboard standard(QUuid::createUuid(), u"Work"_s, PinboardColor::green, Pinboard::Kind::standard,
                            QDateTime::currentDateTimeUtc());
    const QColor appAccent = QColor::fromRgbF(0.2f, 0.6f, 0.4f);
    // The order of precedence is prompts board, app colour, standard board, then kind. Text and
    // colour items have no hue of their own and end at mid grey.
    const struct
    {
        const char *name;
        ClipboardItemKind kind;
        std::optional<Pinboard> board;
        std::optional<QColor> app;
        QColor expected;
    } cases[] = {
        {"PromptsBeatsApp", ClipboardItemKind::text, prompts, appAccent, systemColor(SystemColor::orange)},
        {"AppBeatsStandardBoard", ClipboardItemKind::text, standard, appAccent, appAccent},
        {"StandardBoardWithoutApp", ClipboardItemKind::code, standard, std::nullopt, systemColor(SystemColor::green)},
        {"Code", ClipboardItemKind::code, std::nullopt, std::nullopt, systemColor(SystemColor::indigo)},
        {"Link", ClipboardItemKind::url, std::nullopt, std::nullopt, systemColor(SystemColor::blue)},
        {"File", ClipboardItemKind::file, std::nullopt, std::nullopt, systemColor(SystemColor::blue)},
        {"Image", ClipboardItemKind::image, std::nullopt, std::nullopt, systemColor(SystemColor::teal)},
        {"Text", ClipboardItemKind::text, std::nullopt, std::nullopt, QColor::fromRgbF(0.5f, 0.5f, 0.5f)},
        {"Color", ClipboardItemKind::color, std::nullopt, std::nullopt, QColor::fromRgbF(0.5f, 0.5f, 0.5f)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const RGBComponents e = rgbComponents(c.expected);
        // Compared by component within the tolerance, since QColor's own == would demand an exact
        // match. The alpha left out here means the accent must be opaque.
        expectColor(accentColor(makeItem({c.kind}), c.board, c.app), e.red, e.green, e.blue);
    }
}

TEST_F(ClipboardItemDisplayTest, CardTintIsDarkAndMuted)
{
    const auto hsbOf = [](const QColor &c) { return hsbComponents(rgbComponents(c)); };
    const HSBComponents red = hsbOf(cardBackgroundTint(QColor::fromRgbF(1, 0, 0)));
    // Hue is a circle, so 0.998 is as close to red as 0.002; the smaller of the two distances is
    // taken.
    EXPECT_NEAR(std::min(red.hue, 1 - red.hue), 0, 1e-2);   // red, a hair either side of 0
    EXPECT_NEAR(red.saturation, 0.42, 2e-3);
    // Brightness is kept between 0.26 and 0.36. A blend with 40 % of pure red is at least 0.4
    // bright and comes down to the upper limit.
    EXPECT_NEAR(red.brightness, 0.36, 2e-3);
    const HSBComponents black = hsbOf(cardBackgroundTint(QColor::fromRgbF(0, 0, 0)));
    // Black adds nothing to the blend, which leaves 0.18 × 0.6 = 0.108, so it is raised to the
    // lower limit.
    EXPECT_NEAR(black.brightness, 0.26, 2e-3);
    // A muted accent keeps the blend's own saturation and brightness.
    const HSBComponents grey = hsbOf(cardBackgroundTint(QColor::fromRgbF(0.5f, 0.5f, 0.5f)));
    // 0.2 + 0.108 = 0.308 lies between the two limits, so it passes unchanged.
    EXPECT_NEAR(grey.brightness, 0.5 * 0.4 + 0.18 * 0.6, 2e-3);
}

TEST_F(ClipboardItemDisplayTest, PinboardColorsAreTheSystemColorsOfTheirNames)
{
    EXPECT_EQ(color(PinboardColor::mint), systemColor(SystemColor::mint));
    EXPECT_EQ(color(PinboardColor::gray), systemColor(SystemColor::gray));
    // Goes through the whole list of board colours, so a newly listed one must be opaque as well.
    for (PinboardColor c : allPinboardColors())
        EXPECT_EQ(color(c).alpha(), 255);
}

TEST_F(ClipboardItemDisplayTest, AgesSayJustNowThenFullWords)
{
    // A fixed moment, so that the expected words do not depend on when the test runs.
    const QDateTime now = QDateTime::fromString(u"2026-03-10T12:00:00Z"_s, Qt::ISODate);
    const RelativeDateFormatter english(QLocale(QLocale::English, QLocale::UnitedStates));
    // Each age is given in the largest unit that fits and is rounded down: 359 seconds are 5
    // minutes, 15 days are 2 weeks, 70 days are 2 months and 800 days are 2 years. A negative age
    // lies in the future and turns the wording round.
    const struct
    {
        const char *name;
        qint64 secondsAgo;
        QString expected;
    } cases[] = {
        {"Seconds", 42, u"42 seconds ago"_s},
        {"Minutes", 5 * 60 + 59, u"5 minutes ago"_s},
        {"OneHour", 3600, u"1 hour ago"_s},
        {"Days", 3 * 86400, u"3 days ago"_s},
        {"Weeks", 15 * 86400, u"2 weeks ago"_s},
        {"Months", 70 * 86400, u"2 months ago"_s},
        {"Years", 800 * 86400, u"2 years ago"_s},
        {"Future", -7200, u"in 2 hours"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(english.localizedString(now.addSecs(-c.secondsAgo), now), c.expected);
    }
    // No language set: English words with English plurals.
    const RelativeDateFormatter unset(QLocale::c());
    // One and two minutes together cover the singular and the plural.
    EXPECT_EQ(unset.localizedString(now.addSecs(-60), now), u"1 minute ago"_s);
    EXPECT_EQ(unset.localizedString(now.addSecs(-120), now), u"2 minutes ago"_s);
    // The limit is ten seconds: 9.999 seconds still read "Just now", and exactly 10 no longer do.
    EXPECT_EQ(relativeAgeText(now.addMSecs(-9999), now), u"Just now"_s);
    EXPECT_NE(relativeAgeText(now.addSecs(-10), now), u"Just now"_s);
}

class LockedContentTest : public ApplicationTest
{
};

TEST_F(LockedContentTest, DrawsAFaintCircleAndSaysHidden)
{
    LockedContent view(54);
    EXPECT_EQ(view.accessibleName(), u"Hidden"_s);
    // Starts out fully transparent, so the alpha values read below come from the painting alone.
    QImage image(120, 100, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixels are read.
        QPainter painter(&image);
        LockedContent::paint(painter, image.rect(), 54);
    }
    // White at 10 % inside the circle, near its edge; nothing outside it.
    const QColor inside = image.pixelColor(60 - 24, 50);
    EXPECT_NEAR(inside.alphaF(), 0.10, 0.02);
    EXPECT_EQ(image.pixelColor(2, 2).alpha(), 0);
    // With a size of 54 the circle reaches 27 pixels from the center at 60, 50. The sample 24
    // pixels to the left is therefore inside, and this one at 30 pixels is outside.
    EXPECT_EQ(image.pixelColor(60 - 30, 50).alpha(), 0);
}

} // namespace
