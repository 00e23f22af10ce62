#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <array>
#include <optional>

// Authenticated encryption of what a record holds (its values and asset files) with the user's sync
// key, so that the server keeps only ciphertext. XChaCha20-Poly1305 with a random nonce per message;
// the context (the document and the field) is bound as associated data, so a sealed value moved to
// another record or field does not open there. Thread-safe: every call only reads the key.
class RecordCipher
{
public:
    static constexpr qsizetype keyBytes = 32;

    // Invalid (every seal and open fails) unless `key` has keyBytes bytes.
    explicit RecordCipher(QByteArrayView key);
    ~RecordCipher();
    RecordCipher(const RecordCipher &) = delete;
    RecordCipher &operator=(const RecordCipher &) = delete;

    bool isValid() const { return m_valid; }
    // A fresh random key.
    static QByteArray makeKey();

    // Version byte, nonce, ciphertext and tag. Empty only when the cipher is invalid.
    QByteArray seal(QByteArrayView plain, QByteArrayView context) const;
    // None for anything not sealed with this key and context, or altered since.
    std::optional<QByteArray> open(QByteArrayView sealed, QByteArrayView context) const;

private:
    std::array<unsigned char, keyBytes> m_key{};
    bool m_valid = false;
};
