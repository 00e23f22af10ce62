/*
 * Wraps the widget returned by the maker and fits it to the shell at each resize; an empty maker
 * leaves no content.
 */
#include "App/Island/FullExpandedView.h"

FullExpandedView::FullExpandedView(const IslandContentMaker &makeContent, QWidget *parent)
    : QWidget(parent)
    , m_content(makeContent ? makeContent(this) : nullptr)
{
    setAttribute(Qt::WA_TranslucentBackground);
}

void FullExpandedView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_content)
        m_content->setGeometry(rect());
}
