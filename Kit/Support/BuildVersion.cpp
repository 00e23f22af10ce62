#include "Kit/Support/BuildVersion.h"

// The build's version reaches this one file alone (a compile definition of its own), so that a
// new version rebuilds it and nothing else.
QString BuildVersion::version()
{
    return QStringLiteral(ORBELLE_VERSION);
}
