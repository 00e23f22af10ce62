#include "App/Intents/ClipChooser.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

#include "App/Intents/CopyClipIntent.h"
#include "App/Island/AccessibleWindow.h"
#include "App/Island/Symbols.h"

ClipChooser::ClipChooser(const QList<ClipEntity> &clips, Answer answer, QWidget *parent)
    : QWidget(parent), m_clips(clips), m_answer(std::move(answer)), m_list(new QListWidget(this))
{
    setWindowTitle(CopyClipIntent::title());
    exposeAccessibleWindow(this, QAccessible::Dialog);
    setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(this);
    auto *label = new QLabel(clips.isEmpty() ? tr("There are no clips to copy.") : tr("Choose a clip to copy:"), this);
    layout->addWidget(label);
    layout->addWidget(m_list);
    for (const ClipEntity &clip : clips) {
        auto *row = new QListWidgetItem(Symbols::icon(clip.symbol, palette().color(QPalette::Text)),
                                        clip.title + u'\n' + clip.detail, m_list);
        row->setToolTip(clip.detail);
    }
    if (!clips.isEmpty())
        m_list->setCurrentRow(0);
    connect(m_list, &QListWidget::itemActivated, this, &ClipChooser::choose);
    resize(420, 480);
}

ClipChooser::~ClipChooser()
{
    finish(std::nullopt);
}

void ClipChooser::ask(const QList<ClipEntity> &clips, Answer answer)
{
    auto *chooser = new ClipChooser(clips, std::move(answer));
    chooser->show();
    chooser->raise();
    chooser->activateWindow();
}

void ClipChooser::choose()
{
    const int row = m_list->currentRow();
    if (row < 0 || row >= m_clips.size())
        return;
    finish(m_clips.at(row).id);
    close();
}

void ClipChooser::cancel()
{
    finish(std::nullopt);
    close();
}

void ClipChooser::closeEvent(QCloseEvent *event)
{
    finish(std::nullopt);
    QWidget::closeEvent(event);
}

void ClipChooser::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        cancel();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        choose();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ClipChooser::finish(std::optional<QUuid> choice)
{
    if (!m_answer)
        return;
    // Answered once: the first of a choice, a cancel or the window's end.
    const Answer answer = std::exchange(m_answer, nullptr);
    answer(choice);
}
