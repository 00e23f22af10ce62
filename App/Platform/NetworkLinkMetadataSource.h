#pragma once

#include "App/Platform/LinkMetadataSource.h"
#include "App/Platform/WorkerThreads.h"

#include <QHash>

#include <chrono>
#include <memory>

class QHostAddress;
class QThread;

// How far one fetch may go.
struct LinkFetchLimits
{
    std::chrono::milliseconds timeLimit{12'000};   // the whole fetch: page, redirects, image, icon
    qint64 pageBytes = 512 * 1024;
    qint64 imageBytes = 8 * 1024 * 1024;
    qint64 iconBytes = 512 * 1024;
    int maxRedirects = 5;
};

// Link metadata over HTTP, fetched on a thread of its own with QNetworkAccessManager.
//
// Safe forms: only http and https URLs without credentials; the host's resolved addresses must all
// be public (no loopback, link-local, private, carrier-grade NAT, unique-local, multicast or
// reserved range, nor the IPv6 ranges that reach such networks through translation or tunnels)
// before anything is sent, checked again for every redirect, the image and the icon, so a public
// name that resolves inside the network is never fetched. The connection goes to the address that
// was checked (no second lookup that a rebinding name server could answer otherwise), with no
// proxy; the site's name still goes in the Host header and the TLS name check. A redirect from
// https to http is not followed. Reads are capped (the page until its head ends,
// the image and the icon each with a byte limit), and one time limit covers the whole fetch: what
// arrived of the page by then is kept, the rest dropped.
class NetworkLinkMetadataSource : public LinkMetadataSource
{
    Q_OBJECT
public:
    using Limits = LinkFetchLimits;

    explicit NetworkLinkMetadataSource(Limits limits = {}, QObject *parent = nullptr);
    ~NetworkLinkMetadataSource() override;

    void fetch(const QUrl &url, Completion done) override;

    const Limits &limits() const { return m_limits; }

    // A public unicast address (IPv4-mapped IPv6 judged as its IPv4 address).
    static bool isPublicAddress(const QHostAddress &address);
    // http or https, a host, no user name or password.
    static bool isFetchableURL(const QUrl &url);
    // Whether a redirect from `from` may be followed to `to`: a fetchable URL, and not from https
    // to anything but https.
    static bool isAllowedRedirect(const QUrl &from, const QUrl &to);

protected:
    // Whether an address may be connected to: `isPublicAddress`. Called on the fetching thread.
    // Only tests override it, to reach a server they run on the loopback address.
    virtual bool isAllowedAddress(const QHostAddress &address) const;

private:
    class Worker;
    friend class Worker;
    void deliver(quint64 id, std::optional<LinkMetadata> metadata);
    // Ends the worker and its thread; false when the thread did not end within `limit`.
    bool stop(std::chrono::milliseconds limit);

    Limits m_limits;
    QThread *m_thread = nullptr;
    Worker *m_worker = nullptr;
    quint64 m_nextID = 0;
    QHash<quint64, Completion> m_pending;
    WorkerThreads::Registration m_stopAtQuit;
};
