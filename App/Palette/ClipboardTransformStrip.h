#pragma once

#include <QColor>
#include <QList>
#include <QWidget>

#include "App/Shell/IslandAccent.h"
#include "Kit/Model/ClipboardItem.h"
#include "Kit/Model/ClipboardTransform.h"

class AppSettings;
class ClipboardIslandPresenter;
class ClipboardPaletteModel;
class QHBoxLayout;
class QLabel;
class QScrollArea;
class QAbstractButton;

// The ring of a transform chip: the highlighted chip (its position equals the highlight index)
// gets the accent colour 2.5 wide, every other chip the hairline 1 wide. An index outside the list
// rings no chip.
struct TransformChipRing
{
    QColor color;
    qreal width = 1;
    friend bool operator==(const TransformChipRing &, const TransformChipRing &) = default;
};
TransformChipRing transformChipRing(int position, int transformIndex, IslandAccent accent);

// The transform strip: a header naming the item ("Transform", its title on one line, "The result is
// added to Clipboard") with a back button, then one 118 × 96 chip per transform that applies to
// the current item, or "No transforms apply to this item." when none does. A chip click applies
// that transform through the presenter (the highlight stays where it is); the back button hides the
// strip. The highlight follows the model's transform index; the keys belong to the keyboard
// session. The accent is read from the settings at every repaint. Main thread only.
class ClipboardTransformStrip final : public QWidget
{
    Q_OBJECT
public:
    static constexpr QSize chipSize{118, 96};

    ClipboardTransformStrip(const ClipboardItem &item, ClipboardIslandPresenter &presenter,
                            const AppSettings &settings, QWidget *parent = nullptr);
    ~ClipboardTransformStrip() override;

    // The item the header names (the palette passes the current item).
    void setItem(const ClipboardItem &item);
    const ClipboardItem &item() const { return m_item; }

    // The transforms shown as chips, in order.
    QList<ClipboardTransform> shownTransforms() const { return m_transforms; }
    QList<QWidget *> chips() const { return m_chips; }
    QAbstractButton *backButton() const { return m_back; }
    QLabel *titleLabel() const { return m_title; }
    QLabel *emptyMessage() const { return m_empty; }
    QScrollArea *chipRow() const { return m_scroll; }

private:
    void refresh();

    ClipboardItem m_item;
    ClipboardIslandPresenter &m_presenter;
    ClipboardPaletteModel &m_model;
    const AppSettings &m_settings;
    QList<ClipboardTransform> m_transforms;
    QList<QWidget *> m_chips;

    QAbstractButton *m_back = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_empty = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_row = nullptr;
    QHBoxLayout *m_rowLayout = nullptr;
};
