#include "App/Island/CompactView.h"

#include "tests/App/Clipboard/CaptureStoreFixture.h"

#include <QTest>

#include "App/Island/HostWindowReader.h"
#include "App/Island/Symbols.h"
#include "Kit/Model/Pinboard.h"

using namespace Qt::StringLiterals;

namespace {

using CompactViewTest = CaptureStoreFixture;

TEST_F(CompactViewTest, LatestItemSymbol)
{
    EXPECT_EQ(CompactView::latestItemSymbolName(*store), u"doc.on.clipboard"_s) << "empty history";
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
        scheduler.advance(std::chrono::seconds(1));
        ClipboardItem item = textItem(QUuid::createUuid().toString(), k.kind);
        item.setLastUsedAt(scheduler.now());
        store->insert(item);
        EXPECT_EQ(CompactView::latestItemSymbolName(*store), QString::fromLatin1(k.symbol));
        // Each symbol has a glyph to draw.
        EXPECT_TRUE(Symbols::contains(QString::fromLatin1(k.symbol)));
    }
    store->setConcealed(true, store->latestItem()->id());
    EXPECT_EQ(CompactView::latestItemSymbolName(*store), u"lock.fill"_s);
    store->setPaused(true);
    EXPECT_EQ(CompactView::latestItemSymbolName(*store), u"pause.circle"_s);
}

TEST_F(CompactViewTest, NotchHintTexts)
{
    EXPECT_EQ(CompactView::notchHintCountText(*store), u"0"_s);
    store->insert(textItem(u"one"_s));
    store->insert(textItem(u"two"_s));
    ASSERT_TRUE(store->addManualClip(u"written in the editor"_s, std::nullopt, Pinboard::favoritesID(),
                                     scheduler.now()));
    EXPECT_EQ(CompactView::notchHintCountText(*store), u"2"_s) << "manual clips are not counted";
    store->setPaused(true);
    EXPECT_EQ(CompactView::notchHintCountText(*store), u"Paused"_s);

    EXPECT_EQ(CompactView::notchHintHotKeyText(ClipboardHotKeyPreset::off), u"Open"_s);
    EXPECT_EQ(CompactView::notchHintHotKeyText(ClipboardHotKeyPreset::optionCommandV),
              ClipboardHotKeyPreset(ClipboardHotKeyPreset::optionCommandV).title());
}

TEST_F(CompactViewTest, HostWindowReaderReportsOncePerUpdate)
{
    QList<QWidget *> reports;
    QWidget window;
    auto *reader = new HostWindowReader([&reports](QWidget *w) { reports.append(w); });
    QCoreApplication::sendPostedEvents();
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports.at(0), nullptr) << "in no window yet";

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

} // namespace
