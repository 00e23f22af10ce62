#pragma once

#include <QObject>
#include <QString>

// The app's own entry among the programs the desktop starts at login. Main thread only.
class LoginItem : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // The entry is there and the desktop will start the app from it.
    virtual bool isEnabled() const = 0;
    // Adds the entry (or replaces a switched-off one). False with the reason when it could not be
    // written; nothing is half written.
    virtual bool registerItem(QString *error = nullptr) = 0;
    // Removes the entry. False with the reason when it could not be removed.
    virtual bool unregisterItem(QString *error = nullptr) = 0;
};
