#pragma once

#include <QList>
#include <QString>

#include "App/Platform/DeviceOwnerAuth.h"

// Device-owner authentication that answers when the test says so. Records every reason asked
// with; `answer` replies to the oldest open request.
class FakeDeviceOwnerAuth final : public DeviceOwnerAuth
{
public:
    bool canEvaluate() const override { return available; }
    void evaluate(const QString &reason, std::function<void(Outcome)> reply) override
    {
        reasons.append(reason);
        pending.append(std::move(reply));
    }

    // Replies to the oldest open request; false when none is open.
    bool answer(Outcome outcome)
    {
        if (pending.isEmpty())
            return false;
        pending.takeFirst()(outcome);
        return true;
    }

    bool available = true;
    QStringList reasons;
    QList<std::function<void(Outcome)>> pending;
};
