#pragma once

#include <QString>

#include <optional>

#include "Kit/Model/ClipboardItemKind.h"

// Stateless rules that give copied or typed text its kind.
namespace ClipboardContentClassifier {

struct Color
{
    double red = 0, green = 0, blue = 0, alpha = 1;   // each 0...1
    friend bool operator==(const Color &, const Color &) = default;
};

// Only url, color, code or text.
ClipboardItemKind classify(const QString &text);
bool isURL(const QString &text);
std::optional<Color> parseColor(const QString &text);
bool looksLikeCode(const QString &text);
std::optional<QString> emailAddress(const QString &text);

// Steps of the rules above, exposed for tests.
std::optional<Color> parseHexColor(const QString &text);
bool isShellCommand(const QString &line);
bool isCodeLine(const QString &line);
bool isCodeStatement(const QString &line);

} // namespace ClipboardContentClassifier
