#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

// The desktop's thumbnail service: it makes thumbnails of the files of every type it knows and
// writes them into the freedesktop thumbnail cache, where they are read like any cache entry.
// Main thread; never waits for the service.
class ThumbnailService : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    using Completion = std::function<void(bool made)>;

    // The cache's sizes: the folder of each under the cache directory, and its longest side.
    struct Flavor
    {
        const char *name;
        int side;
    };
    static constexpr Flavor flavors[] = {{"normal", 128}, {"large", 256}, {"x-large", 512}, {"xx-large", 1024}};

    // Asks for the cache entry of the local file at `path`, whose MIME type is the first of
    // `mimeTypes` (its aliases and parents may follow: the first the service knows is used), in
    // the smallest size that holds `pixels` (else the largest the service makes). `done` runs once,
    // on the main thread and never before generate() returns: true once the service says the entry
    // is written, false when it made none, knows no such type, or there is no service.
    virtual void generate(const QString &path, const QStringList &mimeTypes, int pixels, Completion done) = 0;
};
