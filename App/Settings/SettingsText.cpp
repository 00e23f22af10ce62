#include "App/Settings/SettingsText.h"

#include <QLabel>

#include "App/Island/IslandFont.h"

namespace SettingsText {

QColor primary()
{
    return QColor::fromRgbF(1, 1, 1, 0.85f);
}

QColor secondary()
{
    return QColor::fromRgbF(1, 1, 1, 0.55f);
}

QFont titleFont()
{
    return IslandFont::system(13);
}

QFont hintFont()
{
    return IslandFont::system(11);
}

void setColor(QLabel *label, const QColor &color)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

QLabel *makeLabel(const QString &text, const QFont &font, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(font);
    label->setTextFormat(Qt::PlainText);
    setColor(label, color);
    return label;
}

QLabel *makeTitle(const QString &text, QWidget *parent)
{
    return makeLabel(text, titleFont(), primary(), parent);
}

QLabel *makeHint(const QString &text, QWidget *parent)
{
    QLabel *label = makeLabel(text, hintFont(), secondary(), parent);
    label->setWordWrap(true);
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    return label;
}

} // namespace SettingsText
