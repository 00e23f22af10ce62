#pragma once

#include <QColor>
#include <QString>

#include <optional>

class QPainter;
class QRectF;

// The round avatar of an e-mail address: its initials in white on a dark colour drawn from the
// address. Pure functions of the address, on any thread; characters are grapheme clusters.
namespace EmailAvatar {

// The first characters of the first two pieces of the local part (split at ".", "-", "_", "+")
// that start with a letter; with fewer such pieces, the local part's first letter; upper-cased
// in full ("ß" gives "SS"). Empty when the local part has no letter.
QString initials(const QString &address);

// Two or more pieces of letters (split at ".", "-", "_"; not "+") as capitalised words joined by
// a blank: "night.owl" gives "Night Owl". None otherwise.
std::optional<QString> displayName(const QString &address);

// One of eight dark tints, chosen by the address's SHA-256 (letter case ignored).
QColor color(const QString &address);

// The avatar centred in `bounds` with a diameter of `size` points.
void paint(QPainter &painter, const QRectF &bounds, const QString &address, qreal size);

} // namespace EmailAvatar
