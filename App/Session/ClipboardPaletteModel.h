#pragma once

#include <optional>

#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include "App/Session/ClipboardDateFilter.h"
#include "App/Session/ClipboardFilter.h"
#include "Kit/Model/ClipboardItem.h"
#include "Kit/Model/ClipboardItemsView.h"
#include "Kit/Model/ClipboardScope.h"
#include "Kit/Model/ClipboardTransform.h"
#include "Kit/Model/Pinboard.h"

class ClipboardHistoryStore;
class Scheduler;

// The item editor of the palette. Without `itemID` a new clip is being written into `pinboardID`;
// with it, an existing clip is edited (`allowsTextEditing`) or only renamed (images, files and
// concealed clips: the text field is not saved).
struct ClipboardEditorState
{
    std::optional<QUuid> itemID;
    QUuid pinboardID;        // a new clip's board; for an existing clip, used only if it vanished
    QString title;
    QString text;
    bool allowsTextEditing = true;

    friend bool operator==(const ClipboardEditorState &, const ClipboardEditorState &) = default;
};

// What the pinboard name field does when submitted: rename one board, or create a new one.
class PinboardNaming
{
public:
    enum class Kind { rename, newBoard };

    static PinboardNaming rename(const QUuid &boardID) { return PinboardNaming(Kind::rename, boardID); }
    static PinboardNaming newBoard() { return PinboardNaming(Kind::newBoard, QUuid()); }

    Kind kind() const { return m_kind; }
    // The board to rename; null for newBoard.
    const QUuid &boardID() const { return m_boardID; }
    // For the log: "new" or "rename(<UUID>)".
    QString description() const;

    friend bool operator==(const PinboardNaming &, const PinboardNaming &) = default;

private:
    PinboardNaming(Kind kind, const QUuid &boardID) : m_kind(kind), m_boardID(boardID) {}
    Kind m_kind;
    QUuid m_boardID;
};

// The state behind the full-expanded palette: search text, kind, source-app and date filters, the
// scope (history or one board), the filtered results the card strip shows, the current item and
// multi-selection, the preview, the transform strip, the item editor and the pinboard name field.
//
// Main thread only. Every published property emits its change signal only when the value really
// changed. Assigning the query or a filter recomputes the results at once, synchronously, also
// when the value is the same; assigning a different scope recomputes them with the selection
// reset. Changes of the store's items, and of its boards, are handled later on the main run loop
// (queued), never inside the store's own write.
class ClipboardPaletteModel final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(ClipboardFilter filter READ filter WRITE setFilter NOTIFY filterChanged)
    Q_PROPERTY(std::optional<QString> appFilter READ appFilter WRITE setAppFilter NOTIFY appFilterChanged)
    Q_PROPERTY(ClipboardDateFilter dateFilter READ dateFilter WRITE setDateFilter NOTIFY dateFilterChanged)
    Q_PROPERTY(ClipboardScope scope READ scope WRITE setScope NOTIFY scopeChanged)
    Q_PROPERTY(std::optional<QUuid> selectedID READ selectedID WRITE setSelectedID NOTIFY selectedIDChanged)
    Q_PROPERTY(QList<QUuid> multiSelection READ multiSelection WRITE setMultiSelection
                   NOTIFY multiSelectionChanged)
    // Not published: no view shows it.
    Q_PROPERTY(std::optional<QUuid> selectionAnchor READ selectionAnchor WRITE setSelectionAnchor)
    Q_PROPERTY(bool showingTransforms READ isShowingTransforms WRITE setShowingTransforms
                   NOTIFY showingTransformsChanged)
    Q_PROPERTY(int transformIndex READ transformIndex WRITE setTransformIndex NOTIFY transformIndexChanged)
    Q_PROPERTY(int focusRequest READ focusRequest WRITE setFocusRequest NOTIFY focusRequestChanged)
    Q_PROPERTY(int revealRequest READ revealRequest WRITE setRevealRequest NOTIFY revealRequestChanged)
    Q_PROPERTY(std::optional<QUuid> previewID READ previewID WRITE setPreviewID NOTIFY previewIDChanged)
    Q_PROPERTY(std::optional<ClipboardEditorState> editor READ editor WRITE setEditor NOTIFY editorChanged)
    Q_PROPERTY(std::optional<PinboardNaming> pinboardNaming READ pinboardNaming WRITE setPinboardNaming
                   NOTIFY pinboardNamingChanged)
    Q_PROPERTY(ClipboardItemsView results READ results NOTIFY resultsChanged)

public:
    // Select-all takes at most this many results.
    static constexpr qsizetype selectAllLimit = 120;
    // The "Copied From" menu lists at most this many applications.
    static constexpr qsizetype sourceAppLimit = 12;

    struct SourceApp
    {
        QString bundleID;
        QString name;
        friend bool operator==(const SourceApp &, const SourceApp &) = default;
    };

    // The store and the clock must outlive the model. Computes the first results (the first item
    // current).
    ClipboardPaletteModel(ClipboardHistoryStore &store, Scheduler &scheduler, QObject *parent = nullptr);
    ~ClipboardPaletteModel() override;

    ClipboardHistoryStore &store() const { return m_store; }

    // --- Query, filters and scope ------------------------------------------------------------------

    QString query() const { return m_query; }
    void setQuery(const QString &query);                        // then refreshResults(false)
    ClipboardFilter filter() const { return m_filter; }
    void setFilter(ClipboardFilter filter);                     // then refreshResults(false)
    // Bundle identifier of the source application; none = every application.
    std::optional<QString> appFilter() const { return m_appFilter; }
    void setAppFilter(const std::optional<QString> &bundleID);  // then refreshResults(false)
    ClipboardDateFilter dateFilter() const { return m_dateFilter; }
    void setDateFilter(ClipboardDateFilter filter);             // then refreshResults(false)
    ClipboardScope scope() const { return m_scope; }
    void setScope(const ClipboardScope &scope);                 // when it differs: refreshResults(true)

    // A kind, app or date filter is set (the query and the scope do not count).
    bool hasActiveFilters() const;
    // The scope's board; none for the history or a board that no longer exists.
    std::optional<Pinboard> scopePinboard() const;
    // Applications that items of the store (all of them, not only the results) were copied from,
    // most items first, at most sourceAppLimit. Items without both a bundle identifier and an app
    // name are not counted; a bundle keeps the name of its earliest item. Equal counts keep the
    // order in which the apps first appear.
    QList<SourceApp> sourceApps() const;

    // --- Results -----------------------------------------------------------------------------------

    // The filtered list of the card strip, in display order.
    ClipboardItemsView results() const { return m_results; }
    // Recomputes the results from the store's search and the app and date filters, then keeps the
    // current item when it is still listed (and !resetSelection) or makes the first result current,
    // resets or prunes the multi-selection, and closes a preview whose item left the list.
    void refreshResults(bool resetSelection);

    // --- Selection (current item, multi-selection) and preview ---------------------------------------

    std::optional<QUuid> selectedID() const { return m_selectedID; }
    void setSelectedID(const std::optional<QUuid> &id);
    QList<QUuid> multiSelection() const { return m_multiSelection; }
    void setMultiSelection(const QList<QUuid> &ids);
    std::optional<QUuid> selectionAnchor() const { return m_selectionAnchor; }
    void setSelectionAnchor(const std::optional<QUuid> &id) { m_selectionAnchor = id; }
    std::optional<QUuid> previewID() const { return m_previewID; }
    void setPreviewID(const std::optional<QUuid> &id);
    int focusRequest() const { return m_focusRequest; }
    // Every increment asks the search field to take the keyboard focus.
    void setFocusRequest(int request);
    // Every increment asks the top bar's buttons (filter, new pinboard, More) to take the keyboard
    // focus, at the first of them (F6).
    int barFocusRequest() const { return m_barFocusRequest; }
    void setBarFocusRequest(int request);
    // Whether one of the top bar's buttons holds the keyboard focus; the bar says so. While it does,
    // the arrows, Return and Space are the bar's.
    bool isBarFocused() const { return m_barFocused; }
    void setBarFocused(bool focused) { m_barFocused = focused; }
    // Bumped to ask the preview to reveal the hidden item it shows, as its "Show" button does.
    int revealRequest() const { return m_revealRequest; }
    void setRevealRequest(int request);

    // The item named by selectedID, else the first result; none only when there are no results.
    std::optional<ClipboardItem> selectedItem() const;
    // With two or more identities in the multi-selection: whether it holds `id`; otherwise whether
    // `id` is the current item's.
    bool isSelected(const QUuid &id) const;
    // The multi-selection's items in results order when it holds two or more identities, else the
    // current item alone (or nothing).
    QList<ClipboardItem> selectedItems() const;

    void toggleSelection(const QUuid &id);   // Command-click
    void extendSelection(const QUuid &to);   // Shift-click: anchor ... to
    void extendSelection(int by);            // Shift-arrows: moves the range's free end
    void selectAll();                        // the first selectAllLimit results
    // Arrows: moves the current item (clamped, clearing the multi-selection; an open preview
    // follows), or the transform strip's highlight (wrapping) while the strip shows.
    void moveSelection(int by);

    // The history, then one scope per board in the store's board order.
    QList<ClipboardScope> availableScopes() const;
    void cycleScope(bool forward);
    // Closes an open preview, else opens it on the current item.
    void togglePreview();
    // Prepares the palette for opening: query and filters cleared, overlays closed, history scope,
    // first item current, focus requested.
    void reset();

    // --- Transform strip, editor and pinboard naming ---------------------------------------------

    bool isShowingTransforms() const { return m_showingTransforms; }
    void setShowingTransforms(bool showing);
    int transformIndex() const { return m_transformIndex; }
    void setTransformIndex(int index);
    // The transforms that change the current item's text; none for no item, no text, a file, or a
    // concealed item. Computed at every call.
    QList<ClipboardTransform> availableTransforms() const;

    std::optional<ClipboardEditorState> editor() const { return m_editor; }
    // Also how the views write the typed title and text, and how the editor is discarded (none).
    void setEditor(const std::optional<ClipboardEditorState> &editor);
    // Opens the editor for a new clip in the scope's board (the prompts board in the history).
    void beginNewItem();
    // Opens the editor on the item: title and text for textual clips, the title alone otherwise.
    void beginEditing(const ClipboardItem &item);
    // Saves the editor and closes it; false (editor left open, nothing written) when there was
    // nothing to save: no editor, blank text for a new clip, a board that is gone, or a
    // rename-only editor whose item is gone.
    bool commitEditor();

    std::optional<PinboardNaming> pinboardNaming() const { return m_pinboardNaming; }
    void setPinboardNaming(const std::optional<PinboardNaming> &naming);
    // Creates or renames a board with the trimmed name (a blank name does neither), then closes
    // the name field. A new board becomes the scope.
    void commitPinboardName(const QString &name);

Q_SIGNALS:
    void queryChanged(const QString &query);
    void filterChanged(ClipboardFilter filter);
    void appFilterChanged(const std::optional<QString> &bundleID);
    void dateFilterChanged(ClipboardDateFilter filter);
    void scopeChanged(const ClipboardScope &scope);
    void selectedIDChanged(const std::optional<QUuid> &id);
    void multiSelectionChanged(const QList<QUuid> &ids);
    void showingTransformsChanged(bool showing);
    void transformIndexChanged(int index);
    void focusRequestChanged(int request);
    void barFocusRequestChanged(int request);
    void revealRequestChanged(int request);
    void previewIDChanged(const std::optional<QUuid> &id);
    void editorChanged(const std::optional<ClipboardEditorState> &editor);
    void pinboardNamingChanged(const std::optional<PinboardNaming> &naming);
    void resultsChanged();
    // Every recomputation of the results, whether they changed or not (for measurements).
    void resultsRefreshed();

private:
    void setResults(ClipboardItemsView results);
    void handleStoreBoardsChanged();
    // Position of the identity in the results; -1 when absent.
    qsizetype indexInResults(const QUuid &id) const;
    // The identities sorted by their position in the results; unlisted ones last, stably.
    QList<QUuid> sortMultiSelectionByResults(QList<QUuid> ids) const;

    ClipboardHistoryStore &m_store;
    Scheduler &m_scheduler;

    QString m_query;
    ClipboardFilter m_filter = ClipboardFilter::all;
    std::optional<QString> m_appFilter;
    ClipboardDateFilter m_dateFilter = ClipboardDateFilter::any;
    ClipboardScope m_scope = ClipboardScope::history();
    std::optional<QUuid> m_selectedID;
    QList<QUuid> m_multiSelection;
    std::optional<QUuid> m_selectionAnchor;
    bool m_showingTransforms = false;
    int m_transformIndex = 0;
    int m_focusRequest = 0;
    int m_barFocusRequest = 0;
    bool m_barFocused = false;
    int m_revealRequest = 0;
    std::optional<QUuid> m_previewID;
    std::optional<ClipboardEditorState> m_editor;
    std::optional<PinboardNaming> m_pinboardNaming;
    ClipboardItemsView m_results;
};
