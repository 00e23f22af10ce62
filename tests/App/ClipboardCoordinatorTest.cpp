/*
 * Runs the clipboard coordinator through switching on and off, hot-key changes, captures and the
 * start-up pass over images. A test builds the coordinator with make(), starts it, changes the
 * defaults or copies something, and lets posted events run before it looks at the outcome.
 * Outcomes are read from the store's monitoring state, the hot-key token and grab count, and the
 * lists the callbacks append to. Those lists live as long as the fixture, so a test that loops
 * over cases must clear them or read just their last entry.
 */
#include "App/ClipboardCoordinator.h"

#include "tests/App/Clipboard/CaptureStoreFixture.h"

#include "App/Clipboard/ImageTextRecognizer.h"
#include "App/Platform/AppSettings.h"
#include "App/Platform/fake/FakeGlobalHotKeyBackend.h"
#include "App/Shell/GlobalHotKeyCenter.h"

using namespace Qt::StringLiterals;

namespace {

constexpr quint32 superAlt = HotKeyModifier::super | HotKeyModifier::alt;

// A coordinator on the capture fixture's store, with a fake hot-key backend and the island and
// paste-stack services recorded as calls.
class ClipboardCoordinatorTest : public CaptureStoreFixture
{
protected:
    void SetUp() override
    {
        CaptureStoreFixture::SetUp();
        center = std::make_unique<GlobalHotKeyCenter>(backend);
    }
    void TearDown() override
    {
        // The coordinator was handed a bare pointer to the center, so it has to go first.
        coordinator.reset();
        center.reset();
    }

    // Builds a coordinator without starting it, so that a test can still attach a spy or store
    // settings. The new one is constructed before the old one is destroyed, so loops reset the
    // member first; otherwise the old hot key would still be held meanwhile. The reference is good
    // until the next make() or reset.
    ClipboardCoordinator &make()
    {
        ClipboardCoordinator::Environment env;
        env.store = store.get();
        env.recognizer = imageText.get();
        env.settings = &AppSettings::of(defaults);
        env.hotKeys = center.get();
        // These three callbacks share one list, so a test can check their order as well as their
        // number.
        env.toggleFromHotKey = [this] { calls.append(u"toggle"_s); };
        env.endSession = [this] { calls.append(u"endSession"_s); };
        env.presentNewItem = [this] { calls.append(u"present"_s); };
        env.pasteStackDidCapture = [this](const ClipboardItem &item) { stacked.append(item.id()); };
        env.pasteStackApplyShortcut = [this](bool enabled) { shortcutSettings.append(enabled); };
        coordinator = std::make_unique<ClipboardCoordinator>(std::move(env));
        return *coordinator;
    }
    // Settings changes reach the coordinator through the event loop.
    void deliverChanges() { QCoreApplication::sendPostedEvents(); }

    // Declared before the center and the coordinator, so it is destroyed after both.
    FakeGlobalHotKeyBackend backend;
    std::unique_ptr<GlobalHotKeyCenter> center;
    std::unique_ptr<ClipboardCoordinator> coordinator;
    QStringList calls;
    QList<QUuid> stacked;
    QList<bool> shortcutSettings;
};

// The value is stored before the coordinator exists, so this covers how the switch is read at
// start, not how a change is heard.
TEST_F(ClipboardCoordinatorTest, ClipboardSwitchAsStored)
{
    struct Case
    {
        const char *name;
        std::function<void(UserDefaults &)> store;
        bool enabled;
    };
    // The switch counts as on unless a false value is stored. The text "no" is not read as a
    // Boolean, so the default of true stands.
    const Case cases[] = {
        {"Absent", [](UserDefaults &) {}, true},
        // "false" as text is the Boolean: a hand edit is taken as meant.
        {"StoredAsText", [](UserDefaults &d) { d.setString(u"module.clipboard.enabled"_s, u"false"_s); }, false},
        {"StoredAsOtherText", [](UserDefaults &d) { d.setString(u"module.clipboard.enabled"_s, u"no"_s); }, true},
        {"On", [](UserDefaults &d) { d.setBoolean(u"module.clipboard.enabled"_s, true); }, true},
        {"Off", [](UserDefaults &d) { d.setBoolean(u"module.clipboard.enabled"_s, false); }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        coordinator.reset();   // gives its hot key back
        // Shows that the previous case released its grab; a leftover one would spoil the count
        // checked after start().
        EXPECT_EQ(backend.activeGrabCount(), 0);
        // Wiped before the case stores its own value, so that "Absent" and the cases after it do
        // not see an older one.
        defaults.removeAll();
        open();
        c.store(defaults);
        ClipboardCoordinator &coordinator = make();
        coordinator.start();
        EXPECT_EQ(store->isMonitoring(), c.enabled);
        EXPECT_EQ(coordinator.hotKeyToken().has_value(), c.enabled);
        EXPECT_EQ(backend.activeGrabCount(), c.enabled ? 1 : 0);
        EXPECT_FALSE(coordinator.hotKeyConflict());
        // The list grows by each case's start, so the last entry is the one for this case.
        EXPECT_EQ(shortcutSettings.last(), c.enabled);
    }
}

TEST_F(ClipboardCoordinatorTest, SwitchOffStopsEverythingAndOnRegistersAnew)
{
    ClipboardCoordinator &coordinator = make();
    coordinator.start();
    // A copy, kept to tell the later registration from this one.
    const auto first = coordinator.hotKeyToken();
    ASSERT_TRUE(first);

    defaults.setBoolean(u"module.clipboard.enabled"_s, false);
    deliverChanges();
    EXPECT_FALSE(store->isMonitoring());
    // Compares the whole list: switching off ends the session once and triggers no other recorded
    // call, and neither did start().
    EXPECT_EQ(calls, QStringList{u"endSession"_s});
    EXPECT_FALSE(coordinator.hotKeyToken());
    EXPECT_EQ(backend.activeGrabCount(), 0);
    EXPECT_FALSE(coordinator.hotKeyConflict());

    defaults.setBoolean(u"module.clipboard.enabled"_s, true);
    deliverChanges();
    EXPECT_TRUE(store->isMonitoring());
    ASSERT_TRUE(coordinator.hotKeyToken());
    EXPECT_NE(*coordinator.hotKeyToken(), *first) << "a new registration";
    EXPECT_EQ(backend.activeGrabCount(), 1);

    // The hot key runs the palette's toggle, on the main queue.
    ASSERT_TRUE(backend.press(ClipboardHotKeyPreset::keyCodeV, superAlt));
    // The press only queues the call, so posted events must run before "toggle" is recorded.
    deliverChanges();
    EXPECT_EQ(calls.last(), u"toggle"_s);
}

TEST_F(ClipboardCoordinatorTest, PresetsConflictsAndUnrelatedKeys)
{
    // Control+Super+V is taken before the start. The default keys, Super+Alt+V, stay free, so
    // start() still registers and the conflict appears only once the setting asks for the taken
    // pair.
    backend.takeByOtherClient(ClipboardHotKeyPreset::keyCodeV,
                              HotKeyModifier::control | HotKeyModifier::super);
    ClipboardCoordinator &coordinator = make();
    // Attached before start(), so a signal sent during the start would be counted too.
    QSignalSpy conflicts(&coordinator, &ClipboardCoordinator::hotKeyConflictChanged);
    coordinator.start();
    const auto token = coordinator.hotKeyToken();

    // A change of another key is not heard: nothing is applied again, the registration stays.
    settings().maxItems.set(200);
    deliverChanges();
    EXPECT_EQ(coordinator.hotKeyToken(), token);
    EXPECT_EQ(backend.activeGrabCount(), 1);
    EXPECT_EQ(shortcutSettings.size(), 1);

    defaults.setString(AppSettings::of(defaults).clipboardHotKey.key(), u"controlCommandV"_s);
    deliverChanges();
    EXPECT_TRUE(coordinator.hotKeyConflict());
    EXPECT_FALSE(coordinator.hotKeyToken());
    EXPECT_EQ(backend.activeGrabCount(), 0) << "the earlier key was released first";

    // Free keys after a failed registration: the conflict must clear and a token must come back.
    defaults.setString(AppSettings::of(defaults).clipboardHotKey.key(), u"shiftCommandV"_s);
    deliverChanges();
    EXPECT_FALSE(coordinator.hotKeyConflict());
    EXPECT_TRUE(coordinator.hotKeyToken());

    defaults.setString(AppSettings::of(defaults).clipboardHotKey.key(), u"off"_s);
    deliverChanges();
    EXPECT_FALSE(coordinator.hotKeyConflict());
    EXPECT_FALSE(coordinator.hotKeyToken());
    EXPECT_EQ(backend.activeGrabCount(), 0);
    EXPECT_TRUE(store->isMonitoring()) << "no hot key, still capturing";
    // One signal when the conflict appears and one when it clears. Going from free keys to "off"
    // leaves the conflict at false, so nothing is sent.
    EXPECT_EQ(conflicts.count(), 2);
    // The paste stack hears the switch on every change of the keys applied here, before any
    // comparison.
    EXPECT_EQ(shortcutSettings.size(), 4);
}

TEST_F(ClipboardCoordinatorTest, CapturesReachStackRecognitionAndFeedback)
{
    for (const bool feedback : {true, false}) {
        SCOPED_TRACE(feedback ? "feedback on" : "feedback off");
        coordinator.reset();
        // Must be set before open(). Each pass gets a name of its own.
        folderName = feedback ? u"On"_s : u"Off"_s;
        open();
        settings().showCopyFeedback.set(feedback);
        // Both passes append to the same lists; without clearing, the second would find four
        // stacked ids instead of two.
        calls.clear();
        stacked.clear();
        make().start();

        copyText(u"hello"_s);
        tick();
        const QByteArray png = pngOf(8, 8);
        copy({{PasteboardType::png, png}});
        tick();
        // The image becomes an item only after its file is written, so the counts below have to
        // wait for that.
        finishImageWrites();
        // The stack hears both captures, the text and the image, whether feedback is on or off.
        ASSERT_EQ(stacked.size(), 2);
        EXPECT_EQ(calls.count(u"present"_s), feedback ? 2 : 0);
        // The image went to recognition as soon as it became an item.
        const ClipboardItem image = store->items().last();
        // Asserted before the file name is dereferenced, since a text item would have none.
        ASSERT_EQ(image.kind(), ClipboardItemKind::image);
        EXPECT_EQ(recognizer.requests().count(imagePath(*image.imageFileName())), 1);
    }
}

TEST_F(ClipboardCoordinatorTest, StartRecognisesImagesWithoutText)
{
    // Held results keep each started request in flight, so the number started can be read at the
    // end.
    recognizer.setHoldResults(true);
    // There must be at least backfillLimit images, or the count below could not show the cap.
    for (int i = 0; i < 45; ++i) {
        const QString name = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + u".png"_s;
        // Not a real picture: only the number of requests matters here.
        writeBytes(imagePath(name), "picture");
        // The item has an image file but no text, which is what the start looks for. Its hash
        // comes from the unique name, so the 45 items differ in content.
        store->insert(ClipboardItem(QUuid::createUuid(), ClipboardItemKind::image, std::nullopt, std::nullopt,
                                    std::nullopt, name, 4, 4, std::nullopt, std::nullopt, scheduler.now(),
                                    scheduler.now(), std::nullopt, std::nullopt, false,
                                    ClipboardItem::makeContentHash(ClipboardItemKind::image, name.toUtf8())));
    }
    // Inserting straight into the store asks for no recognition, so the requests counted below
    // come from start().
    EXPECT_EQ(recognizer.requests().size(), 0);
    make().start();
    EXPECT_EQ(imageText->inFlightCount(), ClipboardCoordinator::backfillLimit);
}

} // namespace
