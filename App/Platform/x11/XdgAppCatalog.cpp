/*
 * Lists the installed apps from their desktop entries, matches a running process to an entry and
 * renders an app's icon as a square image. An icon request goes from the identifier to an entry,
 * from the entry's icon name through the themes to a file, and from there to the decoder. Parsed
 * themes are kept in a cache that theme() fills without locking: iconPath() holds the mutex around
 * its calls.
 */
#include "App/Platform/x11/XdgAppCatalog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QImageReader>
#include <QPainter>
#include <QSet>
#include <QStandardPaths>
#include <QSvgRenderer>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <optional>

namespace {

// Icons are small: a file claiming more is refused before it is decoded.
constexpr int maxIconSide = 4096;
constexpr int iconAllocationMiB = 64;
// This limit also applies to the index.theme files.
constexpr qint64 maxIconFileBytes = 4 * 1024 * 1024;

const QStringList &iconExtensions()
{
    // The order is a preference: within one folder a .png is taken before an .svg, and that before
    // an .xpm.
    static const QStringList extensions{QStringLiteral(".png"), QStringLiteral(".svg"),
                                        QStringLiteral(".xpm")};
    return extensions;
}

// The keys of one group of an index.theme file.
using Group = QHash<QString, QString>;

QHash<QString, Group> readIniGroups(const QString &path)
{
    QHash<QString, Group> groups;
    QFile file(path);
    // A missing file has size 0 and then fails to open, so it gives no groups, the same as one
    // that is too large.
    if (file.size() > maxIconFileBytes || !file.open(QIODevice::ReadOnly | QIODevice::Text))
        return groups;
    std::optional<QString> current;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        // "[48x48/apps]" names the group "48x48/apps".
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            current = line.mid(1, line.size() - 2);
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        // Keys ahead of the first group header and lines with an empty key are dropped. Only the
        // first "=" splits, so a value may contain more of them, and a repeated key keeps its last
        // value.
        if (current && eq > 0)
            groups[*current].insert(line.left(eq).trimmed(), line.mid(eq + 1).trimmed());
    }
    return groups;
}

QImage fitted(const QImage &image, int pixelSize)
{
    if (image.isNull())
        return {};
    // Smaller images are enlarged as well. A 64x32 image for size 48 becomes 48x24 and is drawn at
    // (0, 12), with transparent bands above and below.
    const QImage scaled = image.width() == pixelSize && image.height() == pixelSize
        ? image
        : image.scaled(pixelSize, pixelSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (scaled.width() == pixelSize && scaled.height() == pixelSize)
        return scaled.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage square(pixelSize, pixelSize, QImage::Format_ARGB32_Premultiplied);
    square.fill(Qt::transparent);
    QPainter painter(&square);
    painter.drawImage((pixelSize - scaled.width()) / 2, (pixelSize - scaled.height()) / 2, scaled);
    return square;
}

} // namespace

XdgAppCatalog::XdgAppCatalog(QStringList applicationFolders, QStringList iconFolders, QString themeName)
    : m_entries(std::move(applicationFolders))
    , m_iconFolders(std::move(iconFolders))
    , m_themeName(std::move(themeName))
{
}

QList<AppCatalog::Application> XdgAppCatalog::applications() const
{
    QList<Application> applications;
    // appIcon() first tries its argument as an entry id, which is the third value here.
    for (const DesktopEntryResolver::Entry &entry : m_entries.menuEntries())
        applications.append({DesktopEntryResolver::sourceIdentifier(entry), entry.name, entry.id});
    return applications;
}

std::optional<AppCatalog::Application> XdgAppCatalog::applicationOfProcess(const QString &executable,
                                                                           const QStringList &commandLine) const
{
    if (executable.isEmpty() || commandLine.isEmpty())
        return std::nullopt;
    // Gives the path with symlinks resolved, looking in PATH for a name without a slash. The
    // caller's executable must be in the same form, since the two are compared as text. A program
    // that is not found gives an empty string, which cannot match because an empty executable was
    // turned away above.
    const auto resolved = [](const QString &program) {
        const QString path = program.contains(u'/') ? program : QStandardPaths::findExecutable(program);
        return path.isEmpty() ? QString() : QFileInfo(path).canonicalFilePath();
    };
    for (const DesktopEntryResolver::Entry &entry : m_entries.menuEntries()) {
        QStringList words = entry.exec;
        // "env NAME=VALUE... program": the process is the program's.
        if (!words.isEmpty() && (words.first() == u"env" || words.first().endsWith(u"/env"))) {
            words.removeFirst();
            // "env LANG=C viewer %F" leaves "viewer %F". An entry with nothing after the
            // assignments is skipped.
            while (!words.isEmpty() && words.first().contains(u'=') && !words.first().startsWith(u'='))
                words.removeFirst();
        }
        if (words.isEmpty() || resolved(words.first()) != executable)
            continue;
        // The fixed words of the command, up to its first field code, begin the process's.
        qsizetype fixed = 1;
        // For "viewer --new %F" this stops at 2: a process started as "viewer --new a.txt"
        // matches, one started as "viewer a.txt" does not. For "viewer %F" it stays 1, and any
        // arguments match.
        while (fixed < words.size() && !words.at(fixed).contains(u'%'))
            ++fixed;
        if (commandLine.size() < fixed)
            continue;
        bool same = true;
        // Word 0 is left out: the program was compared by its resolved path, and a process may
        // have been started under another spelling of it.
        for (qsizetype i = 1; i < fixed && same; ++i)
            same = commandLine.at(i) == words.at(i);
        // The first matching entry wins, so the order of menuEntries() decides between entries
        // with the same command.
        if (same)
            return Application{DesktopEntryResolver::sourceIdentifier(entry), entry.name, entry.id};
    }
    return std::nullopt;
}

QStringList XdgAppCatalog::standardIconFolders()
{
    // The order is the search order: the user's own folders come before the system's, and for a
    // theme found in several of them the first index.theme counts.
    QStringList folders{QDir::homePath() + u"/.icons"};
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (dataHome.isEmpty())
        dataHome = QDir::homePath() + u"/.local/share";
    folders.append(dataHome + u"/icons");
    QString dataDirs = qEnvironmentVariable("XDG_DATA_DIRS");
    // An empty variable is treated like an unset one, as for the data home above.
    if (dataDirs.isEmpty())
        dataDirs = QStringLiteral("/usr/local/share:/usr/share");
    for (const QString &dir : dataDirs.split(u':', Qt::SkipEmptyParts)) {
        const QString folder = dir + u"/icons";
        // XDG_DATA_DIRS may repeat a folder, or name the data home again; a second copy would only
        // repeat the same file checks.
        if (!folders.contains(folder))
            folders.append(folder);
    }
    folders.append(QStringLiteral("/usr/share/pixmaps"));
    return folders;
}

QImage XdgAppCatalog::appIcon(const QString &appID, int pixelSize) const
{
    if (appID.isEmpty() || pixelSize <= 0)
        return {};
    // The lookups go from exact to loose, and each runs only if the one before found nothing.
    std::optional<DesktopEntryResolver::Entry> entry = m_entries.entryWithID(appID);
    if (!entry)
        entry = m_entries.findEntry(appID, appID);
    // A password manager's copies record the identifier of the ignored list, not its entry's id:
    // its icon is the one of whichever app of that identifier is installed.
    const QStringList identities = entry ? QStringList() : DesktopEntryResolver::passwordManagerIdentities(appID);
    // The condition on the entry ends the loop at the first installed app.
    for (qsizetype i = 0; !entry && i < identities.size(); ++i)
        entry = m_entries.findEntry(identities.at(i), identities.at(i));
    if (!entry || entry->icon.isEmpty())
        return {};
    const QString &icon = entry->icon;
    if (QDir::isAbsolutePath(icon))
        return loadIcon(icon, pixelSize);
    // A theme icon name is one file name stem.
    if (icon.contains(u'/') || icon.startsWith(u'.'))
        return {};
    // When no file is found the path is empty, and loadIcon() answers that with a null image.
    return loadIcon(iconPath(icon, pixelSize), pixelSize);
}

const XdgAppCatalog::Theme &XdgAppCatalog::theme(const QString &name) const
{
    // Themes that do not exist are cached too, as empty ones. A theme installed or changed after
    // its first use is therefore not seen by this object.
    if (const auto found = m_themes.constFind(name); found != m_themes.cend())
        return found.value();
    Theme theme;
    bool indexRead = false;
    for (const QString &base : m_iconFolders) {
        const QString root = base + u'/' + name;
        if (!QFileInfo(root).isDir())
            continue;
        // A theme may be spread over several base folders. Every root is kept for the file search,
        // but only the first index.theme found describes the directories.
        theme.roots.append(root);
        if (indexRead || !QFileInfo::exists(root + u"/index.theme"))
            continue;
        indexRead = true;
        const QHash<QString, Group> groups = readIniGroups(root + u"/index.theme");
        const Group main = groups.value(QStringLiteral("Icon Theme"));
        theme.inherits = main.value(QStringLiteral("Inherits")).split(u',', Qt::SkipEmptyParts);
        QStringList names = main.value(QStringLiteral("Directories")).split(u',', Qt::SkipEmptyParts);
        names += main.value(QStringLiteral("ScaledDirectories")).split(u',', Qt::SkipEmptyParts);
        for (const QString &dirName : std::as_const(names)) {
            const Group group = groups.value(dirName.trimmed());
            ThemeDirectory dir;
            dir.path = dirName.trimmed();
            dir.size = group.value(QStringLiteral("Size")).toInt();
            // Zero, a negative number or text that is no number becomes 1, so sizes multiplied by
            // the scale never vanish.
            dir.scale = std::max(1, group.value(QStringLiteral("Scale"), QStringLiteral("1")).toInt());
            dir.minSize = group.value(QStringLiteral("MinSize"), QString::number(dir.size)).toInt();
            dir.maxSize = group.value(QStringLiteral("MaxSize"), QString::number(dir.size)).toInt();
            dir.threshold = group.value(QStringLiteral("Threshold"), QStringLiteral("2")).toInt();
            const QString type = group.value(QStringLiteral("Type"), QStringLiteral("Threshold"));
            dir.type = type == u"Fixed"      ? ThemeDirectory::Type::fixed
                       : type == u"Scalable" ? ThemeDirectory::Type::scalable
                                             : ThemeDirectory::Type::threshold;
            // A listed directory without a group of its own, or without a usable size, ends up
            // with size 0 or less and cannot be ranked.
            if (dir.size > 0)
                theme.directories.append(dir);
        }
    }
    // The reference points into m_themes, so it must be used under the mutex and not be held
    // across another theme() call, which may insert.
    return *m_themes.insert(name, theme);
}

QString XdgAppCatalog::iconPath(const QString &iconName, int pixelSize) const
{
    QString name = iconName;
    for (const QString &extension : iconExtensions()) {
        // "viewer.png" becomes "viewer", while the dots in "org.example.Viewer" stay. At most one
        // extension is removed.
        if (name.endsWith(extension)) {
            name.chop(extension.size());
            break;
        }
    }
    if (name.isEmpty())
        return {};

    QMutexLocker lock(&m_mutex);
    QStringList pending{m_themeName.isEmpty() ? QStringLiteral("hicolor") : m_themeName};
    QSet<QString> seen;
    QStringList order;
    while (!pending.isEmpty()) {
        const QString next = pending.takeFirst().trimmed();
        // Themes may inherit from each other in a circle; a name already seen is skipped, so the
        // walk ends.
        if (next.isEmpty() || seen.contains(next))
            continue;
        seen.insert(next);
        order.append(next);
        // Parents go ahead of the themes still waiting, which makes the walk depth first. If A
        // inherits B and C, and B inherits D, the order is A, B, D, C.
        pending = theme(next).inherits + pending;
    }
    // hicolor is the common fallback theme and is searched last, unless the walk already gave it a
    // place.
    if (!seen.contains(QStringLiteral("hicolor")))
        order.append(QStringLiteral("hicolor"));

    for (const QString &themeName : std::as_const(order)) {
        const Theme &current = theme(themeName);
        // Directories that fit the size, then the rest by distance.
        QString best;
        int bestDistance = INT_MAX;
        for (const ThemeDirectory &dir : current.directories) {
            // The requested size is in real pixels, so it is compared with a directory's size
            // times its scale: size 24 at scale 2 counts as 48.
            const int scaled = pixelSize;
            int distance = 0;
            switch (dir.type) {
            case ThemeDirectory::Type::fixed:
                distance = std::abs(dir.size * dir.scale - scaled);
                break;
            case ThemeDirectory::Type::scalable:
                // With a range of 16 to 64 at scale 1, a request for 48 has distance 0 and one for
                // 96 has distance 32.
                distance = scaled < dir.minSize * dir.scale ? dir.minSize * dir.scale - scaled
                           : scaled > dir.maxSize * dir.scale ? scaled - dir.maxSize * dir.scale
                                                              : 0;
                break;
            case ThemeDirectory::Type::threshold:
                distance = std::abs(dir.size * dir.scale - scaled);
                // Size 48 with the default threshold of 2 serves requests from 46 to 50 as an
                // exact fit.
                if (distance <= dir.threshold * dir.scale)
                    distance = 0;
                break;
            }
            // A larger icon scales down better than a smaller one scales up.
            if (distance > 0 && dir.size * dir.scale < scaled)
                distance += 1000;
            // For a request of 48, a fixed 32 scores 16 + 1000 = 1016 and a fixed 128 scores 80,
            // so the larger one wins. On a tie the directory listed first stays, and no files are
            // looked up for the other.
            if (distance >= bestDistance)
                continue;
            for (const QString &root : current.roots) {
                for (const QString &extension : iconExtensions()) {
                    const QString path = root + u'/' + dir.path + u'/' + name + extension;
                    if (QFileInfo(path).isFile()) {
                        best = path;
                        bestDistance = distance;
                        break;
                    }
                }
                // The break above leaves only the extension loop. The distance was below
                // bestDistance on entry, so the two are equal only if this directory has just
                // supplied the file.
                if (bestDistance == distance && !best.isEmpty())
                    break;
            }
        }
        // The first theme that has the icon in any size wins; a better size in an inherited theme
        // is not considered.
        if (!best.isEmpty())
            return best;
    }
    // Plain files at the top of each folder (the pixmaps folder).
    for (const QString &base : m_iconFolders) {
        for (const QString &extension : iconExtensions()) {
            const QString path = base + u'/' + name + extension;
            if (QFileInfo(path).isFile())
                return path;
        }
    }
    return {};
}

QImage XdgAppCatalog::loadIcon(const QString &path, int pixelSize)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isFile() || info.size() > maxIconFileBytes || pixelSize <= 0)
        return {};
    // The file's extension alone chooses the SVG renderer; everything else goes to the image
    // reader.
    if (path.endsWith(u".svg", Qt::CaseInsensitive) || path.endsWith(u".svgz", Qt::CaseInsensitive)) {
        QSvgRenderer renderer(path);
        if (!renderer.isValid())
            return {};
        QImage image(pixelSize, pixelSize, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QSizeF size = renderer.defaultSize();
        if (size.isEmpty())
            size = QSizeF(pixelSize, pixelSize);
        // A 200x100 drawing for size 64 becomes 64x32 and is centred 16 pixels from the top. One
        // without a usable default size fills the whole square.
        size.scale(pixelSize, pixelSize, Qt::KeepAspectRatio);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF((pixelSize - size.width()) / 2, (pixelSize - size.height()) / 2,
                                         size.width(), size.height()));
        return image;
    }
    QImageReader reader(path);
    reader.setAllocationLimit(iconAllocationMiB);
    // The size is asked for before the pixels are decoded. If the format cannot tell it, the
    // allocation limit is what bounds the decoding.
    const QSize size = reader.size();
    if (size.isValid()) {
        if (size.width() > maxIconSide || size.height() > maxIconSide)
            return {};
        // Large images are reduced while being read; smaller ones are left for fitted() to
        // enlarge.
        if (std::max(size.width(), size.height()) > pixelSize)
            reader.setScaledSize(size.scaled(pixelSize, pixelSize, Qt::KeepAspectRatio));
    }
    // A failed read gives a null image, which fitted() passes on as null.
    return fitted(reader.read(), pixelSize);
}
