#pragma once

#include <QWidget>

class AppState;
class ClipboardHistoryStore;
class ClipboardIslandPresenter;
class ClipboardPaletteModel;
class PasteAccessWatcher;

// The full-expanded palette: top bar, then the item editor, the transform strip, an empty state
// or the card strip. It takes the box its parent gives it and draws from its top-left corner.
//
// A minimal form: the number of results of the palette model. The presenter and the paste-access
// watcher are taken (and may be absent) for the palette's full design, which comes with the
// island's content views and the keyboard session.
class ClipboardFullExpandedView : public QWidget
{
    Q_OBJECT
public:
    // Every collaborator is observed, not owned, and must outlive the view. `cardsShown` is the
    // view's own state and starts false.
    ClipboardFullExpandedView(ClipboardIslandPresenter *presenter, ClipboardPaletteModel *model,
                              ClipboardHistoryStore *store, AppState *appState,
                              PasteAccessWatcher *pasteAccess, QWidget *parent = nullptr);

    bool cardsShown() const { return m_cardsShown; }
    // "3 clips", "1 clip", "No clips".
    QString text() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ClipboardIslandPresenter *m_presenter;
    ClipboardPaletteModel *m_model;
    ClipboardHistoryStore *m_store;
    AppState *m_appState;
    PasteAccessWatcher *m_pasteAccess;
    bool m_cardsShown = false;
};
