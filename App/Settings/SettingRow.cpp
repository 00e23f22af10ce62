/*
 * Lays out a row as texts that take the spare width, followed by a spacer and the trailing
 * control, with a leading view inserted in front on request. The static lookups go the other way,
 * from a control up through its parents to the row, which is how a control borrows the row's title
 * as its name.
 */
#include "App/Settings/SettingRow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "App/Settings/SettingsText.h"

SettingRow::SettingRow(const QString &title, const QString &hint, QWidget *trailing, Layout layout,
                       QWidget *parent)
    : QWidget(parent)
    , m_layout(new QHBoxLayout(this))
    , m_title(SettingsText::makeTitle(title, this))
    , m_hint(SettingsText::makeHint(hint, this))
    , m_options(layout)
{
    m_layout->setContentsMargins(horizontalInset, layout.verticalInset, horizontalInset, layout.verticalInset);
    m_layout->setSpacing(layout.spacing);
    auto *texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(2);
    texts->addWidget(m_title);
    texts->addWidget(m_hint);
    m_hint->setVisible(!hint.isEmpty());
    const Qt::Alignment vertical = layout.alignTop ? Qt::AlignTop : Qt::AlignVCenter;
    m_layout->addLayout(texts, 1);
    m_layout->setAlignment(texts, vertical);
    // The layout already leaves `spacing` between the texts and the control, so only the rest is
    // added: a gap of 20 with spacing 8 adds 12, and the defaults of 8 and 8 add nothing.
    m_layout->addSpacing(std::max(0, layout.minimumGap - layout.spacing));
    if (trailing)
        setTrailing(trailing);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
}

const SettingRow *SettingRow::rowOf(const QWidget *control)
{
    // Starts at the parent, so the nearest enclosing row wins and a row passed in is not its own
    // answer. A null control gives null.
    for (const QWidget *parent = control ? control->parentWidget() : nullptr; parent; parent = parent->parentWidget()) {
        if (const auto *row = qobject_cast<const SettingRow *>(parent))
            return row;
    }
    return nullptr;
}

QString SettingRow::settingName(const QWidget *control)
{
    // `control` must not be null here. The result is empty when it has neither a name nor a row.
    if (!control->accessibleName().isEmpty())
        return control->accessibleName();
    const SettingRow *row = rowOf(control);
    return row ? row->titleLabel()->text() : QString();
}

void SettingRow::setHint(const QString &text, const QColor &color)
{
    m_hint->setText(text);
    SettingsText::setColor(m_hint, color);
    m_hint->setVisible(!text.isEmpty());
}

void SettingRow::setLeading(QWidget *view)
{
    m_layout->insertWidget(0, view, 0, m_options.alignTop ? Qt::AlignTop : Qt::AlignVCenter);
}

void SettingRow::setTrailing(QWidget *view)
{
    if (m_trailing) {
        m_layout->removeWidget(m_trailing);
        delete m_trailing;
    }
    m_trailing = view;
    if (!view)
        return;
    view->setParent(this);
    m_layout->addWidget(view, 0, m_options.alignTop ? Qt::AlignTop : Qt::AlignVCenter);
    // Giving a widget a new parent hides it, so it has to be shown again.
    view->show();
}
