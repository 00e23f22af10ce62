#pragma once

#include "App/Platform/LoginItem.h"

// A login item in memory; the test can make the next changes fail.
class FakeLoginItem final : public LoginItem
{
    Q_OBJECT
public:
    using LoginItem::LoginItem;

    bool isEnabled() const override { return m_enabled; }
    bool registerItem(QString *error = nullptr) override { return change(true, error); }
    bool unregisterItem(QString *error = nullptr) override { return change(false, error); }

    void setEnabled(bool enabled) { m_enabled = enabled; }
    // While not empty, every change fails with this reason and leaves the state alone.
    void setFailure(const QString &reason) { m_failure = reason; }
    int registerCount() const { return m_registers; }
    int unregisterCount() const { return m_unregisters; }

private:
    bool change(bool enabled, QString *error)
    {
        ++(enabled ? m_registers : m_unregisters);
        if (!m_failure.isEmpty()) {
            if (error)
                *error = m_failure;
            return false;
        }
        m_enabled = enabled;
        return true;
    }

    bool m_enabled = false;
    QString m_failure;
    int m_registers = 0;
    int m_unregisters = 0;
};
