/*
 * Turns a lookup failure into a short phrase, chosen by its kind.
 */
#include "App/Platform/SecretStore.h"

using namespace Qt::StringLiterals;

QString SecretStore::describe(const Failure &failure)
{
    QString text;
    switch (failure.kind) {
    case Failure::Kind::unavailable:
        text = u"the secret store is not available"_s;
        break;
    case Failure::Kind::locked:
        text = u"the secret store is locked"_s;
        break;
    case Failure::Kind::missing:
        text = u"the secret store holds no such item"_s;
        break;
    }
    // A locked store with the detail "timeout" gives "the secret store is locked (timeout)"; an
    // empty detail adds no brackets.
    if (!failure.detail.isEmpty())
        text += u" ("_s + failure.detail + u')';
    return text;
}
