/*
 * Answers whether motion should be reduced by searching the desktop's settings files anew at each
 * call, with nothing cached. The GTK switch is asked first and the KDE factor after it; either one
 * can turn motion off, and neither can overrule the other's "off".
 */
#include "App/Platform/XdgMotionSettings.h"

#include <QFile>
#include <QStandardPaths>

#include <optional>
#include <utility>

namespace {

// Settings files are a few hundred bytes; anything much larger is not one.
constexpr qint64 maxFileSize = 1 << 20;

// The value of `key` in `[group]` of an INI-style file, trimmed; none when the file, the group or
// the key is missing. KDE's key flags ("Key[$e]") are ignored.
std::optional<QString> iniValue(const QString &path, QStringView group, QStringView key)
{
    QFile file(path);
    // A missing file has size 0 and passes the first test, so it is the failed open that ends the
    // call.
    if (file.size() > maxFileSize || !file.open(QIODevice::ReadOnly | QIODevice::Text))
        return std::nullopt;
    const QString text = QString::fromUtf8(file.readAll());
    bool inGroup = false;
    std::optional<QString> found;
    for (QStringView line : QStringView(text).split(u'\n')) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(u'#') || line.startsWith(u';'))
            continue;
        if (line.startsWith(u'[')) {
            // A line that starts with "[" and ends with "]" has at least two characters, so the
            // slice can't go out of range; "[]" gives an empty name.
            inGroup = line.endsWith(u']') && line.sliced(1, line.size() - 2) == group;
            continue;
        }
        if (!inGroup)
            continue;
        const qsizetype equals = line.indexOf(u'=');
        if (equals < 0)
            continue;
        QStringView name = line.left(equals).trimmed();
        if (const qsizetype flags = name.indexOf(u"[$"); flags >= 0)
            name = name.left(flags);
        // An entry such as "key=" gives empty text, which still counts as found and ends the
        // search through the other files.
        if (name == key)
            found = line.mid(equals + 1).trimmed().toString();   // a later line wins
    }
    return found;
}

std::optional<bool> parseBoolean(const QString &value)
{
    const QString lower = value.toLower();
    if (lower == u"true" || lower == u"1" || lower == u"yes" || lower == u"on")
        return true;
    if (lower == u"false" || lower == u"0" || lower == u"no" || lower == u"off")
        return false;
    return std::nullopt;
}

} // namespace

XdgMotionSettings::XdgMotionSettings(QObject *parent)
    : XdgMotionSettings(QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation),
                        parent)
{
}

XdgMotionSettings::XdgMotionSettings(QStringList configFolders, QObject *parent)
    : SystemMotionSettings(parent)
    , m_configFolders(std::move(configFolders))
{
}

bool XdgMotionSettings::reduceMotionEnabled() const
{
    // Folders come before names: gtk-3.0 in the first folder wins over gtk-4.0 in the second.
    auto firstValue = [this](const QStringList &names, QStringView group,
                             QStringView key) -> std::optional<QString> {
        for (const QString &folder : m_configFolders) {
            for (const QString &name : names) {
                if (std::optional<QString> value = iniValue(folder + u'/' + name, group, key))
                    return value;
            }
        }
        return std::nullopt;
    };

    const std::optional<QString> gtk =
        firstValue({QStringLiteral("gtk-4.0/settings.ini"), QStringLiteral("gtk-3.0/settings.ini")},
                   u"Settings", u"gtk-enable-animations");
    // Text that is no Boolean gives none, which does not equal false, so KDE's file is asked next.
    if (gtk && parseBoolean(*gtk) == false)
        return true;

    const std::optional<QString> kde =
        firstValue({QStringLiteral("kdeglobals")}, u"KDE", u"AnimationDurationFactor");
    if (kde) {
        bool ok = false;
        const double factor = kde->toDouble(&ok);
        // "0" and "0.0" both turn motion off; "0.5" merely shortens it and does not count.
        if (ok && factor == 0)
            return true;
    }
    return false;
}
