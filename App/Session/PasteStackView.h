#pragma once

#include <QFontMetrics>
#include <QList>
#include <QPainterPath>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>

#include "App/Shell/IslandAccent.h"

class ClipboardItem;
class PasteStack;
class QMenu;
class AppSettings;

// The paste stack panel's content: a header with the count and the stack's commands, one row per
// queued item with the head marked "Next", and a hint at the bottom. Drawn by hand on a dark,
// rounded surface; rows are reordered by dragging them, the panel is moved by dragging its
// background. Follows the stack's published state.
//
// A screen reader reads what is drawn: the count, the options and close buttons, a list of the
// rows (each named by its title, the head also "next") with each row's remove button, and the
// empty text or the hint. The buttons' actions do what their clicks do.
class PasteStackView final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int headerHeight = 40;
    // The hint's padding above and below its lines.
    static constexpr int footerPadding = 8;
    static constexpr int rowHeight = 30;
    static constexpr int horizontalPadding = 12;
    static constexpr qreal cornerRadius = 14;

    // `stack` and `settings` (whose accent item the view follows) must outlive the view.
    PasteStackView(PasteStack &stack, const AppSettings &settings, QWidget *parent = nullptr);

    // --- What it shows: pure -------------------------------------------------------------------
    static QString title() { return QStringLiteral("Paste Stack"); }
    static QString emptyText() { return QStringLiteral("Copy anything and it joins the stack."); }
    static QString footerText();
    static QString closeToolTip() { return QStringLiteral("Close the stack"); }
    // "1 item", "n items": the count as it is read.
    static QString countText(qsizetype count);
    // The hint as drawn in `width` with `metrics`: on one line when it fits, else one line for
    // each of its two keys.
    static QStringList footerLines(const QFontMetrics &metrics, int width);
    // The symbol of a row: "lock.fill" for a concealed item, else its kind's.
    static QString symbolName(const ClipboardItem &item);
    struct Row
    {
        QString symbol;
        QString title;
        bool isNext = false;   // the head: "Next" and the lighter background
        friend bool operator==(const Row &, const Row &) = default;
    };
    static QList<Row> rows(const QList<ClipboardItem> &entries);
    // The surface's rounded outline in `rect`.
    static QPainterPath outline(const QRectF &rect);

    // --- Where things are, in view coordinates ---------------------------------------------------
    QRect menuButtonRect() const;
    QRect closeButtonRect() const;
    QRect bodyRect() const;
    QRect footerRect() const;
    int footerHeight() const;
    QRect countRect() const;
    // Row `index` as scrolled now (it may lie outside the body).
    QRect rowRect(int index) const;
    QRect removeButtonRect(int index) const;
    // The row under `point`, or none.
    std::optional<int> rowAt(QPoint point) const;
    // The gap a row dragged to `point` would be dropped into: 0 (before the first) ... count.
    int dropOffsetAt(QPoint point) const;
    int scrollOffset() const { return m_scroll; }

    // The header menu, freshly built: "Paste All", "Reverse Order", "Paste as Plain Text".
    QMenu *makeMenu(QWidget *parent);

    // --- What the buttons do, for a click and for a screen reader alike ---------------------------
    QList<Row> shownRows() const;
    // Opens the header menu under its button.
    void showMenu();
    void closeStack();
    void removeRow(int index);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    bool event(QEvent *event) override;

private:
    void entriesChanged();
    void setScroll(int scroll);
    int maxScroll() const;
    QFont uiFont(qreal size, bool semibold = false) const;
    QFont footerFont() const { return uiFont(10.5); }

    PasteStack &m_stack;
    IslandAccent m_accent = IslandAccent{};
    int m_scroll = 0;
    // A press on a row that may become a drag of it; a press on the background moves the window.
    std::optional<int> m_pressedRow;
    QPoint m_pressPoint;
    bool m_draggingRow = false;
    int m_dropOffset = 0;
    std::optional<QPoint> m_windowGrab;   // the press point in the window
};
