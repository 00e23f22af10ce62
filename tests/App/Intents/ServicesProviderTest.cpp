// "Save the selection" over a store with a fake clipboard, workspace and selection.

#include "App/Intents/ServicesProvider.h"
#include "App/Platform/AppSettings.h"
#include "App/Platform/fake/FakeSelectionReader.h"

#include <QSignalSpy>

#include "tests/App/Clipboard/CaptureStoreFixture.h"

using namespace Qt::StringLiterals;

namespace {

class ServicesProviderTest : public CaptureStoreFixture
{
protected:
    void SetUp() override
    {
        CaptureStoreFixture::SetUp();
        ServicesProvider::Environment environment;
        environment.store = store.get();
        environment.settings = &AppSettings::of(defaults);
        environment.scheduler = &scheduler;
        environment.workspace = &workspace;
        environment.recognizer = imageText.get();
        environment.selection = &selection;
        environment.presentNewItem = [this] { ++peeks; };
        provider = std::make_unique<ServicesProvider>(environment);
        workspace.setFrontmostApplication(u"org.example.Editor"_s, u"Editor"_s);
    }

    std::optional<QString> saveSelected(const QMap<QString, QByteArray> &formats, const QSet<QString> &overLimit = {})
    {
        selection.select(formats, overLimit);
        bool answered = false;
        std::optional<QString> error;
        provider->saveSelection([&](const std::optional<QString> &result) {
            answered = true;
            error = result;
        });
        EXPECT_FALSE(answered) << "answered inside the call";
        for (int i = 0; i < 10 && !answered; ++i)
            QCoreApplication::processEvents();
        EXPECT_TRUE(answered);
        return error;
    }

    std::optional<ClipboardItem> itemWithText(const QString &text) const
    {
        for (const ClipboardItem &entry : store->items()) {
            if (entry.text() == text)
                return entry;
        }
        return std::nullopt;
    }

    FakeSelectionReader selection;
    std::unique_ptr<ServicesProvider> provider;
    int peeks = 0;
};

TEST_F(ServicesProviderTest, SavesTheSelectionFromTheAppInFrontIntoFavorites)
{
    EXPECT_EQ(saveSelected({{PasteboardType::string, "selected words"}}), std::nullopt);
    const auto saved = itemWithText(u"selected words"_s);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->sourceBundleID(), u"org.example.Editor"_s);
    EXPECT_EQ(saved->sourceAppName(), u"Editor"_s);
    EXPECT_EQ(saved->pinboardID(), Pinboard::favoritesID());
    EXPECT_EQ(peeks, 1);
    EXPECT_EQ(selection.readCount(), 1);
    // Read through the selection, never the clipboard.
    EXPECT_EQ(pasteboard.readsOf(PasteboardType::string), 0);
}

TEST_F(ServicesProviderTest, EverySkipGivesTheSameAnswerAndStoresNothing)
{
    struct Case
    {
        const char *name;
        QMap<QString, QByteArray> formats;
        QSet<QString> overLimit;
        QString frontApp;
    };
    settings().ignoredBundleIDs.set({u"org.example.Vault"_s});
    settings().skipSecrets.set(true);
    const Case cases[] = {
        {"NothingSelected", {}, {}, u"org.example.Editor"_s},
        {"IgnoredAppInFront", {{PasteboardType::string, "pw"}}, {}, u"org.example.Vault"_s},
        {"OurOwnWrite", {{PasteboardType::string, "ours"}, {PasteboardType::orbelleInternal, {}}}, {}, u"org.example.Editor"_s},
        {"Secret", {{PasteboardType::string, "ghp_0123456789abcdefghijABCDEFGHIJ012345"}}, {}, u"org.example.Editor"_s},
        {"TextTooLarge", {{PasteboardType::string, {}}}, {PasteboardType::string}, u"org.example.Editor"_s},
        {"ImageTooLarge", {{PasteboardType::png, {}}}, {PasteboardType::png}, u"org.example.Editor"_s},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        workspace.setFrontmostApplication(row.frontApp, row.frontApp.section(u'.', -1));
        EXPECT_EQ(saveSelected(row.formats, row.overLimit), u"Orbelle couldn't save this selection."_s);
        EXPECT_TRUE(store->items().isEmpty());
    }
    EXPECT_EQ(peeks, 0);
}

TEST_F(ServicesProviderTest, KnownContentIsRefreshedAndKeepsItsBoard)
{
    const Pinboard board = store->createPinboard(u"Work"_s);
    store->insert(textItem(u"filed"_s, ClipboardItemKind::text, board.id()));
    store->insert(textItem(u"loose"_s));

    EXPECT_EQ(saveSelected({{PasteboardType::string, "filed"}}), std::nullopt);
    EXPECT_EQ(saveSelected({{PasteboardType::string, "loose"}}), std::nullopt);
    ASSERT_EQ(store->items().size(), 2);
    EXPECT_EQ(itemWithText(u"filed"_s)->pinboardID(), board.id());
    EXPECT_EQ(itemWithText(u"loose"_s)->pinboardID(), Pinboard::favoritesID());
    EXPECT_EQ(itemWithText(u"loose"_s)->lastUsedAt(), scheduler.now());
}

TEST_F(ServicesProviderTest, SecretsAreKeptConcealedWhenNotSkipped)
{
    settings().skipSecrets.set(false);
    EXPECT_EQ(saveSelected({{PasteboardType::string, "ghp_0123456789abcdefghijABCDEFGHIJ012345"}}), std::nullopt);
    ASSERT_EQ(store->items().size(), 1);
    EXPECT_TRUE(store->items().first().isConcealed());
}

TEST_F(ServicesProviderTest, WithoutAnAppInFrontTheItemHasNoSource)
{
    workspace.setFrontmostApplication(std::nullopt);
    EXPECT_EQ(saveSelected({{PasteboardType::string, "anonymous"}}), std::nullopt);
    const auto saved = itemWithText(u"anonymous"_s);
    ASSERT_TRUE(saved);
    EXPECT_FALSE(saved->sourceBundleID());
    EXPECT_FALSE(saved->sourceAppName());
}

TEST_F(ServicesProviderTest, ANewImageIsSavedUnfiledOnceWritten)
{
    EXPECT_EQ(saveSelected({{PasteboardType::png, pngOf(6, 6)}}), std::nullopt);
    EXPECT_EQ(peeks, 1);
    finishImageWrites();
    ASSERT_EQ(store->items().size(), 1);
    EXPECT_EQ(store->items().first().kind(), ClipboardItemKind::image);
    EXPECT_FALSE(store->items().first().pinboardID());
}

TEST_F(ServicesProviderTest, FilesAreSavedIntoFavorites)
{
    EXPECT_EQ(saveSelected({{PasteboardType::fileURL, "file:///tmp/report.pdf\r\n"}}), std::nullopt);
    ASSERT_EQ(store->items().size(), 1);
    EXPECT_EQ(store->items().first().kind(), ClipboardItemKind::file);
    EXPECT_EQ(store->items().first().pinboardID(), Pinboard::favoritesID());
}

TEST_F(ServicesProviderTest, NoAnswerAfterTheProviderIsGone)
{
    selection.select({{PasteboardType::string, "late"}});
    bool answered = false;
    provider->saveSelection([&answered](const std::optional<QString> &) { answered = true; });
    provider.reset();
    QCoreApplication::processEvents();
    EXPECT_FALSE(answered);
    EXPECT_TRUE(store->items().isEmpty());
}

} // namespace
