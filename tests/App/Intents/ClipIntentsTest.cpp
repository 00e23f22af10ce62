// The clip actions over a store with a fake clipboard and workspace: their results, their errors and
// what they leave in the history and on the clipboard.

#include "App/Intents/CopyClipIntent.h"
#include "App/Intents/GetRecentClipsIntent.h"
#include "App/Intents/SaveClipboardIntent.h"
#include "App/Intents/SaveTextIntent.h"
#include "App/Platform/AppSettings.h"

#include "App/Intents/ClipCaptureContext.h"
#include "App/Platform/AppSettings.h"
#include "tests/App/Clipboard/CaptureStoreFixture.h"

using namespace Qt::StringLiterals;

namespace {

class ClipIntentsTest : public CaptureStoreFixture
{
protected:
    ClipCaptureContext context()
    {
        return {&AppSettings::of(defaults), &scheduler, &pasteboard, &workspace, imageText.get()};
    }

    ClipboardItem add(ClipboardItem entry, int minutesAgo = 0)
    {
        const QDateTime when = scheduler.now().addSecs(-60 * minutesAgo);
        entry.setCreatedAt(when);
        entry.setLastUsedAt(when);
        store->insert(entry);
        return entry;
    }

    std::optional<Result<QString, ClipIntentError>> saveClipboard(std::optional<QUuid> board = std::nullopt)
    {
        std::optional<Result<QString, ClipIntentError>> answer;
        SaveClipboardIntent{board}.perform(*store, context(), [&answer](const Result<QString, ClipIntentError> &result) {
            answer = result;
        });
        return answer;
    }

    std::optional<ClipboardItem> itemWithText(const QString &text) const
    {
        for (const ClipboardItem &entry : store->items()) {
            if (entry.text() == text)
                return entry;
        }
        return std::nullopt;
    }

    const QUuid work = QUuid::createUuid();
};

TEST_F(ClipIntentsTest, ErrorMessages)
{
    EXPECT_EQ(message(ClipIntentError::emptyClipboard), u"There's nothing on the clipboard Orbelle can save."_s);
    EXPECT_EQ(message(ClipIntentError::emptyText), u"There's no text to save."_s);
    EXPECT_EQ(message(ClipIntentError::clipGone), u"That clip is no longer in Orbelle."_s);
}

TEST_F(ClipIntentsTest, CopyClipWritesTheItemAndAnswersItsText)
{
    ClipboardItem rich = textItem(u"bold words"_s);
    rich.setRtfData(QByteArray("{\\rtf1 bold words}"));
    add(rich, 30);

    const auto copied = CopyClipIntent{rich.id()}.perform(*store);
    ASSERT_TRUE(copied);
    EXPECT_EQ(copied.value(), u"bold words"_s);
    EXPECT_EQ(pasteboard.data(PasteboardType::string), QByteArray("bold words"));
    EXPECT_EQ(pasteboard.data(PasteboardType::rtf), QByteArray("{\\rtf1 bold words}"));
    EXPECT_TRUE(pasteboard.types().contains(PasteboardType::orbelleInternal));
    EXPECT_EQ(itemWithID(rich.id()).lastUsedAt(), scheduler.now());
}

TEST_F(ClipIntentsTest, CopyClipOfAConcealedItemCopiesItButAnswersNoText)
{
    ClipboardItem secret = textItem(u"sk-live-0123456789abcdef"_s);
    secret.setConcealed(true);
    add(secret);
    const auto copied = CopyClipIntent{secret.id()}.perform(*store);
    ASSERT_TRUE(copied);
    EXPECT_TRUE(copied.value().isEmpty());
    EXPECT_EQ(pasteboard.data(PasteboardType::string), QByteArray("sk-live-0123456789abcdef"));
}

TEST_F(ClipIntentsTest, CopyClipOfAnImageAnswersAnEmptyText)
{
    ClipboardItem image(QUuid::createUuid(), ClipboardItemKind::image, std::nullopt, std::nullopt,
                        std::nullopt, u"P.png"_s, 4, 4, std::nullopt, std::nullopt, scheduler.now(),
                        scheduler.now(), std::nullopt, std::nullopt, false, u"hash"_s);
    writeBytes(imagePath(u"P.png"_s), pngOf(4, 4));
    add(image);
    const auto copied = CopyClipIntent{image.id()}.perform(*store);
    ASSERT_TRUE(copied);
    EXPECT_TRUE(copied.value().isEmpty());
    EXPECT_TRUE(pasteboard.types().contains(PasteboardType::png));
}

TEST_F(ClipIntentsTest, CopyClipFailsForAClipThatIsGoneOrCannotBeWritten)
{
    copyText(u"untouched"_s);
    const qint64 before = pasteboard.changeCount();
    const auto gone = CopyClipIntent{QUuid::createUuid()}.perform(*store);
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error(), ClipIntentError::clipGone);
    EXPECT_EQ(pasteboard.changeCount(), before);

    // An image whose file is missing cannot be produced.
    ClipboardItem image(QUuid::createUuid(), ClipboardItemKind::image, std::nullopt, std::nullopt,
                        std::nullopt, u"Missing.png"_s, 4, 4, std::nullopt, std::nullopt, scheduler.now(),
                        scheduler.now(), std::nullopt, std::nullopt, false, u"hash"_s);
    add(image);
    const auto unreadable = CopyClipIntent{image.id()}.perform(*store);
    ASSERT_FALSE(unreadable);
    EXPECT_EQ(unreadable.error(), ClipIntentError::clipGone);
}

TEST_F(ClipIntentsTest, SaveClipboardSkipsWhatCaptureSkips)
{
    struct Case
    {
        const char *name;
        QMap<QString, QByteArray> formats;
        bool skipSecrets;
    };
    const Case cases[] = {
        {"OurOwnWrite", {{PasteboardType::string, "ours"}, {PasteboardType::orbelleInternal, {}}}, true},
        {"Concealed", {{PasteboardType::string, "pw"}, {PasteboardType::concealed, {}}}, true},
        {"SecretWhileSkipped", {{PasteboardType::string, "ghp_0123456789abcdefghijABCDEFGHIJ012345"}}, true},
        {"Empty", {}, true},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        settings().skipSecrets.set(row.skipSecrets);
        const qsizetype count = store->items().size();
        pasteboard.simulateCopy(row.formats);
        const auto answer = saveClipboard();
        ASSERT_TRUE(answer);
        ASSERT_FALSE(*answer);
        EXPECT_EQ(answer->error(), ClipIntentError::emptyClipboard);
        EXPECT_EQ(store->items().size(), count);
    }
}

TEST_F(ClipIntentsTest, SaveClipboardRefreshesKnownContentAndFilesItIntoTheBoard)
{
    const Pinboard board = store->createPinboard(u"Work"_s);
    const ClipboardItem known = add(textItem(u"again"_s), 60);
    // Attributed to the app in front even when that app is ignored: the user asked for it.
    settings().ignoredBundleIDs.set({u"org.example.Vault"_s});
    copyText(u"again"_s, u"org.example.Vault"_s);

    const auto answer = saveClipboard(board.id());
    ASSERT_TRUE(answer);
    ASSERT_TRUE(*answer);
    EXPECT_EQ(answer->value(), u"Saved to Orbelle."_s);
    ASSERT_EQ(store->items().size(), 1);
    EXPECT_EQ(itemWithID(known.id()).pinboardID(), board.id());
    EXPECT_EQ(itemWithID(known.id()).lastUsedAt(), scheduler.now());

    copyText(u"new words"_s, u"org.example.Vault"_s);
    ASSERT_TRUE(saveClipboard().value());
    const auto saved = itemWithText(u"new words"_s);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->sourceBundleID(), u"org.example.Vault"_s);
    EXPECT_FALSE(saved->pinboardID());
}

TEST_F(ClipIntentsTest, SaveClipboardOfANewImageAnswersOnceTheItemExists)
{
    const Pinboard board = store->createPinboard(u"Shots"_s);
    const QByteArray png = pngOf(12, 8);
    copy({{PasteboardType::png, png}});

    std::optional<Result<QString, ClipIntentError>> answer;
    SaveClipboardIntent{board.id()}.perform(*store, context(), [&answer](const auto &result) { answer = result; });
    EXPECT_FALSE(answer) << "answered before the image's item was there";
    finishImageWrites();
    ASSERT_TRUE(answer);
    ASSERT_TRUE(*answer);
    EXPECT_EQ(answer->value(), u"Saved to Orbelle."_s);
    ASSERT_EQ(store->items().size(), 1);
    EXPECT_EQ(store->items().first().kind(), ClipboardItemKind::image);
    EXPECT_EQ(store->items().first().pinboardID(), board.id());
    EXPECT_EQ(recognizer.requests().size(), 1);
}

TEST_F(ClipIntentsTest, SaveClipboardOfAnImageThatCannotBeStoredFails)
{
    copy({{PasteboardType::png, QByteArray("not a picture at all")}});
    std::optional<Result<QString, ClipIntentError>> answer;
    SaveClipboardIntent{}.perform(*store, context(), [&answer](const auto &result) { answer = result; });
    finishImageWrites();
    ASSERT_TRUE(answer);
    ASSERT_FALSE(*answer);
    EXPECT_EQ(answer->error(), ClipIntentError::emptyClipboard);
    EXPECT_TRUE(store->items().isEmpty());
}

TEST_F(ClipIntentsTest, SaveTextStoresTheTextAsGivenUnderTheCaptureRules)
{
    EXPECT_EQ(SaveTextIntent{u"   "_s}.perform(*store, context()), ClipIntentError::emptyText);
    EXPECT_EQ(SaveTextIntent{u"\n\t "_s}.perform(*store, context()), ClipIntentError::emptyText);
    EXPECT_TRUE(store->items().isEmpty());

    EXPECT_EQ(SaveTextIntent{u"  word  "_s}.perform(*store, context()), std::nullopt);
    EXPECT_EQ(SaveTextIntent{u"word"_s}.perform(*store, context()), std::nullopt);
    const auto spaced = itemWithText(u"  word  "_s);
    const auto bare = itemWithText(u"word"_s);
    ASSERT_TRUE(spaced && bare);
    EXPECT_NE(spaced->contentHash(), bare->contentHash());
    EXPECT_EQ(spaced->contentHash(), ClipboardItem::makeContentHash(ClipboardItemKind::text, "  word  "));

    EXPECT_EQ(SaveTextIntent{u"https://orbelle.example/a"_s}.perform(*store, context()), std::nullopt);
    const auto link = itemWithText(u"https://orbelle.example/a"_s);
    ASSERT_TRUE(link);
    EXPECT_EQ(link->kind(), ClipboardItemKind::url);
    EXPECT_EQ(link->sourceAppName(), u"Command Line"_s);
    EXPECT_FALSE(link->sourceBundleID());

    // Saved for an app the caller was told to be: the item names it.
    EXPECT_EQ((SaveTextIntent{u"from an editor"_s, std::nullopt, u"org.gnome.TextEditor"_s, u"Text Editor"_s}
                   .perform(*store, context())),
              std::nullopt);
    const auto fromApp = itemWithText(u"from an editor"_s);
    ASSERT_TRUE(fromApp);
    EXPECT_EQ(fromApp->sourceAppName(), u"Text Editor"_s);
    EXPECT_EQ(fromApp->sourceBundleID(), u"org.gnome.TextEditor"_s);
}

TEST_F(ClipIntentsTest, SaveTextRefreshesKnownTextAndMovesItIntoTheBoard)
{
    const Pinboard board = store->createPinboard(u"Work"_s);
    const ClipboardItem known = add(textItem(u"same text"_s), 60);
    EXPECT_EQ((SaveTextIntent{u"same text"_s, board.id()}.perform(*store, context())), std::nullopt);
    ASSERT_EQ(store->items().size(), 1);
    EXPECT_EQ(itemWithID(known.id()).pinboardID(), board.id());
    EXPECT_EQ(itemWithID(known.id()).lastUsedAt(), scheduler.now());
}

TEST_F(ClipIntentsTest, SaveTextSkipsSecretsAndOversizedTextLikeACopy)
{
    const QString token = u"ghp_0123456789abcdefghijABCDEFGHIJ012345"_s;
    settings().skipSecrets.set(true);
    EXPECT_EQ(SaveTextIntent{token}.perform(*store, context()), ClipIntentError::textNotSaved);
    EXPECT_EQ(SaveTextIntent{QString(1'000'001, u'a')}.perform(*store, context()), ClipIntentError::textNotSaved);
    EXPECT_TRUE(store->items().isEmpty());

    settings().skipSecrets.set(false);
    EXPECT_EQ(SaveTextIntent{token}.perform(*store, context()), std::nullopt);
    const auto kept = itemWithText(token);
    ASSERT_TRUE(kept);
    EXPECT_TRUE(kept->isConcealed());
    EXPECT_EQ(SaveTextIntent{QString(1'000'000, u'a')}.perform(*store, context()), std::nullopt);
}

TEST_F(ClipIntentsTest, RecentClipsAreTheNewestCopiedTexts)
{
    settings().maxItems.set(1000);
    for (int i = 0; i < 20; ++i)
        add(textItem(u"clip %1"_s.arg(i)), 100 - i);   // "clip 19" is the newest
    ClipboardItem manual = textItem(u"hand-written"_s);
    manual.setManual(true);
    add(manual, 0);
    add(ClipboardItem(QUuid::createUuid(), ClipboardItemKind::image, std::nullopt, std::nullopt,
                      std::nullopt, u"I.png"_s, 1, 1, std::nullopt, std::nullopt, scheduler.now(),
                      scheduler.now(), std::nullopt, std::nullopt, false, u"image"_s),
        0);
    ClipboardItem secret = textItem(u"sk-live-0123456789abcdef"_s);
    secret.setConcealed(true);
    add(secret, 0);

    EXPECT_EQ(GetRecentClipsIntent{}.perform(*store),
              (QStringList{u"clip 19"_s, u"clip 18"_s, u"clip 17"_s, u"clip 16"_s, u"clip 15"_s}));
    EXPECT_EQ(GetRecentClipsIntent{50}.perform(*store).size(), 20);
    EXPECT_TRUE(GetRecentClipsIntent{0}.perform(*store).isEmpty());
    EXPECT_TRUE(GetRecentClipsIntent{-3}.perform(*store).isEmpty());
}

} // namespace
