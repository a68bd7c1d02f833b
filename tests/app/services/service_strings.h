#pragma once
// The English texts these services load, installed as the string table of the test
// process so that the tests do not depend on what the shipped table holds yet.
#include <QString>

#include <ostream>

// Readable QString values in failure messages.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace plenvo::test {

// Loads the table once per process; false when it could not be written or read.
bool LoadServiceStrings();

} // namespace plenvo::test
