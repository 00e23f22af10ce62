#include "App/Preview/ClipboardPreviewController.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "App/Clipboard/ClipboardHistoryStore.h"
#include "App/Platform/UserDefaults.h"
#include "App/Platform/fake/FakeScheduler.h"
#include "App/Session/ClipboardPaletteModel.h"
#include "tests/support/ApplicationTest.h"

using namespace Qt::StringLiterals;

namespace {

class ClipboardPreviewControllerTest : public ApplicationTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        store = std::make_unique<ClipboardHistoryStore>(
            ClipboardHistoryStore::Environment{root.filePath(u"Clipboard"_s), &defaults, &scheduler});
        const QDateTime now = scheduler.now();
        item = ClipboardItem(QUuid::createUuid(), ClipboardItemKind::text, u"shown"_s, std::nullopt, std::nullopt,
                             std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, now, now,
                             std::nullopt, std::nullopt, false,
                             ClipboardItem::makeContentHash(ClipboardItemKind::text, "shown"));
        store->insert(*item);
        model = std::make_unique<ClipboardPaletteModel>(*store);
        QCoreApplication::processEvents();
        model->refreshResults(true);
    }

    QTemporaryDir root;
    UserDefaults defaults;
    FakeScheduler scheduler;
    std::unique_ptr<ClipboardHistoryStore> store;
    std::unique_ptr<ClipboardPaletteModel> model;
    std::optional<ClipboardItem> item;
};

TEST_F(ClipboardPreviewControllerTest, FollowsThePreviewedItemOnTheMainLoop)
{
    ClipboardPreviewController controller(*model, *store);
    QSignalSpy changes(&controller, &ClipboardPreviewController::shownItemChanged);
    controller.start();
    controller.start(); // subscribes once
    EXPECT_FALSE(controller.isShowing());

    model->setPreviewID(item->id());
    EXPECT_FALSE(controller.isShowing()) << "delivered on the main run loop";
    QCoreApplication::processEvents();
    ASSERT_TRUE(controller.isShowing());
    EXPECT_EQ(controller.shownItem()->id(), item->id());
    EXPECT_EQ(changes.count(), 1);

    // The item goes: the preview hides with it; closing the preview hides it too.
    store->deleteItem(*item);
    QCoreApplication::processEvents();
    EXPECT_FALSE(controller.isShowing());
    EXPECT_EQ(changes.count(), 2);
    model->setPreviewID(std::nullopt);
    QCoreApplication::processEvents();
    EXPECT_EQ(changes.count(), 2) << "only real changes";
}

} // namespace
