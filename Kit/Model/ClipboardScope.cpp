/*
 * Hashes a scope from the same optional id its equality compares, so equal scopes hash alike.
 */
#include "Kit/Model/ClipboardScope.h"

#include <QHashFunctions>

size_t qHash(const ClipboardScope &scope, size_t seed) noexcept
{
    const std::optional<QUuid> id = scope.pinboardID();
    return id ? qHashMulti(seed, true, *id) : qHashMulti(seed, false);
}
