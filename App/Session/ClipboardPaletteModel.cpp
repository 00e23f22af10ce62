/*
 * Turns the search text, filters and scope into the list of clips to show, and keeps the current
 * item, multi-selection and preview consistent with that list. Input setters store the value, emit
 * its signal and then go through refreshResults, which queries the store, narrows the answer and
 * repairs the selection state. Selection is held as identities rather than positions, so it
 * survives a recomputation that reorders or shortens the list. Store changes come back through
 * queued connections and lead to the same refresh, while the editor and naming commits write to
 * the store and then move the scope themselves.
 */
#include "App/Session/ClipboardPaletteModel.h"

#include <algorithm>
#include <utility>

#include <QHash>
#include <QSet>
#include <QTimeZone>

#include "App/Clipboard/ClipboardHistoryStore.h"
#include "App/Platform/Logging.h"
#include "Kit/Support/Text.h"

namespace {

// Gives the log a word for the absent case too, so callers can pass m_pinboardNaming without
// testing it first.
QString describe(const std::optional<PinboardNaming> &naming)
{
    return naming ? naming->description() : QStringLiteral("none");
}

} // namespace

QString PinboardNaming::description() const
{
    // There is no default branch, so a compiler that checks enum switches can point here when a
    // Kind is added. Such a value must get its own case, because reaching Q_UNREACHABLE is
    // undefined behaviour in release builds.
    switch (m_kind) {
    case Kind::rename:
        return QStringLiteral("rename(%1)").arg(m_boardID.toString(QUuid::WithoutBraces).toUpper());
    case Kind::newBoard: return QStringLiteral("new");
    }
    Q_UNREACHABLE();
    return {};
}

ClipboardPaletteModel::ClipboardPaletteModel(ClipboardHistoryStore &store, Scheduler &scheduler, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_scheduler(scheduler)
{
    // Queued: the model reacts after the store's write has finished, once per change, and the
    // context object drops deliveries that arrive after the model is gone.
    connect(&m_store, &ClipboardHistoryStore::itemsChanged, this,
            [this] { refreshResults(false); }, Qt::QueuedConnection);
    connect(&m_store, &ClipboardHistoryStore::pinboardsChanged, this,
            &ClipboardPaletteModel::handleStoreBoardsChanged, Qt::QueuedConnection);
    // Fills the list directly instead of waiting for a store signal. No selection exists yet, so
    // the first result becomes current.
    refreshResults(false);
}

ClipboardPaletteModel::~ClipboardPaletteModel() = default;

// --- Query, filters and scope ----------------------------------------------------------------------

void ClipboardPaletteModel::setQuery(const QString &query)
{
    // The comparison guards the signal alone; the refresh below runs in either case. queryChanged
    // goes out before that refresh, so a slot connected directly to it still reads the results of
    // the previous query. The filter setters work in the same order.
    if (m_query != query) {
        m_query = query;
        Q_EMIT queryChanged(m_query);
    }
    refreshResults(false);
}

void ClipboardPaletteModel::setFilter(ClipboardFilter filter)
{
    if (m_filter != filter) {
        m_filter = filter;
        Q_EMIT filterChanged(m_filter);
    }
    refreshResults(false);
}

// No value means no restriction, whereas an empty string is a value like any other: it restricts
// the list and counts in hasActiveFilters.
void ClipboardPaletteModel::setAppFilter(const std::optional<QString> &bundleID)
{
    if (m_appFilter != bundleID) {
        m_appFilter = bundleID;
        Q_EMIT appFilterChanged(m_appFilter);
    }
    refreshResults(false);
}

void ClipboardPaletteModel::setDateFilter(ClipboardDateFilter filter)
{
    if (m_dateFilter != filter) {
        m_dateFilter = filter;
        Q_EMIT dateFilterChanged(m_dateFilter);
    }
    refreshResults(false);
}

// Unlike the query and filter setters, an equal scope returns without a refresh. Callers that need
// a recomputation in any case must ask for it themselves, as reset and commitEditor do.
void ClipboardPaletteModel::setScope(const ClipboardScope &scope)
{
    if (m_scope == scope)
        return;
    m_scope = scope;
    Q_EMIT scopeChanged(m_scope);
    refreshResults(true);
}

bool ClipboardPaletteModel::hasActiveFilters() const
{
    return m_filter != ClipboardFilter::all || m_appFilter.has_value()
        || m_dateFilter != ClipboardDateFilter::any;
}

std::optional<Pinboard> ClipboardPaletteModel::scopePinboard() const
{
    // Looked up at each call rather than cached, so the caller gets the board as the store holds
    // it now.
    return m_store.pinboardWithID(m_scope.pinboardID());
}

QList<ClipboardPaletteModel::SourceApp> ClipboardPaletteModel::sourceApps() const
{
    // Counts per bundle in one pass. For items from A, B, B, C the groups are A1, B2, C1, and the
    // stable sort gives B, A, C.
    struct Group
    {
        SourceApp app;
        qsizetype count = 0;
    };
    QList<Group> groups;   // in order of first appearance
    // Maps a bundle to its index in groups. The indexes hold while groups is only appended to; the
    // sort below invalidates them, so the map must not be used after it.
    QHash<QString, qsizetype> indexByBundle;
    const QList<ClipboardItem> items = m_store.items();
    for (const ClipboardItem &item : items) {
        if (!item.sourceBundleID() || !item.sourceAppName())
            continue;
        const auto found = indexByBundle.constFind(*item.sourceBundleID());
        if (found != indexByBundle.cend()) {
            ++groups[*found].count;
            continue;
        }
        indexByBundle.insert(*item.sourceBundleID(), groups.size());
        groups.append(Group{SourceApp{*item.sourceBundleID(), *item.sourceAppName()}, 1});
    }
    // Must be a stable sort: equal counts would otherwise change places between calls and make the
    // menu jump.
    std::stable_sort(groups.begin(), groups.end(),
                     [](const Group &a, const Group &b) { return a.count > b.count; });
    QList<SourceApp> result;
    for (qsizetype i = 0; i < std::min(groups.size(), sourceAppLimit); ++i)
        result.append(groups.at(i).app);
    return result;
}

// --- Results ---------------------------------------------------------------------------------------

void ClipboardPaletteModel::refreshResults(bool resetSelection)
{
    // Computed once before filtering, so that all items are measured against the same moment even
    // if midnight passes during the loop.
    std::optional<ClipboardDateRange> range;
    if (m_dateFilter != ClipboardDateFilter::any) {
        // A TZ setting that names no known zone leaves the system on UTC; so do the day
        // boundaries, rather than dropping the date restriction altogether.
        QTimeZone zone = QTimeZone::systemTimeZone();
        if (!zone.isValid())
            zone = QTimeZone::utc();
        range = dateRange(m_dateFilter, m_scheduler.now(), zone);
    }
    // The store applies text, kind and board; the app and date conditions are applied here, and an
    // item must meet both to stay.
    ClipboardItemsView base = m_store.search(m_query, itemKind(m_filter), m_scope.pinboardID());
    if (m_appFilter || range) {
        base.removeIf([&](const ClipboardItem &item) {
            // Compares two optionals, so an item without a bundle identifier differs from any set
            // filter and is removed.
            if (m_appFilter && item.sourceBundleID() != m_appFilter)
                return true;
            return range && !range->contains(item.lastUsedAt());
        });
    }
    // The new list must be in place before the repairs below, since indexInResults searches
    // m_results. Slots of resultsChanged run in between and may find m_selectedID naming an item
    // that is gone; selectedItem then answers with the first result.
    setResults(std::move(base));

    if (resetSelection || !m_selectedID || indexInResults(*m_selectedID) < 0) {
        setSelectedID(m_results.isEmpty() ? std::nullopt : std::optional<QUuid>(m_results.first().id()));
    }

    // A reset drops the anchor as well, while a plain refresh keeps it even if its item left the
    // list. extendSelection therefore checks that the anchor is still listed.
    if (resetSelection) {
        setMultiSelection({});
        m_selectionAnchor.reset();
    } else if (!m_multiSelection.isEmpty()) {
        // A set keeps the pruning linear; calling indexInResults for each identity would scan the
        // list again every time.
        QSet<QUuid> listed;
        listed.reserve(m_results.size());
        for (const ClipboardItem &item : std::as_const(m_results))
            listed.insert(item.id());
        QList<QUuid> kept = m_multiSelection;
        kept.removeIf([&](const QUuid &id) { return !listed.contains(id); });
        // Pruning may leave a single identity. The selection queries then fall back to the current
        // item, as they use the multi-selection from two entries on.
        setMultiSelection(kept);
    }

    if (m_previewID && indexInResults(*m_previewID) < 0)
        setPreviewID(std::nullopt);
    // Sent last, when results, selection and preview agree again.
    Q_EMIT resultsRefreshed();
}

void ClipboardPaletteModel::setResults(ClipboardItemsView results)
{
    if (results == m_results)
        return;
    m_results = std::move(results);
    Q_EMIT resultsChanged();
}

void ClipboardPaletteModel::handleStoreBoardsChanged()
{
    // Only the loss of the scope's board matters here: renames, recolours and moves leave the
    // results as they are.
    if (m_scope.isHistory() || m_store.pinboardWithID(m_scope.pinboardID()))
        return;
    // The scope differs here, so this also recomputes the list and resets the selection, dropping
    // what the lost board had shown.
    setScope(ClipboardScope::history());
}

// A linear scan, meant for single lookups. Code that needs many positions builds a set or hash
// first, as sortMultiSelectionByResults does.
qsizetype ClipboardPaletteModel::indexInResults(const QUuid &id) const
{
    for (qsizetype i = 0; i < m_results.size(); ++i) {
        if (m_results.at(i).id() == id)
            return i;
    }
    return -1;
}

// --- Plain published fields ------------------------------------------------------------------------

void ClipboardPaletteModel::setSelectedID(const std::optional<QUuid> &id)
{
    // The identity is not checked against the results. One that is not listed stays until the next
    // refresh replaces it with the first result.
    if (m_selectedID == id)
        return;
    m_selectedID = id;
    Q_EMIT selectedIDChanged(m_selectedID);
}

void ClipboardPaletteModel::setMultiSelection(const QList<QUuid> &ids)
{
    // List equality depends on order: the same identities in another order count as a change and
    // emit the signal. The methods here therefore pass them in results order.
    if (m_multiSelection == ids)
        return;
    m_multiSelection = ids;
    Q_EMIT multiSelectionChanged(m_multiSelection);
}

void ClipboardPaletteModel::setPreviewID(const std::optional<QUuid> &id)
{
    if (m_previewID == id)
        return;
    m_previewID = id;
    Q_EMIT previewIDChanged(m_previewID);
}

void ClipboardPaletteModel::setFocusRequest(int request)
{
    // The number is a counter, not a state: an equal value emits nothing, so a request has to pass
    // a different number, as reset does by adding one.
    if (m_focusRequest == request)
        return;
    m_focusRequest = request;
    Q_EMIT focusRequestChanged(m_focusRequest);
}

void ClipboardPaletteModel::setBarFocusRequest(int request)
{
    if (m_barFocusRequest == request)
        return;
    m_barFocusRequest = request;
    Q_EMIT barFocusRequestChanged(m_barFocusRequest);
}

void ClipboardPaletteModel::setRevealRequest(int request)
{
    if (m_revealRequest == request)
        return;
    m_revealRequest = request;
    Q_EMIT revealRequestChanged(m_revealRequest);
}

void ClipboardPaletteModel::setShowingTransforms(bool showing)
{
    if (m_showingTransforms == showing)
        return;
    m_showingTransforms = showing;
    Q_EMIT showingTransformsChanged(m_showingTransforms);
}

void ClipboardPaletteModel::setTransformIndex(int index)
{
    if (m_transformIndex == index)
        return;
    m_transformIndex = index;
    Q_EMIT transformIndexChanged(m_transformIndex);
}

void ClipboardPaletteModel::setEditor(const std::optional<ClipboardEditorState> &editor)
{
    if (m_editor == editor)
        return;
    m_editor = editor;
    Q_EMIT editorChanged(m_editor);
}

void ClipboardPaletteModel::setPinboardNaming(const std::optional<PinboardNaming> &naming)
{
    if (m_pinboardNaming == naming)
        return;
    m_pinboardNaming = naming;
    Q_EMIT pinboardNamingChanged(m_pinboardNaming);
}

// --- Selection -------------------------------------------------------------------------------------

std::optional<ClipboardItem> ClipboardPaletteModel::selectedItem() const
{
    if (m_results.isEmpty())
        return std::nullopt;
    if (m_selectedID) {
        const qsizetype index = indexInResults(*m_selectedID);
        if (index >= 0)
            return m_results.at(index);
    }
    return m_results.first();
}

bool ClipboardPaletteModel::isSelected(const QUuid &id) const
{
    if (m_multiSelection.size() >= 2)
        return m_multiSelection.contains(id);
    const std::optional<ClipboardItem> current = selectedItem();
    return current && current->id() == id;
}

QList<ClipboardItem> ClipboardPaletteModel::selectedItems() const
{
    if (m_multiSelection.size() >= 2) {
        // Walking the results against a set gives display order whatever the order of the
        // multi-selection, and leaves out identities that are not listed.
        const QSet<QUuid> chosen(m_multiSelection.cbegin(), m_multiSelection.cend());
        QList<ClipboardItem> items;
        for (const ClipboardItem &item : m_results) {
            if (chosen.contains(item.id()))
                items.append(item);
        }
        return items;
    }
    if (std::optional<ClipboardItem> current = selectedItem())
        return {*current};
    return {};
}

// With A current and no multi-selection, toggling B gives A and B with B current; toggling B again
// leaves A alone, current once more. Toggling A itself at the start gives a multi-selection of
// one, which counts as the plain current item.
void ClipboardPaletteModel::toggleSelection(const QUuid &id)
{
    // The changes are made on local copies and published at the end, so each signal is sent at
    // most once and with the final value.
    QList<QUuid> selection = m_multiSelection;
    if (selection.isEmpty()) {
        // The current card joins, so that Command-clicking a second card selects two.
        const std::optional<ClipboardItem> current = selectedItem();
        if (current && current->id() != id)
            selection.append(current->id());
    }
    std::optional<QUuid> selected = m_selectedID;
    if (selection.contains(id)) {
        selection.removeAll(id);
        if (selected == id)
            selected = selection.isEmpty() ? std::nullopt : std::optional<QUuid>(selection.last());
    } else {
        selection.append(id);
        selected = id;
    }
    // The anchor moves to the toggled card even when it was just removed, so a following
    // Shift-click measures from the last card clicked.
    m_selectionAnchor = id;
    setMultiSelection(sortMultiSelectionByResults(std::move(selection)));
    setSelectedID(selected);
}

QList<QUuid> ClipboardPaletteModel::sortMultiSelectionByResults(QList<QUuid> ids) const
{
    QHash<QUuid, qsizetype> position;
    position.reserve(m_results.size());
    for (qsizetype i = 0; i < m_results.size(); ++i)
        position.insert(m_results.at(i).id(), i);
    // Identities no longer listed go after every listed one, in the order they had.
    const qsizetype missing = m_results.size();
    std::stable_sort(ids.begin(), ids.end(), [&](const QUuid &a, const QUuid &b) {
        return position.value(a, missing) < position.value(b, missing);
    });
    return ids;
}

// The range replaces the multi-selection instead of adding to it. With the anchor at position 4,
// extending to 2 selects 2, 3 and 4; extending next to 6 selects 4, 5 and 6, because the anchor
// stays and the current item is the moving end.
void ClipboardPaletteModel::extendSelection(const QUuid &to)
{
    std::optional<QUuid> anchor = m_selectionAnchor;
    if (!anchor) {
        const std::optional<ClipboardItem> current = selectedItem();
        anchor = current ? current->id() : to;
    }
    const qsizetype from = indexInResults(*anchor);
    const qsizetype target = indexInResults(to);
    // Either end may have left the list. Nothing has been written yet, so the selection and the
    // stored anchor stay as they were.
    if (from < 0 || target < 0)
        return;
    QList<QUuid> range;
    for (qsizetype i = std::min(from, target); i <= std::max(from, target); ++i)
        range.append(m_results.at(i).id());
    setMultiSelection(range);
    m_selectionAnchor = anchor;
    setSelectedID(to);
}

void ClipboardPaletteModel::extendSelection(int by)
{
    const std::optional<ClipboardItem> current = selectedItem();
    if (!current)
        return;
    const qsizetype start = std::max<qsizetype>(indexInResults(current->id()), 0);
    // With a current item the results are not empty, so the upper bound is at least 0, which
    // std::clamp needs. From position 3, steps of +1, +1 and -1 select 3 to 4, 3 to 5 and 3 to 4
    // again.
    const qsizetype target = std::clamp<qsizetype>(start + by, 0, m_results.size() - 1);
    // A new range starts at the current card.
    if (!m_selectionAnchor || m_multiSelection.isEmpty())
        m_selectionAnchor = current->id();
    extendSelection(m_results.at(target).id());
}

void ClipboardPaletteModel::selectAll()
{
    QList<QUuid> ids;
    // With 300 results this takes the first 120; with fewer, all of them. The current item is left
    // alone.
    const qsizetype count = std::min(m_results.size(), selectAllLimit);
    ids.reserve(count);
    for (qsizetype i = 0; i < count; ++i)
        ids.append(m_results.at(i).id());
    m_selectionAnchor = ids.isEmpty() ? std::nullopt : std::optional<QUuid>(ids.first());
    setMultiSelection(ids);
}

void ClipboardPaletteModel::moveSelection(int by)
{
    if (m_showingTransforms) {
        const qsizetype n = availableTransforms().size();
        if (n == 0)
            return;
        // Wraps at both ends; a proper modulo, so a step of any size stays in range.
        const qsizetype next = ((qsizetype(m_transformIndex) + by) % n + n) % n;
        // In C++ the remainder takes the sign of the dividend, hence the added n: with 5
        // transforms, a step of -1 from index 0 gives -1, then 4.
        setTransformIndex(int(next));
        return;
    }
    if (m_results.isEmpty())
        return;
    const std::optional<ClipboardItem> current = selectedItem();
    const qsizetype start = current ? std::max<qsizetype>(indexInResults(current->id()), 0) : 0;
    const qsizetype target = std::clamp<qsizetype>(start + by, 0, m_results.size() - 1);
    // Clearing the range and its anchor makes the next Shift-arrow start a new range at the card
    // reached here.
    setMultiSelection({});
    m_selectionAnchor.reset();
    setSelectedID(m_results.at(target).id());
    if (m_previewID)
        setPreviewID(m_selectedID);   // an open preview follows the selection
}

QList<ClipboardScope> ClipboardPaletteModel::availableScopes() const
{
    // The history must stay first: cycleScope falls back to index 0, and the list is never empty
    // thanks to it.
    QList<ClipboardScope> scopes{ClipboardScope::history()};
    const QList<Pinboard> boards = m_store.pinboards();
    for (const Pinboard &board : boards)
        scopes.append(ClipboardScope::pinboard(board.id()));
    return scopes;
}

void ClipboardPaletteModel::cycleScope(bool forward)
{
    const QList<ClipboardScope> scopes = availableScopes();
    const qsizetype count = scopes.size();
    // A scope that is not in the list gives -1 and is treated as the history. Adding count before
    // subtracting keeps the backward step non-negative: with 3 scopes, going back from 0 gives
    // index 2.
    const qsizetype index = std::max<qsizetype>(scopes.indexOf(m_scope), 0);
    setScope(scopes.at(forward ? (index + 1) % count : (index + count - 1) % count));
}

void ClipboardPaletteModel::togglePreview()
{
    if (m_previewID) {
        setPreviewID(std::nullopt);
        return;
    }
    const std::optional<ClipboardItem> current = selectedItem();
    setPreviewID(current ? std::optional<QUuid>(current->id()) : std::nullopt);
}

void ClipboardPaletteModel::reset()
{
    // Logged before the naming is cleared below, so the line shows what was pending.
    qCInfo(lcIsland, "model.reset (naming=%s)", qUtf8Printable(describe(m_pinboardNaming)));
    // Each assignment recomputes, as typing would.
    setQuery(QString());
    setFilter(ClipboardFilter::all);
    setAppFilter(std::nullopt);
    setDateFilter(ClipboardDateFilter::any);
    setShowingTransforms(false);
    setTransformIndex(0);
    setPreviewID(std::nullopt);
    setEditor(std::nullopt);
    setPinboardNaming(std::nullopt);
    setScope(ClipboardScope::history());
    // Needed even after setScope, which does nothing when the scope was already the history and
    // would then leave the old selection in place.
    refreshResults(true);   // also clears the multi-selection and its anchor
    setFocusRequest(m_focusRequest + 1);
}

// --- Transform strip, editor and pinboard naming -----------------------------------------------------

QList<ClipboardTransform> ClipboardPaletteModel::availableTransforms() const
{
    const std::optional<ClipboardItem> current = selectedItem();
    if (!current || !current->text() || current->kind() == ClipboardItemKind::file || current->isConcealed())
        return {};
    return applicableTransforms(*current->text());
}

void ClipboardPaletteModel::beginNewItem()
{
    setShowingTransforms(false);
    setPreviewID(std::nullopt);
    // The values follow the field order of ClipboardEditorState. The empty itemID is what makes
    // commitEditor create a clip instead of updating one.
    setEditor(ClipboardEditorState{std::nullopt, m_scope.pinboardID().value_or(Pinboard::promptsID()),
                                   QString(), QString(), true});
}

void ClipboardPaletteModel::beginEditing(const ClipboardItem &item)
{
    setShowingTransforms(false);
    setPreviewID(std::nullopt);
    const bool textual = item.kind() != ClipboardItemKind::image && item.kind() != ClipboardItemKind::file;
    ClipboardEditorState state;
    state.itemID = item.id();
    // The item's own board comes first, then the scope's, then the prompts board. commitEditor
    // uses it if the item is deleted while the editor is open.
    state.pinboardID = item.pinboardID().value_or(m_scope.pinboardID().value_or(Pinboard::promptsID()));
    state.title = item.customTitle().value_or(QString());
    // A concealed clip's text stays out of the editor: the state is shown, and a commit after the
    // clip vanished would otherwise write it out as a new, visible clip.
    state.text = item.isConcealed() ? QString() : item.text().value_or(QString());
    state.allowsTextEditing = textual && !item.isConcealed();
    setEditor(state);
}

bool ClipboardPaletteModel::commitEditor()
{
    if (!m_editor)
        return false;
    // A copy, because setEditor(std::nullopt) destroys the stored state while its values are still
    // needed.
    const ClipboardEditorState state = *m_editor;

    if (state.itemID) {
        // Looks through the whole store rather than the results, since an item hidden by the query
        // or a filter still exists.
        const QList<ClipboardItem> items = m_store.items();
        const bool exists = std::any_of(items.cbegin(), items.cend(), [&](const ClipboardItem &item) {
            return item.id() == *state.itemID;
        });
        if (exists) {
            m_store.updateItem(*state.itemID, state.title,
                               state.allowsTextEditing ? std::optional<QString>(state.text) : std::nullopt);
            setSelectedID(state.itemID);
            setEditor(std::nullopt);
            return true;
        }
        // A rename-only editor never owned a text to save: with its clip gone there is nothing to
        // keep, and writing its text field would turn a file's or image's text into a new clip.
        if (!state.allowsTextEditing)
            return false;
    }

    // A new clip, or an edited clip that was deleted meanwhile: what the user typed is kept as a
    // new clip in the editor's board.
    const std::optional<ClipboardItem> saved = m_store.addManualClip(
        state.text, state.title, state.pinboardID, m_scheduler.now());
    // The editor stays open with its contents when the store saves nothing, so the typed text is
    // not lost.
    if (!saved)
        return false;
    setScope(ClipboardScope::pinboard(state.pinboardID));
    setQuery(QString());   // recomputes, so the new clip is listed
    // Must follow both calls above: the scope change makes the first result current, and a refresh
    // replaces a selected identity that is not listed yet.
    setSelectedID(saved->id());
    setEditor(std::nullopt);
    return true;
}

void ClipboardPaletteModel::commitPinboardName(const QString &name)
{
    qCInfo(lcIsland, "commitPinboardName(\"%s\") naming=%s", qUtf8Printable(name),
           qUtf8Printable(describe(m_pinboardNaming)));
    const QString trimmed = Text::trimmedWhitespaceAndNewlines(name);
    if (!trimmed.isEmpty() && m_pinboardNaming) {
        switch (m_pinboardNaming->kind()) {
        case PinboardNaming::Kind::newBoard: {
            const Pinboard board = m_store.createPinboard(trimmed, std::nullopt);
            // createPinboard has returned the new board by now, so the scope can move to it at
            // once without waiting for the queued pinboardsChanged.
            setScope(ClipboardScope::pinboard(board.id()));
            break;
        }
        case PinboardNaming::Kind::rename:
            m_store.updatePinboard(m_pinboardNaming->boardID(), trimmed, std::nullopt);
            break;
        }
    }
    // Comes last because the switch reads m_pinboardNaming. It also runs for a blank name, so
    // submitting one closes the field like a cancel.
    setPinboardNaming(std::nullopt);
}
