// Pictures of the full-expanded palette on a real X server, written into the build folder
// ("palette-screenshots/" beside the test program) for a person to look at: the history with text,
// code, link, colour and image items; a pinboard; the item editor; an empty history. Each picture
// is the palette on the island's black surface, as the island shows it.

#include "App/Palette/ClipboardFullExpandedView.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "App/Clipboard/ClipboardHistoryStore.h"
#include "App/Platform/AppSettings.h"
#include "App/Island/StripScrollAnimator.h"
#include "App/Platform/QtScheduler.h"
#include "App/Platform/UserDefaults.h"
#include "App/Platform/fake/FakeEventPoster.h"
#include "App/Platform/fake/FakeKeyboardGrab.h"
#include "App/Platform/fake/FakePasteboard.h"
#include "App/Platform/fake/FakeWorkspace.h"
#include "App/Session/ClipboardIslandPresenter.h"
#include "App/Session/FrontmostAppTracker.h"
#include "App/Island/AppState.h"
#include "App/Shell/PasteAccessWatcher.h"
#include "App/Shell/PermissionsManager.h"
#include "tests/App/Session/FakeIslandSessionHost.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// The island's surface under the palette: black, the palette inset as the island insets it.
class Surface final : public QWidget
{
public:
    // Opaque painting means Qt clears nothing before paintEvent, so that method has to cover the
    // whole widget, and it does. The height is 266 while the palette is laid out 252 high from the
    // top edge, which leaves 14 rows of plain black below it.
    Surface()
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        resize(984, 266);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::black);
    }
};

// Builds the palette with its real store, presenter and model over fake platform services. SetUp
// makes the objects in the order in which they borrow each other, showPalette() adds the widgets,
// and TearDown takes the borrowers apart first.
class PaletteScreenshotDisplayTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != u"xcb")
            GTEST_SKIP() << "needs an X display (DISPLAY is not set); scripts/test runs Xvfb";
        ASSERT_FALSE(QFontDatabase::families().isEmpty()) << "no font: the pictures would show empty boxes";
        ASSERT_TRUE(root.isValid());
        // The store gets plain addresses of fixture members. They are declared above the store, so
        // they are destroyed after it.
        store = std::make_unique<ClipboardHistoryStore>(ClipboardHistoryStore::Environment{
            root.filePath(u"Clipboard"_s), &defaults, &AppSettings::of(defaults), &scheduler, &pasteboard, &workspace});
        PermissionsManager::Environment permissionsEnv;
        permissionsEnv.poster = &poster;
        permissionsEnv.settings = &AppSettings::of(defaults);
        permissionsEnv.scheduler = &scheduler;
        // The restart offer drops its callback and exec starts nothing, so a picture run opens no
        // dialog and launches no program.
        permissionsEnv.showRestartOffer = [](std::function<void(bool)>) {};
        permissionsEnv.exec = [](const QString &, const QStringList &) {};
        permissions = std::make_unique<PermissionsManager>(permissionsEnv);
        // The presenter takes raw pointers to the store and the permissions manager, so both must
        // exist by now and outlive it.
        presenter = std::make_unique<ClipboardIslandPresenter>(ClipboardIslandPresenter::Environment{
            store.get(), &AppSettings::of(defaults), &island, &scheduler, &workspace, &keyboard, &poster, &watcher, permissions.get(), &tracker,
            [] { return nullptr; }, [] {}, [](const QWidget *) { return false; }});
        appState = std::make_unique<AppState>(AppState::Environment{.scheduler = &scheduler, .settings = &AppSettings::of(defaults)});
        // The folder sits beside the test program and not in the temporary root, so the pictures
        // remain after the run. A later run writes over the same names.
        folder = QDir(QCoreApplication::applicationDirPath()).filePath(u"palette-screenshots"_s);
        ASSERT_TRUE(QDir().mkpath(folder));
    }
    void TearDown() override
    {
        // The surface owns the palette as its child, so this pointer is cleared before the reset
        // deletes the widget. The view goes first because it was given the presenter, its model
        // and the app state. After a skipped SetUp the smart pointers are still null and resetting
        // them does nothing.
        palette = nullptr;
        surface.reset();
        presenter.reset();
        appState.reset();
    }

    // The model belongs to the presenter: this reference is good only between SetUp and TearDown.
    ClipboardPaletteModel &model() { return presenter->model(); }

    ClipboardItem item(ClipboardItemKind kind, const QString &text, int secondsAgo,
                       std::optional<QUuid> board = std::nullopt, std::optional<QString> image = std::nullopt,
                       std::optional<QString> app = std::nullopt)
    {
        // One moment serves as both dates of the item: 90 seconds ago gives the same time twice.
        // The hash below comes from the kind and the text, so for an image item it covers the
        // title and not the pixels.
        const QDateTime used = scheduler.now().addSecs(-secondsAgo);
        return ClipboardItem(QUuid::createUuid(), kind, text, std::nullopt, std::nullopt, image,
                             image ? std::optional<qint64>(640) : std::nullopt,
                             image ? std::optional<qint64>(400) : std::nullopt, app, app, used, used, board,
                             std::nullopt, false, ClipboardItem::makeContentHash(kind, text.toUtf8()));
    }

    // A picture in the store's image folder: a gradient with a circle.
    QString writeImage()
    {
        QImage image(640, 400, QImage::Format_RGB32);
        QPainter painter(&image);
        QLinearGradient gradient(0, 0, 640, 400);
        gradient.setColorAt(0, QColor(40, 110, 200));
        gradient.setColorAt(1, QColor(230, 120, 60));
        painter.fillRect(image.rect(), gradient);
        painter.setBrush(QColor(255, 255, 255, 200));
        painter.drawEllipse(QPointF(320, 200), 110, 110);
        // Ends painting before the image is saved, so the file is written from the finished
        // picture.
        painter.end();
        // EXPECT is used here because ASSERT returns without a value, which a function returning a
        // string can't do. The folder is created first since saving an image does not create it.
        EXPECT_TRUE(QDir().mkpath(store->imagesDirectory()));
        EXPECT_TRUE(image.save(QDir(store->imagesDirectory()).filePath(u"sample.png"_s), "PNG"));
        // The bare file name is what the item carries; its 640 by 400 size is repeated by hand in
        // item() and has to match the image drawn here.
        return u"sample.png"_s;
    }

    void load(const QList<ClipboardItem> &items)
    {
        // Replaces the whole item list and leaves the pinboards as they are, so an empty list
        // clears the history. Pending events are handled before the model is asked for its
        // results.
        store->replaceLibrary([&](QList<ClipboardItem> &all, QList<Pinboard> &) { all = items; });
        QCoreApplication::processEvents();
        model().refreshResults(true);
    }

    void showPalette()
    {
        surface = std::make_unique<Surface>();
        ClipboardFullExpandedView::Environment environment;
        environment.settings = &AppSettings::of(defaults);
        environment.scheduler = &scheduler;
        environment.scroller = &scroller;
        // Created with the surface as parent, which owns and deletes it; `palette` only points to
        // it.
        palette = new ClipboardFullExpandedView(presenter.get(), &model(), store.get(), appState.get(), &watcher,
                                                environment, surface.get());
        palette->setGeometry(0, 0, 984, 252);
        surface->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(surface.get()));
        // Past the entrance, and thumbnails decoded: the picture has settled.
        settledPicture();
    }

    // The surface's picture once it has stopped changing: three grabs in a row, 100 ms apart, are
    // alike. After 5 s the last grab, settled or not.
    QImage settledPicture()
    {
        QImage picture = surface->grab().toImage();
        int unchanged = 0;
        QElapsedTimer clock;
        clock.start();
        // Counts pairs of equal grabs in a row. Grabs A, B, B, B give 0, 1, 2 and end the loop
        // after about 300 ms; a picture that is still from the start needs about 200 ms.
        while (unchanged < 2 && clock.elapsed() < 5000) {
            // Waiting this way keeps the event loop running. A plain sleep would hold animations
            // still and make unfinished grabs look alike.
            QTest::qWait(100);   // the pace of the grabs
            QImage next = surface->grab().toImage();
            unchanged = next == picture ? unchanged + 1 : 0;
            picture = std::move(next);
        }
        return picture;
    }

    // Writes the surface's picture as `name`.png and answers it.
    QImage shoot(const QString &name)
    {
        const QImage picture = settledPicture();
        EXPECT_TRUE(picture.save(QDir(folder).filePath(name + u".png"_s), "PNG"));
        // The blank brackets line the path up with the test runner's own output.
        std::printf("[          ] %s\n", qPrintable(QDir(folder).filePath(name + u".png"_s)));
        return picture;
    }

    QTemporaryDir root;
    UserDefaults defaults;
    // A reference to the main scheduler, which the fixture does not own. It runs on real time, so
    // entrances and delays have to be waited for.
    QtScheduler &scheduler = QtScheduler::main();
    FakePasteboard pasteboard;
    FakeWorkspace workspace;
    FakeEventPoster poster;
    FakeKeyboardGrab keyboard;
    // Binds to the poster and the scheduler when constructed, so it must stay declared below them;
    // the tracker depends on the workspace in the same way.
    PasteAccessWatcher watcher{poster, scheduler};
    FrontmostAppTracker tracker{workspace};
    FakeIslandSessionHost island;
    StripScrollAnimator scroller{scheduler};
    std::unique_ptr<ClipboardHistoryStore> store;
    std::unique_ptr<PermissionsManager> permissions;
    std::unique_ptr<ClipboardIslandPresenter> presenter;
    std::unique_ptr<AppState> appState;
    std::unique_ptr<Surface> surface;
    ClipboardFullExpandedView *palette = nullptr;
    QString folder;
};

// Whether the picture has something other than the surface's black in `area`.
bool drawsIn(const QImage &picture, const QRect &area)
{
    // Looks at every second pixel of every second row, enough for text or a card. The area is not
    // clipped, so it must lie inside the picture: QRect(20, 46, 204, 204) covers rows 46 to 249 of
    // 266.
    for (int y = area.top(); y <= area.bottom(); y += 2) {
        for (int x = area.left(); x <= area.right(); x += 2) {
            // Black and very dark greys up to level 40 do not count as drawing.
            if (qGray(picture.pixel(x, y)) > 40)
                return true;
        }
    }
    return false;
}

TEST_F(PaletteScreenshotDisplayTest, HistoryPinboardEditorAndEmptyState)
{
    const QString image = writeImage();
    // Ages run from 5 seconds to about five and a half hours, newest first. Only the last item has
    // a board, which is why the pinboard below must show exactly one card.
    const QList<ClipboardItem> history{
        item(ClipboardItemKind::text, u"Meeting notes: ship the palette on Friday, then review the empty states."_s, 5),
        item(ClipboardItemKind::code, u"for (int k = 0; k < n; ++k) {\n    total += values[k];\n}"_s, 90),
        item(ClipboardItemKind::url, u"https://www.example.org/articles/clipboard-history"_s, 400),
        item(ClipboardItemKind::color, u"#FF6A00"_s, 4000),
        item(ClipboardItemKind::image, u"Screenshot"_s, 9000, std::nullopt, image),
        item(ClipboardItemKind::text, u"A note kept on the favourites board"_s, 20000, Pinboard::favoritesID()),
    };
    load(history);
    showPalette();
    ASSERT_EQ(palette->content(), ClipboardFullExpandedView::Content::cards);
    const QImage cards = shoot(u"palette-history"_s);
    // The first card starts 20 points in, below the top bar.
    EXPECT_TRUE(drawsIn(cards, QRect(20, 46, 204, 204)));

    model().setScope(ClipboardScope::pinboard(Pinboard::favoritesID()));
    // The wait's result is dropped on purpose: the assertion after it fails with the actual count,
    // which says more than a timeout.
    static_cast<void>(QTest::qWaitFor([&] { return palette->strip()->count() == 1; }, 5000));
    ASSERT_EQ(palette->strip()->count(), 1);
    shoot(u"palette-pinboard"_s);

    model().beginNewItem();
    static_cast<void>(QTest::qWaitFor(
        [&] { return palette->content() == ClipboardFullExpandedView::Content::editor; }, 5000));
    ASSERT_EQ(palette->content(), ClipboardFullExpandedView::Content::editor);
    shoot(u"palette-editor"_s);
    // Closes the editor again, so that it does not stay in the way of the empty state.
    model().setEditor(std::nullopt);

    // Back to the history before it is emptied, so the last picture shows the empty history and
    // not an empty pinboard.
    model().setScope(ClipboardScope::history());
    load({});
    static_cast<void>(QTest::qWaitFor(
        [&] { return palette->content() == ClipboardFullExpandedView::Content::empty; }, 5000));
    ASSERT_EQ(palette->content(), ClipboardFullExpandedView::Content::empty);
    // The palette is 984 wide with its middle at 492, so the area checked below reaches 100 pixels
    // to either side of it.
    const QImage empty = shoot(u"palette-empty"_s);
    // The empty state's title, centred in the content area.
    EXPECT_TRUE(drawsIn(empty, QRect(392, 100, 200, 100)));
}

} // namespace
