#pragma once

#include <QWidget>

#include "App/Clipboard/ClipboardFullExpandedView.h"

class AppState;
class ClipboardHistoryStore;
class ClipboardIslandPresenter;
class PasteAccessWatcher;

// The full-expanded palette's shell: the palette's content view on the shared presenter, its list
// model, the store, the app state and the paste-access watcher, filling the box the island
// container gives it from its top-left corner. Two panels on two displays show the same palette.
class FullExpandedView final : public QWidget
{
    Q_OBJECT
public:
    // On the shared presenter, store, app state and paste-access watcher.
    explicit FullExpandedView(QWidget *parent = nullptr);
    // On the given ones (observed; they must outlive the view). `presenter` may be absent: no
    // palette model then. `environment`: what the palette reaches beyond them.
    FullExpandedView(ClipboardIslandPresenter *presenter, ClipboardHistoryStore *store, AppState *appState,
                     PasteAccessWatcher *pasteAccess, QWidget *parent,
                     ClipboardFullExpandedView::Environment environment = {});

    // The app's: the shared wheel animator, the sync controller, the restart, the top bar, editor,
    // transform strip and cards on the shared services.
    static ClipboardFullExpandedView::Environment appEnvironment();

    ClipboardFullExpandedView *content() const { return m_content; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    ClipboardFullExpandedView *m_content;
};
