#include "App/Preview/ClipboardPreviewController.h"

#include "App/Clipboard/ClipboardHistoryStore.h"
#include "App/Session/ClipboardIslandPresenter.h"
#include "App/Session/ClipboardPaletteModel.h"

ClipboardPreviewController::ClipboardPreviewController(ClipboardPaletteModel &model, ClipboardHistoryStore &store,
                                                       QObject *parent)
    : QObject(parent)
    , m_model(model)
    , m_store(store)
{
}

ClipboardPreviewController &ClipboardPreviewController::shared()
{
    static auto *controller = [] {
        ClipboardIslandPresenter &presenter = ClipboardIslandPresenter::shared();
        return new ClipboardPreviewController(presenter.model(), presenter.model().store());
    }();
    return *controller;
}

void ClipboardPreviewController::start()
{
    if (m_started)
        return;
    m_started = true;
    connect(&m_model, &ClipboardPaletteModel::previewIDChanged, this, &ClipboardPreviewController::update,
            Qt::QueuedConnection);
    connect(&m_store, &ClipboardHistoryStore::itemsChanged, this, &ClipboardPreviewController::update,
            Qt::QueuedConnection);
    update();
}

void ClipboardPreviewController::update()
{
    std::optional<ClipboardItem> shown;
    if (const std::optional<QUuid> id = m_model.previewID()) {
        const QList<ClipboardItem> items = m_store.items();
        for (const ClipboardItem &item : items) {
            if (item.id() == *id) {
                shown = item;
                break;
            }
        }
    }
    if (shown == m_shown)
        return;
    m_shown = std::move(shown);
    Q_EMIT shownItemChanged();
}
