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
    // As tall as the text wraps at the width the row gives it: without height-for-width the
    // layout would take the height of the label's guessed width, a gap under a short hint.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    policy.setHeightForWidth(true);
    label->setSizePolicy(policy);
    return label;
}

} // namespace SettingsText
