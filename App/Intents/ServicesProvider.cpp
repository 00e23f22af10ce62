/*
 * Turns the current selection into a stored clip. saveSelection obtains the content, from the
 * reader or as an empty one, and passes it to save, which applies the capture rules, ingests the
 * result, files the item and asks for the peek. Both ways of obtaining content end in save, so the
 * rules and the error text are the same for each.
 */
#include "App/Intents/ServicesProvider.h"

#include "App/Clipboard/ClipboardHistoryStore.h"
#include "App/Clipboard/ImageTextRecognizer.h"
#include "App/Platform/AppSettings.h"
#include "App/Platform/Logging.h"
#include "App/Platform/Pasteboard.h"
#include "App/Platform/SelectionReader.h"
#include "App/Platform/Workspace.h"
#include "App/Island/AppState.h"

ServicesProvider::ServicesProvider(Environment environment, QObject *parent)
    : QObject(parent), m_environment(std::move(environment))
{
    // save() dereferences these three without a test; the other members of the environment are
    // tested before use.
    Q_ASSERT(m_environment.store && m_environment.settings && m_environment.scheduler);
}

void ServicesProvider::install()
{
    m_installed = true;
}

void ServicesProvider::saveSelection(Done done)
{
    // Queued even though there is nothing to wait for, so that `done` is called after this
    // function returns here too. With `this` as the context object, the call is dropped if the
    // provider is destroyed first.
    if (!m_environment.selection) {
        QMetaObject::invokeMethod(
            this, [this, done = std::move(done)] { done(save(PasteboardContent())); }, Qt::QueuedConnection);
        return;
    }
    m_environment.selection->readSelection(
        this, [this, done = std::move(done)](const PasteboardContent &selection) { done(save(selection)); });
}

std::optional<QString> ServicesProvider::save(const PasteboardSource &selection)
{
    ClipboardHistoryStore &store = *m_environment.store;
    const AppSettings &settings = *m_environment.settings;
    std::optional<RunningApplication> front;
    if (m_environment.workspace)
        front = m_environment.workspace->frontmostApplication();
    const auto nonEmpty = [](const QString &text) {
        return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
    };
    // Used twice: the capture rules compare it with the ignored apps, and the stored item names it
    // as its source. None when no app is in front or its identifier is empty.
    const std::optional<QString> bundleID = front ? nonEmpty(front->bundleIdentifier) : std::nullopt;

    const QStringList ignored = settings.ignoredBundleIDs.value();
    const ClipboardCaptureOutcome outcome =
        ClipboardCapture::read(selection, bundleID, settings.skipSecrets.value(),
                               QSet<QString>(ignored.cbegin(), ignored.cend()), ClipboardCaptureLimits{});
    // The reason for the skip goes to the log only; the caller gets the one general message.
    if (!outcome.isCaptured()) {
        qCInfo(lcServices).noquote() << "service: nothing saved (skipped:"
                                     << rawValue(*outcome.skipReason()) + u')';
        return couldNotSaveMessage();
    }
    const ClipboardCapture &capture = outcome.capture();
    store.ingest(capture, bundleID, front ? nonEmpty(front->localizedName) : std::nullopt,
                 m_environment.scheduler->now());

    // Found by content hash, so content that was in the history before is matched as well.
    for (const ClipboardItem &item : store.items()) {
        if (item.contentHash() != capture.contentHash)
            continue;
        if (m_environment.recognizer)
            m_environment.recognizer->recognizeIfNeeded(item);
        // An item already in a board (Favorites, AI Prompts or the user's) stays there.
        if (!item.pinboardID())
            store.setPinboard(Pinboard::favoritesID(), item.id());
        // Leaves the loop straight after setPinboard, so the list is not walked on after the store
        // was changed.
        break;
    }
    // A new image is not there yet (its file is being written): it appears in the history shortly,
    // unfiled.
    if (m_environment.presentNewItem)
        m_environment.presentNewItem();
    qCInfo(lcServices).noquote() << "service: saved" << rawValue(capture.kind);
    return std::nullopt;
}
