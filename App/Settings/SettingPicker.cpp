#include "App/Settings/SettingPicker.h"

#include <QWheelEvent>

#include "App/Settings/SettingsText.h"

SettingPicker::SettingPicker(QList<Option> options, SettingBinding<QVariant> selection, int width, QWidget *parent)
    : QComboBox(parent)
    , m_selection(std::move(selection))
{
    setFont(SettingsText::titleFont());
    setFocusPolicy(Qt::StrongFocus);
    setSizeAdjustPolicy(QComboBox::AdjustToContents);
    if (width > 0) {
        setMinimumWidth(width);
        setMaximumWidth(width);
    }
    setOptions(std::move(options));
    connect(this, &QComboBox::activated, this, [this](int index) {
        if (index < 0 || index >= m_options.size())
            return;
        m_selection.set(m_options.at(index).tag);
        refresh();
    });
}

void SettingPicker::setOptions(QList<Option> options)
{
    m_refreshing = true;
    m_options = std::move(options);
    clear();
    for (const Option &option : std::as_const(m_options))
        addItem(option.label);
    m_refreshing = false;
    refresh();
}

void SettingPicker::refresh()
{
    const QVariant current = m_selection.get();
    int found = -1;
    for (int index = 0; index < m_options.size(); ++index) {
        if (m_options.at(index).tag == current) {
            found = index;
            break;
        }
    }
    if (currentIndex() != found)
        setCurrentIndex(found);
}

void SettingPicker::wheelEvent(QWheelEvent *event)
{
    event->ignore();
}
