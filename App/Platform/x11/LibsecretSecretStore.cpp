/*
 * Looks up secrets with blocking libsecret calls on a worker queue and posts each answer back to
 * the receiver. lookup() queues a job that first runs the bus check, if there is one, and then
 * lookupNow(). That builds the attribute table, asks the service and sorts the outcome into a
 * secret or a kind of failure.
 */
#include "App/Platform/x11/LibsecretSecretStore.h"

#include <QMetaObject>

#include "App/Platform/SerialQueue.h"

#include <libsecret/secret.h>

using namespace Qt::StringLiterals;

namespace {

// The attributes the app asks by; every one is a string.
const SecretSchema &syncSchema()
{
    // An attribute has to be listed here before a lookup can use it, because libsecret checks the
    // table against the schema. The null name ends the list.
    static const SecretSchema schema = {
        "org.orbelle.Sync",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {
            {"application", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"kind", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"server", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"database", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return schema;
}

// A GHashTable of the attributes, its strings owned by the table.
GHashTable *attributeTable(const QMap<QString, QString> &attributes)
{
    GHashTable *table = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
    // The strings are duplicated because the toUtf8() buffers die with this statement and the
    // table releases its strings with g_free.
    for (auto it = attributes.cbegin(); it != attributes.cend(); ++it)
        g_hash_table_insert(table, g_strdup(it.key().toUtf8().constData()), g_strdup(it.value().toUtf8().constData()));
    return table;
}

// Whether a locked item has these attributes: asked without unlocking anything.
bool hasLockedItem(GHashTable *attributes)
{
    GError *error = nullptr;
    SecretService *service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    if (!service) {
        g_clear_error(&error);
        return false;
    }
    // SECRET_SEARCH_ALL returns every match, not just the first. If the search fails, the list is
    // null and the answer is false.
    GList *items = secret_service_search_sync(service, &syncSchema(), attributes, SECRET_SEARCH_ALL, nullptr, &error);
    g_clear_error(&error);
    bool locked = false;
    for (GList *at = items; at; at = at->next) {
        if (secret_item_get_locked(SECRET_ITEM(at->data)))
            locked = true;
    }
    g_list_free_full(items, g_object_unref);
    g_object_unref(service);
    return locked;
}

} // namespace

LibsecretSecretStore::LibsecretSecretStore(std::function<bool()> busAnswers)
    : m_busAnswers(std::move(busAnswers))
    , m_queue(std::make_unique<SerialQueue>(QStringLiteral("orbelle-secrets")))
{
}

LibsecretSecretStore::~LibsecretSecretStore() = default;

SecretStore::Answer LibsecretSecretStore::lookupNow(const QMap<QString, QString> &attributes)
{
    GHashTable *table = attributeTable(attributes);
    GError *error = nullptr;
    gchar *secret = secret_password_lookupv_sync(&syncSchema(), table, nullptr, &error);
    // Stands when no branch below applies: no secret, no locked item and no error. The locked
    // check comes before the error, so a locked item is reported as such even if the lookup also
    // failed.
    Answer answer = Answer::failure(Failure{});
    if (secret) {
        // Copies the text, so it has to come before the buffer is freed.
        answer = Answer(QByteArray(secret));
        secret_password_free(secret);   // wipes it
    } else if (hasLockedItem(table)) {
        // The store asked to be unlocked (its own prompt, not ours) and stayed locked.
        answer = Answer::failure(Failure{Failure::Kind::locked, {}});
    } else if (error) {
        // No service on the bus, no bus, or the service failed: nothing to read secrets from.
        answer = Answer::failure(Failure{Failure::Kind::unavailable, QString::fromUtf8(error->message)});
    }
    g_clear_error(&error);
    g_hash_table_unref(table);
    return answer;
}

void LibsecretSecretStore::lookup(const QMap<QString, QString> &attributes, QObject *receiver,
                                  std::function<void(const Answer &)> done)
{
    QPointer<QObject> target(receiver);
    // The job takes copies of all it needs, m_busAnswers included, and does not use `this`.
    m_queue->async([attributes, target, busAnswers = m_busAnswers, done = std::move(done)] {
        Answer answer = busAnswers && !busAnswers()
                            ? Answer::failure(Failure{Failure::Kind::unavailable, u"the session bus does not answer"_s})
                            : lookupNow(attributes);
        if (!target)
            return;
        // Queued, so `done` runs from the event loop of the receiver's thread and not on the
        // worker.
        QMetaObject::invokeMethod(
            target.data(),
            [target, done, answer = std::move(answer)] {
                if (target)
                    done(answer);
            },
            Qt::QueuedConnection);
    });
}
