// Another app to paste into, for the display tests. Prints what reaches it, one line each, on
// standard output:
//   ready            its window is shown and active
//   text:<text>      (editor mode) the text field's text after every change
//   pasted:<text>    (terminal mode) Ctrl+Shift+V pasted the clipboard's text
//   ctrl-v           (terminal mode) a bare Ctrl+V arrived, which a terminal passes to its program
// Started with "--terminal" it names its window class "XTerm", as a terminal emulator does.

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include <cstdio>

namespace {

void say(const QString &line)
{
    std::fprintf(stdout, "%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

class TerminalKeys : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() != Qt::Key_V || !key->modifiers().testFlag(Qt::ControlModifier))
            return false;
        if (key->modifiers().testFlag(Qt::ShiftModifier))
            say(QStringLiteral("pasted:") + QGuiApplication::clipboard()->text());
        else
            say(QStringLiteral("ctrl-v"));
        return true;
    }
};

} // namespace

int main(int argc, char *argv[])
{
    bool terminal = false;
    for (int i = 1; i < argc; ++i)
        terminal = terminal || qstrcmp(argv[i], "--terminal") == 0;
    if (terminal)
        qputenv("RESOURCE_NAME", "xterm");
    QApplication app(argc, argv);
    QApplication::setApplicationName(terminal ? QStringLiteral("XTerm") : QStringLiteral("PasteTarget"));

    QWidget window;
    window.setWindowTitle(QStringLiteral("paste target"));
    auto *layout = new QVBoxLayout(&window);
    auto *field = new QLineEdit(&window);
    layout->addWidget(field);
    TerminalKeys terminalKeys;
    if (terminal)
        field->installEventFilter(&terminalKeys);
    else
        QObject::connect(field, &QLineEdit::textChanged, [](const QString &text) { say(QStringLiteral("text:") + text); });
    window.resize(300, 80);
    window.show();
    window.activateWindow();
    field->setFocus();

    QTimer ready;
    ready.setInterval(20);
    QObject::connect(&ready, &QTimer::timeout, [&] {
        if (window.windowHandle() && window.windowHandle()->isActive() && field->hasFocus()) {
            ready.stop();
            say(QStringLiteral("ready"));
        }
    });
    ready.start();
    return app.exec();
}
