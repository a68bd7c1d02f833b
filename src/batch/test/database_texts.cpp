/*
 * Turns a byte count into display text by dividing by 1024 until the next quotient would no longer
 * exceed 1.
 */
#include "batch/test/database_texts.h"

#include "base/string_ids.h"
#include "base/string_table.h"

#include <cmath>

namespace plenvo::batch {

QString DatabaseSizeText(qint64 bytes)
{
    double v = double(bytes) / 1024.0;
    int unit = 0;
    if (v > 1.0) {
        unit = 1;
        double next = v / 1024.0;
        // Strictly above 1, so 1048576 bytes stay at 1024 kB; the limit of 3 keeps unit inside
        // kUnits, and larger sizes go on counting in GB.
        while (next > 1.0 && unit < 3) {
            v = next;
            next /= 1024.0;
            ++unit;
        }
    }
    if (unit == 0)
        return QString::number(bytes) + LoadString(sid::kBytes);
    static const char* const kUnits[] = {"", " kB", " MB", " GB"};
    const bool whole = v == std::floor(v);
    return QString::asprintf(whole ? "%4.0f" : "%4.2f", v).trimmed()
        + QLatin1String(kUnits[unit]);
}

} // namespace plenvo::batch
