/*
 * Keeps the last flag given for each window, so a test can tell a window set to false from one
 * that was never set.
 */
#pragma once

#include "App/Platform/ScreenCaptureExclusion.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

// Remembers what each window was asked to be.
class FakeScreenCaptureExclusion final : public ScreenCaptureExclusion
{
    Q_OBJECT
public:
    using ScreenCaptureExclusion::ScreenCaptureExclusion;
    bool isSupported() const override { return true; }
    void setExcluded(QWidget *window, bool excluded) override { m_excluded[window] = excluded; }

    // Absent when never set for `window`.
    std::optional<bool> isExcluded(const QWidget *window) const
    {
        const auto found = m_excluded.constFind(window);
        if (found == m_excluded.cend())
            return std::nullopt;
        return *found;
    }

private:
    // The pointers serve only as keys and are not followed; an entry neither owns its window nor
    // goes away with it.
    QHash<const QWidget *, bool> m_excluded;
};
