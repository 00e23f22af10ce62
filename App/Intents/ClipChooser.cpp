/*
 * A window that lists clips and reports one choice, or none, through a callback. A chosen row,
 * Escape, closing and destruction all end in `finish`, which lets only the first of them answer.
 * `ask` creates the window without a parent, and closing it deletes it, so nobody has to keep a
 * pointer to it.
 */
#include "App/Intents/ClipChooser.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "App/Intents/CopyClipIntent.h"
#include "App/Island/AccessibleWindow.h"
#include "App/Island/Symbols.h"

using namespace Qt::StringLiterals;

namespace {

// Rows as wide as the list, never wider: a long title is cut with an ellipsis at the list's edge
// instead of widening the rows past it.
class FittingRowDelegate final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Width 0 asks for no room of its own, so a long title can't stretch the rows; the height
    // stays the style's, which fits two-line rows.
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        return QSize(0, QStyledItemDelegate::sizeHint(option, index).height());
    }
};

} // namespace

ClipChooser::ClipChooser(const QList<ClipEntity> &clips, Answer answer, QWidget *parent)
    : QWidget(parent), m_clips(clips), m_answer(std::move(answer)), m_list(new QListWidget(this))
{
    setWindowTitle(CopyClipIntent::title());
    exposeAccessibleWindow(this, QAccessible::Dialog);
    // `close()` therefore also frees the chooser, which `ask` relies on.
    setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(this);
    auto *label = new QLabel(clips.isEmpty() ? tr("There are no clips to copy.") : tr("Choose a clip to copy:"), this);
    layout->addWidget(label);
    layout->addWidget(m_list);
    m_list->setAccessibleName(tr("Clips"));
    label->setBuddy(m_list);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setTextElideMode(Qt::ElideRight);
    m_list->setWordWrap(false);
    m_list->setItemDelegate(new FittingRowDelegate(m_list));
    for (const ClipEntity &clip : clips) {
        const QString description = ClipChooser::description(clip);
        const QStringList lines = description.isEmpty() ? QStringList{clip.title} : QStringList{clip.title, description};
        auto *row = new QListWidgetItem(Symbols::icon(clip.symbol, palette().color(QPalette::Text)),
                                        lines.join(u'\n'), m_list);
        // The whole of what the row may show cut short.
        row->setData(Qt::AccessibleTextRole, lines.join(u", "_s));
        row->setToolTip(lines.join(u'\n'));
    }
    // A row is current from the start, so Return works at once; an empty list has row -1, which
    // `choose` ignores.
    if (!clips.isEmpty())
        m_list->setCurrentRow(0);
    connect(m_list, &QListWidget::itemActivated, this, &ClipChooser::choose);
    resize(420, 480);
}

// Covers a chooser deleted without being closed: its caller still gets an answer.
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

QString ClipChooser::description(const ClipEntity &clip)
{
    const QString footer = clip.footer.trimmed();
    // Detail "Text" with footer "42 characters" gives "Text · 42 characters"; a footer equal to
    // the title or the detail adds nothing, leaving "Text".
    const QString description = footer.isEmpty() || footer == clip.title || footer == clip.detail
        ? clip.detail
        : clip.detail + u" \u00B7 "_s + footer;
    // An image's title is already all its card says of it ("Image", "Image 64×48"): said once.
    return description == clip.title ? QString() : description;
}

void ClipChooser::choose()
{
    const int row = m_list->currentRow();
    if (row < 0 || row >= m_clips.size())
        return;
    // The choice is reported before closing, since `closeEvent` would otherwise answer with none
    // first.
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
    // Does nothing after a choice or a cancel; it answers when the window is closed directly.
    finish(std::nullopt);
    QWidget::closeEvent(event);
}

void ClipChooser::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        cancel();
        return;
    }
    // If the list has already activated the row for this key, the second call finds the answer
    // given and reports nothing more.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        choose();
        return;
    }
    QWidget::keyPressEvent(event);
}

// The callback is taken out of the member before it runs, so a call back into the chooser from
// inside it finds nothing left to answer. The local copy also keeps the function alive while it
// runs.
void ClipChooser::finish(std::optional<QUuid> choice)
{
    if (!m_answer)
        return;
    // Answered once: the first of a choice, a cancel or the window's end.
    const Answer answer = std::exchange(m_answer, nullptr);
    answer(choice);
}
