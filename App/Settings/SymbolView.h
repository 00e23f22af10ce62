#pragma once

#include <QColor>
#include <QWidget>

// A symbol of the Symbols table at a text size, centred in a box of a fixed width (status icons of
// the rows). Not interactive.
class SymbolView final : public QWidget
{
    Q_OBJECT
public:
    SymbolView(QString systemName, qreal pointSize, QColor color, int width, QWidget *parent = nullptr);

    void setColor(const QColor &color);
    QColor color() const { return m_color; }
    void setSymbol(const QString &systemName);
    QString symbol() const { return m_name; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_name;
    qreal m_pointSize;
    QColor m_color;
    int m_width;
};
