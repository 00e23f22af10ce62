/*
 * Prints Qt values in GoogleTest messages, which finds these overloads by argument type.
 */
#include "tests/support/TestPrinters.h"

#include <ostream>

void PrintTo(const QString &value, std::ostream *os)
{
    *os << '"' << value.toStdString() << '"';
}

// Shows the full size but at most 64 bytes, as 128 hex digits.
void PrintTo(const QByteArray &value, std::ostream *os)
{
    *os << "bytes(" << value.size() << "): " << value.left(64).toHex().toStdString();
}

void PrintTo(const QUuid &value, std::ostream *os)
{
    *os << value.toString(QUuid::WithoutBraces).toStdString();
}

void PrintTo(const QDateTime &value, std::ostream *os)
{
    *os << value.toUTC().toString(Qt::ISODateWithMs).toStdString();
}
