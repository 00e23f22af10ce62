#pragma once

#include <QWidget>

class QHBoxLayout;
class QLabel;

// A row of a settings group: an optional leading view, a title with an optional hint below it
// (the hint wraps, never cut off), a flexible gap and a trailing control. Panes build their custom
// rows from it; the kit's toggle row is one.
class SettingRow : public QWidget
{
    Q_OBJECT
public:
    struct Layout
    {
        int verticalInset = 11;     // top and bottom; 16 left and right
        bool alignTop = false;      // else the row's parts are centred vertically
        int minimumGap = 8;         // the least room between the texts and the trailing control
        int spacing = 8;            // between the leading view, the texts and the trailing control
    };

    SettingRow(const QString &title, const QString &hint, QWidget *trailing, Layout layout,
               QWidget *parent = nullptr);
    SettingRow(const QString &title, const QString &hint, QWidget *trailing, QWidget *parent = nullptr)
        : SettingRow(title, hint, trailing, Layout{}, parent)
    {
    }

    static constexpr int horizontalInset = 16;

    // The row `control` sits in (its trailing control, or inside it), or none.
    static const SettingRow *rowOf(const QWidget *control);
    // What `control` sets, as a screen reader names it: its accessible name, else its row's title.
    static QString settingName(const QWidget *control);

    QLabel *titleLabel() const { return m_title; }
    // Hidden while the hint is empty.
    QLabel *hintLabel() const { return m_hint; }
    // Changes the hint's text (empty hides it) and its colour.
    void setHint(const QString &text, const QColor &color);
    QWidget *trailing() const { return m_trailing; }
    // Puts `view` before the texts.
    void setLeading(QWidget *view);
    // Replaces the trailing control (the old one is deleted).
    void setTrailing(QWidget *view);

private:
    QHBoxLayout *m_layout;
    QLabel *m_title;
    QLabel *m_hint;
    QWidget *m_trailing = nullptr;
    Layout m_options;
};
