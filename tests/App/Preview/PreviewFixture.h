/*
 * Builds the objects a clipboard preview depends on and leaves them wired together in viewEnv,
 * ready for a ClipboardPreviewView. The constructor creates the three stores first, then fills
 * viewEnv with plain pointers to them and to the fakes, so the fixture keeps ownership. The
 * history store, the link store and the view share one UserDefaults object for their settings, and
 * the one fake scheduler supplies their time. The item helpers return values dated by that same
 * clock and do not add them to the store.
 */
#pragma once

#include <QTemporaryDir>

#include <memory>

#include "App/Content/AppIconCache.h"
#include "App/Clipboard/ClipboardHistoryStore.h"
#include "App/Platform/AppSettings.h"
#include "App/Platform/UserDefaults.h"
#include "App/Platform/fake/FakeAppCatalog.h"
#include "App/Platform/fake/FakeDeviceOwnerAuth.h"
#include "App/Platform/fake/FakeScheduler.h"
#include "App/Platform/fake/FakeWorkspace.h"
#include "App/Preview/ClipboardPreviewView.h"
#include "App/Content/FileThumbnailStore.h"
#include "App/Content/LinkPreviewStore.h"
#include "App/Preview/PreviewImageLoader.h"
#include "tests/support/ApplicationTest.h"

// The preview on fakes: a history store and a link cache on a temporary folder, the fake clock,
// workspace, icon catalogue and device-owner check.
class PreviewFixture : public ApplicationTest
{
protected:
    PreviewFixture()
    {
        store = std::make_unique<ClipboardHistoryStore>(
            ClipboardHistoryStore::Environment{root.filePath(QStringLiteral("Clipboard")), &defaults, &AppSettings::of(defaults), &scheduler});
        LinkPreviewStore::Environment linkEnv;
        linkEnv.directory = root.filePath(QStringLiteral("LinkPreviews"));
        linkEnv.settings = &AppSettings::of(defaults);
        linkEnv.scheduler = &scheduler;
        links = std::make_unique<LinkPreviewStore>(linkEnv);
        FileThumbnailStore::Environment thumbEnv;
        thumbEnv.thumbnailCacheDirectory = root.filePath(QStringLiteral("thumbnails"));
        thumbEnv.scale = 1;
        files = std::make_unique<FileThumbnailStore>(thumbEnv);
        viewEnv.store = store.get();
        viewEnv.links = links.get();
        viewEnv.files = files.get();
        viewEnv.icons = &icons;
        viewEnv.auth = &auth;
        viewEnv.workspace = &workspace;
        viewEnv.settings = &AppSettings::of(defaults);
        viewEnv.images = &images;
        // Captures this, so the function must not be called after the fixture is gone. It asks the
        // fake clock at each call instead of keeping one moment.
        viewEnv.now = [this] { return scheduler.now(); };
    }

    // Both dates are the same moment, secondsAgo before the fake now. The hash is made from the
    // kind and the text's UTF-8 bytes, with absent text hashed as empty, while the UUID is new at
    // each call.
    ClipboardItem item(ClipboardItemKind kind, const std::optional<QString> &text, qint64 secondsAgo = 60) const
    {
        const QDateTime used = scheduler.now().addSecs(-secondsAgo);
        return ClipboardItem(QUuid::createUuid(), kind, text, std::nullopt, std::nullopt, std::nullopt,
                             std::nullopt, std::nullopt, std::nullopt, std::nullopt, used, used, std::nullopt,
                             std::nullopt, false,
                             ClipboardItem::makeContentHash(kind, text.value_or(QString()).toUtf8()));
    }
    ClipboardItem concealed(const QString &text) const
    {
        ClipboardItem hidden = item(ClipboardItemKind::text, text);
        hidden.setConcealed(true);
        return hidden;
    }
    ClipboardItem fileItem(const QStringList &paths) const
    {
        ClipboardItem files = item(ClipboardItemKind::file, std::nullopt);
        files.setFilePaths(paths);
        return files;
    }

    // The order of the members matters: they are destroyed from last to first, so viewEnv and the
    // stores go before the fakes, the defaults and the folder they refer to. The catalogue has to
    // precede icons, which is built from it.
    QTemporaryDir root;
    UserDefaults defaults;
    FakeScheduler scheduler;
    FakeWorkspace workspace;
    FakeAppCatalog catalog;
    AppIconCache icons{catalog};
    FakeDeviceOwnerAuth auth;
    PreviewImageLoader images;
    std::unique_ptr<ClipboardHistoryStore> store;
    std::unique_ptr<LinkPreviewStore> links;
    std::unique_ptr<FileThumbnailStore> files;
    ClipboardPreviewView::Environment viewEnv;
};
