#pragma once

class QColor;
class QMessageBox;
class QString;

// Gives a message box the app's own symbol (from the Symbols table) where the toolkit would put its
// stock icon, and takes the stock icons off its buttons, so that the app's dialogs look like the
// rest of the app whatever the desktop's icon theme; a screen reader lists its buttons in the order
// they stand. Call once the buttons are added.
void setMessageBoxSymbol(QMessageBox &box, const QString &symbolName, const QColor &color);
