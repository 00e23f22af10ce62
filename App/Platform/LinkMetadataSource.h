#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

// What a web page says about itself: its title and the bytes of its preview image and site icon,
// still encoded (they are decoded, bounded, off the main thread by whoever keeps them).
struct LinkMetadata
{
    std::optional<QString> title;   // as the page gives it, entities decoded; not trimmed
    QByteArray imageData;           // empty when the page names none or it could not be fetched
    QByteArray iconData;
};

// Fetches the metadata of http and https pages. Lives on the main thread and never blocks it.
class LinkMetadataSource : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    using Completion = std::function<void(std::optional<LinkMetadata>)>;

    // Fetches `url`'s metadata. `done` runs exactly once, on the source's thread and never before
    // `fetch` returns: with the metadata, or none when the page could not be had (refused URL,
    // network error, time limit, not a page).
    virtual void fetch(const QUrl &url, Completion done) = 0;
};
