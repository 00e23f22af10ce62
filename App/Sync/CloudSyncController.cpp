#include "App/Sync/CloudSyncController.h"

#include "App/Clipboard/ClipboardHistoryStore.h"
#include "App/Platform/UserDefaults.h"

CloudSyncController::CloudSyncController(ClipboardHistoryStore &store, const UserDefaults &defaults,
                                         QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_enabled(defaults.boolean(enabledKey).value_or(false))
{
}

CloudSyncController &CloudSyncController::shared()
{
    static auto *controller = new CloudSyncController(ClipboardHistoryStore::shared(), UserDefaults::standard());
    return *controller;
}

void CloudSyncController::refreshIfStale()
{
    if (!hasEngine())
        return;
}
