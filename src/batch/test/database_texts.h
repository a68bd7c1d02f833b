#pragma once
// The size of the results database as the Database dialog words it.
#include <QString>
#include <QtGlobal>

namespace plenvo::batch {

// "226 bytes", "1.00 kB", "2 kB", "1024 kB", "1.00 MB", "5 MB": whole bytes up to
// 1024, then the largest unit (kB, MB, GB) whose value is above 1, with two
// decimals unless it is whole.
QString DatabaseSizeText(qint64 bytes);

} // namespace plenvo::batch
