#pragma once

#include <QWidget>

#include <memory>

#include "App/Palette/ClipboardCardView.h"
#include "App/Platform/fake/FakeShareService.h"
#include "tests/App/Session/PresenterFakes.h"
#include "tests/support/ApplicationTest.h"

// Cards on fakes: a store on a temporary folder over a fake clipboard, the presenter on the fake
// island, keyboard and poster, the fake clock and a fake share service. No link-preview, thumbnail
// or icon stores unless a test adds them to `services`.
class CardFixture : public ApplicationTest, public PresenterFakes
{
public:
    CardFixture()
    {
        panel.winId();
        presenter = makePresenter(panel);
        services.store = store.get();
        services.presenter = presenter.get();
        services.scheduler = &scheduler;
        services.defaults = &defaults;
        services.share = &share;
        services.startPasteStack = [this](const QList<ClipboardItem> &items) { stacked = items; };
    }

    static ClipboardItem makeItem(ClipboardItemKind kind, const std::optional<QString> &text,
                                  const QDateTime &lastUsed, std::optional<QUuid> board = std::nullopt)
    {
        return ClipboardItem(QUuid::createUuid(), kind, text, std::nullopt, std::nullopt, std::nullopt,
                             std::nullopt, std::nullopt, QStringLiteral("org.example.Editor"),
                             QStringLiteral("Editor"), lastUsed, lastUsed, board, std::nullopt, false,
                             ClipboardItem::makeContentHash(kind, text.value_or(QString()).toUtf8()));
    }
protected:
    ClipboardItem item(ClipboardItemKind kind, const QString &text, std::optional<QUuid> board = std::nullopt)
    {
        return makeItem(kind, text, scheduler.now().addSecs(-60), board);
    }

    // The items in the history, newest first as given; the palette's results follow.
    void load(const QList<ClipboardItem> &items) { loadItems(*presenter, items); }

    std::unique_ptr<ClipboardCardView> card(const ClipboardItem &shown, bool selected = false)
    {
        auto view = std::make_unique<ClipboardCardView>(
            services, ClipboardCardView::Arguments{shown, std::nullopt, std::nullopt, selected});
        view->setOnPaste([this, shown] { pastedAlone.append(shown.id()); });
        return view;
    }

    FakeShareService share;
    QWidget panel;
    std::unique_ptr<ClipboardIslandPresenter> presenter;
    ClipboardCardServices services;
    QList<QUuid> pastedAlone;
    QList<ClipboardItem> stacked;
};
