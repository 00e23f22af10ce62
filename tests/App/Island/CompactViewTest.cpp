/*
 * Tests the closed island's view: which symbol and hint texts it picks, how a host window is
 * reported, and how its two fades run. The text and symbol tests call CompactView's static
 * functions with a store and the paused setting, so they need no widget. The motion tests show a
 * real view whose frames come from the fixture's scheduler, so time passes only when a test
 * advances it. There a change goes into the app state, the store or the settings, and the test
 * reads the view's opacity, symbol and progress before, during and after the fade.
 */
#include "App/Island/CompactView.h"

#include "tests/App/Clipboard/CaptureStoreFixture.h"

#include <QTest>

#include "App/Island/AnimationFrames.h"
#include "App/Island/HostWindowReader.h"
#include "App/Island/Symbols.h"
#include "App/Island/AppState.h"
#include "App/Platform/AppSettings.h"
#include "App/Shell/IslandScreen.h"
#include "Kit/Model/Pinboard.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

using CompactViewTest = CaptureStoreFixture;

TEST_F(CompactViewTest, LatestItemSymbol)
{
    EXPECT_EQ(CompactView::latestItemSymbolName(*store, AppSettings::of(defaults).paused.value()), u"doc.on.clipboard"_s) << "empty history";
    const struct
    {
        ClipboardItemKind kind;
        const char *symbol;
    } kinds[] = {
        {ClipboardItemKind::text, "text.alignleft"},
        {ClipboardItemKind::code, "chevron.left.forwardslash.chevron.right"},
        {ClipboardItemKind::url, "link"},
        {ClipboardItemKind::color, "paintpalette.fill"},
        {ClipboardItemKind::image, "photo"},
        {ClipboardItemKind::file, "doc"},
    };
    for (const auto &k : kinds) {
        SCOPED_TRACE(k.symbol);
        // The clock moves on before each insert, so the new item's last use is later than that of
        // the items before it and it becomes the latest one.
        scheduler.advance(std::chrono::seconds(1));
        // A fresh UUID as text keeps the items distinct from each other.
        ClipboardItem item = textItem(QUuid::createUuid().toString(), k.kind);
        item.setLastUsedAt(scheduler.now());
        store->insert(item);
        EXPECT_EQ(CompactView::latestItemSymbolName(*store, AppSettings::of(defaults).paused.value()), QString::fromLatin1(k.symbol));
        // Each symbol has a glyph to draw.
        EXPECT_TRUE(Symbols::contains(QString::fromLatin1(k.symbol)));
    }
    // The latest item is now the file from the last round. Concealing it puts the lock in place of
    // "doc", so concealment outranks the kind.
    store->setConcealed(true, store->latestItem()->id());
    EXPECT_EQ(CompactView::latestItemSymbolName(*store, AppSettings::of(defaults).paused.value()), u"lock.fill"_s);
    // The item is still concealed here, so this also shows that pausing outranks the lock.
    settings().paused.set(true);
    EXPECT_EQ(CompactView::latestItemSymbolName(*store, AppSettings::of(defaults).paused.value()), u"pause.circle"_s);
}

TEST_F(CompactViewTest, NotchHintTexts)
{
    EXPECT_EQ(CompactView::notchHintCountText(*store, AppSettings::of(defaults).paused.value()), u"0"_s);
    store->insert(textItem(u"one"_s));
    store->insert(textItem(u"two"_s));
    // An ASSERT, because if the clip were not added the count would be 2 anyway and the check
    // below would prove nothing.
    ASSERT_TRUE(store->addManualClip(u"written in the editor"_s, std::nullopt, Pinboard::favoritesID(),
                                     scheduler.now()));
    EXPECT_EQ(CompactView::notchHintCountText(*store, AppSettings::of(defaults).paused.value()), u"2"_s) << "manual clips are not counted";
    // Pausing replaces the number altogether, although the two items are still in the store.
    settings().paused.set(true);
    EXPECT_EQ(CompactView::notchHintCountText(*store, AppSettings::of(defaults).paused.value()), u"Paused"_s);

    EXPECT_EQ(CompactView::notchHintHotKeyText(ClipboardHotKeyPreset::off), u"Open"_s);
    EXPECT_EQ(CompactView::notchHintHotKeyText(ClipboardHotKeyPreset::optionCommandV),
              ClipboardHotKeyPreset(ClipboardHotKeyPreset::optionCommandV).title());
}

TEST_F(CompactViewTest, HostWindowReaderReportsOncePerUpdate)
{
    // Declared before the window, and so destroyed after it: the reader's callback holds a
    // reference to this list.
    QList<QWidget *> reports;
    QWidget window;
    auto *reader = new HostWindowReader([&reports](QWidget *w) { reports.append(w); });
    // No event loop runs in the test, so posted events have to be delivered by hand before a
    // report can be counted.
    QCoreApplication::sendPostedEvents();
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports.at(0), nullptr) << "in no window yet";

    // From here the window owns the reader and deletes it. The new parent and the refresh both
    // come before the events are delivered, and together they add a single report.
    reader->setParent(&window);
    reader->refresh();
    QCoreApplication::sendPostedEvents();
    // One report per update, naming the window of its moment.
    ASSERT_EQ(reports.size(), 2);
    EXPECT_EQ(reports.last(), &window);
    reader->refresh();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(reports.size(), 3) << "an update reports again, window unchanged";
}

// --- Motion ------------------------------------------------------------------------------------------

class NotchedScreen final : public IslandScreen
{
public:
    QRectF frame() const override { return {0, 0, 1512, 982}; }
    bool hasNotch() const override { return true; }
    // Centred on the screen: 656 + 200 + 656 = 1512.
    std::optional<QRectF> notchRect() const override { return QRectF(656, 0, 200, 32); }
};

// A closed island's view on the fake clock's frames, shown.
class CompactViewMotionTest : public CaptureStoreFixture
{
protected:
    void SetUp() override
    {
        // The base comes first, since the state and the view below are built on its scheduler,
        // settings and store.
        CaptureStoreFixture::SetUp();
        appState = std::make_unique<AppState>(AppState::Environment{.scheduler = &scheduler,
            .settings = &AppSettings::of(defaults)});
        appState->settings().hoverExpandDelay.set(60);   // hovering does not open the palette here
        view = std::make_unique<CompactView>(appState.get(), store.get(), &AppSettings::of(defaults), IslandContentMaker());
        view->setAnimationFrames(&AnimationFrames::on(scheduler));
        view->resize(324, 32);
        view->show();
    }
    void TearDown() override
    {
        // Reverse order of SetUp: the view was given pointers to the state and the store, so it
        // goes before both.
        view.reset();
        appState.reset();
        CaptureStoreFixture::TearDown();
    }
    // Frames until the view rests; how long that took.
    std::chrono::milliseconds settle()
    {
        std::chrono::milliseconds waited{0};
        // The cap ends the loop if an animation never stops; the result is then at least 2 s and
        // fails the comparison in the test. With nothing ticking the result is 0.
        while (AnimationFrames::on(scheduler).isTicking() && waited < 2s) {
            scheduler.advance(AnimationFrames::interval);
            waited += AnimationFrames::interval;
        }
        return waited;
    }

    std::unique_ptr<AppState> appState;
    std::unique_ptr<CompactView> view;
};

TEST_F(CompactViewMotionTest, TheNotchHintFadesAtTheSettingsPace)
{
    const NotchedScreen screen;
    appState->updatePresentationScreen(&screen);
    view->setNotchSize(QSizeF(200, 32));
    // Fades end on a whole frame, so times round up to the next multiple of 16 ms: 180 ms becomes
    // 12 frames, 192 ms. Speed divides the 0.18 s, but only down to half pace: 0.25 would give
    // 0.72 s, yet 0.36 s is expected. Reduced motion takes 0.08 s even at speed 2, where the
    // normal fade takes 0.09 s.
    const struct
    {
        const char *name;
        double speed;
        bool reduced;
        std::chrono::milliseconds fade;   // to the frame
    } cases[] = {
        {"Default", 1.0, false, 192ms},       // 0.18 s
        {"Quicker", 2.0, false, 96ms},        // 0.09 s
        {"SlowestSpeed", 0.25, false, 368ms}, // 0.36 s
        {"ReducedMotion", 2.0, true, 80ms},   // 0.08 s
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        appState->settings().animationSpeed.set(c.speed);
        appState->settings().reduceMotion.set(c.reduced);
        // The rounds share one view, so each relies on the fade-out of the round before having
        // finished.
        ASSERT_EQ(view->hintOpacity(), 0);
        appState->setHovering(true);
        // The state switches at once; only the view's opacity lags behind it.
        ASSERT_TRUE(appState->compactHoverHint());
        EXPECT_EQ(view->hintOpacity(), 0) << "it fades in";
        // Three frames, less than the shortest fade of 80 ms, so the opacity is strictly between
        // its ends in all four cases.
        scheduler.advance(48ms);
        EXPECT_GT(view->hintOpacity(), 0);
        EXPECT_LT(view->hintOpacity(), 1);
        // settle() counts from now on, so the 48 ms already spent are added. The fade-out below is
        // timed from its start and needs no such sum.
        EXPECT_EQ(settle() + 48ms, c.fade);
        EXPECT_EQ(view->hintOpacity(), 1);

        appState->setHovering(false);
        EXPECT_EQ(view->hintOpacity(), 1) << "it fades out";
        EXPECT_EQ(settle(), c.fade);
        EXPECT_EQ(view->hintOpacity(), 0);
    }
}

TEST_F(CompactViewMotionTest, ANewLatestItemSymbolCrossFades)
{
    appState->setNotchlessStyle(NotchlessIslandStyle::icon);
    view->setNotchSize(std::nullopt);
    ASSERT_EQ(view->shownSymbol(), u"doc.on.clipboard"_s);

    // The insert alone makes the view change. The new symbol is in place at once, with the old one
    // kept beside it until the fade ends.
    store->insert(textItem(u"https://example.com"_s, ClipboardItemKind::url));
    EXPECT_EQ(view->shownSymbol(), u"link"_s);
    EXPECT_EQ(view->formerSymbol(), u"doc.on.clipboard"_s);
    EXPECT_EQ(view->symbolProgress(), 0);
    scheduler.advance(96ms);
    EXPECT_GT(view->symbolProgress(), 0.5) << "an ease-out is past halfway at half time";
    EXPECT_LT(view->symbolProgress(), 1);
    // 200 ms is 12.5 frames, so the fade ends on the 13th, at 208 ms.
    EXPECT_EQ(settle() + 96ms, 208ms) << "0.2 s, to the frame";
    EXPECT_EQ(view->formerSymbol(), std::nullopt);
    EXPECT_EQ(view->symbolProgress(), 1);

    // A style that shows no icon just takes the new symbol.
    appState->setNotchlessStyle(NotchlessIslandStyle::pill);
    settings().paused.set(true);
    EXPECT_EQ(view->shownSymbol(), u"pause.circle"_s);
    EXPECT_EQ(view->formerSymbol(), std::nullopt);
    // No fade was started, so the frame clock has nothing to run for.
    EXPECT_FALSE(AnimationFrames::on(scheduler).isTicking());
}

} // namespace
