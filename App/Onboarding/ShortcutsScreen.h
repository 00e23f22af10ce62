#pragma once

#include <QList>
#include <QPair>
#include <QWidget>

#include <functional>

#include "App/Shell/ClipboardHotKeyPreset.h"

class PrimaryButton;
class ScreenFrame;

// The third step: the keys of the palette, as keycaps beside what they do, named as they are
// pressed here.
class ShortcutsScreen final : public QWidget
{
    Q_OBJECT
public:
    static const QString title;
    static const QString subtitle;

    // One row: the key text, then what it does.
    using Row = QPair<QString, QString>;
    // The six rows, the first with the palette's hot key `hotKey`.
    static QList<Row> rows(ClipboardHotKeyPreset hotKey);

    ShortcutsScreen(std::function<void()> back, std::function<void()> next, QList<Row> rows,
                    QWidget *parent = nullptr);

    const QList<Row> &shownRows() const { return m_rows; }
    PrimaryButton *primaryButton() const { return m_primary; }
    ScreenFrame *frame() const { return m_frame; }

private:
    QList<Row> m_rows;
    ScreenFrame *m_frame;
    PrimaryButton *m_primary;
};
