/*
 * Lays out a header over a row of chips, one for each transform the palette model offers, or a
 * message when it offers none. Data flows one way: the model's signals lead to refresh(), which
 * rebuilds the chips if the list differs, while a move of the highlight just repaints them. Each
 * chip holds its position and compares it with the model's index while painting, so no highlight
 * state is stored here. Clicks go out through queued connections, to the presenter for a chip and
 * to the model for the back button.
 */
#include "App/Palette/ClipboardTransformStrip.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QTextLayout>
#include <QVBoxLayout>

#include "App/Clipboard/ClipboardHistoryStore.h"
#include "App/Content/ClipboardItemDisplay.h"
#include "App/Island/IslandFont.h"
#include "App/Island/StyledButton.h"
#include "App/Island/Symbols.h"
#include "App/Palette/PaletteDrawing.h"
#include "App/Session/ClipboardIslandPresenter.h"

using namespace Qt::StringLiterals;

TransformChipRing transformChipRing(int position, int transformIndex, IslandAccent accent)
{
    if (position == transformIndex)
        return TransformChipRing{color(accent), 2.5};
    return TransformChipRing{IslandPalette::hairline(), 1};
}

namespace {

// A label that keeps to one line and cuts its text at the end.
class ElidedLabel final : public QLabel
{
public:
    using QLabel::QLabel;
    // Zero width lets a layout shrink the label below the length of its text; the height stays
    // QLabel's own.
    QSize minimumSizeHint() const override { return QSize(0, QLabel::minimumSizeHint().height()); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.setFont(font());
        // Elided at paint time against the current width, so text() keeps the full title and a
        // wider label shows more of it.
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, width());
        painter.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft, shown);
    }
};

// One transform chip: the symbol over the title (at most two lines), on the card fill, with its
// ring.
class TransformChip final : public StyledButton
{
public:
    // The position is fixed for the chip's life, so a changed list needs new chips rather than
    // reordered ones. The model is held by reference and read in every paint, so it must outlive
    // the chip.
    TransformChip(ClipboardTransform transform, int position, ClipboardPaletteModel &model,
                  const AppSettings &settings, QWidget *parent)
        : StyledButton(parent)
        , m_transform(transform)
        , m_position(position)
        , m_model(model)
    {
        setFixedSize(ClipboardTransformStrip::chipSize);
        setCursor(Qt::PointingHandCursor);
        // A click leaves the keyboard focus where it was.
        setFocusPolicy(Qt::NoFocus);
        setText(title(transform));
        setObjectName(rawValue(transform));
        setAccessibleName(title(transform));
        // The callback stores the accent and asks for a repaint; paintEvent uses the stored value
        // and does not look at the settings.
        followIslandAccent(settings, this, [this](IslandAccent accent) {
            m_accent = accent;
            update();
        });
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const TransformChipRing ring = transformChipRing(m_position, m_model.transformIndex(), m_accent);
        const QRectF box(rect());
        painter.setPen(Qt::NoPen);
        painter.setBrush(IslandPalette::cardFill());
        painter.drawRoundedRect(box, 12, 12);
        // Stroked inside the outline: the ring stays within the chip's frame.
        const qreal inset = ring.width / 2;
        painter.setPen(QPen(ring.color, ring.width));
        painter.setBrush(Qt::NoBrush);
        // With the 2.5 ring the inset is 1.25 and the radius 10.75, so the stroke's outer edge
        // follows the card's own corner of 12. With the 1 wide ring they are 0.5 and 11.5.
        painter.drawRoundedRect(box.adjusted(inset, inset, -inset, -inset), 12 - inset, 12 - inset);

        const QColor ink(255, 255, 255, qRound(255 * 0.92));
        const QFont titleFont = IslandFont::system(11.5, QFont::Medium);
        const QFontMetricsF metrics(titleFont);
        // Title laid out on at most two lines, centred.
        QTextLayout layout(text(), titleFont);
        QTextOption option(Qt::AlignHCenter);
        option.setWrapMode(QTextOption::WordWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        // Leaves 6 at each side, matching the x offset the layout is drawn at below: 118 - 12
        // gives 106 for the text.
        const qreal textWidth = box.width() - 12;
        int lines = 0;
        // Ends after two lines or when the text runs out, whichever comes first. Words beyond the
        // second line are not drawn, and no ellipsis marks the cut.
        while (lines < 2) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            line.setLineWidth(textWidth);
            line.setPosition(QPointF(0, lines * metrics.lineSpacing()));
            ++lines;
        }
        layout.endLayout();
        const qreal symbolHeight = 22;
        const qreal textHeight = lines * metrics.lineSpacing();
        // Centres symbol, gap of 10 and text as one block, so a one-line title sits lower than a
        // two-line one. With a line spacing of 14, two lines make 22 + 10 + 28 = 60, and the top
        // is (96 - 60) / 2 = 18.
        const qreal top = (box.height() - (symbolHeight + 10 + textHeight)) / 2;
        Symbols::draw(painter, QRectF(0, top, box.width(), symbolHeight),
                      systemImage(m_transform), 20, ink);
        painter.setPen(ink);
        layout.draw(&painter, QPointF(6, top + symbolHeight + 10));
    }

private:
    ClipboardTransform m_transform;
    int m_position;
    ClipboardPaletteModel &m_model;
    IslandAccent m_accent = IslandAccent{};
};

// The back button: a chevron on a subtle circle.
class BackButton final : public StyledButton
{
public:
    explicit BackButton(QWidget *parent) : StyledButton(parent)
    {
        setFixedSize(24, 24);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
        setToolTip(u"Back"_s);
        setAccessibleName(u"Back"_s);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(IslandPalette::subtleFill());
        painter.drawEllipse(QRectF(rect()));
        Symbols::draw(painter, QRectF(rect()), u"chevron.left"_s, 11,
                      QColor(255, 255, 255, qRound(255 * 0.75)));
    }
};

} // namespace

// The presenter, its model and the settings are kept by reference and must outlive the strip.
ClipboardTransformStrip::ClipboardTransformStrip(const ClipboardItem &item, ClipboardIslandPresenter &presenter,
                                                 const AppSettings &settings, QWidget *parent)
    : QWidget(parent)
    , m_item(item)
    , m_presenter(presenter)
    , m_model(presenter.model())
    , m_settings(settings)
{
    setObjectName(u"ClipboardTransformStrip"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(8);
    m_back = new BackButton(this);
    m_back->setObjectName(u"backButton"_s);
    header->addWidget(m_back);
    auto *heading = new QLabel(u"Transform"_s, this);
    PaletteDrawing::styleLabel(heading, 13, QFont::DemiBold, Qt::white);
    header->addWidget(heading);
    m_title = new ElidedLabel(this);
    PaletteDrawing::styleLabel(m_title, 12, QFont::Normal, IslandPalette::tertiaryText());
    // Ignored width and the stretch of 1 give the title whatever room the heading and the note
    // leave, however long its text is.
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    header->addWidget(m_title, 1);
    auto *note = new QLabel(u"The result is added to Clipboard"_s, this);
    PaletteDrawing::styleLabel(note, 11, QFont::Normal, IslandPalette::tertiaryText());
    header->addWidget(note);
    column->addLayout(header);

    m_empty = new QLabel(u"No transforms apply to this item."_s, this);
    PaletteDrawing::styleLabel(m_empty, 12, QFont::Normal, IslandPalette::secondaryText());
    column->addWidget(m_empty);

    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The island's surface shows through.
    QPalette clear = m_scroll->palette();
    clear.setColor(QPalette::Base, Qt::transparent);
    clear.setColor(QPalette::Window, Qt::transparent);
    m_scroll->setPalette(clear);
    m_scroll->viewport()->setAutoFillBackground(false);
    // The extra 2 is the row layout's margin of 1 above and below the chips, so their full height
    // fits: 96 + 2 = 98.
    m_scroll->setFixedHeight(chipSize.height() + 2);
    // Created without a parent because setWidget() below hands it to the scroll area, which then
    // owns it.
    m_row = new QWidget;
    m_row->setAutoFillBackground(false);
    m_rowLayout = new QHBoxLayout(m_row);
    m_rowLayout->setContentsMargins(1, 1, 1, 1);
    m_rowLayout->setSpacing(10);
    // Keeps the row at its layout's size hint as chips come and go. The row can thus grow wider
    // than the viewport instead of squeezing the chips.
    m_rowLayout->setSizeConstraint(QLayout::SetFixedSize);
    m_scroll->setWidget(m_row);
    column->addWidget(m_scroll);
    column->addStretch(1);

    // Queued: leaving the strip lets the palette take it away, which must not happen inside the
    // click.
    connect(m_back, &QAbstractButton::clicked, this, [this] { m_model.setShowingTransforms(false); },
            Qt::QueuedConnection);
    // The chips follow the current item; the ring follows the highlight.
    connect(&m_model, &ClipboardPaletteModel::selectedIDChanged, this, &ClipboardTransformStrip::refresh);
    // Results can change while the selected ID stays the same, so both signals lead to refresh().
    // Neither touches the header's title; that changes through setItem().
    connect(&m_model, &ClipboardPaletteModel::resultsChanged, this, &ClipboardTransformStrip::refresh);
    // All chips repaint, since one loses the accent ring and another gains it; each reads the new
    // index itself.
    connect(&m_model, &ClipboardPaletteModel::transformIndexChanged, this, [this] {
        for (QWidget *chip : std::as_const(m_chips))
            chip->update();
    });
    // Must come last: it writes to the title, the row, the message and the scroll area built
    // above.
    setItem(item);
}

ClipboardTransformStrip::~ClipboardTransformStrip() = default;

// The chips come from the model and not from `item`, so header and chips agree only if the caller
// passes the model's current item.
void ClipboardTransformStrip::setItem(const ClipboardItem &item)
{
    m_item = item;
    m_title->setText(visibleTitle(item));
    m_title->update();
    refresh();
}

void ClipboardTransformStrip::refresh()
{
    const QList<ClipboardTransform> transforms = m_model.availableTransforms();
    // An equal list keeps its chips, so moving between items with the same transforms recreates
    // nothing. Any difference rebuilds the whole row, because positions may shift: going from A, B
    // to B alone gives B a new chip at position 0.
    if (transforms != m_transforms || (m_chips.isEmpty() && !transforms.isEmpty())) {
        qDeleteAll(m_chips);
        m_chips.clear();
        m_transforms = transforms;
        for (int i = 0; i < transforms.size(); ++i) {
            const ClipboardTransform transform = transforms.at(i);
            auto *chip = new TransformChip(transform, i, m_model, m_settings, m_row);
            // Queued, because applying a transform may change the results and make refresh()
            // delete this chip; by then its own click handling has returned. The transform is
            // captured by value, so the handler does not need the chip.
            connect(chip, &QAbstractButton::clicked, this,
                    [this, transform] { m_presenter.applyTransform(transform); }, Qt::QueuedConnection);
            m_rowLayout->addWidget(chip);
            m_chips.append(chip);
        }
        // Gives the row its new size now, without waiting for the next layout pass.
        m_row->adjustSize();
    }
    // Runs even when the list is unchanged: a first call with no transforms builds nothing but
    // still has to show the message and hide the row.
    m_empty->setVisible(m_transforms.isEmpty());
    m_scroll->setVisible(!m_transforms.isEmpty());
}
