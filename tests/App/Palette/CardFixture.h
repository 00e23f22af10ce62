#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>

#include "App/Palette/ClipboardCardHost.h"
#include "App/Palette/ClipboardCardStrip.h"
#include "App/Palette/ClipboardCardView.h"
#include "App/Platform/fake/FakeShareService.h"
#include "tests/App/Session/PresenterFakes.h"
#include "tests/support/ApplicationTest.h"

// Cards on fakes: a store on a temporary folder over a fake clipboard, the presenter on the fake
// island, keyboard and poster, the fake clock and a fake share service. No link-preview, thumbnail
// or icon stores unless a test adds them to `services` before its first card. The cards' host is
// made with the first card; like the strip, the fixture gives its cards their new value whenever
// the host says what they show has changed. A card's requests reach the presenter's item actions.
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
        services.settings = &AppSettings::of(defaults);
        services.workspace = &workspace;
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

    ClipboardCardHost &cardHost()
    {
        if (!host) {
            host = std::make_unique<ClipboardCardHost>(services);
            QObject::connect(host.get(), &ClipboardCardHost::cardsChanged, host.get(),
                             [this](const ClipboardCardHost::Affects &affects) {
                                 for (const QPointer<ClipboardCardView> &view : std::as_const(cards)) {
                                     if (view && affects(view->item()))
                                         feed(*view, view->item(), view->value().isSelected);
                                 }
                             });
        }
        return *host;
    }

    std::unique_ptr<ClipboardCardView> card(const ClipboardItem &shown, bool selected = false)
    {
        std::unique_ptr<ClipboardCardView> view(
            cardHost().makeCard(ClipboardStripCard{shown, std::nullopt, std::nullopt, selected}, nullptr));
        cards.append(view.get());
        return view;
    }

    // Gives the card the value of `shown`, as the strip does after a change.
    void feed(ClipboardCardView &view, const ClipboardItem &shown, bool selected = false,
              std::optional<int> shortcutIndex = std::nullopt)
    {
        view.setValue(cardHost().value(ClipboardStripCard{shown, std::nullopt, shortcutIndex, selected}));
    }

    FakeShareService share;
    QWidget panel;
    std::unique_ptr<ClipboardIslandPresenter> presenter;
    ClipboardCardServices services;
    std::unique_ptr<ClipboardCardHost> host;
    QList<QPointer<ClipboardCardView>> cards;
    QList<ClipboardItem> stacked;
};
