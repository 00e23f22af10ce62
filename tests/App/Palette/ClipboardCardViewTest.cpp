/*
 * Tests a card of the clipboard palette on two levels. The first group calls static functions of
 * ClipboardCardView with items made by hand and compares the results with tables. The second group
 * puts real cards on the offscreen platform through CardFixture, sends them mouse, tooltip, menu
 * and accessibility events, and reads the outcome from the store, the clipboard, the presenter or
 * the painted pixels. A card's request goes back through the host, which finds the item by its
 * identity, so a test whose request must act calls `load` first. Tests that only paint or feed a
 * card can do without it.
 */
#include "App/Palette/ClipboardCardView.h"

#include <QAccessible>
#include <QAction>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QTest>
#include <QToolTip>

#include "App/Content/AppIconCache.h"
#include "App/Content/ClipboardItemDisplay.h"
#include "App/Content/FileThumbnailStore.h"
#include "App/Content/LinkPreviewStore.h"
#include "App/Platform/AppSettings.h"
#include "App/Platform/fake/FakeAppCatalog.h"
#include "App/Island/IslandMenu.h"
#include "App/Shell/IslandAccent.h"
#include "tests/App/Palette/CardFixture.h"
#include "tests/support/TestPrinters.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

using Form = ClipboardCardView::ContentForm;
using Click = ClipboardCardView::ClickAction;
using Drag = ClipboardCardView::DragPayload::Kind;

const Pinboard &prompts()
{
    // The second default board. An image on it gets the form `titled` and the badge Prompt, while
    // an image on no board keeps the form `image`.
    return Pinboard::defaults().at(1);
}

const Pinboard work()
{
    // Static, so that repeated calls give the same board. With a new UUID at each call, work()
    // compared with work() would be two boards with different identities.
    static const Pinboard board(QUuid::createUuid(), u"Work"_s, PinboardColor::teal, Pinboard::Kind::standard,
                                QDateTime::fromSecsSinceEpoch(0, Qt::UTC));
    return board;
}

ClipboardItem make(ClipboardItemKind kind, const std::optional<QString> &text)
{
    // A fixed time keeps these items independent of the clock; the headless tests have no fake
    // scheduler to ask.
    return CardFixture::makeItem(kind, text, QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC));
}

// --- What the card shows, headless ----------------------------------------------------------------

TEST(ClipboardCardViewTest, FormBadgeAndSymbolByItem)
{
    struct Row
    {
        const char *name;
        ClipboardItem item;
        std::optional<Pinboard> board;
        Form form;
        const char *badge;
        const char *symbol;
    };
    // Concealing changes the form to `locked`, but badge and symbol still tell that the item is a
    // link.
    ClipboardItem concealedLink = make(ClipboardItemKind::url, u"https://example.com"_s);
    concealedLink.setConcealed(true);
    // An empty custom title still counts as one: the form is `titled`, not `plain`.
    ClipboardItem emptyTitle = make(ClipboardItemKind::text, u"body"_s);
    emptyTitle.setCustomTitle(u""_s);
    ClipboardItem titledLink = make(ClipboardItemKind::url, u"https://example.com"_s);
    titledLink.setCustomTitle(u"Docs"_s);
    ClipboardItem imagePrompt = make(ClipboardItemKind::image, std::nullopt);
    // For a file the badge comes from the path's extension, here PDF, while the symbol stays the
    // general document.
    ClipboardItem pdf = make(ClipboardItemKind::file, u"/tmp/Report.PDF"_s);
    pdf.setFilePaths(QStringList{u"/tmp/Report.PDF"_s});
    // An email is recognised in two ways: a link with the mailto scheme, and plain text that is an
    // address. The second row also lies on a board, which does not change its form or badge.
    const Row rows[] = {
        {"concealed link", concealedLink, std::nullopt, Form::locked, "Link", "link"},
        {"empty custom title", emptyTitle, std::nullopt, Form::titled, "Text", "text.alignleft"},
        {"titled link keeps its form", titledLink, std::nullopt, Form::link, "Link", "link"},
        {"image prompt", imagePrompt, prompts(), Form::titled, "Prompt", "photo"},
        {"mailto link", make(ClipboardItemKind::url, u"mailto:jane.doe@example.com"_s), std::nullopt, Form::email,
         "Email", "envelope"},
        {"address as text", make(ClipboardItemKind::text, u"jane@example.com"_s), work(), Form::email, "Email",
         "envelope"},
        {"code", make(ClipboardItemKind::code, u"int x = 1;"_s), std::nullopt, Form::code, "Code",
         "chevron.left.forwardslash.chevron.right"},
        {"link", make(ClipboardItemKind::url, u"https://example.com"_s), std::nullopt, Form::link, "Link", "link"},
        {"colour", make(ClipboardItemKind::color, u"#ffffff"_s), std::nullopt, Form::color, "Color",
         "paintpalette.fill"},
        {"image", make(ClipboardItemKind::image, std::nullopt), std::nullopt, Form::image, "Image", "photo"},
        {"pdf file", pdf, std::nullopt, Form::file, "PDF", "doc"},
        {"text", make(ClipboardItemKind::text, u"hello"_s), work(), Form::plain, "Text", "text.alignleft"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ClipboardCardView::contentForm(row.item, row.board), row.form);
        EXPECT_EQ(ClipboardCardView::badgeText(row.item, row.board), QString::fromLatin1(row.badge));
        // The symbol depends on the item alone, since no board is passed. That is why the image
        // prompt has the badge Prompt but still the photo symbol.
        EXPECT_EQ(ClipboardCardView::headerSymbol(row.item), QString::fromLatin1(row.symbol));
    }
    EXPECT_EQ(ClipboardCardView::accessibleText(make(ClipboardItemKind::url, u"example.com"_s), std::nullopt),
              u"Link, example.com"_s);
}

TEST(ClipboardCardViewTest, DotShortcutAndClickRules)
{
    // The dot shows exactly when the item's board differs from the board shown.
    EXPECT_TRUE(ClipboardCardView::showsBoardDot(work(), std::nullopt));
    EXPECT_FALSE(ClipboardCardView::showsBoardDot(work(), work()));
    EXPECT_TRUE(ClipboardCardView::showsBoardDot(work(), prompts()));
    // Two missing boards count as equal, so an unpinned item in the history has no dot.
    EXPECT_FALSE(ClipboardCardView::showsBoardDot(std::nullopt, std::nullopt));

    // A shortcut text needs both a keyboard session and an index from 1 to 9. Index 10 gives none
    // even in a session, and index 1 gives none outside one.
    struct Shortcut { std::optional<int> index; bool session; std::optional<QString> text; };
    const Shortcut shortcuts[] = {
        {1, true, u"Ctrl+1"_s}, {9, true, u"Ctrl+9"_s}, {10, true, std::nullopt},
        {1, false, std::nullopt}, {std::nullopt, true, std::nullopt},
    };
    for (const Shortcut &row : shortcuts)
        EXPECT_EQ(ClipboardCardView::shortcutText(row.index, row.session), row.text);

    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid(), c = QUuid::createUuid();
    // `multi` is the selection at the time of the click, and the clicked item is `a` in every row.
    // Modifiers are looked at first, Ctrl before Shift. Without them the whole selection is pasted
    // only if it holds `a` and at least one more item: {a, b} pastes both, {a} and {b, c} paste
    // `a` alone.
    struct ClickRow { const char *name; Qt::KeyboardModifiers modifiers; QList<QUuid> multi; Click action; };
    const ClickRow clicks[] = {
        {"ctrl+shift: ctrl wins", Qt::ControlModifier | Qt::ShiftModifier, {}, Click::toggleSelection},
        {"ctrl", Qt::ControlModifier, {b, c}, Click::toggleSelection},
        {"shift", Qt::ShiftModifier, {}, Click::extendSelection},
        {"inside a selection of two", Qt::NoModifier, {a, b}, Click::pasteSelection},
        {"selection of one", Qt::NoModifier, {a}, Click::paste},
        {"outside the selection", Qt::NoModifier, {b, c}, Click::paste},
        {"alt and meta change nothing", Qt::AltModifier | Qt::MetaModifier, {a, b}, Click::pasteSelection},
    };
    for (const ClickRow &row : clicks) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ClipboardCardView::clickAction(row.modifiers, row.multi, a), row.action);
    }
}

TEST(ClipboardCardViewTest, PinButtonFace)
{
    ClipboardItem pinned = make(ClipboardItemKind::text, u"x"_s);
    // The item stores only the board's id. That id decides between removing and saving, and the
    // board passed beside it merely supplies the name for the help text.
    pinned.setPinboardID(work().id());
    EXPECT_EQ(ClipboardCardView::pinButtonFace(pinned, work()),
              (ClipboardCardView::HoverButtonFace{u"pin.fill"_s, u"Remove from Work"_s}));
    EXPECT_EQ(ClipboardCardView::pinButtonFace(pinned, std::nullopt).help, u"Remove from pinboard"_s)
        << "its board is gone";
    EXPECT_EQ(ClipboardCardView::pinButtonFace(make(ClipboardItemKind::text, u"x"_s), std::nullopt),
              (ClipboardCardView::HoverButtonFace{u"pin"_s, u"Save to Favorites"_s}));
}

TEST(ClipboardCardViewTest, DragPayloads)
{
    QTemporaryDir dir;
    const QString images = dir.filePath(u"Images"_s);
    QDir().mkpath(images);
    // Writes one byte and reports whether that worked. The file is closed when `file` goes out of
    // scope.
    const auto touch = [](const QString &path) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write("x") == 1;
    };
    // The files must really exist, because the payload depends on it: a path that is gone falls
    // back to the item's text.
    ASSERT_TRUE(touch(dir.filePath(u"first.txt"_s)) && touch(dir.filePath(u"second.txt"_s)));
    ASSERT_TRUE(touch(images + u"/shot.png"_s));

    ClipboardItem files = make(ClipboardItemKind::file, u"three paths"_s);
    // Three paths, the last of them missing. The drag carries the first one and ignores the rest.
    files.setFilePaths(QStringList{dir.filePath(u"first.txt"_s), dir.filePath(u"second.txt"_s), u"/gone"_s});
    ClipboardItem goneFile = make(ClipboardItemKind::file, u"/nowhere/gone.txt"_s);
    goneFile.setFilePaths(QStringList{u"/nowhere/gone.txt"_s});
    ClipboardItem image = make(ClipboardItemKind::image, std::nullopt);
    // The item holds a bare file name; the payload joins it to the images folder passed to
    // dragPayload.
    image.setImageFileName(u"shot.png"_s);
    ClipboardItem imageGone = make(ClipboardItemKind::image, std::nullopt);
    imageGone.setImageFileName(u"missing.png"_s);

    struct Row { const char *name; ClipboardItem item; Drag kind; QString carried; bool marksUsed; };
    // In the first row the spaces and the newline around the link are trimmed before it becomes a
    // URL. In this table marksUsed is true exactly for the text payloads, including the two that
    // fell back to text.
    const Row rows[] = {
        {"link", make(ClipboardItemKind::url, u"  https://example.com/a \n"_s), Drag::url, u"https://example.com/a"_s, false},
        {"link that does not parse", make(ClipboardItemKind::url, u"not a link"_s), Drag::text, u"not a link"_s, true},
        {"first of three files", files, Drag::file, dir.filePath(u"first.txt"_s), false},
        {"file that is gone: its text", goneFile, Drag::text, u"/nowhere/gone.txt"_s, true},
        {"image file", image, Drag::image, images + u"/shot.png"_s, false},
        {"image without its file or text", imageGone, Drag::none, QString(), false},
        {"image without a file name", make(ClipboardItemKind::image, std::nullopt), Drag::none, QString(), false},
        {"empty text", make(ClipboardItemKind::text, u""_s), Drag::none, QString(), false},
        {"text", make(ClipboardItemKind::text, u"hello"_s), Drag::text, u"hello"_s, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const ClipboardCardView::DragPayload payload = ClipboardCardView::dragPayload(row.item, images);
        EXPECT_EQ(payload.kind, row.kind);
        EXPECT_EQ(payload.marksUsed, row.marksUsed);
        // Files and images travel as local file URLs, so the path is compared. A link is compared
        // as a whole URL, and for `none` the kind and marksUsed say enough.
        if (row.kind == Drag::file || row.kind == Drag::image) {
            EXPECT_EQ(payload.url.toLocalFile(), row.carried);
        } else if (row.kind == Drag::url) {
            EXPECT_EQ(payload.url.toString(), row.carried);
        } else if (row.kind == Drag::text) {
            EXPECT_EQ(payload.text, row.carried);
        }
    }
}

TEST(ClipboardCardViewTest, EmailNamesAndCodeLines)
{
    // The part before the first @ is used: `a@b@c` gives `a`. With a dot it is split into
    // capitalised words, jane.doe becoming Jane Doe, while `x1` has no dot and stays as it is.
    EXPECT_EQ(ClipboardCardView::emailDisplayName(u"jane.doe@example.com"_s), u"Jane Doe"_s);
    EXPECT_EQ(ClipboardCardView::emailDisplayName(u"x1@example.com"_s), u"x1"_s);
    EXPECT_EQ(ClipboardCardView::emailDisplayName(u"a@b@c"_s), u"a"_s);

    QStringList thirty;
    // Thirty lines, the third of them empty, so that both the cut and the handling of empty lines
    // can be seen in one text.
    for (int i = 1; i <= 30; ++i)
        thirty << (i == 3 ? QString() : u"line %1"_s.arg(i));
    const QStringList lines = ClipboardCardView::codeLines(cardExcerpt(thirty.join(u'\n')));
    ASSERT_EQ(lines.size(), 12) << "the excerpt's bound";
    EXPECT_EQ(lines.at(2), QString()) << "an empty line keeps its place";
    // Without the excerpt the function's own bound shows: 20 lines become 14. Above, the excerpt
    // had already cut the text to 12.
    EXPECT_EQ(ClipboardCardView::codeLines(QStringList(20, u"x"_s).join(u'\n')).size(), 14);
}

// --- The card on the offscreen platform ------------------------------------------------------------------

class ClipboardCardWidgetTest : public CardFixture
{
};

TEST_F(ClipboardCardWidgetTest, ClicksFollowTheirModifiers)
{
    const QList<ClipboardItem> items{item(ClipboardItemKind::text, u"one"_s), item(ClipboardItemKind::text, u"two"_s),
                                     item(ClipboardItemKind::text, u"three"_s)};
    // The items must be in the palette before the clicks, because the host looks a request's item
    // up there.
    load(items);
    ClipboardPaletteModel &model = presenter->model();
    auto first = card(items[0]);
    auto second = card(items[1]);
    auto third = card(items[2]);
    const QPoint middle(102, 102);

    // A plain click with no multi-selection pastes the card's item alone.
    QTest::mouseClick(third.get(), Qt::LeftButton, Qt::NoModifier, middle);
    EXPECT_EQ(clipboardText(), u"three"_s);
    EXPECT_FALSE(presenter->isKeyboardSession());

    // Ctrl+Shift-click toggles (Ctrl wins) and starts one session.
    QTest::mouseClick(second.get(), Qt::LeftButton, Qt::ControlModifier | Qt::ShiftModifier, middle);
    EXPECT_EQ(model.multiSelection(), (QList<QUuid>{items[0].id(), items[1].id()})) << "seeded with the current item";
    EXPECT_TRUE(presenter->isKeyboardSession());
    // Shift-click extends from the anchor.
    QTest::mouseClick(third.get(), Qt::LeftButton, Qt::ShiftModifier, middle);
    // The anchor is the second card, toggled last, so the range runs from `two` to `three` and
    // `one` drops out.
    EXPECT_EQ(model.multiSelection(), (QList<QUuid>{items[1].id(), items[2].id()}));

    // A plain click on a selected card pastes the whole selection as one.
    QTest::mouseClick(second.get(), Qt::LeftButton, Qt::NoModifier, middle);
    // The click falls inside a selection of two, so both texts are joined by a newline in the
    // order of the list.
    EXPECT_EQ(clipboardText(), u"two\nthree"_s);
    // Outside the rounded corner nothing happens.
    const qint64 changes = pasteboard.changeCount();
    // The point (1, 1) lies within the widget's rectangle but outside the rounded shape, so the
    // card has to test the shape itself.
    QTest::mouseClick(first.get(), Qt::LeftButton, Qt::NoModifier, QPoint(1, 1));
    EXPECT_EQ(pasteboard.changeCount(), changes);
}

TEST_F(ClipboardCardWidgetTest, HoverShowsTheTwoButtonsAndThePinButtonPins)
{
    const ClipboardItem shown = item(ClipboardItemKind::text, u"keep me"_s);
    load({shown});
    auto view = card(shown);
    // A child widget counts as visible only when its parents are, so the card is shown before the
    // hover buttons are checked.
    view->show();
    EXPECT_FALSE(view->previewButton()) << "made on first hover only";
    QTest::mouseMove(view.get(), QPoint(100, 100));
    ASSERT_TRUE(view->isHovering());
    ASSERT_TRUE(view->pinButton());
    EXPECT_TRUE(view->pinButton()->isVisible());
    EXPECT_EQ(view->pinButton()->toolTip(), u"Save to Favorites"_s);
    EXPECT_EQ(view->previewButton()->toolTip(), u"Preview (Space)"_s);
    // The two buttons are the only child widgets; the text, header and border are painted by the
    // card itself.
    EXPECT_EQ(view->findChildren<QWidget *>(Qt::FindDirectChildrenOnly).size(), 2) << "the card's only children";

    QTest::mouseClick(view->pinButton(), Qt::LeftButton, Qt::NoModifier, QPoint(12, 12));
    ASSERT_EQ(store->items().first().pinboardID(), Pinboard::favoritesID());
    // The click changed the item in the store, but the card still holds the old copy. The
    // fixture's refresh reuses that copy, so the pinned item is handed over here.
    feed(*view, store->items().first());
    EXPECT_EQ(view->pinButton()->toolTip(), u"Remove from Favorites"_s);

    QTest::mouseClick(view->previewButton(), Qt::LeftButton, Qt::NoModifier, QPoint(12, 12));
    EXPECT_EQ(presenter->model().previewID(), shown.id());
    EXPECT_TRUE(presenter->isKeyboardSession());

    QEvent leave(QEvent::Leave);
    // The leave event is sent directly, without moving the pointer off the card.
    QCoreApplication::sendEvent(view.get(), &leave);
    EXPECT_FALSE(view->isHovering());
}

TEST_F(ClipboardCardWidgetTest, TheBoardDotNamesItsBoard)
{
    const ClipboardItem pinned = item(ClipboardItemKind::text, u"kept"_s, Pinboard::favoritesID());
    load({pinned});
    auto view = card(pinned);
    view->show();
    // Paints the card once before the dot's rectangle is read.
    view->grab();
    ASSERT_FALSE(view->boardDotRect().isEmpty()) << "a pinned item in the history carries its board's dot";

    const QPoint onDot = view->boardDotRect().center().toPoint();
    QHelpEvent help(QEvent::ToolTip, onDot, view->mapToGlobal(onDot));
    QCoreApplication::sendEvent(view.get(), &help);
    EXPECT_EQ(QToolTip::text(), u"In Favorites"_s);

    QHelpEvent elsewhere(QEvent::ToolTip, QPoint(100, 120), view->mapToGlobal(QPoint(100, 120)));
    QCoreApplication::sendEvent(view.get(), &elsewhere);
    // QToolTip hides after a short delay, so this polls for up to two seconds and does not check
    // at once.
    EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 2000)) << "no tooltip off the dot";
}

TEST_F(ClipboardCardWidgetTest, BorderIsTheAccentWhenSelectedAndAHairlineOtherwise)
{
    // Stored under the setting's own key before the card is painted, so that the first picture
    // already has this accent.
    defaults.setString(AppSettings::of(defaults).islandAccent.key(), u"blue"_s);
    const ClipboardItem shown = item(ClipboardItemKind::text, u"x"_s);
    auto view = card(shown, true);
    const QImage selected = view->grab().toImage();
    // Left edge, halfway down: inside the 2.5-point border, then the card's fill just inside it.
    EXPECT_EQ(QColor(selected.pixel(1, 102)).rgb(), color(IslandAccent::blue).rgb());
    const QRgb fill = selected.pixel(6, 102);
    EXPECT_NE(QColor(fill).rgb(), color(IslandAccent::blue).rgb());

    feed(*view, shown, false);
    const QImage plain = view->grab().toImage();
    EXPECT_NE(QColor(plain.pixel(1, 102)).rgb(), color(IslandAccent::blue).rgb());
    // Two neighbouring pixels on the edge are equal, so the hairline is even there. The next check
    // compares brightness, not a colour, because the line is faint.
    EXPECT_EQ(plain.pixel(1, 102), plain.pixel(1, 101));
    EXPECT_GT(qGray(plain.pixel(0, 102)), qGray(plain.pixel(6, 102))) << "the faint white hairline";

    // The accent is read at every drawing.
    defaults.setString(AppSettings::of(defaults).islandAccent.key(), u"pink"_s);
    // The same card is selected again after the setting changed, so a colour kept from the first
    // painting would show here.
    feed(*view, shown, true);
    EXPECT_EQ(QColor(view->grab().toImage().pixel(1, 102)).rgb(), color(IslandAccent::pink).rgb());
}

TEST_F(ClipboardCardWidgetTest, CopiedShowsForItsTimeFromTheFirstCall)
{
    const ClipboardItem shown = item(ClipboardItemKind::text, u"x"_s);
    auto view = card(shown);
    cardHost().flashCopied(shown.id());
    EXPECT_TRUE(view->isCopied());
    scheduler.advance(500ms);
    cardHost().flashCopied(shown.id());
    // 500 + 699 = 1199 ms since the first call, one short of its 1200 ms. Counted from the second
    // call, the mark would last until 1700 ms.
    scheduler.advance(699ms);
    EXPECT_TRUE(view->isCopied());
    scheduler.advance(1ms);
    EXPECT_FALSE(view->isCopied()) << "the first call's reset ends it";
    // A call after the end starts afresh: made at 1200 ms, it is over again by 2400 ms.
    cardHost().flashCopied(shown.id());
    scheduler.advance(1200ms);
    QCoreApplication::processEvents();
    EXPECT_FALSE(view->isCopied());
}

TEST_F(ClipboardCardWidgetTest, UpdatedInPlaceKeepsHoverAndCopied)
{
    const ClipboardItem shown = item(ClipboardItemKind::text, u"x"_s);
    auto view = card(shown);
    view->show();
    QTest::mouseMove(view.get(), QPoint(100, 100));
    cardHost().flashCopied(shown.id());
    ClipboardItem renamed = shown;
    renamed.setCustomTitle(u"Renamed"_s);
    // Changes the title, the selection and the shortcut index at once. Hover and Copied were set
    // before and must survive the new value.
    feed(*view, renamed, true, 3);
    EXPECT_TRUE(view->isHovering());
    EXPECT_TRUE(view->isCopied());
    // The custom title takes the place of the item's text in the accessible name, while the badge
    // before it stays Text.
    EXPECT_EQ(view->accessibleName(), u"Text, Renamed"_s);
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(view.get());
    ASSERT_TRUE(accessible);
    EXPECT_TRUE(accessible->state().selected);
    // The interface obtained above is asked again, so its state has to follow the card's present
    // value.
    feed(*view, renamed, false, 3);
    EXPECT_FALSE(accessible->state().selected);
}

TEST_F(ClipboardCardWidgetTest, PrefetchSkipsConcealedItems)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"photo.png"_s);
    QImage(8, 8, QImage::Format_RGB32).save(path);
    FileThumbnailStore files;
    // Set before the first card, because that call makes the host from `services`.
    services.files = &files;
    ClipboardItem single = item(ClipboardItemKind::file, path);
    single.setFilePaths(QStringList{path});
    // A copy with the same path, so concealment is the only difference between the two items.
    ClipboardItem hidden = single;
    hidden.setConcealed(true);

    // The concealed item goes first: once the open one has asked for the path, wasRequested would
    // stay true and prove nothing. Each card lives only until the end of its statement.
    card(hidden)->show();
    EXPECT_FALSE(files.wasRequested(path));
    card(single)->show();
    EXPECT_TRUE(files.wasRequested(path));
    // Lets the read finish before the store and the temporary folder are destroyed.
    files.waitForDone();
}

TEST_F(ClipboardCardWidgetTest, ReadsWhatItDrawsSoThatItsFirstPaintIsFinal)
{
    // The editor's icon is red; a link's preview picture (green) and site icon lie on disk.
    FakeAppCatalog catalog;
    QImage red(64, 64, QImage::Format_ARGB32);
    red.fill(Qt::red);
    // This is the bundle identifier that the fixture gives its items, so the red icon belongs to
    // the link below.
    catalog.install(u"org.example.Editor"_s, red);
    AppIconCache icons(catalog);
    services.icons = &icons;
    QTemporaryDir dir;
    const QString folder = dir.filePath(u"LinkPreviews"_s);
    ASSERT_TRUE(QDir().mkpath(folder));
    QImage green(60, 40, QImage::Format_RGB32);
    green.fill(Qt::green);
    ASSERT_TRUE(green.save(folder + u"/k-image.png"_s));
    ASSERT_TRUE(green.save(folder + u"/k-icon.png"_s));
    QFile index(folder + u"/index.json"_s);
    ASSERT_TRUE(index.open(QIODevice::WriteOnly));
    // The index ties the link's address to the two picture files, so its key must match the text
    // of the item made below.
    index.write(R"({"https://a.example/x":{"title":"A","imageFile":"k-image.png","iconFile":"k-icon.png",)"
                R"("fetchedAt":"2024-05-01T09:00:00Z"}})");
    index.close();
    LinkPreviewStore links(LinkPreviewStore::Environment{folder, &AppSettings::of(defaults), &scheduler});
    services.links = &links;

    const ClipboardItem link = item(ClipboardItemKind::url, u"https://a.example/x"_s);
    auto view = card(link);
    // The card is never shown in this test, so it gets its size by hand before it is painted.
    view->resize(view->sizeHint());
    // Not final yet: the icon lookup and both picture reads are under way, as the next three lines
    // check, and they must end before the answer becomes true.
    EXPECT_FALSE(cardHost().readFinalForm(link)) << "the icon is looked up, the pictures are read";
    EXPECT_TRUE(icons.isLookingUp(link.sourceBundleID()));
    EXPECT_TRUE(links.isReadingImage(u"k-image.png"_s));
    EXPECT_TRUE(links.isReadingImage(u"k-icon.png"_s));
    icons.waitForLookups();
    // The finished icon lookup is not enough by itself; the form is final only when the pictures
    // are there too.
    EXPECT_FALSE(cardHost().readFinalForm(link)) << "the pictures are still on their way";
    links.waitForDone();
    ASSERT_TRUE(cardHost().readFinalForm(link));
    // Gives the card a new value now that icon and pictures have arrived, so the painting below
    // can use them.
    feed(*view, link);

    // Painted now, it is in its final form: the app's tint in the header, the picture's band.
    const QImage painted = view->grab().toImage();
    // The expected tint is computed from the same icon cache the card uses. The tolerance of 3 per
    // channel allows for rounding when painting.
    const QColor tint = cardBackgroundTint(accentColor(link, std::nullopt, icons));
    const QColor header = painted.pixelColor(int(ClipboardCardView::side / 2), 3);
    EXPECT_NEAR(header.red(), tint.red(), 3);
    EXPECT_NEAR(header.green(), tint.green(), 3);
    EXPECT_NEAR(header.blue(), tint.blue(), 3);
    // Samples 40 points below the header, in the middle of the picture's band. Loose bounds are
    // enough to tell the green picture from the red tint.
    const QColor band = painted.pixelColor(int(ClipboardCardView::side / 2), int(ClipboardCardView::headerHeight) + 40);
    EXPECT_GT(band.green(), 200);
    EXPECT_LT(band.red(), 60);

    // An app that is not installed is looked up once; the card is final with the neutral form.
    ClipboardItem elsewhere = item(ClipboardItemKind::text, u"plain"_s);
    elsewhere.setSourceBundleID(u"org.example.Gone"_s);
    EXPECT_FALSE(cardHost().readFinalForm(elsewhere));
    icons.waitForLookups();
    EXPECT_TRUE(cardHost().readFinalForm(elsewhere));
    // Two calls of readFinalForm made one lookup, so the failed result is remembered too.
    EXPECT_EQ(catalog.lookups(u"org.example.Gone"_s), 1);

    // A concealed link draws only its lock: its pictures are not asked for.
    ClipboardItem hidden = item(ClipboardItemKind::url, u"https://b.example/y"_s);
    hidden.setConcealed(true);
    // True at the first call: the editor's icon is known from the link above, and there are no
    // pictures to wait for.
    EXPECT_TRUE(cardHost().readFinalForm(hidden));
}

TEST_F(ClipboardCardWidgetTest, ADragWithNothingToCarryIsNoDragAndMarksNothingUsed)
{
    ClipboardItem empty = item(ClipboardItemKind::image, QString());
    // The helper takes a plain QString, so the text is removed afterwards. With neither text nor
    // image file, the payload is `none`.
    empty.setText(std::nullopt);
    load({empty});
    const QDateTime before = store->items().first().lastUsedAt();
    const qint64 changes = pasteboard.changeCount();
    auto view = card(empty);
    view->show();
    QTest::mousePress(view.get(), Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
    // A move with the left button held, 60 pixels from the press and so well past Qt's default
    // drag distance of 10. It makes the card try a drag.
    QMouseEvent move(QEvent::MouseMove, QPointF(160, 100), view->mapToGlobal(QPointF(160, 100)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view.get(), &move);
    QTest::mouseRelease(view.get(), Qt::LeftButton, Qt::NoModifier, QPoint(160, 100));
    QCoreApplication::processEvents();
    EXPECT_EQ(store->items().first().lastUsedAt(), before);
    EXPECT_EQ(pasteboard.changeCount(), changes) << "a drag is not a click";
    EXPECT_EQ(workspace.beepCount(), 0) << "no paste of the image tried";
}

TEST_F(ClipboardCardWidgetTest, RightClickOpensTheItemsMenuAndCopyShowsCopied)
{
    const ClipboardItem shown = item(ClipboardItemKind::text, u"menu me"_s);
    load({shown});
    auto view = card(shown);
    view->show();
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(100, 100), view->mapToGlobal(QPoint(100, 100)));
    QCoreApplication::sendEvent(view.get(), &event);
    // The menu is a child of the card, so it can be found by its type.
    IslandMenu *menu = view->findChild<IslandMenu *>();
    ASSERT_TRUE(menu);
    EXPECT_TRUE(menu->isVisible());
    QAction *copy = nullptr;
    for (QAction *action : menu->actions())
        if (action->text() == u"Copy"_s)
            copy = action;
    ASSERT_TRUE(copy);
    // Triggers the action directly, as choosing the entry would, so no position inside the menu is
    // needed.
    copy->trigger();
    menu->close();
    QCoreApplication::processEvents();
    EXPECT_EQ(clipboardText(), u"menu me"_s);
    EXPECT_TRUE(view->isCopied());
}

// A card names its item by identity; the host looks it up when the request arrives. A card given
// another item acts on that one, and a request for an item the palette no longer holds does nothing,
// whichever way it comes (the mouse, the hover buttons, the menu, a screen reader).
TEST_F(ClipboardCardWidgetTest, ARequestActsOnTheItemShownNowAndOnNothingThatIsGone)
{
    const ClipboardItem first = item(ClipboardItemKind::text, u"first"_s);
    const ClipboardItem second = item(ClipboardItemKind::text, u"second"_s);
    load({first, second});
    auto view = card(first);
    view->show();
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(view.get());
    ASSERT_TRUE(accessible);

    // Reused for the second item: its paste is the second item's.
    feed(*view, second);
    // The interface was obtained while the card showed the first item, so the action has to take
    // the identity when it runs, not when it was queried.
    accessible->actionInterface()->doAction(u"Paste"_s);
    QCoreApplication::processEvents();
    EXPECT_EQ(clipboardText(), u"second"_s);

    // The first item leaves the palette; a card still showing it asks in vain.
    const qint64 changes = pasteboard.changeCount();
    feed(*view, first);
    // Replaces the palette's contents, so the card still names an item that the host can no longer
    // resolve.
    load({second});
    ASSERT_FALSE(cardHost().resolve(first.id()));
    QTest::mouseClick(view.get(), Qt::LeftButton, Qt::NoModifier, QPoint(102, 102));
    // The hover buttons exist only after a hover, so the pointer must enter the card before they
    // can be clicked.
    QTest::mouseMove(view.get(), QPoint(100, 100));
    ASSERT_TRUE(view->pinButton());
    QTest::mouseClick(view->pinButton(), Qt::LeftButton, Qt::NoModifier, QPoint(12, 12));
    QTest::mouseClick(view->previewButton(), Qt::LeftButton, Qt::NoModifier, QPoint(12, 12));
    QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(100, 100), view->mapToGlobal(QPoint(100, 100)));
    QCoreApplication::sendEvent(view.get(), &menu);
    // Goes through the names the card itself reports, so an action added later is covered as well.
    for (const QString &action : accessible->actionInterface()->actionNames())
        accessible->actionInterface()->doAction(action);
    // The removal is also given straight to the host, so the lookup there is tested without a view
    // in between.
    cardHost().handle({ClipboardCardView::Request::Kind::remove, first.id()});
    QCoreApplication::processEvents();

    EXPECT_EQ(pasteboard.changeCount(), changes) << "nothing was pasted or copied";
    EXPECT_EQ(presenter->model().previewID(), std::nullopt);
    EXPECT_FALSE(presenter->isKeyboardSession());
    EXPECT_EQ(view->findChild<IslandMenu *>(), nullptr) << "no menu for an item that is gone";
    // The store holds just the second item after the new load. A request that wrongly fell on the
    // remaining item would show here as a removal or, two lines below, as a pin.
    ASSERT_EQ(store->items().size(), 1);
    EXPECT_EQ(store->items().first().id(), second.id()) << "the remaining item is untouched";
    EXPECT_EQ(store->items().first().pinboardID(), std::nullopt);
}

} // namespace
