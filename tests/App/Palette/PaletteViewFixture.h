#pragma once

#include <QApplication>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>

#include "App/Island/AppState.h"
#include "App/Platform/AppSettings.h"
#include "Kit/Model/ClipboardItem.h"
#include "tests/App/Session/PresenterFakes.h"

// The palette's views on fakes: a store over a fake clipboard, the presenter with a fake keyboard
// grab, an app state on the fake clock, and a top-level panel (the island's window) to put a view
// in. The panel is the window the presenter takes the keyboard for.
class PaletteViewFixture : public PresenterFakes
{
public:
    PaletteViewFixture()
    {
        appState = std::make_unique<AppState>(AppState::Environment{.scheduler = &scheduler, .settings = &AppSettings::of(defaults)});
        // No animation in the tests' pixels and sizes: they show the end state at once.
        appState->settings().reduceMotion.set(true);

        panel.resize(940, 266);
        layout = new QVBoxLayout(&panel);
        presenter = makePresenter(panel);
        island.openPalette();
    }

    ClipboardPaletteModel &model() { return presenter->model(); }

    // The items replace the store's; the model learns of them at once.
    void load(const QList<ClipboardItem> &items) { loadItems(*presenter, items); }

    void show(QWidget *view)
    {
        layout->addWidget(view);
        panel.show();
        panel.winId();
        QCoreApplication::processEvents();
    }

    // Lets queued deliveries and the fake clock run.
    void settle(std::chrono::milliseconds time = std::chrono::milliseconds(0))
    {
        QCoreApplication::processEvents();
        if (time.count() > 0)
            scheduler.advance(time);
        QCoreApplication::processEvents();
    }

    static ClipboardItem textItem(const QString &text, const QDateTime &lastUsed,
                                  std::optional<QUuid> board = std::nullopt, bool manual = false,
                                  const QString &bundleID = QStringLiteral("org.example.Editor"),
                                  const QString &appName = QStringLiteral("Editor"))
    {
        return ClipboardItem(QUuid::createUuid(), ClipboardItemKind::text, text, std::nullopt, std::nullopt,
                             std::nullopt, std::nullopt, std::nullopt, bundleID, appName, lastUsed, lastUsed,
                             board, std::nullopt, manual,
                             ClipboardItem::makeContentHash(ClipboardItemKind::text, text.toUtf8()));
    }

    std::unique_ptr<AppState> appState;
    std::unique_ptr<ClipboardIslandPresenter> presenter;
    // Declared last: the views in it go before what they observe.
    QWidget panel;
    QVBoxLayout *layout = nullptr;
};
