#include "App/Updates/UpdateWindowController.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

using namespace Qt::StringLiterals;

UpdateWindowController::UpdateWindowController(const QString &version, const QUrl &releasePage,
                                               const std::optional<QUrl> &download, QObject *parent)
    : QObject(parent)
{
    m_window = new QWidget;
    m_window->setWindowTitle(u"Orbelle Update"_s);
    auto *label = new QLabel(m_window);
    label->setTextFormat(Qt::RichText);
    label->setOpenExternalLinks(true);
    QString text = u"<h3>Orbelle %1 is available</h3><p><a href=\"%2\">Release notes</a></p>"_s
                       .arg(version.toHtmlEscaped(), releasePage.toString(QUrl::FullyEncoded).toHtmlEscaped());
    if (download)
        text += u"<p><a href=\"%1\">Download</a></p>"_s.arg(download->toString(QUrl::FullyEncoded).toHtmlEscaped());
    label->setText(text);
    auto *layout = new QVBoxLayout(m_window);
    layout->addWidget(label);
}

UpdateWindowController::~UpdateWindowController()
{
    delete m_window;
}

void UpdateWindowController::show()
{
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        m_window->adjustSize();
        QRect frame = m_window->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        m_window->move(frame.topLeft());
    }
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}
