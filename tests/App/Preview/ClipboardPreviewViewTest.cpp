#include "App/Preview/ClipboardPreviewView.h"

#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSet>
#include <QTest>

#include <gtest/gtest.h>

#include "App/Preview/ClipboardPreviewContent.h"
#include "tests/App/Preview/PreviewFixture.h"

using namespace Qt::StringLiterals;
using Content = ClipboardPreviewView::Content;
using Outcome = DeviceOwnerAuth::Outcome;

namespace {

// --- Choice and labels --------------------------------------------------------------------------------

class PreviewRulesTest : public PreviewFixture
{
};

// Several rows fit more than one form, so the table fixes which test wins. Concealment comes
// before kind, an email address before a link or plain text, and a PDF before its thumbnail. For
// example "/docs/Report.PdF" with a thumbnail ready gives pdf, while "/pics/a.png" with the same
// flag gives fileThumbnail.
TEST_F(PreviewRulesTest, ContentIsChosenInOrder)
{
    ClipboardItem mailLink = item(ClipboardItemKind::url, u"mailto:night.owl@example.com"_s);
    ClipboardItem hiddenImage = item(ClipboardItemKind::image, std::nullopt);
    hiddenImage.setConcealed(true);
    // Paired below with a ready thumbnail: a revealed concealed file must still give
    // revealedFiles, though the same flag turns a single open file into fileThumbnail.
    ClipboardItem hiddenFiles = fileItem({u"/tmp/a.txt"_s});
    hiddenFiles.setConcealed(true);
    // The lock is an input of its own, apart from the item's concealed flag: the same concealed
    // text gives locked or revealedText depending on it.
    struct Case { const char *name; ClipboardItem shown; bool locked; bool thumbnail; Content expected; };
    const Case cases[] = {
        {"ConcealedLocked", concealed(u"secret"_s), true, false, Content::locked},
        {"ConcealedRevealed", concealed(u"secret"_s), false, false, Content::revealedText},
        {"ConcealedImageRevealed", hiddenImage, false, false, Content::revealedImage},
        {"ConcealedFilesRevealed", hiddenFiles, false, true, Content::revealedFiles},
        {"MailtoLinkIsEmail", mailLink, false, false, Content::email},
        {"AddressTextIsEmail", item(ClipboardItemKind::text, u"a.b@example.org"_s), false, false, Content::email},
        {"PdfAnyCaseBeforeThumbnail", fileItem({u"/docs/Report.PdF"_s}), false, true, Content::pdf},
        {"SingleFileWithThumbnail", fileItem({u"/pics/a.png"_s}), false, true, Content::fileThumbnail},
        {"SingleFileWaitingForThumbnail", fileItem({u"/pics/a.png"_s}), false, false, Content::fileList},
        {"TwoFilesAreAList", fileItem({u"/a"_s, u"/b"_s}), false, true, Content::fileList},
        {"Link", item(ClipboardItemKind::url, u"https://example.com/page"_s), false, false, Content::link},
        {"Colour", item(ClipboardItemKind::color, u"#FF8000"_s), false, false, Content::color},
        {"Image", item(ClipboardItemKind::image, std::nullopt), false, false, Content::image},
        {"Code", item(ClipboardItemKind::code, u"int x;"_s), false, false, Content::text},
        {"Text", item(ClipboardItemKind::text, u"hello"_s), false, false, Content::text},
    };
    for (const Case &c : cases) {
        // EXPECT_EQ goes on after a mismatch, so the row's name is needed in the message to tell
        // which case failed.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ClipboardPreviewView::contentFor(c.shown, c.locked, c.thumbnail), c.expected);
    }
}

// The title depends on the item and on the board it sits on, the symbol on the item alone. A
// custom title beats the board's wording: with the prompts board, " As stored " stays the title,
// while the untitled text on that board becomes "Prompt".
TEST_F(PreviewRulesTest, HeaderTitleAndSymbol)
{
    const Pinboard prompts(Pinboard::promptsID(), u"Prompts"_s, PinboardColor::orange, Pinboard::Kind::prompts,
                           scheduler.now());
    const Pinboard standard(QUuid::createUuid(), u"Work"_s, PinboardColor::blue, Pinboard::Kind::standard,
                            scheduler.now());
    // A concealed item's custom title is trimmed, "  word  " to "word", whereas the ordinary item
    // below keeps its spaces. Without a custom title a concealed item reads "Hidden", so the
    // header gives away nothing of its text.
    ClipboardItem titled = concealed(u"secret"_s);
    titled.setCustomTitle(u"  word  "_s);
    ClipboardItem custom = item(ClipboardItemKind::text, u"body"_s);
    custom.setCustomTitle(u" As stored "_s);
    struct Case { const char *name; ClipboardItem shown; std::optional<Pinboard> board; QString title; QString symbol; };
    const Case cases[] = {
        {"ConcealedWithoutTitle", concealed(u"secret"_s), std::nullopt, u"Hidden"_s, u"text.alignleft"_s},
        {"ConcealedTitleTrimmed", titled, std::nullopt, u"word"_s, u"text.alignleft"_s},
        {"CustomTitleAsStored", custom, prompts, u" As stored "_s, u"text.alignleft"_s},
        {"PromptBoard", item(ClipboardItemKind::text, u"body"_s), prompts, u"Prompt"_s, u"text.alignleft"_s},
        {"StandardBoard", item(ClipboardItemKind::text, u"body"_s), standard, u"Text"_s, u"text.alignleft"_s},
        {"Email", item(ClipboardItemKind::url, u"mailto:a@example.com"_s), std::nullopt, u"Email"_s, u"envelope"_s},
        {"PDF", fileItem({u"/a/b.pdf"_s}), std::nullopt, u"PDF"_s, u"doc"_s},
        {"Code", item(ClipboardItemKind::code, u"x;"_s), std::nullopt, u"Code"_s,
         u"chevron.left.forwardslash.chevron.right"_s},
        {"Link", item(ClipboardItemKind::url, u"https://a.example"_s), std::nullopt, u"Link"_s, u"link"_s},
        {"Colour", item(ClipboardItemKind::color, u"#fff"_s), std::nullopt, u"Color"_s, u"paintpalette.fill"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ClipboardPreviewView::headerTitle(c.shown, c.board), c.title);
        EXPECT_EQ(ClipboardPreviewView::headerSymbol(c.shown), c.symbol);
    }
}

// The parts are joined with a middle dot, and a part without a value takes its separator with it.
TEST_F(PreviewRulesTest, SubtitleJoinsAppAgeAndDetail)
{
    // The line break counts as a character: 5 for "first", 1 for the break and 5 for "line2" make
    // the 11 expected below, on 2 lines.
    ClipboardItem notes = item(ClipboardItemKind::text, u"first\nline2"_s, 5);
    notes.setSourceAppName(u"Notes"_s);
    EXPECT_EQ(ClipboardPreviewView::subtitleText(notes, scheduler.now()),
              u"Notes \u00b7 Just now \u00b7 2 lines \u00b7 11 characters"_s);
    notes.setSourceAppName(std::nullopt);
    EXPECT_EQ(ClipboardPreviewView::subtitleText(notes, scheduler.now()),
              u"Just now \u00b7 2 lines \u00b7 11 characters"_s);
    // For a concealed item the detail is replaced by "Hidden", because line and character counts
    // would tell something about the secret.
    EXPECT_TRUE(ClipboardPreviewView::subtitleText(concealed(u"x"_s), scheduler.now()).endsWith(u"Hidden"_s));
}

TEST_F(PreviewRulesTest, FooterNamesTheKeysPressedHere)
{
    // The random board ID belongs to no board made here. Having an ID at all is enough to turn the
    // last hint from "Pin" into "Unpin".
    ClipboardItem pinned = item(ClipboardItemKind::image, std::nullopt);
    pinned.setPinboardID(QUuid::createUuid());
    using Hints = QList<ClipboardPreviewView::KeyHint>;
    EXPECT_EQ(ClipboardPreviewView::leadingKeyHints(pinned),
              (Hints{{u"Return"_s, u"Paste"_s}, {u"Shift+Return"_s, u"Plain Text"_s}, {u"Ctrl+E"_s, u"Edit"_s},
                     {u"Ctrl+P"_s, u"Unpin"_s}}));
    // Positions 2 and 3 are the Ctrl+E and Ctrl+P slots of the list above. A concealed item offers
    // a rename there instead of an edit.
    const Hints hidden = ClipboardPreviewView::leadingKeyHints(concealed(u"x"_s));
    EXPECT_EQ(hidden.at(2).label, u"Rename"_s);
    EXPECT_EQ(hidden.at(3).label, u"Pin"_s);
    // While it is locked the key that reveals it comes first; revealed, the footer is as before.
    const Hints locked = ClipboardPreviewView::leadingKeyHints(concealed(u"x"_s), true);
    EXPECT_EQ(locked.first(), (ClipboardPreviewView::KeyHint{u"Ctrl+L"_s, u"Show"_s}));
    // Everything after the reveal key must equal the unlocked list, so the lock may put one hint
    // in front but not change or reorder the others.
    EXPECT_EQ(locked.mid(1), hidden);
    EXPECT_EQ(ClipboardPreviewView::trailingKeyHint(), (ClipboardPreviewView::KeyHint{u"Space"_s, u"Close"_s}));
}

// The first line is the item's text, trimmed and in capitals, and it is there even when the text
// is no colour. The RGB line is missing when parsing fails, and the alpha line is missing for
// colours written without an alpha.
TEST_F(PreviewRulesTest, ColourLines)
{
    using Lines = ClipboardPreviewContent::ColorLines;
    struct Case { const char *name; QString text; Lines expected; };
    // Fractions are cut off, not rounded: alpha 0.999 gives 99% and a component of 127.5 gives
    // 127. In the first row the hex pairs FF, 80 and 00 give 255, 128 and 0.
    const Case cases[] = {
        {"Hex", u" #ff8000\n"_s, {u"#FF8000"_s, u"RGB 255, 128, 0"_s, std::nullopt}},
        {"HalfAlpha", u"rgba(255, 128, 0, 0.5)"_s, {u"RGBA(255, 128, 0, 0.5)"_s, u"RGB 255, 128, 0"_s, u"Alpha 50%"_s}},
        {"AlphaTruncated", u"rgba(0, 0, 0, 0.999)"_s, {u"RGBA(0, 0, 0, 0.999)"_s, u"RGB 0, 0, 0"_s, u"Alpha 99%"_s}},
        {"HalfComponentTruncated", u"rgb(127.5, 0, 0)"_s, {u"RGB(127.5, 0, 0)"_s, u"RGB 127, 0, 0"_s, std::nullopt}},
        {"Unparsed", u"not a colour"_s, {u"NOT A COLOUR"_s, std::nullopt, std::nullopt}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ClipboardPreviewContent::colorLines(item(ClipboardItemKind::color, c.text)), c.expected);
    }
}

// Covers the small text helpers behind the link, file and email forms, mostly at their edges: no
// title against an empty one, a file directly under the root, and an address that makes no valid
// URL.
TEST_F(PreviewRulesTest, LinkLinesFileLinesAndMailto)
{
    using ClipboardPreviewContent::LinkLines;
    const ClipboardItem link = item(ClipboardItemKind::url, u"https://www.example.com/a"_s);
    EXPECT_EQ(ClipboardPreviewContent::linkLines(link, u"Page"_s),
              (LinkLines{u"example.com"_s, u"Page"_s, u"https://www.example.com/a"_s}));
    // Without a title the host stands in for it. An empty title counts as a title, so the fallback
    // depends on the value being absent and not on its length.
    EXPECT_EQ(ClipboardPreviewContent::linkLines(link, std::nullopt).title, u"example.com"_s);
    EXPECT_EQ(ClipboardPreviewContent::linkLines(link, u""_s).title, u""_s) << "an empty title stays empty";
    EXPECT_EQ(ClipboardPreviewContent::linkLines(item(ClipboardItemKind::url, u"not a link"_s), std::nullopt).host,
              u"Link"_s);

    // The parent of a file at the top level is the root itself, so its slash has to stay where
    // other folders show no trailing one.
    EXPECT_EQ(ClipboardPreviewContent::folderLine(u"/root.txt"_s), u"/"_s);
    EXPECT_EQ(ClipboardPreviewContent::folderLine(u"/home/me/a.txt"_s), u"/home/me"_s);
    EXPECT_EQ(ClipboardPreviewContent::fileNameLine(u"/home/me/a.txt"_s), u"a.txt"_s);

    EXPECT_EQ(ClipboardPreviewContent::mailtoURL(u"night.owl@example.com"_s)->toString(),
              u"mailto:night.owl@example.com"_s);
    // "%zz" is not a valid percent escape, as z is no hex digit. The helper then returns no URL,
    // so callers must test the result before using it.
    EXPECT_FALSE(ClipboardPreviewContent::mailtoURL(u"a b@%zz"_s).has_value());
}

// --- Reveal -------------------------------------------------------------------------------------------

class PreviewRevealTest : public PreviewFixture
{
protected:
    // Looked up afresh on each call, so no test keeps a pointer to a button across a change of
    // content. It is null when the view has no such button, hence the ASSERT before its first use.
    QPushButton *revealButton() const { return view.findChild<QPushButton *>(u"revealButton"_s); }
    // The failure line counts as shown when the label exists at all; its visibility is not looked
    // at.
    bool showsFailure() const { return view.findChild<QLabel *>(u"checkFailed"_s) != nullptr; }

    ClipboardPreviewView view{viewEnv};
    // Kept as members so that a test can select the same item again and compare its ID with the
    // revealed one.
    ClipboardItem first = concealed(u"first secret"_s);
    ClipboardItem second = concealed(u"second secret"_s);
};

// Follows one reveal from start to end: locked, checking, revealed. Between reveal() and the
// answer the view has to stay locked and accept no second request.
TEST_F(PreviewRevealTest, RevealAfterTheOwnerConfirms)
{
    view.resize(440, 260);
    view.setItem(first);
    EXPECT_EQ(view.content(), Content::locked);
    ASSERT_NE(revealButton(), nullptr);
    EXPECT_EQ(revealButton()->text(), u"Show"_s);

    revealButton()->click();
    revealButton()->click();   // disabled while the check runs
    // Calling the method directly goes past the disabled button, so the view itself has to ignore
    // a reveal while a check is pending. Two clicks and this call together must leave one request.
    view.reveal();
    EXPECT_EQ(auth.pending.size(), 1);
    EXPECT_EQ(auth.reasons, QStringList{u"show a hidden clipboard item"_s});
    EXPECT_TRUE(view.isAuthenticating());
    EXPECT_EQ(revealButton()->text(), u"Checking\u2026"_s);
    EXPECT_FALSE(revealButton()->isEnabled());

    // The answer takes effect within this call, so the state can be read without running the event
    // loop.
    auth.answer(Outcome::success);
    EXPECT_FALSE(view.isAuthenticating());
    EXPECT_EQ(view.content(), Content::revealedText);
    auto *text = qobject_cast<QPlainTextEdit *>(view.contentView());
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->toPlainText(), u"first secret"_s);
    EXPECT_TRUE(text->isReadOnly());
    // The header rule takes no lock state, so an untitled concealed item keeps the title "Hidden"
    // even while its text is on show.
    EXPECT_EQ(ClipboardPreviewView::headerTitle(first, std::nullopt), u"Hidden"_s);
}

// The footer is drawn again once the item shows: its reveal key goes, what can be done with the
// shown item stays (it offered "Ctrl+L Show" on after a reveal).
TEST_F(PreviewRevealTest, TheFooterFollowsTheReveal)
{
    // The width is that of the locked footer, the longer of the two as it holds one more hint. A
    // narrower view could drop hints for lack of room, and the comparisons below would then fail
    // for a reason unrelated to the reveal.
    view.resize(int(ClipboardPreviewView::footerWidth(first, true)), 260);
    view.setItem(first);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    const QRect footer(0, view.height() - int(ClipboardPreviewView::footerHeight), view.width(),
                       int(ClipboardPreviewView::footerHeight));
    // Counts the paint events that reach the footer. It is installed after the window is exposed,
    // so the paints that first brought the window up are not taken for a redraw.
    struct FooterPaints : QObject
    {
        QRect footer;
        int count = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            // QRegion::contains with a rectangle is true for any overlap, so a paint that touches
            // just part of the footer counts too.
            if (event->type() == QEvent::Paint && static_cast<QPaintEvent *>(event)->region().contains(footer))
                ++count;
            // False passes the event on, so the view still paints itself while being watched.
            return false;
        }
    } paints;
    paints.footer = footer;
    view.installEventFilter(&paints);
    EXPECT_EQ(ClipboardPreviewView::fittingKeyHints(first, view.isLocked(), view.width()).first(),
              ClipboardPreviewView::revealKeyHint());

    view.reveal();
    auth.answer(Outcome::success);
    ASSERT_FALSE(view.isLocked());
    // A repaint is delivered through the event loop, so this runs it until one arrives, for two
    // seconds at most.
    EXPECT_TRUE(QTest::qWaitFor([&] { return paints.count > 0; }, 2000)) << "the footer was not drawn again";
    const auto hints = ClipboardPreviewView::fittingKeyHints(first, view.isLocked(), view.width());
    EXPECT_FALSE(hints.contains(ClipboardPreviewView::revealKeyHint()));
    EXPECT_EQ(hints, ClipboardPreviewView::leadingKeyHints(first));
    // The filter is a local object and the view belongs to the fixture, so the two are parted
    // before the filter goes out of scope.
    view.removeEventFilter(&paints);
}

// A check belongs to the item it was started for. If the answer unlocked whatever is selected when
// it arrives, confirming for one secret would show another.
TEST_F(PreviewRevealTest, TheItemPressedForIsTheOneRevealed)
{
    view.setItem(first);
    view.reveal();
    view.setItem(second);   // the selection moves while the dialog is up
    // The running check is a state of the whole view, so the second item's button shows it as
    // well, though the answer will not be for that item.
    EXPECT_EQ(revealButton()->text(), u"Checking\u2026"_s);
    auth.answer(Outcome::success);
    EXPECT_EQ(view.revealedID(), first.id());
    EXPECT_EQ(view.content(), Content::locked);
    // Going back to the revealed item shows it without a new check, because the view remembers its
    // ID while another item is selected.
    view.setItem(first);
    EXPECT_EQ(view.content(), Content::revealedText);

    // Revealing another hides the first again.
    view.setItem(second);
    view.reveal();
    auth.answer(Outcome::success);
    view.setItem(first);
    EXPECT_EQ(view.content(), Content::locked);
}

TEST_F(PreviewRevealTest, FailuresKeepTheItemHidden)
{
    view.setItem(first);
    // The second pass also proves that a failed check leaves the view ready: had the first one
    // stayed pending, the next reveal() would be ignored.
    for (Outcome outcome : {Outcome::failed, Outcome::cancelled}) {
        view.reveal();
        auth.answer(outcome);
        EXPECT_EQ(view.content(), Content::locked);
        EXPECT_TRUE(revealButton()->isEnabled());
        EXPECT_FALSE(showsFailure()) << "a wrong password or a cancel says nothing";
    }
    // An error of the check is not a device without a password: hidden, and said so.
    view.reveal();
    // An error must not be treated like an account without a password, which reveals at once. It
    // is the one outcome here that adds a line for the user.
    auth.answer(Outcome::error);
    EXPECT_EQ(view.content(), Content::locked);
    EXPECT_TRUE(view.checkFailed());
    EXPECT_TRUE(showsFailure());
    EXPECT_EQ(revealButton()->text(), u"Show"_s);
    EXPECT_TRUE(revealButton()->isEnabled());
    // The line goes as soon as the new check starts; this one is never answered.
    view.reveal();
    EXPECT_FALSE(showsFailure()) << "a new try clears the line";
}

// With no password to ask for there is nothing to confirm, so reveal() asks no question and
// unlocks before it returns.
TEST_F(PreviewRevealTest, AnAccountWithoutPasswordRevealsAtOnce)
{
    auth.available = false;
    view.setItem(first);
    view.reveal();
    EXPECT_TRUE(auth.reasons.isEmpty());
    EXPECT_EQ(view.content(), Content::revealedText);
}

TEST_F(PreviewRevealTest, RevealedPicturesAndFilesShowThemselves)
{
    // Concealment is a flag on top of the item's kind, so once revealed the files appear as files
    // and not as text.
    ClipboardItem files = fileItem({u"/tmp/a.txt"_s, u"/tmp/b.txt"_s});
    files.setConcealed(true);
    view.setItem(files);
    view.reveal();
    auth.answer(Outcome::success);
    EXPECT_EQ(view.content(), Content::revealedFiles);
}

// --- Pictures -------------------------------------------------------------------------------------------

class PreviewPictureTest : public PreviewFixture
{
protected:
    // The view drawn at `size` once everything it waits for has arrived.
    QImage draw(const ClipboardItem &shown, QSize size, const char *name)
    {
        // A new view for each picture, so nothing loaded or revealed for one item carries over to
        // the next.
        ClipboardPreviewView view(viewEnv);
        view.resize(size);
        view.setItem(shown);
        // The first grab makes the view lay out and paint, so that loads asked for by painting
        // have begun. Then the loader is waited for, events are run to deliver its results, and
        // the second grab has them. Without the wait the picture could show the state before
        // loading.
        view.grab();
        images.waitForDone();
        QCoreApplication::processEvents();
        QImage image = view.grab().toImage();
        // With the variable set to a folder, each picture is also saved there as a PNG to look at;
        // no check depends on it.
        if (const QByteArray folder = qgetenv("ORBELLE_PREVIEW_PICTURES"); !folder.isEmpty())
            image.save(QDir(QString::fromLocal8Bit(folder)).filePath(QString::fromLatin1(name) + u".png"_s));
        return image;
    }
    // Counts the distinct colours on every second pixel in both directions. QRect's bottom and
    // right are inclusive, hence the <= in the loops, and the area has to lie inside the image for
    // pixel() to be valid.
    static int coloursIn(const QImage &image, const QRect &area)
    {
        QSet<QRgb> colours;
        for (int y = area.top(); y <= area.bottom(); y += 2)
            for (int x = area.left(); x <= area.right(); x += 2)
                colours.insert(image.pixel(x, y));
        return int(colours.size());
    }
};

TEST_F(PreviewPictureTest, EveryContentFormDraws)
{
    const QString imageName = u"picture.png"_s;
    QDir().mkpath(store->imagesDirectory());
    QImage source(400, 300, QImage::Format_RGB32);
    source.fill(QColor(30, 144, 255));
    // The painter is a temporary that ends with this statement, so the image is no longer being
    // painted on when it is saved.
    QPainter(&source).fillRect(0, 0, 400, 40, Qt::white);
    ASSERT_TRUE(source.save(store->imagesDirectory() + u'/' + imageName));
    ClipboardItem picture = item(ClipboardItemKind::image, std::nullopt);
    picture.setImageFileName(imageName);
    // Names a file that is not written here, so the form for a missing image is drawn as well.
    ClipboardItem gone = item(ClipboardItemKind::image, std::nullopt);
    gone.setImageFileName(u"deleted.png"_s);
    ClipboardItem code = item(ClipboardItemKind::code, u"int main()\n{\n    return 0;\n}"_s);
    ClipboardItem pinned = item(ClipboardItemKind::text, u"A short note\nwith two lines"_s);
    pinned.setSourceAppName(u"Notes"_s);

    struct Case { const char *name; ClipboardItem shown; QSize size; };
    const Case cases[] = {
        {"locked", concealed(u"secret"_s), {440, 260}},
        {"email", item(ClipboardItemKind::text, u"night.owl@example.com"_s), {520, 250}},
        {"link", item(ClipboardItemKind::url, u"https://www.example.com/some/page"_s), {560, 230}},
        {"colour", item(ClipboardItemKind::color, u"rgba(255, 128, 0, 0.5)"_s), {380, 300}},
        {"image", picture, {520, 380}},
        {"imageMissing", gone, {520, 380}},
        {"files", fileItem({u"/home/me/Documents/report.odt"_s, u"/home/me/Pictures"_s, u"/notes.txt"_s}), {520, 270}},
        {"text", pinned, {720, 220}},
        {"code", code, {720, 220}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QImage drawn = draw(c.shown, c.size, c.name);
        ASSERT_EQ(drawn.size(), c.size);
        EXPECT_EQ(qAlpha(drawn.pixel(0, 0)), 0) << "rounded corners";
        EXPECT_EQ(QColor(drawn.pixel(c.size.width() / 2, 3)), QColor(24, 24, 24)) << "the card";
        // The area between header and footer, 8 pixels in from each side and 4 from the top and
        // bottom, so that borders and corners add no colours of their own.
        const QRect content(8, int(ClipboardPreviewView::headerHeight) + 4, c.size.width() - 16,
                            c.size.height() - int(ClipboardPreviewView::headerHeight + ClipboardPreviewView::footerHeight) - 8);
        // An empty card would give a single colour, so more than two means that something has been
        // painted on it.
        EXPECT_GT(coloursIn(drawn, content), 2) << "something is drawn in the content area";
    }
    // The image is there, scaled into the area.
    const QImage shownImage = draw(picture, {520, 380}, "imageCentre");
    // The point is half of the 520 pixel width and near the middle of the height. The source's
    // white strip covers just its top 40 of 300 rows, so the scaled picture has to be blue here.
    EXPECT_EQ(QColor(shownImage.pixel(260, 200)), QColor(30, 144, 255));
}

// Copied text may contain markup, and it has to appear character for character. Both the text
// editor and the labels are checked.
TEST_F(PreviewPictureTest, TextIsPlainAndReadOnly)
{
    ClipboardPreviewView view(viewEnv);
    view.resize(720, 300);
    view.setItem(item(ClipboardItemKind::text, u"<b>not bold</b> <a href='x'>no link</a>"_s));
    auto *text = qobject_cast<QPlainTextEdit *>(view.contentView());
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->toPlainText(), u"<b>not bold</b> <a href='x'>no link</a>"_s);
    EXPECT_TRUE(text->isReadOnly());
    EXPECT_EQ(text->font().pointSizeF(), ClipboardPreviewContent::textFont(ClipboardItemKind::text).pointSizeF());

    // A long text arrives in slices without losing a character.
    const QString longText = QString(u"0123456789abcdef\n"_s).repeated(10000);
    view.setItem(item(ClipboardItemKind::text, longText));
    // The editor is fetched again after the item changes, as the pointer from the first item need
    // not be the current one.
    text = qobject_cast<QPlainTextEdit *>(view.contentView());
    ASSERT_NE(text, nullptr);
    // The text is 17 characters times 10,000, so 170,000 in all. Each turn lets queued slices
    // arrive, and the limit of 100 turns makes a stalled load fail the comparison below instead of
    // hanging.
    for (int turn = 0; turn < 100 && text->document()->characterCount() < longText.size(); ++turn)
        QCoreApplication::processEvents();
    EXPECT_EQ(text->toPlainText(), longText);

    // Every label of an item's text is plain.
    view.setItem(item(ClipboardItemKind::text, u"<i>x</i>@example.com"_s));
    // QLabel's default format guesses rich text from tags, so a label left at the default could
    // render the "<i>" in this address.
    for (const QLabel *label : view.findChildren<QLabel *>())
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
}

// An address copied as bare text has no scheme; the link that is opened gets its "mailto:" from
// the view.
TEST_F(PreviewPictureTest, NewEmailOpensTheMailtoLink)
{
    ClipboardPreviewView view(viewEnv);
    view.resize(520, 250);
    view.setItem(item(ClipboardItemKind::text, u"night.owl@example.com"_s));
    QPushButton *compose = nullptr;
    for (QPushButton *button : view.findChildren<QPushButton *>())
        if (button->text() == u"New Email")
            compose = button;
    ASSERT_NE(compose, nullptr);
    compose->click();
    // An ASSERT, because first() on an empty list below would be invalid.
    ASSERT_EQ(workspace.openedURLs().size(), 1);
    EXPECT_EQ(workspace.openedURLs().first().toString(), u"mailto:night.owl@example.com"_s);
}

} // namespace
