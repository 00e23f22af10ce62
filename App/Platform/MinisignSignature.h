#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <optional>

// minisign's key and signature files (Ed25519). A public key is "Ed", an 8-byte key id and the
// 32-byte key, in Base64 (the ".pub" file's second line, or that line alone). A signature file is an
// untrusted comment line, the Base64 of the algorithm ("ED": the file's BLAKE2b-512 hash is
// signed; "Ed": the file itself), the key id and the 64-byte signature, a "trusted comment: " line
// and the Base64 of a global signature over the signature and that comment.
struct MinisignPublicKey
{
    std::array<unsigned char, 8> keyId{};
    std::array<unsigned char, 32> key{};

    static std::optional<MinisignPublicKey> parse(const QByteArray &text);
};

struct MinisignSignature
{
    bool prehashed = true;
    std::array<unsigned char, 8> keyId{};
    std::array<unsigned char, 64> signature{};
    QByteArray trustedComment;   // the text after "trusted comment: "
    std::array<unsigned char, 64> globalSignature{};

    static std::optional<MinisignSignature> parse(const QByteArray &text);
};

namespace Minisign {

// Checks the whole file at `path` against `signature` and `key`, reading it in pieces (a legacy
// "Ed" signature maps the file instead). Any thread. False with a message for the user otherwise.
bool verifyFile(const QString &path, const QByteArray &signature, const MinisignPublicKey &key,
                QString *error);
// The same over the open file `fd`, read from its start whatever its position (which is left as it
// was). On success `trustedComment`, when given, receives the signed comment: it is vouched for by
// the key as much as the file is.
bool verifyOpenFile(int fd, const QByteArray &signature, const MinisignPublicKey &key,
                    QByteArray *trustedComment, QString *error);

} // namespace Minisign
