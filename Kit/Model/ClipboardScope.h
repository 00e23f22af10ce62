/*
 * Wraps one optional pinboard id: no id means the history, and the private constructors leave the
 * two factories to choose between the cases.
 */
#pragma once

#include <QUuid>

#include <optional>

// What the palette shows: the rolling history or one pinboard.
class ClipboardScope
{
public:
    static ClipboardScope history() { return ClipboardScope(); }
    // Even a null QUuid makes a pinboard scope, since isHistory tests only whether an id is
    // present.
    static ClipboardScope pinboard(const QUuid &id) { return ClipboardScope(id); }

    bool isHistory() const { return !m_pinboardID.has_value(); }
    std::optional<QUuid> pinboardID() const { return m_pinboardID; }

    friend bool operator==(const ClipboardScope &, const ClipboardScope &) = default;

private:
    ClipboardScope() = default;
    explicit ClipboardScope(const QUuid &id) : m_pinboardID(id) {}
    std::optional<QUuid> m_pinboardID;
};

size_t qHash(const ClipboardScope &scope, size_t seed = 0) noexcept;
