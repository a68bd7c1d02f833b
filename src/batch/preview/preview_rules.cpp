/*
 * Converts between the thumb's left edge in pixels and a bar position, both ways through one
 * limiter, and words a playing time as minutes and seconds.
 */
#include "batch/preview/preview_rules.h"

#include <algorithm>
#include <cmath>

namespace plenvo::batch {

int LimitThumb(int thumbLeft, const PositionBarGeometry& g)
{
    const int bw = g.arrowWidth;
    if (thumbLeft + bw > g.width - bw)
        thumbLeft = g.width - 2 * bw;
    // Checked last so that it wins on a narrow bar: at width 60 with arrows of 26 the check above
    // gives 8, and this lifts it to 26.
    if (thumbLeft < bw)
        thumbLeft = bw;
    return thumbLeft;
}

int PositionFromThumb(int thumbLeft, int range, const PositionBarGeometry& g)
{
    const int travel = g.width - 3 * g.arrowWidth;
    if (travel <= 0 || range <= 0)
        return 0;
    const int left = LimitThumb(thumbLeft, g);
    // Half is added because the cast truncates: width 326, arrows 26 and range 100 give a travel
    // of 248, so a left edge of 150 makes 50.5, cut to 50.
    const double pos = double(left - g.arrowWidth) * range / travel + 0.5;
    return std::clamp(int(pos), 0, range);
}

int ThumbFromPosition(int position, int range, const PositionBarGeometry& g)
{
    const int travel = std::max(0, g.width - 3 * g.arrowWidth);
    const double factor = range > 0 ? double(travel) / range : 1.0;
    const int left = int(position * factor + 0.5) + g.arrowWidth;
    return LimitThumb(left, g);
}

QString PreviewMinutesText(std::uint32_t positionMs)
{
    const std::uint32_t minutes = positionMs / 60000;
    return minutes < 10 ? QStringLiteral(" %1").arg(minutes) : QString::number(minutes);
}

QString PreviewSecondsText(std::uint32_t positionMs)
{
    return QStringLiteral("%1").arg((positionMs / 1000) % 60, 2, 10, QLatin1Char('0'));
}

} // namespace plenvo::batch
