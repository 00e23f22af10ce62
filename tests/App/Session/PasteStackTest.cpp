/*
 * Drives the paste stack from queue to clipboard on fakes. Starting a stack promises its head on
 * the fake pasteboard; a simulated request from another app fetches the data, and 0.3 s of fake
 * time after the last request the next entry takes its place. The tests follow this cycle through
 * queue edits, the kinds of item, closing, the two hot keys and the panel with its accessibility
 * tree. Time moves only by scheduler.advance(), and hot-key actions need processEvents() after the
 * press, so a test decides exactly when each happens.
 */
#include "App/Session/PasteStack.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>

#include "App/Clipboard/ClipboardHistoryStore.h"
#include "App/Clipboard/FileBookmarks.h"
#include "App/Clipboard/ClipboardImage.h"
#include "App/Platform/AppSettings.h"
#include "App/Platform/UserDefaults.h"
#include "App/Platform/fake/FakeEventPoster.h"
#include "App/Platform/fake/FakeGlobalHotKeyBackend.h"
#include "App/Platform/fake/FakeKeyboardGrab.h"
#include "App/Platform/fake/FakePasteboard.h"
#include "App/Platform/fake/FakeScheduler.h"
#include "App/Platform/fake/FakeWorkspace.h"
#include "App/Session/ClipboardIslandPresenter.h"
#include "App/Session/FrontmostAppTracker.h"
#include "App/Session/PasteStackPanelController.h"
#include "App/Session/PasteStackView.h"
#include "App/Shell/ClipboardHotKeyPreset.h"
#include "App/Shell/GlobalHotKeyCenter.h"
#include "App/Shell/PasteAccessWatcher.h"
#include "App/Shell/PermissionsManager.h"
#include "tests/App/Session/FakeIslandSessionHost.h"
#include "tests/support/ApplicationTest.h"
#include "tests/support/TestPrinters.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

constexpr quint32 keyC = ClipboardHotKeyPreset::keyCodeC;
constexpr quint32 keyV = ClipboardHotKeyPreset::keyCodeV;
constexpr quint32 shiftSuper = HotKeyModifier::shift | HotKeyModifier::super;
constexpr quint32 ctrlAltSuper = HotKeyModifier::control | HotKeyModifier::alt | HotKeyModifier::super;

// Builds an item with the given date in both date fields and a hash made from kind and text. A
// missing text hashes as an empty one, so two images built here share a hash and differ only by
// their random id.
ClipboardItem stackItem(ClipboardItemKind kind, const std::optional<QString> &text, const QDateTime &date)
{
    return ClipboardItem(QUuid::createUuid(), kind, text, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                         std::nullopt, u"org.example.Editor"_s, u"Editor"_s, date, date, std::nullopt, std::nullopt,
                         false, ClipboardItem::makeContentHash(kind, text.value_or(QString()).toUtf8()));
}

RunningApplication stackApp(const QString &id, qint64 pid)
{
    RunningApplication app{id, id};
    app.processIdentifier = pid;
    app.window = quint32(pid) * 16;
    return app;
}

// The stack on fakes: a store over a fake clipboard that records the requests of other apps, the
// fake clock, a hot-key centre on the fake backend, the palette's presenter on the fake island.
class StackFixture
{
public:
    // Wires the object graph from the bottom up: store, permissions, presenter, then the stack
    // that points at all of them. Without withPanel no panel factory is set, so the queue tests
    // run with no window for the stack.
    explicit StackFixture(bool withPanel = false)
    {
        store = std::make_unique<ClipboardHistoryStore>(ClipboardHistoryStore::Environment{
            root.filePath(u"Clipboard"_s), &defaults, &AppSettings::of(defaults), &scheduler, &pasteboard, &workspace, &bookmarks});
        PermissionsManager::Environment permissionsEnv;
        permissionsEnv.poster = &poster;
        permissionsEnv.settings = &AppSettings::of(defaults);
        permissionsEnv.scheduler = &scheduler;
        // Both callbacks do nothing, so no test can open a restart dialog or launch a process.
        permissionsEnv.showRestartOffer = [](std::function<void(bool)>) {};
        permissionsEnv.exec = [](const QString &, const QStringList &) {};
        permissions = std::make_unique<PermissionsManager>(permissionsEnv);
        auto *layout = new QVBoxLayout(&palette);
        layout->addWidget(new QLineEdit(&palette));
        // Asking for the id creates the native window without showing it.
        palette.winId();
        presenter = std::make_unique<ClipboardIslandPresenter>(ClipboardIslandPresenter::Environment{
            store.get(), &AppSettings::of(defaults), &island, &scheduler, &workspace, &keyboard, &poster, &watcher, permissions.get(),
            &tracker, [this] { return &palette; }, [] {},
            [this](const QWidget *widget) { return widget && widget->window() == &palette; }});
        // The editor has to be in front before start(), because the tracker takes its first app at
        // that moment.
        workspace.setFrontmostApplication(editor);
        tracker.start();

        PasteStack::Environment environment;
        environment.store = store.get();
        environment.pasteboard = &pasteboard;
        environment.fileBookmarks = &bookmarks;
        environment.hotKeys = &hotKeys;
        environment.settings = &AppSettings::of(defaults);
        environment.scheduler = &scheduler;
        environment.island = &island;
        environment.tracker = &tracker;
        // Passed as a function, so the presenter is looked up at each use instead of being bound
        // when the stack is made.
        environment.presenter = [this]() -> ClipboardIslandPresenter & { return *presenter; };
        if (withPanel) {
            environment.makePanel = [this](PasteStack &s) {
                PasteStackPanelController::Environment panelEnv;
                panelEnv.mainVisibleFrame = [this] { return std::optional<QRect>(visibleFrame); };
                return std::make_unique<PasteStackPanelController>(s, AppSettings::of(defaults), panelEnv);
            };
        }
        stack = std::make_unique<PasteStack>(std::move(environment));
    }

    // Makes text items, adds them to the store's library and returns them in the order given. They
    // are dated a minute before the fake clock, so an item marked as used now compares later than
    // the one returned here.
    QList<ClipboardItem> texts(const QStringList &texts)
    {
        QList<ClipboardItem> made;
        for (const QString &text : texts)
            made.append(stackItem(ClipboardItemKind::text, text, scheduler.now().addSecs(-60)));
        store->replaceLibrary([&](QList<ClipboardItem> &all, QList<Pinboard> &) { all += made; });
        return made;
    }
    // An image item named after its id, which is not added to the library. With withFile false the
    // name is set but nothing is written, which is how the tests get an image whose file is gone.
    ClipboardItem imageItem(bool withFile)
    {
        ClipboardItem item = stackItem(ClipboardItemKind::image, std::nullopt, scheduler.now());
        const QString name = item.id().toString(QUuid::WithoutBraces).toUpper() + u".png"_s;
        item.setImageFileName(name);
        if (withFile) {
            // The folder may not exist yet in the fresh temporary root, and QImage::save() does
            // not create it.
            QDir().mkpath(store->imagesDirectory());
            QImage image(4, 3, QImage::Format_RGB32);
            image.fill(Qt::red);
            image.save(store->imageURL(name), "PNG");
        }
        return item;
    }
    // Acts as another app that pastes: the request reaches the promise, so it also starts the wait
    // for the next entry. clipboardText() only reads what is there.
    QString pasteAsText() { return QString::fromUtf8(pasteboard.simulateRequest(u"text/plain"_s)); }
    // Empty for an empty queue. The head's text is dereferenced unchecked, so call this only when
    // the head is an entry with text, not an image.
    QString headText() const { return stack->entries().isEmpty() ? QString() : *stack->entries().first().text(); }
    // What a paste would get now from content that is no promise (what our own write left).
    QString clipboardText() const { return QString::fromUtf8(pasteboard.data(u"text/plain"_s)); }

    // The order of these members matters. Those below hold references or pointers to those above,
    // and members are destroyed in reverse, so the stack goes before the presenter, and the
    // presenter before the store and the fakes they use.
    QTemporaryDir root;
    UserDefaults defaults;
    FakeScheduler scheduler;
    FakePasteboard pasteboard;
    FileBookmarks bookmarks{scheduler};
    FakeWorkspace workspace;
    FakeEventPoster poster;
    FakeKeyboardGrab keyboard;
    PasteAccessWatcher watcher{poster, scheduler};
    FrontmostAppTracker tracker{workspace};
    FakeIslandSessionHost island;
    FakeGlobalHotKeyBackend hotKeyBackend;
    GlobalHotKeyCenter hotKeys{hotKeyBackend};
    std::unique_ptr<ClipboardHistoryStore> store;
    std::unique_ptr<PermissionsManager> permissions;
    QWidget palette;
    std::unique_ptr<ClipboardIslandPresenter> presenter;
    std::unique_ptr<PasteStack> stack;
    // Starts 30 pixels down rather than at 0, so a panel placed by the screen's edge instead of
    // the visible frame would show up in the geometry test.
    QRect visibleFrame{0, 30, 1920, 1050};
    const RunningApplication editor = stackApp(u"org.example.Editor"_s, 4001);
};

class PasteStackTest : public ApplicationTest
{
protected:
    StackFixture f;
};

// --- Queue and advance -------------------------------------------------------------------------------

TEST_F(PasteStackTest, ThreeItemsPasteOnePerPasteInOrderAndLeaveTheLastOnTheClipboard)
{
    const QList<ClipboardItem> items = f.texts({u"one"_s, u"two"_s, u"three"_s});
    f.stack->start(items);
    ASSERT_TRUE(f.stack->isActive());
    ASSERT_TRUE(f.stack->pasteAllHotKey());
    // The press only queues the action, and this test does not call processEvents() afterwards, so
    // Paste All does not run here and the three entries are still there for the loop below.
    EXPECT_TRUE(f.hotKeyBackend.press(keyV, ctrlAltSuper)) << "Ctrl+Alt+Super+V is held while the stack runs";

    // The promise: both markers at once, nothing else made until asked; not taken for a copy.
    ASSERT_TRUE(f.pasteboard.holdsPromise());
    EXPECT_TRUE(f.pasteboard.types().contains(PasteboardType::orbelleInternal));
    EXPECT_TRUE(f.pasteboard.types().contains(PasteboardType::transient));
    EXPECT_EQ(f.pasteboard.promisedTypes(), QStringList{PasteboardType::string});
    EXPECT_EQ(f.store->lastChangeCount(), f.pasteboard.changeCount());
    EXPECT_EQ(f.stack->writtenChangeCount(), f.pasteboard.changeCount());

    const QStringList expected{u"one"_s, u"two"_s, u"three"_s};
    // Each round is one paste. The request comes at 0 ms, the head still stands at 299 ms and
    // gives way at 300 ms. In the third round there is no next entry, so the same step empties the
    // queue and closes the stack.
    for (const QString &text : expected) {
        ASSERT_EQ(f.headText(), text);
        EXPECT_EQ(f.pasteAsText(), text);
        f.scheduler.advance(299ms);
        EXPECT_EQ(f.headText(), text) << "nothing moves before 0.3 s";
        f.scheduler.advance(1ms);
    }
    EXPECT_FALSE(f.stack->isActive());
    EXPECT_TRUE(f.stack->entries().isEmpty());
    EXPECT_FALSE(f.stack->pasteAllHotKey());
    EXPECT_FALSE(f.hotKeyBackend.press(keyV, ctrlAltSuper)) << "released on close";
    for (const ClipboardItem &item : items) {
        // Looked up by id, since the position in the store need not match the queue. The items in
        // this list keep their old date, so they serve as the value from before the paste.
        const auto stored = std::find_if(f.store->items().cbegin(), f.store->items().cend(),
                                         [&](const ClipboardItem &i) { return i.id() == item.id(); });
        EXPECT_GT(stored->lastUsedAt(), item.lastUsedAt()) << "marked used when pasted";
    }

    // Mended: the clipboard keeps the last item itself, marked as ours, not a promise of nothing.
    EXPECT_FALSE(f.pasteboard.holdsPromise());
    EXPECT_EQ(f.clipboardText(), u"three"_s);
    EXPECT_TRUE(f.pasteboard.types().contains(PasteboardType::orbelleInternal));
    EXPECT_EQ(f.store->lastChangeCount(), f.pasteboard.changeCount()) << "our write is no copy";
}

TEST_F(PasteStackTest, SeveralRequestsOfOnePasteAdvanceOnceAfterTheLast)
{
    // Rich text makes one paste ask twice, for the string and then the RTF. The string is asked
    // for at 0 ms and the RTF at 200 ms. At 400 ms only 200 ms have passed since the last request,
    // so the head stays; at 500 ms the full 300 ms are over and exactly one entry is gone.
    ClipboardItem rich = f.texts({u"rich"_s}).first();
    rich.setRtfData(QByteArray("{\\rtf1 rich}"));
    f.stack->start({rich, f.texts({u"next"_s}).first()});
    ASSERT_EQ(f.pasteboard.promisedTypes(), (QStringList{PasteboardType::string, PasteboardType::rtf}));

    EXPECT_EQ(f.pasteAsText(), u"rich"_s);
    f.scheduler.advance(200ms);
    EXPECT_EQ(f.pasteboard.simulateRequest(PasteboardType::rtf), QByteArray("{\\rtf1 rich}"));
    f.scheduler.advance(200ms);
    EXPECT_EQ(f.headText(), u"rich"_s) << "0.3 s counts from the last request";
    f.scheduler.advance(100ms);
    EXPECT_EQ(f.headText(), u"next"_s);
    EXPECT_EQ(f.stack->entries().size(), 1);

    // A request of a promise that has been replaced since counts for nothing.
    f.stack->noteDataRequest(PasteboardType::string, *f.stack->writtenChangeCount() - 1);
    EXPECT_FALSE(f.stack->isAdvancePending());
}

TEST_F(PasteStackTest, QueueChangesPromiseTheHeadOnlyWhenItChanges)
{
    const QList<ClipboardItem> items = f.texts({u"a"_s, u"b"_s, u"c"_s});
    const ClipboardItem d = f.texts({u"d"_s}).first();
    f.stack->start(items);
    // One change to the queue with what should follow: the text at the head, and whether the
    // promise is written again. The steps build on each other, so their order is part of the test.
    struct Step
    {
        const char *name;
        std::function<void()> act;
        QString head;
        bool promisedAgain;
    };
    // A capture means that a copy has just taken the clipboard, so the head is promised again even
    // though it stays the same. Once c is removed the queue runs: a b d; then a d b; then d a b;
    // then d a b c, as a is already queued and not added twice; reversed c b a d; and without c, b
    // a d. Plain text keeps the head but can change the types on offer, so it writes again too.
    const Step steps[] = {
        {"capture of a queued item", [&] { f.stack->didCapture(items.at(1)); }, u"a"_s, true},
        {"capture of a new item joins the end", [&] { f.stack->didCapture(d); }, u"a"_s, true},
        {"removing another entry", [&] { f.stack->remove(items.at(2).id()); }, u"a"_s, false},
        {"moving below the head", [&] { f.stack->move({2}, 1); }, u"a"_s, false},
        {"moving an entry to the top", [&] { f.stack->move({1}, 0); }, u"d"_s, true},
        {"appending to a queue", [&] { f.stack->append({items.at(2), items.at(0)}); }, u"d"_s, false},
        {"reversing", [&] { f.stack->reverse(); }, u"c"_s, true},
        {"removing the head", [&] { f.stack->remove(items.at(2).id()); }, u"b"_s, true},
        {"plain text", [&] { f.stack->setPlainText(true); }, u"b"_s, true},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        // Only the difference counts, which leaves out the writes of start() and of the earlier
        // steps.
        const int writes = f.pasteboard.promiseWrites();
        step.act();
        EXPECT_EQ(f.headText(), step.head);
        EXPECT_EQ(f.pasteboard.promiseWrites() - writes, step.promisedAgain ? 1 : 0);
        // Asks the stack directly and not through the pasteboard, so this shows what the stack
        // would hand out even after a step that wrote no new promise.
        EXPECT_EQ(QString::fromUtf8(f.stack->provideData(PasteboardType::string)), step.head)
            << "a paste takes the head";
    }
    QStringList order;
    for (const ClipboardItem &entry : f.stack->entries())
        order.append(*entry.text());
    EXPECT_EQ(order, (QStringList{u"b"_s, u"a"_s, u"d"_s}));
}

TEST_F(PasteStackTest, CopiesWhileInactiveAreNotTaken)
{
    // The item is in the store, but a stack that was never started must neither queue it nor touch
    // the clipboard.
    f.stack->didCapture(f.texts({u"loose"_s}).first());
    EXPECT_TRUE(f.stack->entries().isEmpty());
    EXPECT_EQ(f.pasteboard.promiseWrites(), 0);
}

// --- What a paste gets --------------------------------------------------------------------------------

TEST_F(PasteStackTest, PromisedTypesFollowTheKindAndPlainText)
{
    const QDateTime now = f.scheduler.now();
    ClipboardItem rich = stackItem(ClipboardItemKind::code, u"x"_s, now);
    rich.setRtfData(QByteArray("{\\rtf1}"));
    // Each kind with its types in order, first as it is and then with plain text on. Plain text
    // drops RTF and the URL form, while files and images keep theirs, since without them there
    // would be no file or picture to paste.
    const struct
    {
        const char *name;
        ClipboardItem item;
        QStringList types;
        QStringList plainTypes;
    } cases[] = {
        {"text", stackItem(ClipboardItemKind::text, u"t"_s, now), {PasteboardType::string}, {PasteboardType::string}},
        {"code with rich text", rich, {PasteboardType::string, PasteboardType::rtf}, {PasteboardType::string}},
        {"link", stackItem(ClipboardItemKind::url, u"https://a.example"_s, now),
         {PasteboardType::string, PasteboardType::url}, {PasteboardType::string}},
        {"files", stackItem(ClipboardItemKind::file, u"/tmp/a"_s, now),
         {PasteboardType::fileURL, PasteboardType::string}, {PasteboardType::fileURL, PasteboardType::string}},
        {"image", stackItem(ClipboardItemKind::image, std::nullopt, now),
         {PasteboardType::png, PasteboardType::tiff}, {PasteboardType::png, PasteboardType::tiff}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The full list for an image names TIFF next to PNG. On the pasteboard itself only PNG is
        // promised at first, as the image test below shows.
        EXPECT_EQ(PasteStack::providedTypes(c.item, false), c.types);
        EXPECT_EQ(PasteStack::providedTypes(c.item, true), c.plainTypes);
    }
}

TEST_F(PasteStackTest, LinksAndFilesGiveTheirOwnForms)
{
    // The blanks and the line break around the address are there on purpose: the URL form has to
    // be trimmed, while the string form keeps them.
    ClipboardItem link = stackItem(ClipboardItemKind::url, u"  https://a.example/x \n"_s, f.scheduler.now());
    ClipboardItem files = stackItem(ClipboardItemKind::file, u"/tmp/one\n/tmp/two"_s, f.scheduler.now());
    files.setFilePaths(QStringList{u"/tmp/one"_s, u"/tmp/two"_s});
    f.stack->start({link, files});

    EXPECT_EQ(f.pasteboard.simulateRequest(PasteboardType::url), QByteArray("https://a.example/x"));
    EXPECT_EQ(f.pasteAsText(), u"  https://a.example/x \n"_s) << "the string keeps the text as it is";
    f.scheduler.advance(300ms);

    // Two files are queued as one entry, yet the URL form carries only the first, ended by CR LF
    // as in a URI list. The string form still names both paths.
    EXPECT_EQ(f.pasteboard.simulateRequest(PasteboardType::fileURL), QByteArray("file:///tmp/one\r\n"));
    // Only the path that was handed out is held; the second file was not given as a URL, so it
    // does not appear.
    EXPECT_EQ(f.bookmarks.heldPaths(), QStringList{u"/tmp/one"_s}) << "held while pasted";
    EXPECT_EQ(f.pasteAsText(), u"/tmp/one\n/tmp/two"_s);
}

TEST_F(PasteStackTest, AnImageGivesItsFileAndATIFFMadeOffTheRequest)
{
    // The queue holds an image with its file, one without, and a text. The text at the end lets
    // the test see that both images were passed.
    const ClipboardItem image = f.imageItem(true);
    const ClipboardItem gone = f.imageItem(false);
    f.stack->start({image, gone, f.texts({u"after"_s}).first()});

    QFile file(f.store->imageURL(*image.imageFileName()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // PNG is read straight from the stored file, so it can be promised at once and must match the
    // file byte for byte. TIFF has to be encoded, so it is offered separately.
    EXPECT_EQ(f.pasteboard.promisedTypes(), QStringList{PasteboardType::png});
    EXPECT_EQ(f.pasteboard.simulateRequest(PasteboardType::png), file.readAll());
    // Whether TIFF can be written depends on the encoders present at run time. Without one the
    // test skips these checks and expects a single request below instead of two.
    if (ClipboardImage::canEncodeTIFF()) {
        EXPECT_TRUE(f.pasteboard.offeredLater().contains(PasteboardType::tiff));
        EXPECT_FALSE(f.pasteboard.simulateRequest(PasteboardType::tiff).isEmpty());
    }
    EXPECT_EQ(f.pasteboard.requests().size(), ClipboardImage::canEncodeTIFF() ? 2 : 1);
    f.scheduler.advance(300ms);

    // An image whose file is gone gives nothing, and the request still counts as its paste.
    EXPECT_TRUE(f.pasteboard.simulateRequest(PasteboardType::png).isEmpty());
    f.scheduler.advance(300ms);
    EXPECT_EQ(f.headText(), u"after"_s);
}

// --- Closing ------------------------------------------------------------------------------------------

TEST_F(PasteStackTest, ClosingLeavesTheOfferedItemUnlessAnotherCopyCameSince)
{
    // Both cases start from a fresh queue of two and differ in who owns the clipboard when the
    // stack closes. If the offer is still ours, the promise is turned into the head's real
    // content; if another app has copied since, its content must stay.
    struct
    {
        const char *name;
        std::function<void()> before;
        std::function<void()> close;
        QString clipboard;
        bool active;
    } cases[] = {
        {"closed while offering", {}, [&] { f.stack->close(); }, u"first"_s, false},
        {"another app copied since", [&] { f.pasteboard.simulateCopy({{u"text/plain"_s, "theirs"}}); },
         [&] { f.stack->close(); }, u"theirs"_s, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        f.stack->start(f.texts({u"first"_s, u"second"_s}));
        // An empty std::function tests as false and throws when called, so the case with nothing
        // to do beforehand has to be skipped.
        if (c.before)
            c.before();
        c.close();
        EXPECT_FALSE(f.pasteboard.holdsPromise());
        EXPECT_EQ(f.clipboardText(), c.clipboard);
        EXPECT_EQ(f.stack->isActive(), c.active);
        // No change count is kept after closing, so a later clipboard state cannot be mistaken for
        // the stack's own write.
        EXPECT_FALSE(f.stack->writtenChangeCount());
        f.stack->close();
    }
}

TEST_F(PasteStackTest, RemovingTheLastEntryPutsNothingBackOnTheClipboard)
{
    f.stack->start(f.texts({u"first"_s, u"second"_s}));
    // The second entry goes first, so the head and its promise stay until the last removal. That
    // removal is the step under test: it has to withdraw the promise with no other entry to put in
    // its place.
    f.stack->remove(f.stack->entries().at(1).id());
    f.stack->remove(f.stack->entries().at(0).id());
    // Emptying the queue by hand leaves the stack running and ready for new copies, unlike pasting
    // the last entry, which closes it.
    EXPECT_TRUE(f.stack->isActive());
    EXPECT_FALSE(f.stack->writtenChangeCount());
    EXPECT_EQ(f.clipboardText(), QString()) << "the removed entry is not pasted";

    // Closing the empty stack does not bring it back either.
    f.stack->close();
    EXPECT_EQ(f.clipboardText(), QString());
}

TEST_F(PasteStackTest, ALastImageThatIsGoneLeavesAnEmptyClipboard)
{
    // Normally the last pasted item stays on the clipboard as real content. Here there is no file
    // to read it from, so the clipboard has to end up with no types at all rather than with a
    // promise that cannot be kept.
    f.stack->start({f.imageItem(false)});
    f.pasteboard.simulateRequest(PasteboardType::png);
    f.scheduler.advance(300ms);
    EXPECT_FALSE(f.stack->isActive());
    EXPECT_FALSE(f.pasteboard.holdsPromise());
    EXPECT_TRUE(f.pasteboard.types().isEmpty());
}

TEST_F(PasteStackTest, PasteAllClosesAndPastesEverythingAsOnePlainText)
{
    // One entry carries RTF, so that the check for its absence below means something: the joined
    // text has no rich form.
    ClipboardItem rich = f.texts({u"one"_s}).first();
    rich.setRtfData(QByteArray("{\\rtf1 one}"));
    f.stack->start({rich, f.texts({u"two"_s}).first(), f.texts({u"three"_s}).first()});
    ASSERT_TRUE(f.hotKeyBackend.press(keyV, ctrlAltSuper));
    QCoreApplication::processEvents();   // the hot key's action runs on the main queue

    // Everything is written at once as a single string, one entry per line in queue order. The
    // stack is closed by then, so its own hot key has to be released too.
    EXPECT_FALSE(f.stack->isActive());
    EXPECT_FALSE(f.pasteboard.holdsPromise());
    EXPECT_EQ(f.clipboardText(), u"one\ntwo\nthree"_s);
    EXPECT_FALSE(f.pasteboard.types().contains(PasteboardType::rtf));
    EXPECT_FALSE(f.stack->pasteAllHotKey());
}

// --- Hot keys -----------------------------------------------------------------------------------------

TEST_F(PasteStackTest, ShiftSuperCBelongsToTheStackOnlyWhenNothingElseWantsIt)
{
    // Each row gives the clipboard switch, the stored shortcut setting, the palette's hot-key
    // preset and whether the key should be registered. No value or an empty preset leaves the
    // default in place.
    const struct
    {
        const char *name;
        bool clipboardEnabled;
        std::optional<nlohmann::ordered_json> shortcut;
        QString preset;
        bool registered;
    } cases[] = {
        {"defaults", true, std::nullopt, QString(), true},
        {"a shortcut setting that is no Boolean counts as on", true, nlohmann::ordered_json("no"), QString(), true},
        {"shortcut off", true, nlohmann::ordered_json(false), QString(), false},
        {"clipboard off", false, std::nullopt, QString(), false},
        {"the palette's own hot key is Shift+Super+C", true, std::nullopt, u"shiftCommandC"_s, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each row, so that settings and key grabs from one cannot affect the
        // next.
        StackFixture g;
        // Written under the raw key as JSON, which allows a value of the wrong type, such as the
        // string in the second row.
        if (c.shortcut)
            g.defaults.setValue(AppSettings::of(g.defaults).pasteStackShortcut.key(), *c.shortcut);
        if (!c.preset.isEmpty())
            g.defaults.setString(AppSettings::of(g.defaults).clipboardHotKey.key(), c.preset);
        g.stack->applyShortcutSetting(c.clipboardEnabled);
        EXPECT_EQ(bool(g.stack->startHotKey()), c.registered);
        // The backend's answer confirms the id above: a press is taken exactly when the key is
        // registered.
        EXPECT_EQ(g.hotKeyBackend.press(keyC, shiftSuper), c.registered);
    }

    // The same wish again keeps the registration; a change releases it.
    f.stack->applyShortcutSetting(true);
    // An equal id after the repeated call shows that the key was not released and registered anew,
    // which would leave a moment in which another app could take it.
    const std::optional<quint32> id = f.stack->startHotKey();
    f.stack->applyShortcutSetting(true);
    EXPECT_EQ(f.stack->startHotKey(), id);
    f.stack->applyShortcutSetting(false);
    EXPECT_FALSE(f.stack->startHotKey());
    // The stack was never started here, so the Paste All key is not held either and the count must
    // fall to zero.
    EXPECT_EQ(f.hotKeyBackend.activeGrabCount(), 0);

    // Held by another app: no registration, and the next wish tries again.
    f.hotKeyBackend.takeByOtherClient(keyC, shiftSuper);
    f.stack->applyShortcutSetting(true);
    EXPECT_FALSE(f.stack->startHotKey());
}

TEST_F(PasteStackTest, ShiftSuperCTakesThePaletteSelectionOrStartsAnEmptyStack)
{
    // Walks one key through its three meanings in a row. Each part relies on the state left by the
    // one before, so the order cannot be changed.
    f.stack->applyShortcutSetting(true);
    const QList<ClipboardItem> items = f.texts({u"x"_s, u"y"_s});
    QCoreApplication::processEvents();

    // Palette closed, stack idle: an empty stack waits for copies.
    ASSERT_TRUE(f.hotKeyBackend.press(keyC, shiftSuper));
    // Lets the queued action of the press run; without this the stack would still be idle at the
    // next line.
    QCoreApplication::processEvents();
    EXPECT_TRUE(f.stack->isActive());
    EXPECT_TRUE(f.stack->entries().isEmpty());
    EXPECT_FALSE(f.pasteboard.holdsPromise()) << "nothing to promise yet";
    // The empty stack takes the first copy as its head.
    f.stack->didCapture(items.at(0));
    EXPECT_EQ(f.headText(), u"x"_s);

    // Palette open with a keyboard session: its selection joins the running stack.
    f.presenter->toggleFromHotKey();
    QCoreApplication::processEvents();
    ASSERT_TRUE(f.presenter->isKeyboardSession());
    // Refreshes the results before the selection is read, so that there is a selected item to
    // take.
    f.presenter->model().refreshResults(true);
    // Copied out before the shortcut is handled, because that ends the keyboard session and closes
    // the palette.
    const std::optional<ClipboardItem> selected = f.presenter->model().selectedItem();
    ASSERT_TRUE(selected);
    f.stack->handleShortcut();
    EXPECT_FALSE(f.presenter->isKeyboardSession());
    EXPECT_EQ(f.island.state(), FakeIslandSessionHost::State::compact);
    // The selection may be either of the two stored items. If it is x, which is already queued,
    // the stack stays at one entry; if it is y, it grows to two. Either way the selected item is
    // the last entry.
    EXPECT_EQ(f.stack->entries().size(), selected->id() == items.at(0).id() ? 1 : 2);
    EXPECT_EQ(f.stack->entries().last().id(), selected->id());

    // Active with the island closed: the same key only brings the panel back.
    const QList<ClipboardItem> before = f.stack->entries();
    f.stack->handleShortcut();
    EXPECT_EQ(f.stack->entries().size(), before.size());
}

// --- The panel ----------------------------------------------------------------------------------------

class PasteStackPanelTest : public ApplicationTest
{
protected:
    // The flag sets the panel factory, so starting the stack here makes a real panel within the
    // fake visible frame.
    StackFixture f{true};
};

TEST_F(PasteStackPanelTest, ShowsAtTheCornerHidesOnCloseAndComesBackThere)
{
    f.stack->start(f.texts({u"one"_s}));
    PasteStackPanelController *controller = f.stack->panel();
    ASSERT_TRUE(controller);
    QWidget *panel = controller->panel();
    EXPECT_TRUE(panel->isVisible());
    // The top right corner of the visible frame: x is 1920 - 280 - 16 = 1624 and y is 30 + 12 =
    // 42, which leaves 16 pixels at the right and 12 above.
    EXPECT_EQ(panel->geometry(), QRect(1920 - 280 - 16, 30 + 12, 280, 320));
    // The panel must appear without taking activation or focus, since the paste has to go to the
    // app the user is working in.
    EXPECT_TRUE(panel->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_TRUE(panel->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));

    panel->move(100, 100);   // dragged away
    // The view paints its own close button, so the click goes to the view at the centre of the
    // button's rectangle.
    QTest::mouseClick(controller->view(), Qt::LeftButton, {}, controller->view()->closeButtonRect().center());
    EXPECT_FALSE(f.stack->isActive());
    EXPECT_FALSE(panel->isVisible());

    // An empty queue is enough to bring the panel up, as a stack without entries still waits for
    // copies.
    f.stack->start({});
    EXPECT_EQ(f.stack->panel(), controller) << "made once";
    EXPECT_TRUE(panel->isVisible());
    // Back in the corner rather than at (100, 100): a position from dragging does not outlive the
    // close.
    EXPECT_EQ(panel->pos(), QPoint(1920 - 280 - 16, 42));
}

TEST_F(PasteStackPanelTest, RowsMarkTheHeadAndHideConcealedContent)
{
    // Rows are made from the items alone, with no running stack. Three kinds of row are covered:
    // plain text at the head, a concealed item and a link.
    QList<ClipboardItem> items = f.texts({u"first"_s, u"second"_s});
    items[1].setConcealed(true);
    items.append(stackItem(ClipboardItemKind::url, u"https://a.example"_s, f.scheduler.now()));
    const QList<PasteStackView::Row> rows = PasteStackView::rows(items);
    // A concealed item shows a lock and a fixed word, so its text "second" never reaches the row.
    // The flag at the end is true for the first row only, the one pasted next.
    EXPECT_EQ(rows, (QList<PasteStackView::Row>{{u"text.alignleft"_s, u"first"_s, true},
                                                {u"lock.fill"_s, u"Hidden"_s, false},
                                                {u"link"_s, u"https://a.example"_s, false}}));
    EXPECT_TRUE(PasteStackView::rows({}).isEmpty());
}

TEST_F(PasteStackPanelTest, RowButtonsAndDragsChangeTheQueue)
{
    f.stack->start(f.texts({u"a"_s, u"b"_s, u"c"_s}));
    PasteStackView *view = f.stack->panel()->view();

    // Drag "c" to the top: it is promised at once.
    const QPoint from = view->rowRect(2).center();
    QTest::mousePress(view, Qt::LeftButton, {}, from);
    QTest::mouseMove(view, from - QPoint(0, 40));
    QTest::mouseMove(view, QPoint(from.x(), view->rowRect(0).top() + 2));
    QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(from.x(), view->rowRect(0).top() + 2));
    EXPECT_EQ(f.headText(), u"c"_s);
    // The request starts the wait for the next entry, but the fake clock is not moved, so "c" is
    // still queued for the check below.
    EXPECT_EQ(f.pasteAsText(), u"c"_s);

    // The remove button of the second row.
    QTest::mouseClick(view, Qt::LeftButton, {}, view->removeButtonRect(1).center());
    QStringList order;
    for (const ClipboardItem &entry : f.stack->entries())
        order.append(*entry.text());
    EXPECT_EQ(order, (QStringList{u"c"_s, u"b"_s}));

    // The header menu toggles plain text on the stack.
    std::unique_ptr<QMenu> menu(view->makeMenu(nullptr));
    ASSERT_EQ(menu->actions().size(), 3);
    EXPECT_EQ(menu->actions().at(0)->text(), u"Paste All"_s);
    EXPECT_EQ(menu->actions().at(1)->text(), u"Reverse Order"_s);
    menu->actions().at(2)->trigger();
    EXPECT_TRUE(f.stack->plainText());
}

// The panel as a screen reader reads it: the count, the two header buttons, a list with one item
// per queued clip (the head also "next") each holding its remove button, and the hint; the
// buttons' actions do what their clicks do.
TEST_F(PasteStackPanelTest, AScreenReaderReadsAndWorksThePanel)
{
    // Three entries cover the head, a middle row to remove and a row that moves up afterwards.
    f.stack->start(f.texts({u"alpha"_s, u"beta"_s, u"gamma"_s}));
    PasteStackView *view = f.stack->panel()->view();
    QAccessibleInterface *panel = QAccessible::queryAccessibleInterface(view);
    ASSERT_TRUE(panel);
    // Puts role and name into one string, so whole levels of the tree can be compared as lists. A
    // null node reads as "(none)" and fails the comparison instead of crashing.
    const auto describe = [](QAccessibleInterface *node) -> QString {
        return node ? QString::number(int(node->role())) + u' ' + node->text(QAccessible::Name) : u"(none)"_s;
    };
    QStringList top;
    for (int i = 0; i < panel->childCount(); ++i) {
        // Parts that are not shown can stay in the tree marked as invisible; a reader skips them,
        // and so does this list.
        if (!panel->child(i)->state().invisible)
            top.append(describe(panel->child(i)));
    }
    const auto as = [](QAccessible::Role role, const QString &name) -> QString { return QString::number(int(role)) + u' ' + name; };
    EXPECT_EQ(top, (QStringList{as(QAccessible::StaticText, u"3 items"_s), as(QAccessible::Button, u"Stack Options"_s),
                                as(QAccessible::Button, u"Close"_s), as(QAccessible::List, u"Paste Stack"_s),
                                as(QAccessible::StaticText, PasteStackView::footerText())}));

    // This index, like those further down, counts the panel's children as they stand, invisible
    // ones included: 0 is the count, 2 the close button and 3 the list.
    QAccessibleInterface *list = panel->child(3);
    ASSERT_EQ(list->childCount(), 3);
    QStringList rows;
    for (int i = 0; i < list->childCount(); ++i) {
        QAccessibleInterface *row = list->child(i);
        rows.append(describe(row));
        // A reader walks the tree in both directions, so a row has to name the list as its parent,
        // and the list has to find that row at the same index.
        EXPECT_EQ(row->parent(), list);
        EXPECT_EQ(list->indexOfChild(row), i);
        ASSERT_EQ(row->childCount(), 1);
        EXPECT_EQ(row->child(0)->parent(), row);
        // The button is named after the clip without the head's suffix: "alpha, next" is cut at
        // the first comma and gives "Remove alpha".
        EXPECT_EQ(describe(row->child(0)), as(QAccessible::Button, u"Remove "_s + row->text(QAccessible::Name).section(u',', 0, 0)));
        EXPECT_FALSE(row->rect().isEmpty());
    }
    EXPECT_EQ(rows, (QStringList{as(QAccessible::ListItem, u"alpha, next"_s), as(QAccessible::ListItem, u"beta"_s),
                                 as(QAccessible::ListItem, u"gamma"_s)}));

    // The second row's remove button, then the close button, through their actions.
    QAccessibleActionInterface *remove = list->child(1)->child(0)->actionInterface();
    ASSERT_TRUE(remove);
    remove->doAction(QAccessibleActionInterface::pressAction());
    QStringList order;
    for (const ClipboardItem &entry : f.stack->entries())
        order.append(*entry.text());
    EXPECT_EQ(order, (QStringList{u"alpha"_s, u"gamma"_s}));
    // The same interface pointers are asked again after the change, so they have to follow the
    // live queue and not a copy taken when they were made. "gamma" has moved up from index 2 to 1.
    EXPECT_EQ(list->childCount(), 2);
    EXPECT_EQ(panel->child(0)->text(QAccessible::Name), u"2 items"_s);
    EXPECT_EQ(list->child(1)->text(QAccessible::Name), u"gamma"_s);

    QAccessibleActionInterface *close = panel->child(2)->actionInterface();
    ASSERT_TRUE(close);
    close->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_FALSE(f.stack->isActive());
    EXPECT_FALSE(f.stack->panel()->panel()->isVisible());
}

// The hint is shown whole at the panel's width: on one line where it fits, else a line per key,
// each within the width; never cut.
TEST_F(PasteStackPanelTest, TheHintIsWholeAtThePanelsWidth)
{
    // No entries are needed, as the footer shows its hint for an empty stack too.
    f.stack->start({});
    PasteStackView *view = f.stack->panel()->view();
    QFont font = QApplication::font();
    // Turns a size of 10.5 pixels into points for the view's resolution: at 96 dpi it is 7.875
    // points, at 72 dpi 10.5. The lower limit of 1 prevents a division by zero.
    font.setPointSizeF(10.5 * 72.0 / std::max(1, view->logicalDpiY()));
    const QFontMetrics metrics(font);
    // The text has the panel's width less the padding on both sides.
    const int panelWidth = PasteStackPanelController::panelSize.width() - 2 * PasteStackView::horizontalPadding;
    // The first width is the real one, where the hint may need several lines; the second is wide
    // enough for one.
    for (const int width : {panelWidth, 1000}) {
        SCOPED_TRACE(width);
        const QStringList lines = PasteStackView::footerLines(metrics, width);
        for (const QString &line : lines) {
            EXPECT_LE(metrics.horizontalAdvance(line), width) << line.toStdString();
            // The ellipsis is what eliding would leave behind, so its absence shows that a line
            // was not shortened to fit.
            EXPECT_FALSE(line.contains(u'\u2026')) << line.toStdString();
        }
        // Joining the lines with the separator has to give back the full hint, which proves that
        // splitting loses no words and keeps their order.
        EXPECT_EQ(lines.join(u" \u00b7 "_s), PasteStackView::footerText());
    }
    EXPECT_EQ(PasteStackView::footerLines(metrics, 1000).size(), 1);
    // The footer grows with its lines, and the body above it gives way.
    EXPECT_EQ(view->footerRect().bottom(), view->height() - 1);
    EXPECT_EQ(view->bodyRect().bottom() + 1, view->footerRect().top());
    // At least, not exactly: the footer may add space of its own around the lines.
    EXPECT_GE(view->footerRect().height(),
              int(PasteStackView::footerLines(metrics, panelWidth).size()) * metrics.lineSpacing());
}

} // namespace
