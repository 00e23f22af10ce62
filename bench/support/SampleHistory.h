#pragma once

#include <QDateTime>
#include <QString>

#include "Kit/Model/ClipboardItem.h"

class ClipboardHistoryStore;

// Texts of the kinds people copy, in turn by `index`: prose, links, code, colours, identifiers.
QString sampleText(int index);
// The kind each of them is kept as (the identifiers as text).
ClipboardItemKind sampleKind(int index);

// The `index`th sample item, unpinned, copied in one of 20 apps (`bundlePrefix` and the app's
// number, named "App <number>"), created and last used at `used`.
ClipboardItem sampleItem(int index, const QDateTime &used,
                         const QString &bundlePrefix = QStringLiteral("com.example.app"));

// Puts `count` sample items into `store`, one last used every 1037 s back from `now` (5,000 of
// them span 60 days).
void fillSampleHistory(ClipboardHistoryStore &store, int count, const QDateTime &now);
