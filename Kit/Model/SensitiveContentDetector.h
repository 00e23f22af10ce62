#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

// Fixed knowledge that keeps secrets out of the history. All values are process-wide constants
// built once on first use; safe to use from any thread.
namespace SensitiveContentDetector {

// True when the first 20000 characters hold an API key, token, private key or web token.
bool containsSecret(const QString &text);

const QStringList &passwordManagerBundleIDs();          // nine identifiers, in order
const QHash<QString, QString> &passwordManagerNames();  // identifier -> display name
const QSet<QString> &concealedPasteboardTypes();        // eight marker types

} // namespace SensitiveContentDetector
