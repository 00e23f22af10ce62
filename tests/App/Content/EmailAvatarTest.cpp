/*
 * Checks how an email address is turned into the initials, display name and colour of an avatar.
 * The functions are static and the tests share no state: one walks a table of addresses, the other
 * samples many addresses to find the limits and the number of the colours.
 */
#include "App/Content/EmailAvatar.h"

#include <QSet>

#include <gtest/gtest.h>

#include "App/Content/ColorComponents.h"
#include "tests/support/TestPrinters.h"

using namespace Qt::StringLiterals;

namespace {

TEST(EmailAvatarTest, InitialsAndNamesFromTheLocalPart)
{
    const struct
    {
        const char *name;
        QString address, initials;
        // No value means that the address gives no name, as with the single piece "ann" or with
        // "b2b.sales"; both still give initials.
        std::optional<QString> displayName;
    } cases[] = {
        {"TwoWords", u"night.owl@example.com"_s, u"NO"_s, u"Night Owl"_s},
        {"Digits", u"b2b.sales@example.com"_s, u"BS"_s, std::nullopt},
        {"OneLetteredPiece", u"42.answers@example.com"_s, u"A"_s, std::nullopt},
        {"PlusSplitsInitialsNotNames", u"support+news@example.com"_s, u"SN"_s, std::nullopt},
        {"OnlyFirstCharactersChangeCase", u"ÉLAN.vital@example.com"_s, u"ÉV"_s, u"ÉLAN Vital"_s},
        {"SeparatorsAtEndsAndDoubled", u"..a..b@example.com"_s, u"AB"_s, u"A B"_s},
        {"NoLetters", u"1234@example.com"_s, u""_s, std::nullopt},
        {"Empty", u""_s, u""_s, std::nullopt},
        {"OnePiece", u"ann@example.com"_s, u"A"_s, std::nullopt},
        {"LeadingAt", u"@bob.ray@example.com"_s, u"BR"_s, u"Bob Ray"_s},
        {"FullUpperCasing", u"ßig.owl@example.com"_s, u"SSO"_s, u"SSig Owl"_s},
        {"Graphemes", u"e\u0301mile.zola@example.com"_s, u"E\u0301Z"_s, u"E\u0301mile Zola"_s},
        {"Hyphen", u"mary-jane_watson@example.com"_s, u"MJ"_s, u"Mary Jane Watson"_s},
        {"OnlyAts", u"@@"_s, u""_s, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EmailAvatar::initials(c.address), c.initials);
        EXPECT_EQ(EmailAvatar::displayName(c.address), c.displayName);
    }
}

TEST(EmailAvatarTest, ColourIgnoresCaseAndIsOneOfEightDarkTints)
{
    EXPECT_EQ(EmailAvatar::color(u"Ann.Lee@Example.COM"_s), EmailAvatar::color(u"ann.lee@example.com"_s));
    QSet<QRgb> colours;
    // The addresses are fixed, so a run is repeatable, and 200 of them are enough to reach all
    // eight tints.
    for (int i = 0; i < 200; ++i) {
        const QColor c = EmailAvatar::color(u"person%1@example.com"_s.arg(i));
        const HSBComponents hsb = hsbComponents(rgbComponents(c));
        // The slack of 1e-3 allows for rounding between the colour and its components.
        EXPECT_LE(hsb.saturation, 0.42 + 1e-3);
        EXPECT_GE(hsb.brightness, 0.26 - 1e-3);
        EXPECT_LE(hsb.brightness, 0.36 + 1e-3);
        colours.insert(c.rgba());
    }
    // Exactly 8 shows both that no ninth colour turns up and that none of the eight goes unused.
    EXPECT_EQ(colours.size(), 8);
}

} // namespace
