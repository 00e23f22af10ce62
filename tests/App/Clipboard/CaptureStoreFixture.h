#pragma once

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "App/Clipboard/ClipboardHistoryStore.h"
#include "App/Clipboard/ClipboardMonitor.h"
#include "App/Clipboard/FileBookmarks.h"
#include "App/Clipboard/ImageTextRecognizer.h"
#include "App/Platform/AppSettings.h"
#include "App/Platform/UserDefaults.h"
#include "App/Platform/fake/FakePasteboard.h"
#include "App/Platform/fake/FakeScheduler.h"
#include "App/Platform/fake/FakeTextRecognizer.h"
#include "App/Platform/fake/FakeWorkspace.h"
#include "tests/support/ApplicationTest.h"
#include "tests/support/TestPrinters.h"

// A store on a temporary folder ("<tmp>/Clipboard", its sync folder "<tmp>/Sync") with in-memory
// defaults, a fake clock, clipboard, workspace and text recognizer. Image writes run on the store's
// real save queue; finishImageWrites() waits for them and delivers their results.
class CaptureStoreFixture : public ApplicationTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        open();
    }

    QString folder() const { return root.filePath(folderName); }
    AppSettings &settings() { return AppSettings::of(defaults); }
    QString imagePath(const QString &name) const { return folder() + QStringLiteral("/Images/") + name; }

    ClipboardHistoryStore &open()
    {
        imageText.reset();
        store.reset();
        ClipboardHistoryStore::Environment environment;
        environment.storageDirectory = folder();
        environment.defaults = &defaults;
        environment.settings = &AppSettings::of(defaults);
        environment.scheduler = &scheduler;
        environment.pasteboard = &pasteboard;
        environment.workspace = &workspace;
        environment.fileBookmarks = &fileBookmarks;
        store = std::make_unique<ClipboardHistoryStore>(environment);
        imageText = std::make_unique<ImageTextRecognizer>(*store, recognizer);
        store->setOnCapture([this](const ClipboardItem &item) { captured.append(item); });
        // The start-up sweep of orphan images runs on the save queue: let it finish before a test
        // puts files in place.
        store->saveQueue().flush();
        return *store;
    }

    // One poll tick.
    void tick() { scheduler.advance(ClipboardMonitor::pollInterval); }

    // Another app copies `formats` while `app` is in front; the next tick sees it.
    void copy(const QMap<QString, QByteArray> &formats, const QString &app = QStringLiteral("org.example.Editor"))
    {
        workspace.setFrontmostApplication(app, app.section(u'.', -1));
        pasteboard.simulateCopy(formats);
    }
    void copyText(const QString &text, const QString &app = QStringLiteral("org.example.Editor"))
    {
        copy({{PasteboardType::string, text.toUtf8()}}, app);
    }

    // Waits for the image writes handed to the save queue and delivers their results.
    void finishImageWrites()
    {
        store->saveQueue().flush();
        QCoreApplication::sendPostedEvents();
    }

    static QByteArray encoded(const QImage &image, const char *format)
    {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, format);
        return bytes;
    }
    static QByteArray pngOf(int width, int height, QColor colour = Qt::red)
    {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(colour);
        return encoded(image, "PNG");
    }
    static QByteArray contentOf(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    static void writeBytes(const QString &path, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    ClipboardItem itemWithID(const QUuid &id) const
    {
        for (const ClipboardItem &item : store->items()) {
            if (item.id() == id)
                return item;
        }
        ADD_FAILURE() << "no item with that identity";
        return store->items().value(0, textItem(QString()));
    }

    // A text item as the editor or a test puts it in the store (through a board and back, so it is
    // an ordinary captured item with a fixed identity).
    static ClipboardItem textItem(const QString &text, ClipboardItemKind kind = ClipboardItemKind::text,
                                  std::optional<QUuid> board = std::nullopt)
    {
        return ClipboardItem(QUuid::createUuid(), kind, text, std::nullopt, std::nullopt, std::nullopt,
                             std::nullopt, std::nullopt, QStringLiteral("org.example.Editor"),
                             QStringLiteral("Editor"), QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC),
                             QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC), board, std::nullopt,
                             false, ClipboardItem::makeContentHash(ClipboardItemKind::text, text.toUtf8()));
    }


    QTemporaryDir root;
    QString folderName = QStringLiteral("Clipboard");   // a table gives each row its own
    UserDefaults defaults;
    FakeScheduler scheduler;
    FakePasteboard pasteboard;
    FakeWorkspace workspace;
    FakeTextRecognizer recognizer;
    FileBookmarks fileBookmarks{scheduler};
    QList<ClipboardItem> captured;   // what onCapture was given, in order
    std::unique_ptr<ClipboardHistoryStore> store;
    std::unique_ptr<ImageTextRecognizer> imageText;   // reads images with `recognizer`
};
