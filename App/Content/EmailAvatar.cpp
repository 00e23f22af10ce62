/*
 * Derives an avatar from the text of an address alone: letters from its local part, and a
 * background picked by a hash of the whole address. The painter combines the two, while the
 * display name is a separate result with stricter rules. Text is cut by grapheme cluster, so a
 * letter with its combining marks stays whole.
 */
#include "App/Content/EmailAvatar.h"

#include <QCryptographicHash>
#include <QFont>
#include <QPainter>
#include <QStringList>

#include <array>
#include <cmath>

#include <unicode/uchar.h>

#include "App/Content/ClipboardItemDisplay.h"
#include "App/Content/SystemColor.h"
#include "Kit/Support/Text.h"

namespace EmailAvatar {

namespace {

// Empty pieces are skipped, so a leading "@" does not give an empty result. The result is empty
// only for text that is empty or made of "@" alone.
QString localPart(const QString &address)
{
    const QStringList pieces = address.split(u'@', Qt::SkipEmptyParts);
    return pieces.isEmpty() ? QString() : pieces.first();
}

// Goes through UCS-4 because a letter outside the basic plane takes two QChars, and half a pair
// would not count as a letter. 0 stands for empty text.
char32_t firstScalar(QStringView text)
{
    if (text.isEmpty())
        return 0;
    return text.toUcs4().value(0);
}

bool isLetter(char32_t c)
{
    return c != 0 && u_isalpha(UChar32(c));
}

QStringList splitAt(const QString &text, QStringView separators)
{
    QStringList pieces;
    qsizetype start = 0;
    // Runs one step past the end so that the last piece is added too. Empty pieces are left out:
    // "a..b" gives "a" and "b".
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i == text.size() || separators.contains(text.at(i))) {
            if (i > start)
                pieces.append(text.sliced(start, i - start));
            start = i + 1;
        }
    }
    return pieces;
}

// Every grapheme cluster of the text, in order.
QStringList clusters(const QString &text)
{
    QStringList out;
    QString rest = text;
    while (!rest.isEmpty()) {
        const QString first = Text::leftGraphemes(rest, 1);
        if (first.isEmpty())
            break;
        out.append(first);
        rest = rest.sliced(first.size());
    }
    return out;
}

} // namespace

// "7.night.owl" gives "NO", as the piece "7" is passed over. "42night" has no piece that starts
// with a letter, so the search by cluster finds "N".
QString initials(const QString &address)
{
    QString local = localPart(address);
    if (local.isEmpty())
        local = address;
    QStringList lettered;
    for (const QString &piece : splitAt(local, u".-_+")) {
        if (isLetter(firstScalar(piece)))
            lettered.append(piece);
    }
    QString taken;
    if (lettered.size() >= 2) {
        taken = Text::leftGraphemes(lettered.at(0), 1) + Text::leftGraphemes(lettered.at(1), 1);
    } else {
        for (const QString &cluster : clusters(local)) {
            if (isLetter(firstScalar(cluster))) {
                taken = cluster;
                break;
            }
        }
    }
    return taken.toUpper();
}

// One character that is not a letter rejects the whole name: "night.owl2" gives none. Only the
// first cluster of a piece changes case, so "night.OWL" becomes "Night OWL".
std::optional<QString> displayName(const QString &address)
{
    const QStringList pieces = splitAt(localPart(address), u".-_");
    if (pieces.size() < 2)
        return std::nullopt;
    QStringList words;
    for (const QString &piece : pieces) {
        const QStringList characters = clusters(piece);
        for (const QString &character : characters) {
            if (!isLetter(firstScalar(character)))
                return std::nullopt;
        }
        words.append(characters.first().toUpper() + piece.sliced(characters.first().size()));
    }
    return words.join(u' ');
}

QColor color(const QString &address)
{
    static const std::array<SystemColor, 8> bases{
        SystemColor::blue, SystemColor::purple, SystemColor::pink,  SystemColor::orange,
        SystemColor::teal, SystemColor::indigo, SystemColor::green, SystemColor::brown,
    };
    const QByteArray digest = QCryptographicHash::hash(address.toLower().toUtf8(), QCryptographicHash::Sha256);
    // The low three bits of the first hash byte give 0 to 7, matching the eight bases. A change to
    // the array's length needs a new mask, and a change of order gives addresses other colours.
    const int index = quint8(digest.at(0)) & 7;
    return cardBackgroundTint(systemColor(bases[size_t(index)]));
}

void paint(QPainter &painter, const QRectF &bounds, const QString &address, qreal size)
{
    const QRectF frame(bounds.center().x() - size / 2, bounds.center().y() - size / 2, size, size);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color(address));
    painter.drawEllipse(frame);
    QFont font = painter.font();
    // Qt rejects pixel sizes below 1, hence the lower bound for tiny avatars. A size of 40 gives
    // 15.2, rounded to 15.
    font.setPixelSize(std::max(1, int(std::lround(size * 0.38))));
    font.setWeight(QFont::DemiBold);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(frame, Qt::AlignCenter, initials(address));
    painter.restore();
}

} // namespace EmailAvatar
