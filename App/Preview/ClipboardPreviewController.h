#pragma once

#include <QObject>
#include <QUuid>

#include <optional>

#include "Kit/Model/ClipboardItem.h"

class ClipboardHistoryStore;
class ClipboardPaletteModel;

// The floating preview of the palette's previewed item. It follows the model's `previewID` and the
// store's items: an identity that names an item shows that item, none (or an item that is gone)
// hides the preview. The panel that draws it comes with the preview views; here the controller
// keeps what is shown. Main thread only.
class ClipboardPreviewController final : public QObject
{
    Q_OBJECT
public:
    // The model and the store must outlive the controller.
    ClipboardPreviewController(ClipboardPaletteModel &model, ClipboardHistoryStore &store,
                               QObject *parent = nullptr);

    // The app's controller on the shared presenter's model: first use brings the presenter and
    // its model into being.
    static ClipboardPreviewController &shared();

    // Subscribes (once) to the previewed identity and the store's items, delivered on the main
    // run loop.
    void start();
    bool isStarted() const { return m_started; }

    // The item the preview shows now; none while hidden.
    std::optional<ClipboardItem> shownItem() const { return m_shown; }
    bool isShowing() const { return m_shown.has_value(); }

Q_SIGNALS:
    // Shown, hidden, or showing another item or a changed one.
    void shownItemChanged();

private:
    void update();

    ClipboardPaletteModel &m_model;
    ClipboardHistoryStore &m_store;
    bool m_started = false;
    std::optional<ClipboardItem> m_shown;
};
