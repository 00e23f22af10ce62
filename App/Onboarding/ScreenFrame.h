#pragma once

#include <QList>
#include <QWidget>

class QLabel;
class QVBoxLayout;

// The frame of every step screen: a centred column 480 wide, spacing 18, that starts with a header
// (the title at 28 pt bold over the subtitle at 14 pt, wrapped and centred) and goes on with the
// screen's own content views. An empty subtitle leaves the header with the title alone.
class ScreenFrame final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int width = 480;
    static constexpr int spacing = 18;

    ScreenFrame(const QString &title, const QString &subtitle, const QList<QWidget *> &content,
                QWidget *parent = nullptr);

    QLabel *titleLabel() const { return m_title; }
    QLabel *subtitleLabel() const { return m_subtitle; }   // nullptr without a subtitle
    QVBoxLayout *column() const { return m_column; }

private:
    QLabel *m_title;
    QLabel *m_subtitle = nullptr;
    QVBoxLayout *m_column;
};

// A text label in one of the setup window's colours, at a point size and weight.
QLabel *makeOnboardingLabel(const QString &text, qreal pointSize, QFont::Weight weight, const QColor &color,
                            QWidget *parent = nullptr);
