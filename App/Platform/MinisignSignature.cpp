/*
 * Checks a downloaded update against a minisign signature and a public key. The path variant opens
 * the file and hands its descriptor to the descriptor variant, which parses the signature text,
 * compares key ids, verifies the file's hash or bytes, and then verifies the global signature that
 * covers the comment. The caller receives the comment only when both checks have passed. Every
 * failure returns false with a message, and the only state shared between calls is libsodium's
 * one-time initialization.
 */
#include "App/Platform/MinisignSignature.h"

#include <QFile>
#include <QList>

#include <sodium.h>

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// This prefix has no trailing space while the next one does: the trusted comment is signed byte
// for byte, so its text must start exactly after that space.
constexpr QByteArrayView untrustedPrefix = "untrusted comment:";
constexpr QByteArrayView trustedPrefix = "trusted comment: ";

// `out.size()` bytes of `bytes` from `offset`; the caller checked the length.
template <std::size_t N>
void copyBytes(const QByteArray &bytes, qsizetype offset, std::array<unsigned char, N> &out)
{
    // Checked in debug builds only, so the size tests in both parse functions must stay ahead of
    // the copies.
    Q_ASSERT(offset + qsizetype(N) <= bytes.size());
    const QByteArrayView part = QByteArrayView(bytes).sliced(offset, N);
    std::copy(part.begin(), part.end(), out.begin());
}

// Blanks around the text are dropped, but a bad character inside it fails the whole decoding. Qt's
// default would skip such characters.
std::optional<QByteArray> decodeBase64(QByteArrayView text)
{
    auto decoded = QByteArray::fromBase64Encoding(text.trimmed().toByteArray(),
                                                  QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return decoded.decoded;
}

// Accepts both line endings and drops blank lines at the end, so the final newline of a four-line
// file does not count as a fifth line.
QList<QByteArray> linesOf(const QByteArray &text)
{
    QList<QByteArray> lines = text.split('\n');
    for (QByteArray &line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
    }
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty())
        lines.removeLast();
    return lines;
}

bool sodiumReady()
{
    // sodium_init returns 1 when the library was already initialized, which is fine too. The
    // outcome, failure included, is kept for the life of the process.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// Returns false so that callers can report and leave in one statement; `error` may be null.
bool fail(QString *error, const QString &message)
{
    if (error)
        *error = message;
    return false;
}

const QString notValid = u"The update's signature is not valid."_s;

} // namespace

std::optional<MinisignPublicKey> MinisignPublicKey::parse(const QByteArray &text)
{
    // The ".pub" file or its key line alone.
    QByteArray keyLine;
    // With several candidate lines the last one is kept. With none, the empty line decodes to no
    // bytes and fails the size test.
    for (const QByteArray &line : linesOf(text.trimmed())) {
        if (!line.startsWith(untrustedPrefix) && !line.trimmed().isEmpty())
            keyLine = line;
    }
    const auto bytes = decodeBase64(keyLine);
    // 42 bytes are 2 for the algorithm, 8 for the key id and 32 for the key, hence the offsets 2
    // and 10 below.
    if (!bytes || bytes->size() != 42 || !bytes->startsWith("Ed"))
        return std::nullopt;
    MinisignPublicKey key;
    copyBytes(*bytes, 2, key.keyId);
    copyBytes(*bytes, 10, key.key);
    return key;
}

std::optional<MinisignSignature> MinisignSignature::parse(const QByteArray &text)
{
    const QList<QByteArray> lines = linesOf(text);
    if (lines.size() != 4 || !lines[0].startsWith(untrustedPrefix) || !lines[2].startsWith(trustedPrefix))
        return std::nullopt;
    const auto signature = decodeBase64(lines[1]);
    const auto global = decodeBase64(lines[3]);
    // 74 bytes are 2 for the algorithm, 8 for the key id and 64 for the signature.
    if (!signature || signature->size() != 74 || !global || global->size() != 64)
        return std::nullopt;
    MinisignSignature result;
    // Only the case of the second letter separates the two forms, so this comparison must stay
    // case-sensitive.
    if (signature->startsWith("ED"))
        result.prehashed = true;
    else if (signature->startsWith("Ed"))
        result.prehashed = false;
    else
        return std::nullopt;
    copyBytes(*signature, 2, result.keyId);
    copyBytes(*signature, 10, result.signature);
    result.trustedComment = lines[2].mid(trustedPrefix.size());
    copyBytes(*global, 0, result.globalSignature);
    return result;
}

bool Minisign::verifyFile(const QString &path, const QByteArray &signatureText, const MinisignPublicKey &key,
                          QString *error)
{
    // O_CLOEXEC keeps the descriptor from leaking into programs started meanwhile.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return fail(error, u"Could not read the downloaded update."_s);
    const bool valid = verifyOpenFile(fd, signatureText, key, nullptr, error);
    ::close(fd);
    return valid;
}

bool Minisign::verifyOpenFile(int fd, const QByteArray &signatureText, const MinisignPublicKey &key,
                              QByteArray *trustedComment, QString *error)
{
    if (!sodiumReady())
        return fail(error, u"The update's signature could not be checked."_s);
    const auto signature = MinisignSignature::parse(signatureText);
    if (!signature)
        return fail(error, notValid);
    // The id is no proof, since anyone can write it; it only allows a clearer message before the
    // file is read.
    if (signature->keyId != key.keyId)
        return fail(error, u"The update was not signed with Orbelle's key."_s);

    struct stat st = {};
    // Only a regular file has the stable offsets and the size that the two branches below need.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return fail(error, u"Could not read the downloaded update."_s);
    bool valid = false;
    if (signature->prehashed) {
        crypto_generichash_state state;
        unsigned char digest[crypto_generichash_BYTES_MAX];
        // No key and the largest digest size, 64 bytes, give BLAKE2b-512. Another length would be
        // a different hash, not a shortened one.
        crypto_generichash_init(&state, nullptr, 0, sizeof(digest));
        QByteArray chunk(1 << 16, Qt::Uninitialized);
        off_t offset = 0;
        ssize_t read = 0;
        // pread: the file's position belongs to whoever reads it next.
        while ((read = ::pread(fd, chunk.data(), size_t(chunk.size()), offset)) > 0 || (read < 0 && errno == EINTR)) {
            // Interrupted by a signal before any data arrived: the same offset is read again.
            if (read < 0)
                continue;
            crypto_generichash_update(&state, reinterpret_cast<const unsigned char *>(chunk.constData()), size_t(read));
            offset += read;
        }
        // The loop ends on 0 at the end of the file or on a negative value after a real error; a
        // partly read file must not be judged.
        if (read < 0)
            return fail(error, u"Could not read the downloaded update."_s);
        crypto_generichash_final(&state, digest, sizeof(digest));
        valid = crypto_sign_verify_detached(signature->signature.data(), digest, sizeof(digest), key.key.data()) == 0;
    } else {
        const size_t size = size_t(st.st_size);
        // mmap refuses a length of zero, so an empty file is verified as an empty message instead.
        void *data = size > 0 ? ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0) : nullptr;
        if (size > 0 && data == MAP_FAILED)
            return fail(error, u"Could not read the downloaded update."_s);
        const auto *bytes = size > 0 ? static_cast<const unsigned char *>(data) : reinterpret_cast<const unsigned char *>("");
        valid = crypto_sign_verify_detached(signature->signature.data(), bytes, size, key.key.data()) == 0;
        if (size > 0)
            ::munmap(data, size);
    }
    if (!valid)
        return fail(error, notValid);

    // The trusted comment is signed too, so nobody can pass it off with another file's signature.
    QByteArray signedComment(reinterpret_cast<const char *>(signature->signature.data()), 64);
    signedComment += signature->trustedComment;
    if (crypto_sign_verify_detached(signature->globalSignature.data(),
                                    reinterpret_cast<const unsigned char *>(signedComment.constData()),
                                    size_t(signedComment.size()), key.key.data()) != 0)
        return fail(error, notValid);
    // Written only after both checks, so on failure the caller's value is left untouched.
    if (trustedComment)
        *trustedComment = signature->trustedComment;
    return true;
}
