#pragma once

#include <QStringView>

#include <optional>

// Persisted enumerations are stored by a string raw value; each enumeration specialises this.
// An unknown raw value gives no case.
template <typename E>
std::optional<E> fromRawValue(QStringView raw);
