/*
 * Keeps a combo box in step with a value held elsewhere and describes it to screen readers. A
 * choice in the menu or an option's accessible action ends in choose(), which writes the option's
 * tag through the binding and then calls refresh() to read the value back and select its option.
 * The option list and the combo box items share one order, so an index means the same in both. The
 * accessible classes keep no selection of their own and ask the picker each time.
 */
#include "App/Settings/SettingPicker.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QAbstractItemView>
#include <QLabel>
#include <QPointer>
#include <QWheelEvent>

#include <vector>

#include "App/Settings/SettingRow.h"
#include "App/Settings/SettingsText.h"

namespace {

// One option of a picker, as a child of the picker's own interface: named by its label, selected
// while it is the chosen one, chosen by its action.
class PickerOptionAccessible final : public QAccessibleInterface, public QAccessibleActionInterface
{
public:
    PickerOptionAccessible(SettingPicker *picker, int index)
        : m_picker(picker)
        , m_index(index)
    {
    }

    // False once the picker is destroyed or its list has shrunk: with two options left, the
    // interface for index 2 stays registered but is no longer valid. The methods that read the
    // option's text or act on it check this first.
    bool isValid() const override { return m_picker && m_index < m_picker->count(); }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_picker ? m_picker->window()->windowHandle() : nullptr; }
    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(m_picker); }
    QAccessibleInterface *child(int) const override { return nullptr; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Name && isValid() ? m_picker->itemText(m_index) : QString();
    }
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override { return {}; }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        state.selectable = true;
        state.selected = isValid() && m_picker->currentIndex() == m_index;
        state.disabled = !isValid() || !m_picker->isEnabled();
        return state;
    }
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this) : nullptr;
    }

    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString &name) override
    {
        if (name != pressAction() || !isValid() || !m_picker->isEnabled())
            return;
        // As a click on the option in the open menu: the menu closes and the picker shows the choice.
        m_picker->hidePopup();
        m_picker->choose(m_index);
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    // Clears itself when the picker is destroyed, so an interface that is still registered then
    // sees null instead of a dangling pointer.
    QPointer<SettingPicker> m_picker;
    int m_index;
};

// The picker: a combo box named by its setting (Qt's own names a combo box by its current text on
// this desktop), the chosen option as its value, labelled by its row's title, and its options as
// children. Its own action opens the menu.
class SettingPickerAccessible final : public QAccessibleWidget
{
public:
    explicit SettingPickerAccessible(SettingPicker *picker)
        : QAccessibleWidget(picker, QAccessible::ComboBox)
    {
    }

    ~SettingPickerAccessible() override
    {
        // The options were registered with QAccessible, which owns them from then on, so they are
        // released by id and not deleted directly.
        for (QAccessible::Id id : m_options)
            QAccessible::deleteAccessibleInterface(id);
    }

    QString text(QAccessible::Text t) const override
    {
        switch (t) {
        case QAccessible::Name:
            return SettingRow::settingName(picker());
        case QAccessible::Value:
            return picker()->currentText();
        default:
            return QAccessibleWidget::text(t);
        }
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.hasPopup = true;
        state.expandable = true;
        // Expanded while its menu is open.
        state.expanded = picker()->view() && picker()->view()->isVisible();
        return state;
    }

    int childCount() const override { return picker()->count(); }
    // Options are registered on demand and without gaps: asking for index 2 while the list is
    // empty makes 0, 1 and 2, so an entry's position is its option index. Entries are not dropped
    // when the options shrink, and serve again if the list grows.
    QAccessibleInterface *child(int index) const override
    {
        if (index < 0 || index >= picker()->count())
            return nullptr;
        // One interface an option, made once and kept while the picker lives.
        while (int(m_options.size()) <= index) {
            auto *option = new PickerOptionAccessible(picker(), int(m_options.size()));
            m_options.push_back(QAccessible::registerAccessibleInterface(option));
        }
        return QAccessible::accessibleInterface(m_options.at(size_t(index)));
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        for (size_t index = 0; index < m_options.size(); ++index) {
            // An entry left over from a longer option list is still found here, but reports -1
            // because the picker no longer has that option.
            if (QAccessible::accessibleInterface(m_options.at(index)) == child)
                return index < size_t(picker()->count()) ? int(index) : -1;
        }
        return -1;
    }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }

    QList<std::pair<QAccessibleInterface *, QAccessible::Relation>>
    relations(QAccessible::Relation match = QAccessible::AllRelations) const override
    {
        auto relations = QAccessibleWidget::relations(match);
        // The title is added only when the caller's filter asks for labels and the picker sits
        // inside a row.
        if (const SettingRow *row = SettingRow::rowOf(picker()); row && (match & QAccessible::Label)) {
            if (QAccessibleInterface *label = QAccessible::queryAccessibleInterface(row->titleLabel()))
                relations.append({label, QAccessible::Label});
        }
        return relations;
    }

    QStringList actionNames() const override { return {showMenuAction(), pressAction()}; }
    void doAction(const QString &name) override
    {
        if ((name == showMenuAction() || name == pressAction()) && picker()->isEnabled())
            picker()->showPopup();
    }

private:
    SettingPicker *picker() const { return static_cast<SettingPicker *>(widget()); }

    mutable std::vector<QAccessible::Id> m_options;
};

QAccessibleInterface *pickerAccessibleFactory(const QString &className, QObject *object)
{
    // Qt offers a factory objects of other classes too, so the class name must match before the
    // cast. Null leaves the object to other factories.
    if (className == QLatin1String("SettingPicker") && object && object->isWidgetType())
        return new SettingPickerAccessible(static_cast<SettingPicker *>(object));
    return nullptr;
}

} // namespace

SettingPicker::SettingPicker(QList<Option> options, SettingBinding<QVariant> selection, int width, QWidget *parent)
    : QComboBox(parent)
    , m_selection(std::move(selection))
{
    // Runs for each picker made; Qt ignores a factory that is already installed.
    QAccessible::installFactory(pickerAccessibleFactory);
    setFont(SettingsText::titleFont());
    setFocusPolicy(Qt::StrongFocus);
    setSizeAdjustPolicy(QComboBox::AdjustToContents);
    if (width > 0) {
        // Equal minimum and maximum fix the width; with 0 the size policy above decides it from
        // the contents.
        setMinimumWidth(width);
        setMaximumWidth(width);
    }
    // Reads the stored value through refresh(), so the binding must already be in place and its
    // `get` must be callable.
    setOptions(std::move(options));
    connect(this, &QComboBox::activated, this, &SettingPicker::choose);
}

void SettingPicker::choose(int index)
{
    // Also covers -1, the index of a combo box with nothing selected.
    if (index < 0 || index >= m_options.size())
        return;
    m_selection.set(m_options.at(index).tag);
    // Shows what the owner actually holds after the write: if it kept its old value, the picker
    // goes back to that option.
    refresh();
}

void SettingPicker::setOptions(QList<Option> options)
{
    m_refreshing = true;
    m_options = std::move(options);
    clear();
    for (const Option &option : std::as_const(m_options))
        addItem(option.label);
    m_refreshing = false;
    // Adding the first item to an empty combo box makes it current, whatever the setting says.
    // This moves the selection to the stored value's option, say from 0 to 2, or to -1 if no tag
    // matches.
    refresh();
}

void SettingPicker::refresh()
{
    const QVariant current = m_selection.get();
    int found = -1;
    for (int index = 0; index < m_options.size(); ++index) {
        // If two options carry equal tags, the first one is shown.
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
    // An ignored wheel event goes on to the parent widget, which lets an enclosing scroll area
    // handle it.
    event->ignore();
}
