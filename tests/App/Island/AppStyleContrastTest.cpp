/*
 * Checks that the app's text stays readable on what it is drawn over, measured as a contrast
 * ratio. One test pins the arithmetic to known results, so the other can rely on it. The second
 * gathers named pairs of text and background, first a fixed list and then pairs worked out from
 * accent colours, and a single loop at the end holds them to one minimum. Most colours are read
 * from the app's own style functions at run time, so a changed palette value is checked here
 * without editing the test.
 */
#include "App/Island/AppStyle.h"

#include <QPalette>

#include <gtest/gtest.h>

#include "App/Content/ClipboardItemDisplay.h"
#include "App/Island/AppButtonStyle.h"
#include "App/Island/IslandPalette.h"
#include "App/Onboarding/OnboardingPalette.h"
#include "App/Palette/EmptyStateView.h"
#include "App/Palette/ScopeBar.h"
#include "App/Settings/AppPalette.h"
#include "App/Shell/IslandAccent.h"

using AppStyle::composite;
using AppStyle::contrastRatio;

namespace {

TEST(AppStyleContrastTest, RatioFollowsTheRelativeLuminanceFormula)
{
    // The ratio is (lighter + 0.05) / (darker + 0.05) over relative luminances. White is 1 and
    // black is 0, so this gives 1.05 / 0.05 = 21, the largest value there is.
    EXPECT_NEAR(contrastRatio(Qt::white, Qt::black), 21.0, 1e-6);
    // Equal colours give 0.05 / 0.05 = 1, the lower bound of the ratio.
    EXPECT_NEAR(contrastRatio(Qt::black, Qt::black), 1.0, 1e-6);
    EXPECT_NEAR(contrastRatio(Qt::black, Qt::white), 21.0, 1e-6) << "the same either way round";
    // Mid grey (sRGB 0.5): luminance 0.214, 4.0:1 against black.
    EXPECT_NEAR(AppStyle::relativeLuminance(QColor::fromRgbF(0.5f, 0.5f, 0.5f)), 0.214, 0.001);
    // A translucent text is what it blends to: white 38 % on the windows read at 3.4:1.
    EXPECT_NEAR(contrastRatio(AppStyle::white(0.38), AppStyle::colors().windowBackground), 3.45, 0.02);
}

// Every text of the look against what it is drawn on. Translucent backgrounds are taken over what
// lies under them (the windows' near-black, the island's black).
TEST(AppStyleContrastTest, EveryTextReadsAtFourAndAHalfToOne)
{
    const AppStyle::Colors &c = AppStyle::colors();
    const QColor window = c.windowBackground;
    const QColor island = Qt::black;
    struct Pair
    {
        // An owning string, because the names in the loops below are joined at run time from
        // temporaries that a plain pointer would outlive.
        std::string name;
        // May stay translucent, since contrastRatio blends the text with the background itself.
        QColor text;
        // A fill that needs something under it goes through composite() with that backdrop before
        // it is stored here.
        QColor background;
    };
    // Layers are blended from the bottom up. The selected settings row takes two steps: the
    // sidebar fill over the window, then the row fill over that result. Leaving out the inner step
    // would judge the text against a colour that is not on screen.
    std::vector<Pair> pairs = {
        // The settings, setup and update windows.
        {"primary on the window", c.primaryText, window},
        {"secondary on the window", c.secondaryText, window},
        {"tertiary on the window (Open Settings instead)", c.tertiaryText, window},
        {"setup tertiary on the window", OnboardingPalette::tertiaryText(), window},
        {"setup secondary on a permission row", OnboardingPalette::secondaryText(),
         composite(OnboardingPalette::rowFill(), window)},
        {"settings secondary on a group", AppPalette::secondaryText(), composite(AppPalette::groupFill(), window)},
        {"settings secondary on the sidebar", AppPalette::secondaryText(), composite(AppPalette::sidebarFill(), window)},
        {"settings primary on the selected row", AppPalette::primaryText(),
         composite(AppPalette::selectedRowFill(), composite(AppPalette::sidebarFill(), window))},
        {"failure text on the update window", c.errorText, window},
        {"black on the setup window's gold button", Qt::black, OnboardingPalette::gold()},
        // What Qt draws from the dark palette: menus, popups, fields, buttons, tooltips.
        {"menu text", c.primaryText, c.raisedBackground},
        {"field text", c.primaryText, c.fieldBackground},
        {"placeholder in a field", AppStyle::palette().color(QPalette::PlaceholderText), c.fieldBackground},
        {"button text", c.primaryText, c.buttonBackground},
        {"tertiary in a menu", c.tertiaryText, c.raisedBackground},
        {"tertiary in a field", c.tertiaryText, c.fieldBackground},
        {"selected text on the selection", AppStyle::palette().color(QPalette::HighlightedText), c.selection},
        // The island and its palette.
        {"secondary on the island", IslandPalette::secondaryText(), island},
        {"tertiary on the island (hints, empty notes)", IslandPalette::tertiaryText(), island},
        {"search placeholder, idle", IslandPalette::tertiaryText(), composite(IslandPalette::subtleFill(), island)},
        {"search placeholder, focused", IslandPalette::tertiaryText(), composite(IslandPalette::mediumFill(), island)},
        {"scope chip", scopeChipLook(false, false, false).foreground, island},
        {"scope chip, hovered", scopeChipLook(false, true, false).foreground,
         composite(scopeChipLook(false, true, false).background, island)},
        {"scope chip, selected", scopeChipLook(true, false, false).foreground,
         composite(scopeChipLook(true, false, false).background, island)},
        {"paste stack footer", c.tertiaryText, AppStyle::grey(0.06)},
        // Cards: the body (idle and hovered) and the header's tint, lightest for a white or grey
        // accent (no saturation at the brightest tint) and for green.
        {"card secondary", IslandPalette::secondaryText(), IslandPalette::cardFill()},
        {"card footer", IslandPalette::tertiaryText(), IslandPalette::cardFill()},
        {"card footer, hovered", IslandPalette::tertiaryText(), IslandPalette::cardFillHover()},
        {"card secondary, hovered", IslandPalette::secondaryText(), IslandPalette::cardFillHover()},
    };
    for (const QColor &accent : {QColor(Qt::white), QColor(Qt::gray), QColor::fromRgbF(0.188f, 0.82f, 0.345f),
                                 QColor::fromRgbF(1.0f, 0.867f, 0.0f), QColor::fromRgbF(0.039f, 0.518f, 1.0f)}) {
        // The pair holds the tint derived from the accent, not the accent itself, because the tint
        // is what lies behind the header's text.
        const QColor tint = cardBackgroundTint(accent);
        // The accent's hex name goes into the label, for example #ffffff for white, so a failure
        // tells which round of the loop produced it.
        pairs.push_back({"card badge on the tint of " + accent.name().toStdString(), Qt::white, tint});
        pairs.push_back({"card age on the tint of " + accent.name().toStdString(), c.secondaryTextOnTint, tint});
    }
    // Labels on each accent: the prominent buttons, the empty state's button, a window's selection.
    for (IslandAccent accent : allIslandAccents()) {
        const std::string name = rawValue(accent).toStdString();
        pairs.push_back({"prominent label on " + name,
                         AppButtonStyle::labelColor(AppButtonStyle::Kind::prominent, accent), color(accent)});
        pairs.push_back({"empty state button on " + name, EmptyStateView::buttonTextColor(accent), color(accent)});
        // The palette is built anew for each accent, so that the highlight and the text on it come
        // from the same palette.
        const QPalette accented = AppStyle::palette(color(accent));
        pairs.push_back({"selection in " + name, accented.color(QPalette::HighlightedText),
                         accented.color(QPalette::Highlight)});
    }
    // The check is an EXPECT, so a failing pair does not end the loop and one run lists all pairs
    // that fall short.
    for (const Pair &pair : pairs) {
        SCOPED_TRACE(pair.name);
        // The text is printed with its alpha, as the same colour at another opacity has another
        // contrast.
        EXPECT_GE(contrastRatio(pair.text, pair.background), AppStyle::minimumTextContrast)
            << pair.text.name(QColor::HexArgb).toStdString() << " on " << pair.background.name().toStdString();
    }
}

} // namespace
