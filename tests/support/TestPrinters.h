#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUuid>

#include <iosfwd>

// Readable failure messages for Qt values in GoogleTest.
void PrintTo(const QString &value, std::ostream *os);
void PrintTo(const QByteArray &value, std::ostream *os);
void PrintTo(const QUuid &value, std::ostream *os);
void PrintTo(const QDateTime &value, std::ostream *os);
