/*
 * Turns the sync passphrase into the key for the user's records, keeping the salt and limits it
 * needs in one shared document in the database. establish is the way in: it reads that document
 * and hands it to keyFromDocument, or, where a new key is allowed, has makeDocument build one and
 * stores it. Both paths run through derive, so the same passphrase, salt and limits give the same
 * key on each device. No state is kept between calls; what goes wrong comes back as a Failure.
 */
#include "App/Platform/couch/CouchSyncKey.h"

#include <sodium.h>

#include "App/Platform/couch/CouchCloudDatabase.h"
#include "App/Platform/couch/RecordCipher.h"
#include "Kit/Support/Json.h"

using namespace Qt::StringLiterals;

namespace CouchSyncKey {

namespace {

// Part of the stored format: with another text here, keyFromDocument would report wrongPassphrase
// for documents already written, even with the right passphrase.
const QByteArray checkPlain = "orbelle sync key check v1";
const QByteArray checkContext = "sync.key/check";
// Only the name written to and compared with "kdf"; derive passes libsodium's own constant, so the
// two have to change together.
const char *const algorithm = "argon2id13";

// What a document may ask for: the interactive limits this app writes, or less down to what
// Argon2id takes at all. The document comes from the server: heavier limits would make every start
// spend what the server chose (a gigabyte and seconds of work at the sensitive ones), for a key
// that no device of this app ever made.
bool limitsInBounds(quint64 opsLimit, quint64 memLimit)
{
    // Both ends are included, since makeDocument writes exactly the upper ones. With libsodium's
    // interactive limits of 2 passes and 64 MiB, an opslimit of 2 passes and 3 is refused.
    return opsLimit >= crypto_pwhash_OPSLIMIT_MIN && opsLimit <= crypto_pwhash_OPSLIMIT_INTERACTIVE
           && memLimit >= crypto_pwhash_MEMLIMIT_MIN && memLimit <= crypto_pwhash_MEMLIMIT_INTERACTIVE;
}

// Leaves all three flags false; callers set one on top when the cause has to be told apart,
// because the error code is the same for all.
Failure serverFailure(const QString &description)
{
    Failure failure;
    failure.error = Cloud::Error{Cloud::ErrorCode::internalError, description, nullptr, std::nullopt};
    return failure;
}

Failure missingFailure()
{
    Failure failure = serverFailure(missingKeyText);
    failure.keyMissing = true;
    return failure;
}

Failure foreignFailure()
{
    Failure failure = serverFailure(foreignDocumentText);
    failure.foreignDocument = true;
    return failure;
}

} // namespace

QByteArray derive(const QByteArray &passphrase, const QByteArray &salt, quint64 opsLimit, quint64 memLimit)
{
    // crypto_pwhash takes the salt as a bare pointer and reads a fixed number of bytes, so the
    // size is checked first. sodium_init returns 1 when already initialised, hence the test for a
    // negative value.
    if (sodium_init() < 0 || salt.size() != crypto_pwhash_SALTBYTES || !limitsInBounds(opsLimit, memLimit))
        return {};
    static_assert(saltBytes == crypto_pwhash_SALTBYTES);
    QByteArray key(RecordCipher::keyBytes, Qt::Uninitialized);
    if (crypto_pwhash(reinterpret_cast<unsigned char *>(key.data()), static_cast<unsigned long long>(key.size()),
                      passphrase.constData(), static_cast<unsigned long long>(passphrase.size()),
                      reinterpret_cast<const unsigned char *>(salt.constData()), opsLimit, size_t(memLimit),
                      crypto_pwhash_ALG_ARGON2ID13)
        != 0)
        return {};
    return key;
}

QByteArray makeDocument(const QByteArray &passphrase, QByteArray *key)
{
    // Needed here although derive does it too: the salt is drawn before derive runs.
    if (sodium_init() < 0)
        return {};
    QByteArray salt(saltBytes, Qt::Uninitialized);
    randombytes_buf(salt.data(), size_t(salt.size()));
    const quint64 opsLimit = crypto_pwhash_OPSLIMIT_INTERACTIVE;
    const quint64 memLimit = crypto_pwhash_MEMLIMIT_INTERACTIVE;
    const QByteArray derived = derive(passphrase, salt, opsLimit, memLimit);
    if (derived.isEmpty())
        return {};
    const RecordCipher cipher(derived);
    Json::Value document = Json::Value::object();
    document["type"] = "syncKey";
    document["kdf"] = algorithm;
    document["opslimit"] = opsLimit;
    document["memlimit"] = memLimit;
    document["salt"] = Json::encodeData(salt);
    document["check"] = Json::encodeData(cipher.seal(checkPlain, checkContext));
    // Set only on success; after an empty return the caller's key is untouched.
    if (key)
        *key = derived;
    return Json::write(document);
}

Result<QByteArray, Failure> keyFromDocument(const QByteArray &bytes, const QByteArray &passphrase)
{
    using R = Result<QByteArray, Failure>;
    const auto parsed = Json::parse(bytes);
    if (!parsed || !parsed->is_object())
        return R::failure(serverFailure(u"The sync key document could not be read."_s));
    const Json::Value &document = *parsed;
    const auto text = [&](const char *member) -> std::optional<std::string> {
        const auto found = document.find(member);
        if (found == document.end() || !found->is_string())
            return std::nullopt;
        return found->get<std::string>();
    };
    // Only unsigned integers count: -1 or 2.0 reads as if the member were absent.
    const auto number = [&](const char *member) -> std::optional<quint64> {
        const auto found = document.find(member);
        if (found == document.end() || !found->is_number_unsigned())
            return std::nullopt;
        return found->get<quint64>();
    };
    const auto data = [&](const char *member) -> std::optional<QByteArray> {
        const std::optional<std::string> encoded = text(member);
        return encoded ? Json::decodeData(*encoded) : std::nullopt;
    };
    // Not among the members tested for presence below: an absent kdf differs from the algorithm's
    // name and so gives foreignDocument, while an absent limit or salt gives a plain read failure.
    const std::optional<std::string> kdf = text("kdf");
    const std::optional<quint64> opsLimit = number("opslimit");
    const std::optional<quint64> memLimit = number("memlimit");
    const std::optional<QByteArray> salt = data("salt");
    const std::optional<QByteArray> check = data("check");
    if (!opsLimit || !memLimit || !salt || !check || salt->size() != saltBytes)
        return R::failure(serverFailure(u"The sync key document could not be read."_s));
    // Refused before any work: another derivation, or limits this app never writes.
    if (kdf != algorithm || !limitsInBounds(*opsLimit, *memLimit))
        return R::failure(foreignFailure());
    const QByteArray key = derive(passphrase, *salt, *opsLimit, *memLimit);
    // Salt size and limits have passed by now, so an empty key means libsodium failed, not that
    // the document is bad.
    if (key.isEmpty())
        return R::failure(serverFailure(u"The sync key could not be derived."_s));
    const RecordCipher cipher(key);
    // A wrong passphrase still derives a key; only this comparison exposes it. A check value that
    // does not open and one that opens to other text both end here.
    if (cipher.open(*check, checkContext) != std::optional<QByteArray>(checkPlain)) {
        Failure failure = serverFailure(wrongPassphraseText);
        failure.wrongPassphrase = true;
        return R::failure(failure);
    }
    return key;
}

Result<QByteArray, Failure> establish(CouchCloudDatabase &database, const QByteArray &passphrase,
                                      const QString &recordZone, bool deviceHasSynced)
{
    using R = Result<QByteArray, Failure>;
    // Two tries: a first device that loses the race to write reads the winner's document.
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto stored = database.readSharedDocument(documentID);
        // A failed request is kept apart from an absent document, or a network error could lead to
        // a new key. Failure is filled by position: wrongPassphrase, then error.
        if (!stored)
            return R::failure(Failure{false, stored.error()});
        if (*stored)
            return keyFromDocument(**stored, passphrase);
        // Only a first device of a database that holds nothing makes the key.
        if (deviceHasSynced)
            return R::failure(missingFailure());
        auto holdsRecords = database.zoneHoldsRecords(recordZone);
        if (!holdsRecords)
            return R::failure(Failure{false, holdsRecords.error()});
        if (*holdsRecords)
            return R::failure(missingFailure());
        QByteArray key;
        const QByteArray document = makeDocument(passphrase, &key);
        if (document.isEmpty())
            return R::failure(serverFailure(u"The sync key could not be derived."_s));
        auto created = database.createSharedDocument(documentID, document);
        if (!created)
            return R::failure(Failure{false, created.error()});
        // The key is handed out only once its document is stored. If devices A and B both find
        // none and A stores first, B gets false here, drops its key, and derives again from A's
        // salt on the second try.
        if (*created)
            return key;
    }
    // Reached only when both tries found no document and yet both creations were refused because
    // one existed.
    return R::failure(serverFailure(u"The sync key document could not be read."_s));
}

} // namespace CouchSyncKey
