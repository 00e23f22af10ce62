/*
 * Appends each pattern to a list that grows until clear() empties it, and always reports itself
 * available so callers that check first still perform.
 */
#pragma once

#include "App/Platform/HapticPerformer.h"

#include <QList>

// Records every pattern performed, in order.
class FakeHapticPerformer final : public HapticPerformer
{
    Q_OBJECT
public:
    using HapticPerformer::HapticPerformer;

    bool isAvailable() const override { return true; }
    void perform(HapticPattern pattern) override { m_performed.append(pattern); }

    const QList<HapticPattern> &performed() const { return m_performed; }
    void clear() { m_performed.clear(); }

private:
    QList<HapticPattern> m_performed;
};
