#pragma once

#include <QComboBox>
#include <QList>
#include <QVariant>

#include "App/Settings/SettingBinding.h"

// A menu-style picker bound to a setting: each option has a label and a tag, and choosing one
// stores its tag at once. A stored value that matches no tag selects nothing. The wheel scrolls
// the page rather than the choice, so a page scrolled over a picker does not change it.
//
// A screen reader reads a combo box named by its setting (its accessible name, else its row's
// title, which also labels it), with the chosen option as its value and the options as its
// children, each chosen by its action.
class SettingPicker final : public QComboBox
{
    Q_OBJECT
public:
    struct Option
    {
        QString label;
        QVariant tag;
    };

    // `width` 0: as wide as the labels need.
    SettingPicker(QList<Option> options, SettingBinding<QVariant> selection, int width,
                  QWidget *parent = nullptr);

    // Re-reads the owner's value and shows its option (or none).
    void refresh();
    // Stores option `index`'s tag, as choosing it in the menu does.
    void choose(int index);
    void setOptions(QList<Option> options);
    const QList<Option> &options() const { return m_options; }

protected:
    void wheelEvent(QWheelEvent *event) override;

private:
    QList<Option> m_options;
    SettingBinding<QVariant> m_selection;
    bool m_refreshing = false;
};
