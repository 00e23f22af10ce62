#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orbelle"));
    QApplication::setOrganizationDomain(QStringLiteral("orbelle.com"));
    QApplication::setQuitOnLastWindowClosed(false);
    return app.exec();
}
