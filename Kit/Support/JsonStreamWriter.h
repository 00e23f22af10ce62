#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QStringView>
#include <QUuid>

#include <functional>
#include <string>
#include <string_view>

// Compact JSON written straight from values, with no document tree in between: the bytes are the
// ones Json::write gives for the same document in compact form (forward slashes not escaped,
// non-ASCII text as UTF-8, dates, UUIDs and byte buffers spelled as Json's helpers spell them).
//
// Output collects in a buffer of about `chunkSize` bytes that is handed to the sink whenever it
// fills, so writing a large array to a file never holds the whole text in memory.
class JsonStreamWriter final
{
public:
    // Takes `size` bytes at `data`; false stops the writing (see failed()).
    using Sink = std::function<bool(const char *data, qsizetype size)>;
    static constexpr qsizetype defaultChunkSize = 64 * 1024;

    explicit JsonStreamWriter(Sink sink, qsizetype chunkSize = defaultChunkSize);
    // Appends everything to `out` (as it is written, no second copy at the end).
    explicit JsonStreamWriter(QByteArray &out);

    void beginObject();
    void endObject();
    void beginArray();
    void endArray();
    // The key of the next member; `name` is plain ASCII that needs no escaping.
    void key(std::string_view name);

    void string(QStringView text);
    void integer(qint64 value);
    void boolean(bool value);
    // "2024-05-01T09:30:00Z"; an invalid date is the empty string.
    void date(const QDateTime &date);
    // Upper-case hyphenated, no braces.
    void uuid(const QUuid &id);
    // Standard Base64.
    void data(const QByteArray &bytes);

    // Hands what is buffered to the sink. False when the sink refused any part.
    bool finish();
    bool failed() const { return m_failed; }

private:
    void separate();
    void raw(std::string_view text) { m_buffer.append(text); }
    void flushIfFull();
    void flush();

    Sink m_sink;
    qsizetype m_chunkSize;
    std::string m_buffer;
    bool m_afterValue = false;   // a value ended last: the next one needs a comma
    bool m_failed = false;
};
