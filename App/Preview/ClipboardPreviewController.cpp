#include "App/Preview/ClipboardPreviewController.h"

#include <QGuiApplication>
#include <QPainterPath>
#include <QRegion>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include "App/Content/AppIconCache.h"
#include "App/Island/AccessibleWindow.h"
#include "App/Clipboard/ClipboardHistoryStore.h"
#include "App/Platform/AppSettings.h"
#include "App/Session/ClipboardIslandPresenter.h"
#include "App/Content/ClipboardItemDisplay.h"
#include "App/Session/ClipboardPaletteModel.h"
#include "App/Island/IslandPanel.h"
#include "App/Island/IslandWindowController.h"
#include "App/Platform/DeviceOwnerAuth.h"
#include "App/Platform/ScreenCaptureExclusion.h"
#include "App/Platform/UserDefaults.h"
#include "App/Content/FileThumbnailStore.h"
#include "App/Content/LinkPreviewStore.h"
#include "App/Content/PDFPreview.h"
#include "App/Preview/PasswordPromptDialog.h"
#include "App/Preview/PreviewImageLoader.h"
#include "App/Island/AppState.h"
#include "Kit/Support/Text.h"

#include <algorithm>
#include <cmath>

namespace {

// The preview's window: outside the window manager like the island, above other windows, on every
// desktop, never in a task bar and never focused.
class PreviewPanel final : public QWidget
{
public:
    PreviewPanel()
        : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                               | Qt::BypassWindowManagerHint | Qt::WindowDoesNotAcceptFocus
                               | Qt::NoDropShadowWindowHint)
    {
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_NoSystemBackground);
        setAttribute(Qt::WA_QuitOnClose, false);
        setFocusPolicy(Qt::NoFocus);
        setWindowTitle(QStringLiteral("Orbelle Preview"));
        exposeAccessibleWindow(this, QAccessible::Window);
    }
};

// Rows of text for the panel's height: lines, or one row per 90 characters when longer. Counting
// stops where the height can grow no more.
qsizetype textRows(const ClipboardItem &item)
{
    constexpr qsizetype charactersPerRow = 90;
    constexpr qsizetype enoughRows = 32;   // 32 × 18 + 116 is past the tallest panel
    const QString text = item.text().value_or(QString());
    const qsizetype lines = item.lineCount();
    if (lines >= enoughRows)
        return lines;
    const qsizetype limit = enoughRows * charactersPerRow;
    if (Text::hasMoreGraphemesThan(text, limit))
        return enoughRows;
    const qsizetype characters = Text::graphemeCount(text);
    return std::max(lines, (characters + charactersPerRow - 1) / charactersPerRow);
}

// The password window, made when it is first needed: most runs never ask, and making it (its
// buttons load the style's icons) would cost start-up a frame or more.
class PromptOnFirstUse final : public CredentialPrompter
{
public:
    explicit PromptOnFirstUse(PasswordPromptDialog::Environment environment)
        : m_environment(std::move(environment))
    {
    }

    void ask(const Request &request, Answer answer) override { dialog().ask(request, std::move(answer)); }
    void inform(const QString &reason, const QString &message, std::function<void()> cancelled) override
    {
        dialog().inform(reason, message, std::move(cancelled));
    }
    void close() override
    {
        if (m_dialog)
            m_dialog->close();
    }

private:
    PasswordPromptDialog &dialog()
    {
        if (!m_dialog)
            m_dialog = std::make_unique<PasswordPromptDialog>(m_environment);
        return *m_dialog;
    }

    PasswordPromptDialog::Environment m_environment;
    std::unique_ptr<PasswordPromptDialog> m_dialog;
};

} // namespace

ClipboardPreviewController::ClipboardPreviewController(Environment environment, QObject *parent)
    : QObject(parent)
    , m_env(std::move(environment))
{
    Q_ASSERT(m_env.model && m_env.store && m_env.appState && m_env.scheduler && m_env.view.links
             && m_env.view.files);
    if (!m_env.presentationPanel) {
        m_env.presentationPanel = []() -> IslandPanel * {
            IslandWindowController *controller = IslandWindowController::current();
            return controller ? controller->panelForPresentation() : nullptr;
        };
    }
    if (!m_env.visibleFrame) {
        m_env.visibleFrame = [](const QWidget *panel) -> std::optional<QRect> {
            const QScreen *screen = panel ? panel->screen() : nullptr;
            if (!screen)
                return std::nullopt;
            return screen->availableGeometry();
        };
    }
    if (!m_env.isCompositing)
        m_env.isCompositing = [] { return false; };
    if (!m_env.view.store)
        m_env.view.store = m_env.store;
}

ClipboardPreviewController::~ClipboardPreviewController() = default;

std::unique_ptr<CredentialPrompter>
ClipboardPreviewController::makePasswordPrompter(PasswordPromptDialog::Environment environment)
{
    return std::make_unique<PromptOnFirstUse>(std::move(environment));
}

// --- Following the model ------------------------------------------------------------------------------

void ClipboardPreviewController::start()
{
    if (m_started)
        return;
    m_started = true;
    connect(m_env.model, &ClipboardPaletteModel::previewIDChanged, this,
            &ClipboardPreviewController::deliverPreviewID, Qt::QueuedConnection);
    connect(m_env.store, &ClipboardHistoryStore::itemsChanged, this, &ClipboardPreviewController::refresh,
            Qt::QueuedConnection);
    // The palette's reveal key: queued like the preview's own changes, so that a preview opened just
    // before it is on screen when it is taken.
    connect(m_env.model, &ClipboardPaletteModel::revealRequestChanged, this,
            &ClipboardPreviewController::revealShownItem, Qt::QueuedConnection);
    connect(m_env.view.links, &LinkPreviewStore::previewsChanged, this, &ClipboardPreviewController::scheduleRefresh,
            Qt::QueuedConnection);
    connect(m_env.view.files, &FileThumbnailStore::thumbnailReady, this,
            &ClipboardPreviewController::scheduleRefresh, Qt::QueuedConnection);
    // The island's state is not part of the model's value; a preview must not outlive the open
    // palette whatever the state moves through.
    connect(m_env.appState, &AppState::currentStateChanged, this, &ClipboardPreviewController::refresh,
            Qt::QueuedConnection);
    QMetaObject::invokeMethod(
        this, [this] { deliverPreviewID(m_env.model->previewID()); }, Qt::QueuedConnection);
}

void ClipboardPreviewController::deliverPreviewID(const std::optional<QUuid> &id)
{
    // Repeats of the same value are dropped before they reach the panel.
    if (m_lastPreviewID && *m_lastPreviewID == id)
        return;
    m_lastPreviewID = id;
    showPreview(id);
}

void ClipboardPreviewController::revealShownItem()
{
    // As a click on "Show": only a hidden item on screen, and not while a check runs.
    if (isShowing() && m_view && m_view->isLocked())
        m_view->reveal();
}

void ClipboardPreviewController::scheduleRefresh()
{
    m_debounce = m_env.scheduler->asyncAfter(previewDebounce, [this] { refresh(); });
}

void ClipboardPreviewController::refresh()
{
    if (const std::optional<QUuid> id = m_env.model->previewID())
        showPreview(id);
    else if (isShowing())
        hide();
}

// --- Showing -------------------------------------------------------------------------------------------

void ClipboardPreviewController::showPreview(const std::optional<QUuid> &previewID)
{
    if (!previewID)
        return hide();
    std::optional<ClipboardItem> item;
    for (const ClipboardItem &candidate : m_env.store->items()) {
        if (candidate.id() == *previewID) {
            item = candidate;
            break;
        }
    }
    if (!item || m_env.appState->currentState() != IslandState::fullExpanded)
        return hide();
    IslandPanel *island = m_env.presentationPanel();
    if (!island)
        return hide();
    const std::optional<QRect> visible = m_env.visibleFrame(island);
    if (!visible)
        return hide();

    const QSizeF size = preferredSize(*item, *visible, *m_env.view.links, *m_env.view.files);
    const qreal islandHeight =
        m_env.appState->islandSize(IslandState::fullExpanded, island->islandMetrics().notchSize).height();
    const QRectF frame = placement(QRectF(island->geometry()), islandHeight, size, *visible);

    if (!m_panel) {
        m_panel = std::make_unique<PreviewPanel>();
        m_view = new ClipboardPreviewView(m_env.view, m_panel.get());
    }
    const bool wasShowing = isShowing();
    const std::optional<ClipboardItem> before = shownItem();
    const QRect pixels(int(std::lround(frame.x())), int(std::lround(frame.y())), int(std::lround(frame.width())),
                       int(std::lround(frame.height())));
    m_panel->setGeometry(pixels);
    m_view->setGeometry(QRect(QPoint(0, 0), pixels.size()));
    m_view->setItem(*item);
    // Without a compositor the translucent corners would show black: the card's outline becomes
    // the window's shape.
    if (m_env.isCompositing())
        m_panel->clearMask();
    else
        m_panel->setMask(QRegion(ClipboardPreviewView::outline(QRectF(QPointF(0, 0), pixels.size()))
                                     .toFillPolygon()
                                     .toPolygon(),
                                 Qt::WindingFill));
    // Read at every show: a change applies at the next one.
    if (m_env.captureExclusion)
        m_env.captureExclusion->setExcluded(m_panel.get(), !m_env.appState->settings().showInScreenRecordings.value());
    m_panel->setWindowOpacity(1.0);
    if (!m_panel->isVisible())
        m_panel->show();
    m_panel->raise();
    raiseTransientWindows();
    if (!wasShowing || before != item)
        Q_EMIT shownItemChanged();
}

void ClipboardPreviewController::raiseTransientWindows()
{
    // A window that belongs to the panel (the password prompt its "Show" opened) stays above it
    // when the panel is raised again for a refresh.
    const QWindow *panel = m_panel ? m_panel->windowHandle() : nullptr;
    if (!panel)
        return;
    const QWindowList windows = QGuiApplication::topLevelWindows();
    for (QWindow *window : windows) {
        if (window->isVisible() && window->transientParent() == panel)
            window->raise();
    }
}

void ClipboardPreviewController::hide()
{
    if (!m_panel || !m_panel->isVisible())
        return;
    m_panel->hide();
    Q_EMIT shownItemChanged();
}

bool ClipboardPreviewController::isShowing() const
{
    return m_panel && m_panel->isVisible();
}

std::optional<ClipboardItem> ClipboardPreviewController::shownItem() const
{
    if (!isShowing() || !m_view)
        return std::nullopt;
    return m_view->item();
}

// --- Geometry ------------------------------------------------------------------------------------------

namespace {

QSizeF sizeByKind(const ClipboardItem &item, const QRectF &visibleFrame, const LinkPreviewStore &links,
                  const FileThumbnailStore &files)
{
    const qreal screenWidth = visibleFrame.width();
    const qreal screenHeight = visibleFrame.height();
    const qreal maxW = std::min(screenWidth - 80, 720.0);
    const qreal maxH = std::min(screenHeight * 0.55, 480.0);

    if (item.isConcealed())
        return {440, 260};
    if (emailAddress(item))
        return {520, 250};
    const std::optional<QStringList> &paths = item.filePaths();
    switch (item.kind()) {
    case ClipboardItemKind::text:
    case ClipboardItemKind::code: {
        const qreal height = std::max(std::min(qreal(textRows(item)) * 18 + 92 + 24, maxH), 220.0);
        return {maxW, height};
    }
    case ClipboardItemKind::url: {
        const std::optional<LinkPreview> preview = links.preview(item);
        if (preview && preview->imageFile)
            return {560, std::min(470.0, maxH + 40)};
        return {560, 230};
    }
    case ClipboardItemKind::color:
        return {380, 300};
    case ClipboardItemKind::image: {
        const std::optional<qint64> pw = item.imagePixelWidth();
        const std::optional<qint64> ph = item.imagePixelHeight();
        if (pw && ph && *pw >= 1 && *ph >= 1) {
            const qreal s = std::min((maxH - 92) / qreal(*ph), std::min((maxW - 32) / qreal(*pw), 1.0));
            return {std::max(qreal(*pw) * s + 32, 360.0), std::max(qreal(*ph) * s + 92, 240.0)};
        }
        return {520, 380};
    }
    case ClipboardItemKind::file: {
        const qsizetype n = paths ? paths->size() : 0;
        if (n == 1 && PDFPreview::hasPDFExtension(paths->first()))
            return {std::min(maxW, 640.0), std::min(screenHeight * 0.7, 620.0)};
        if (n == 1 && files.thumbnail(paths->first()))
            return {520, std::min(420.0, maxH)};
        return {520, std::min(230.0 + 20.0 * qreal(std::max<qsizetype>(n - 1, 0)), maxH)};
    }
    }
    return {520, 380};
}

} // namespace

QSizeF ClipboardPreviewController::preferredSize(const ClipboardItem &item, const QRectF &visibleFrame,
                                                 const LinkPreviewStore &links, const FileThumbnailStore &files)
{
    QSizeF size = sizeByKind(item, visibleFrame, links, files);
    // The narrow panels (a colour's, a hidden item's) grow as wide as their footer needs (a hidden
    // item's widest, with the reveal key), so that none of its keys is left out; within the screen.
    // The other kinds keep their widths.
    if (item.kind() == ClipboardItemKind::color || item.isConcealed()) {
        const qreal maxW = std::min(visibleFrame.width() - 80, 720.0);
        const qreal footer = ClipboardPreviewView::footerWidth(item, item.isConcealed());
        size.setWidth(std::max(size.width(), std::min(footer, maxW)));
    }
    return size;
}

QRectF ClipboardPreviewController::placement(const QRectF &island, qreal islandHeight, const QSizeF &size,
                                             const QRectF &visibleFrame)
{
    const qreal w = size.width();
    const qreal h = size.height();
    qreal x = island.center().x() - w * 0.5;
    qreal y = island.top() + islandHeight + islandGap;
    x = std::max(x, visibleFrame.left() + edgeInset);
    // The right edge last: it wins when the panel is wider than the frame allows.
    x = std::min(x, visibleFrame.left() + visibleFrame.width() - w - edgeInset);
    // Never below the visible frame; nothing keeps it from the top.
    y = std::min(y, visibleFrame.top() + visibleFrame.height() - edgeInset - h);
    return {x, y, w, h};
}
