#include "App/Preview/ClipboardPreviewController.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QImage>
#include <QSignalSpy>
#include <QWidget>

#include <gtest/gtest.h>

#include "App/Platform/AppSettings.h"
#include "App/Session/ClipboardPaletteModel.h"
#include "App/Island/IslandPanel.h"
#include "App/Island/AppState.h"
#include "tests/App/Preview/PreviewFixture.h"

using namespace Qt::StringLiterals;

namespace {

// --- Size and place ---------------------------------------------------------------------------------

class PreviewGeometryTest : public PreviewFixture
{
protected:
    // The screen's visible area starts at y = 25, as if below a menu bar. The fixture's link and
    // file caches are passed in because a fetched picture can change the size.
    QSizeF sizeOn(const ClipboardItem &shown, QSizeF screen = {1440, 875}) const
    {
        return ClipboardPreviewController::preferredSize(shown, QRectF(QPointF(0, 25), screen), *links, *files);
    }
    // Carries recorded pixel sizes and no picture data, so the size must be worked out from these
    // two numbers. Either may be missing.
    ClipboardItem imageOf(std::optional<qint64> width, std::optional<qint64> height) const
    {
        ClipboardItem picture = item(ClipboardItemKind::image, std::nullopt);
        picture.setImagePixelWidth(width);
        picture.setImagePixelHeight(height);
        return picture;
    }
};

TEST_F(PreviewGeometryTest, SizeByKind)
{
    QStringList shortLines;
    for (int i = 0; i < 20; ++i)
        shortLines.append(u"line %1"_s.arg(i));
    ClipboardItem hiddenMail = item(ClipboardItemKind::text, u"a@example.com"_s);
    hiddenMail.setConcealed(true);
    struct Case { const char *name; ClipboardItem shown; QSizeF screen; QSizeF expected; bool footerWide = false; };
    // The rows pair ordinary sizes with their limits. The same twenty lines are 476 high on the
    // 875 high screen but fall to the minimum of 220 on one 300 high. A picture of 100 by 50 is
    // raised to 360 by 240, and a missing or zero width gives the fixed 520 by 380 instead of a
    // division by zero.
    const Case cases[] = {
        {"OneLineText", item(ClipboardItemKind::text, u"hello"_s), {1440, 875}, {720, 220}},
        {"TwentyShortLines", item(ClipboardItemKind::text, shortLines.join(u'\n')), {1440, 875}, {720, 476}},
        {"TwoThousandCharactersOnOneLine", item(ClipboardItemKind::code, QString(2000, u'x')), {1440, 875}, {720, 480}},
        {"LowScreenKeepsTheMinimum", item(ClipboardItemKind::text, shortLines.join(u'\n')), {1440, 300}, {720, 220}},
        {"NarrowScreen", item(ClipboardItemKind::text, u"hello"_s), {600, 875}, {520, 220}},
        {"LargeImage", imageOf(4000, 3000), {1440, 875}, {4000 * (388.0 / 3000) + 32, 480}},
        {"SmallImageRaised", imageOf(100, 50), {1440, 875}, {360, 240}},
        {"ImageOfUnknownSize", imageOf(std::nullopt, 50), {1440, 875}, {520, 380}},
        {"ZeroWidthImage", imageOf(0, 50), {1440, 875}, {520, 380}},
        {"PdfAnyCase", fileItem({u"/a/Report.PDF"_s}), {1440, 875}, {640, 612.5}},
        {"ThreeFiles", fileItem({u"/a"_s, u"/b"_s, u"/c"_s}), {1440, 875}, {520, 270}},
        {"NoFiles", fileItem({}), {1440, 875}, {520, 230}},
        {"ManyFilesCapped", fileItem(QStringList(40, u"/f"_s)), {1440, 875}, {520, 480}},
        // A hidden item's and a colour's panels are as wide as their footers need, at least.
        {"ConcealedBeforeEmail", hiddenMail, {1440, 875}, {440, 260}, true},
        {"Email", item(ClipboardItemKind::text, u"a@example.com"_s), {1440, 875}, {520, 250}},
        {"LinkWithoutPreview", item(ClipboardItemKind::url, u"https://example.com"_s), {1440, 875}, {560, 230}},
        {"Colour", item(ClipboardItemKind::color, u"#fff"_s), {1440, 875}, {380, 300}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QSizeF size = sizeOn(c.shown, c.screen);
        // Footer width depends on the text it draws, so the table gives a lower bound for these
        // rows and the real need is taken from the view.
        const qreal width = c.footerWide
            ? std::max(c.expected.width(), ClipboardPreviewView::footerWidth(c.shown, c.shown.isConcealed()))
            : c.expected.width();
        EXPECT_NEAR(size.width(), width, 0.01);
        EXPECT_NEAR(size.height(), c.expected.height(), 0.01);
    }
    // The table builds this width from its formula; here it is a plain number: 4000 * 388 / 3000 =
    // 517.33, plus 32 is 549.33.
    EXPECT_NEAR(sizeOn(imageOf(4000, 3000)).width(), 549.3, 0.05);
}

// Every key of the footer shows on the narrow panels: none is left out for want of width (a
// colour's "Edit" and "Pin" were), for a hidden item before and after its reveal too.
TEST_F(PreviewGeometryTest, EveryFooterKeyFitsThePanel)
{
    ClipboardItem pinnedColour = item(ClipboardItemKind::color, u"#FF8000"_s);
    pinnedColour.setPinboardID(QUuid::createUuid());
    struct Case { const char *name; ClipboardItem shown; };
    const Case cases[] = {
        {"Colour", item(ClipboardItemKind::color, u"#FF8000"_s)},
        {"PinnedColour", pinnedColour},
        {"Hidden", concealed(u"secret"_s)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const qreal width = sizeOn(c.shown).width();
        // A hidden item is checked unlocked and then locked, at one and the same panel width. For
        // the two colours both rounds are unlocked.
        for (const bool locked : {false, c.shown.isConcealed()}) {
            const auto all = ClipboardPreviewView::leadingKeyHints(c.shown, locked);
            EXPECT_EQ(ClipboardPreviewView::fittingKeyHints(c.shown, locked, width), all)
                << "locked " << locked << ", " << width << " wide";
        }
    }
}

TEST_F(PreviewGeometryTest, LinkWithAFetchedImageIsTaller)
{
    const ClipboardItem link = item(ClipboardItemKind::url, u"https://example.com/a"_s);
    // Puts a finished result straight into the link cache, so no network is needed. The image name
    // is what makes this link taller than the 230 of a link without a preview.
    links->finishFetch(u"https://example.com/a"_s, true,
                       LinkPreview{u"Title"_s, u"abc-image.jpg"_s, std::nullopt, scheduler.now()});
    EXPECT_EQ(sizeOn(link), QSizeF(560, 470));
    // On the low screen the height follows the screen: 600 * 0.55 + 40 = 370. The same sum for 875
    // gives 521.25, so the 470 above is a cap.
    EXPECT_EQ(sizeOn(link, {1440, 600}), QSizeF(560, 600 * 0.55 + 40));
}

TEST_F(PreviewGeometryTest, PlacementUnderTheIsland)
{
    struct Case { const char *name; QRectF island; QSizeF size; QRectF visible; QPointF expected; };
    // The panel is centred under the island, 12 below the given 266, and kept 12 inside the
    // visible area. Centred: 176 + 544 - 360 = 360. Near the right edge: 1000 - 350 = 650 is
    // pulled back to 1000 - 700 - 12 = 288. When both sides cannot be kept, the right one wins:
    // 560 - 560 - 12 = -12. At the bottom: 600 - 480 - 12 = 108, although the panel then overlaps
    // the island.
    const Case cases[] = {
        {"Centred", {176, 0, 1088, 306}, {720, 220}, {0, 25, 1440, 875}, {360, 278}},
        {"NearTheRightEdge", {456, 0, 1088, 306}, {700, 200}, {0, 0, 1000, 800}, {288, 278}},
        {"AtTheLeftEdge", {-544, 0, 1088, 306}, {700, 200}, {0, 0, 1000, 800}, {12, 278}},
        {"WiderThanTheFrameRightWins", {-264, 0, 1088, 306}, {560, 230}, {0, 0, 560, 800}, {-12, 278}},
        {"KeptAboveTheBottom", {176, 0, 1088, 306}, {720, 480}, {0, 0, 1440, 600}, {360, 108}},
        {"SecondScreen", {1616, 0, 1088, 306}, {720, 220}, {1440, 0, 1440, 900}, {1800, 278}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QRectF frame = ClipboardPreviewController::placement(c.island, 266, c.size, c.visible);
        EXPECT_EQ(frame.topLeft(), c.expected);
        EXPECT_EQ(frame.size(), c.size);
    }
}

// --- Following the model ------------------------------------------------------------------------------

class ClipboardPreviewControllerTest : public PreviewFixture
{
protected:
    ClipboardPreviewControllerTest()
    {
        island.setFrame(QRect(176, 0, 1088, 306));
        ClipboardPreviewController::Environment env;
        env.model = &model;
        env.store = store.get();
        env.appState = &appState;
        env.scheduler = &scheduler;
        // Evaluated when the controller asks, so a test can take the island away later by clearing
        // hasIsland.
        env.presentationPanel = [this]() -> IslandPanel * { return hasIsland ? &island : nullptr; };
        // A fixed area instead of the real screen's, so the expected geometry is the same on any
        // machine.
        env.visibleFrame = [](const QWidget *) -> std::optional<QRect> { return QRect(0, 25, 1440, 875); };
        env.view = viewEnv;
        controller = std::make_unique<ClipboardPreviewController>(env);
        shown = item(ClipboardItemKind::text, u"shown"_s);
        // The item is stored and its change delivered before start(), so the tests begin with a
        // history that is already settled.
        store->insert(shown);
        QCoreApplication::processEvents();
        appState.setState(IslandState::fullExpanded);
        controller->start();
        QCoreApplication::processEvents();
    }

    // Sets the id and lets the queued change arrive. Tests that need to look between the two steps
    // call setPreviewID() themselves.
    void preview(const std::optional<QUuid> &id)
    {
        model.setPreviewID(id);
        QCoreApplication::processEvents();
    }

    // The model, the state and the island are declared before the controller, which is given
    // pointers to them and so has to be destroyed first.
    ClipboardPaletteModel model{*store, scheduler};
    AppState appState{AppState::Environment{.scheduler = &scheduler, .settings = &AppSettings::of(defaults)}};
    IslandPanel island;
    bool hasIsland = true;
    std::unique_ptr<ClipboardPreviewController> controller;
    // The constructor replaces this item with the one it puts in the store.
    ClipboardItem shown = item(ClipboardItemKind::text, u"x"_s);
};

TEST_F(ClipboardPreviewControllerTest, FollowsThePreviewedItem)
{
    QSignalSpy changes(controller.get(), &ClipboardPreviewController::shownItemChanged);
    EXPECT_FALSE(controller->isShowing());
    EXPECT_EQ(controller->panel(), nullptr) << "no panel before the first show";

    model.setPreviewID(shown.id());
    EXPECT_FALSE(controller->isShowing()) << "delivered on the main run loop";
    QCoreApplication::processEvents();
    ASSERT_TRUE(controller->isShowing());
    EXPECT_EQ(controller->shownItem()->id(), shown.id());
    // The island's centre is 176 + 544 = 720, less half of 720 gives x = 360; y is 266 + 12 = 278.
    // The size is that of one line of text.
    EXPECT_EQ(controller->panel()->geometry(), QRect(360, 278, 720, 220));
    // These flags keep the preview from taking the keyboard focus away from the window the user is
    // typing in.
    EXPECT_TRUE(controller->panel()->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(controller->panel()->windowFlags().testFlag(Qt::BypassWindowManagerHint));
    EXPECT_TRUE(controller->panel()->testAttribute(Qt::WA_ShowWithoutActivating));
    // A screen reader meets it as a window named by its title.
    QAccessibleInterface *window = QAccessible::queryAccessibleInterface(controller->panel());
    ASSERT_TRUE(window);
    EXPECT_EQ(window->role(), QAccessible::Window);
    EXPECT_EQ(window->text(QAccessible::Name), u"Orbelle Preview"_s);
    EXPECT_EQ(changes.count(), 1);
    // Kept to show later that hiding and showing again reuses the same widget.
    QWidget *panel = controller->panel();

    preview(shown.id());
    EXPECT_EQ(changes.count(), 1) << "the same id changes nothing";

    preview(QUuid::createUuid());
    EXPECT_FALSE(controller->isShowing()) << "an id not in the history";
    preview(shown.id());
    EXPECT_TRUE(controller->isShowing());
    EXPECT_EQ(controller->panel(), panel) << "one panel, reused";

    // The model still holds the id here; the item's removal from the store must hide the panel by
    // itself.
    store->deleteItem(shown);
    QCoreApplication::processEvents();
    EXPECT_FALSE(controller->isShowing()) << "the item went";
    preview(std::nullopt);
    EXPECT_FALSE(controller->isShowing());
}

TEST_F(ClipboardPreviewControllerTest, HiddenUnlessFullExpandedOnAnIsland)
{
    appState.setState(IslandState::expanded);
    QCoreApplication::processEvents();
    // The id is set while the island is not fully expanded. It must be remembered, not dropped,
    // for the next step to show it.
    preview(shown.id());
    EXPECT_FALSE(controller->isShowing());

    appState.setState(IslandState::fullExpanded);
    QCoreApplication::processEvents();
    EXPECT_TRUE(controller->isShowing()) << "the still-set id shows again";
    appState.setState(IslandState::expanded);
    QCoreApplication::processEvents();
    EXPECT_FALSE(controller->isShowing()) << "leaving full-expanded hides it";

    appState.setState(IslandState::fullExpanded);
    // Cleared before the events run, so the controller already gets null for the island when it
    // handles the return to full-expanded.
    hasIsland = false;
    QCoreApplication::processEvents();
    EXPECT_FALSE(controller->isShowing()) << "no island panel";
}

TEST_F(ClipboardPreviewControllerTest, ThumbnailsRedrawAfterTheDebounce)
{
    const QString path = root.filePath(u"photo.png"_s);
    QImage photo(64, 48, QImage::Format_RGB32);
    photo.fill(Qt::darkGreen);
    ASSERT_TRUE(photo.save(path));
    const ClipboardItem file = fileItem({path});
    store->insert(file);
    QCoreApplication::processEvents();
    preview(file.id());
    ASSERT_TRUE(controller->isShowing());
    // One file without a thumbnail gives the low list layout; the thumbnail later raises it from
    // 230 to 420.
    EXPECT_EQ(controller->panel()->size(), QSize(520, 230));
    EXPECT_EQ(controller->view()->content(), ClipboardPreviewView::Content::fileList);

    files->requestThumbnail(path, QSizeF(240, 240));
    // The thumbnail is made in the background. Waiting for it and then processing events delivers
    // the result, which starts the debounce but must not resize the panel yet.
    files->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(controller->panel()->size(), QSize(520, 230)) << "not before the 50 ms";
    // 49 ms and then 1 ms pin the delay to exactly 50 ms on the scheduler's clock.
    scheduler.advance(std::chrono::milliseconds(49));
    EXPECT_EQ(controller->panel()->size(), QSize(520, 230));
    scheduler.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(controller->panel()->size(), QSize(520, 420));
    EXPECT_EQ(controller->view()->content(), ClipboardPreviewView::Content::fileThumbnail);
}

TEST_F(ClipboardPreviewControllerTest, ARevealOutlivesHidingAndOtherItems)
{
    ClipboardItem hidden = item(ClipboardItemKind::text, u"secret"_s);
    hidden.setConcealed(true);
    store->insert(hidden);
    QCoreApplication::processEvents();
    preview(hidden.id());
    ASSERT_TRUE(controller->isShowing());
    // A hidden item's panel is 440 wide, or as wide as its footer needs.
    EXPECT_EQ(controller->panel()->size(),
              QSize(int(std::max(440.0, ClipboardPreviewView::footerWidth(hidden, true))), 260));
    // Starts the authentication and returns without an answer; the test supplies it below, after
    // the panel has been hidden.
    controller->view()->reveal();
    preview(std::nullopt);   // the panel hides while the dialog is up
    ASSERT_TRUE(auth.answer(DeviceOwnerAuth::Outcome::success));
    // Shows another item in between, so the reveal has to be remembered for the hidden item and
    // not merely left over in the view.
    preview(shown.id());
    preview(hidden.id());
    EXPECT_EQ(controller->view()->content(), ClipboardPreviewView::Content::revealedText);
}

// The palette's reveal key does what a click on "Show" does, for a hidden item the preview shows,
// and nothing otherwise.
TEST_F(ClipboardPreviewControllerTest, TheRevealKeyAsksAsShowDoes)
{
    ClipboardItem hidden = item(ClipboardItemKind::text, u"secret"_s);
    hidden.setConcealed(true);
    store->insert(hidden);
    QCoreApplication::processEvents();
    // The request is a counter, so a press is a change of value and repeated presses are told
    // apart.
    const auto pressRevealKey = [this] {
        model.setRevealRequest(model.revealRequest() + 1);
        QCoreApplication::processEvents();
    };

    pressRevealKey();   // nothing previewed
    preview(shown.id());
    pressRevealKey();   // nothing hidden
    EXPECT_TRUE(auth.reasons.isEmpty());

    // Opened and asked for at once, as fast keys do: the preview is there when the key is taken.
    model.setPreviewID(hidden.id());
    // The new preview id has not been delivered yet, so one round of events has to handle both,
    // with the preview shown before the key is taken.
    pressRevealKey();
    // Comparing the whole list also shows that the two earlier presses left no request behind.
    ASSERT_EQ(auth.reasons, QStringList{ClipboardPreviewView::revealReason});
    EXPECT_TRUE(controller->view()->isAuthenticating());
    pressRevealKey();   // once only while it asks
    EXPECT_EQ(auth.pending.size(), 1);
    ASSERT_TRUE(auth.answer(DeviceOwnerAuth::Outcome::success));
    EXPECT_EQ(controller->view()->content(), ClipboardPreviewView::Content::revealedText);
    // The count of reasons stays at 1: a revealed item must not ask for authentication again.
    pressRevealKey();   // revealed already
    EXPECT_EQ(auth.reasons.size(), 1);
}

} // namespace
