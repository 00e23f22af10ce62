/*
 * Turns a byte string into one self-contained sealed message and back, using libsodium's
 * XChaCha20-Poly1305. Sealing and opening rebuild the same associated data from the caller's
 * context, so the message layout and that data have to change on both sides together. The
 * constructor settles once whether the cipher is usable, and both directions check this before
 * they use the key.
 */
#include "App/Platform/couch/RecordCipher.h"

#include <sodium.h>

#include <cstring>

namespace {

constexpr char formatVersion = 1;
constexpr QByteArrayView domain = "orbelle-record-v1";

// sodium_init returns 1 when the library is already initialised, hence the test for not negative.
// The static local runs it once, even when several threads arrive together.
bool sodiumReady()
{
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// What the tag covers besides the ciphertext: the format and the value's place.
QByteArray associatedData(QByteArrayView context)
{
    QByteArray data;
    data.reserve(domain.size() + 2 + context.size());
    data.append(domain.data(), domain.size());
    // The context is the only part of variable length and comes last, so no two contexts can yield
    // the same bytes.
    data.append('\0');
    data.append(formatVersion);
    data.append(context.data(), context.size());
    return data;
}

} // namespace

static_assert(RecordCipher::keyBytes == crypto_aead_xchacha20poly1305_ietf_KEYBYTES);

RecordCipher::RecordCipher(QByteArrayView key)
{
    if (!sodiumReady() || key.size() != keyBytes)
        return;
    std::memcpy(m_key.data(), key.data(), keyBytes);
    m_valid = true;
}

RecordCipher::~RecordCipher()
{
    // Unlike a plain memset before the object dies, this clearing is not optimised away.
    sodium_memzero(m_key.data(), m_key.size());
}

QByteArray RecordCipher::makeKey()
{
    QByteArray key(keyBytes, Qt::Uninitialized);
    if (!sodiumReady())
        return {};
    randombytes_buf(key.data(), size_t(key.size()));
    return key;
}

QByteArray RecordCipher::seal(QByteArrayView plain, QByteArrayView context) const
{
    if (!m_valid)
        return {};
    constexpr qsizetype nonceBytes = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
    constexpr qsizetype tagBytes = crypto_aead_xchacha20poly1305_ietf_ABYTES;
    const QByteArray ad = associatedData(context);
    // Five plain bytes give 1 + 24 + 5 + 16 = 46; an empty value still gives 41.
    QByteArray sealed(1 + nonceBytes + plain.size() + tagBytes, Qt::Uninitialized);
    auto *out = reinterpret_cast<unsigned char *>(sealed.data());
    out[0] = formatVersion;
    randombytes_buf(out + 1, nonceBytes);
    unsigned long long written = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(
        out + 1 + nonceBytes, &written, reinterpret_cast<const unsigned char *>(plain.data()),
        static_cast<unsigned long long>(plain.size()), reinterpret_cast<const unsigned char *>(ad.constData()),
        static_cast<unsigned long long>(ad.size()), nullptr, out + 1, m_key.data());
    sealed.truncate(1 + nonceBytes + qsizetype(written));
    return sealed;
}

std::optional<QByteArray> RecordCipher::open(QByteArrayView sealed, QByteArrayView context) const
{
    constexpr qsizetype nonceBytes = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
    constexpr qsizetype tagBytes = crypto_aead_xchacha20poly1305_ietf_ABYTES;
    // The length test comes before at(0) and keeps the size computed below from going negative.
    if (!m_valid || sealed.size() < 1 + nonceBytes + tagBytes || sealed.at(0) != formatVersion)
        return std::nullopt;
    const QByteArray ad = associatedData(context);
    const auto *in = reinterpret_cast<const unsigned char *>(sealed.data());
    QByteArray plain(sealed.size() - 1 - nonceBytes - tagBytes, Qt::Uninitialized);
    unsigned long long written = 0;
    // A tag mismatch makes this nonzero, and the buffer is dropped unread.
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(
            reinterpret_cast<unsigned char *>(plain.data()), &written, nullptr, in + 1 + nonceBytes,
            static_cast<unsigned long long>(sealed.size() - 1 - nonceBytes),
            reinterpret_cast<const unsigned char *>(ad.constData()), static_cast<unsigned long long>(ad.size()),
            in + 1, m_key.data())
        != 0)
        return std::nullopt;
    plain.truncate(qsizetype(written));
    return plain;
}
