/*
 * Lays out one line of symbol, wrapping text and button, and passes a click on the button to the
 * callback given at construction. Font sizes are fixed then too, from the compact flag.
 */
#include "App/Shell/RestartToFinishRow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>


using namespace Qt::StringLiterals;

RestartToFinishRow::RestartToFinishRow(bool compact, std::function<void()> restart, QWidget *parent)
    : QWidget(parent)
    , m_compact(compact)
    , m_label(new QLabel(QString(message), this))
    , m_button(new QPushButton(u"Restart Orbelle"_s, this))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);

    auto *symbol = new QLabel(QString(QChar(0x21BB)), this); // clockwise open circle arrow
    symbol->setStyleSheet(u"color: #34c759;"_s);
    layout->addWidget(symbol, 0, Qt::AlignVCenter);

    QFont font = m_label->font();
    font.setPointSize(textPointSize(compact));
    m_label->setFont(font);
    m_label->setWordWrap(true);
    // Stretch 1 against 0 for the others: the text takes the spare width and wraps within it.
    layout->addWidget(m_label, 1, Qt::AlignVCenter);
    layout->addSpacing(6);

    m_button->setDefault(true);
    if (compact) {
        QFont small = m_button->font();
        small.setPointSize(textPointSize(true));
        m_button->setFont(small);
    }
    layout->addWidget(m_button, 0, Qt::AlignVCenter);

    // The row owns the callback; with the default empty one a click does nothing.
    connect(m_button, &QPushButton::clicked, this, [restart = std::move(restart)] {
        if (restart)
            restart();
    });
}
