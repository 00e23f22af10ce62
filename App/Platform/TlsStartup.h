#pragma once

#include <functional>

class QObject;

// The TLS backend (Qt's plugin and the OpenSSL libraries it opens) loads the first time a request
// asks for its configuration, which takes longer than a frame. Requests made on the main thread
// wait for it here instead: it is loaded once, on a worker.
namespace TlsStartup {

// Calls `then` on the main thread once the backend is in memory: at once when it already is,
// otherwise later, and not at all when `context` (a main-thread object) is gone by then.
void whenReady(QObject *context, std::function<void()> then);
// Whether the backend is in memory.
bool isReady();

} // namespace TlsStartup
