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

// The password managers and key stores of Linux desktops, by the identifier their copies record:
// the default ignored list.
const QStringList &passwordManagerBundleIDs();          // nine identifiers, in order
// Identifier -> display name, for those and for the identifiers earlier versions listed.
const QHash<QString, QString> &passwordManagerNames();
// The identifiers earlier versions recorded the desktop's key stores and QtPass by, each with the
// identifiers those apps record now.
const QHash<QString, QStringList> &formerPasswordManagerIdentifiers();
// Whether an ignored list covers an app recorded as `bundleID`: it lists it, or lists the former
// identifier of that app (a list saved by an earlier version keeps ignoring it).
bool ignoresSource(const QSet<QString> &ignored, const QString &bundleID);
const QSet<QString> &concealedPasteboardTypes();        // eight marker types

} // namespace SensitiveContentDetector
