#pragma once

#include <QList>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

#include "App/Intents/ClipEntity.h"

class QListWidget;

// Asks the user for a clip, as "Copy Clip" does when it is run without one: a small window listing
// the suggested clips (title, description and the kind's symbol), each row cut to the window's
// width and read whole by a screen reader. Return or a double click chooses, Escape or closing the
// window cancels. Made when needed and gone once answered. Main thread.
class ClipChooser final : public QWidget
{
    Q_OBJECT
public:
    using Answer = std::function<void(std::optional<QUuid>)>;

    ClipChooser(const QList<ClipEntity> &clips, Answer answer, QWidget *parent = nullptr);
    ~ClipChooser() override;

    // Shows a chooser of `clips` at the front; `answer` is called once, with the choice or none.
    static void ask(const QList<ClipEntity> &clips, Answer answer);

    // The line under a clip's title: its kind (and board), then what its card's footer says where
    // that is not the title over again ("Text · 42 characters", "Link · example.org"); none where
    // it would only repeat the title.
    static QString description(const ClipEntity &clip);

    void choose();
    void cancel();

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void finish(std::optional<QUuid> choice);

    QList<ClipEntity> m_clips;
    Answer m_answer;
    QListWidget *m_list;
};
