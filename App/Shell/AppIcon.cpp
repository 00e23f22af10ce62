/*
 * Serves the app's SVG from one resource path, either as raw bytes or as a QIcon.
 */
#include "App/Shell/AppIcon.h"

#include <QFile>

using namespace Qt::StringLiterals;

namespace AppIcon {

QString resourcePath()
{
    return u":/orbelle/icons/orbelle.svg"_s;
}

QByteArray svg()
{
    QFile file(resourcePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QIcon icon()
{
    return QIcon(resourcePath());
}

} // namespace AppIcon
