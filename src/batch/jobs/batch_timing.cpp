/*
 * Turns seconds and file counts into the short texts of a batch run, and counts an estimate down
 * by one second per tick.
 */
#include "batch/jobs/batch_timing.h"

#include "base/string_ids.h"
#include "base/string_table.h"

#include <cmath>

namespace plenvo {

QString BatchTimeText(double seconds)
{
    // Rounding comes before the split, so 59.6 becomes 60 and reads as 1 minute 0 seconds, not 60
    // seconds. Negative values and NaN fail the comparison and give 0.
    const qint64 total = seconds > 0 ? qint64(std::floor(seconds + 0.5)) : 0;
    const qint64 h = total / 3600;
    const qint64 m = (total % 3600) / 60;
    const qint64 s = total % 60;
    QString text;
    if (h > 0)
        text += QString::number(h) + LoadString(sid::kTimeHours);
    if (m > 0)
        text += QString::number(m) + LoadString(sid::kTimeMinutes);
    return text + QString::number(s) + LoadString(sid::kTimeSeconds);
}

std::optional<QString> BatchCountdown::Tick()
{
    // Start adds one second and the subtraction precedes the text, so an estimate of 2 shows 2, 1,
    // 0 and then nothing.
    if (qint64(m_remaining) <= 0)
        return std::nullopt;
    m_remaining -= 1.0;
    return BatchTimeText(m_remaining);
}

QString BatchFileCountText(int files)
{
    return QString::number(files) + LoadString(files == 1 ? sid::kOneFile : sid::kFiles);
}

QString BatchSummaryText(int done, int files)
{
    return QString::number(done) + LoadString(sid::kFromWord) + BatchFileCountText(files);
}

} // namespace plenvo
