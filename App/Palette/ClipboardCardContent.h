#pragma once

#include "App/Palette/ClipboardCardView.h"

class QPainter;
class QRectF;

// The middle of a clip card, between its header and its footer: the item in the form that suits it
// (a lock, a title over an excerpt, a contact line, code, a link card, a swatch, a picture, a
// file's thumbnail or icon, or plain text), drawn from the card's value alone.
namespace ClipboardCardContent {

// Draws into `area` (already clipped to it); `pixelRatio` is the device's, for the icons it renders.
void paint(QPainter &painter, const QRectF &area, const ClipboardCardView::Value &value, qreal pixelRatio);

} // namespace ClipboardCardContent
