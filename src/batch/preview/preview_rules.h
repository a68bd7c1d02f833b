#pragma once
// The arithmetic of the preview player's controls, kept apart from the widgets:
// the position bar (positions in tenths of a second, a thumb between two arrow
// buttons), the time labels and the volume steps.
#include <QString>

#include <cstdint>

namespace plenvo::batch {

struct PositionBarGeometry {
    int width = 0;      // client width
    int arrowWidth = 26; // also the thumb's width
};

// The thumb's left edge kept between the arrows.
int LimitThumb(int thumbLeft, const PositionBarGeometry& g);
// The position the thumb stands for, 0 .. range. A bar too narrow to move the
// thumb (width of three arrows or less) stands at 0.
int PositionFromThumb(int thumbLeft, int range, const PositionBarGeometry& g);
// The thumb's left edge for a position.
int ThumbFromPosition(int position, int range, const PositionBarGeometry& g);
// A press or drag at x puts the thumb's centre there (before limiting).
inline int ThumbCentredOn(int x, const PositionBarGeometry& g) { return x - g.arrowWidth / 2; }

// The bar's maximum for a duration: one unit is 100 ms, at least 1.
inline int PositionBarMaximum(std::uint32_t durationMs)
{
    return int((durationMs < 100 ? 100u : durationMs) / 100u);
}
// The bar's position for a playing position in ms.
inline int PositionBarValue(std::uint32_t positionMs)
{
    return int((positionMs < 100 ? 100u : positionMs) / 100u);
}

// The two time labels: minutes (" 0" .. " 9", then plain) and seconds ("00" .. "59").
QString PreviewMinutesText(std::uint32_t positionMs);
QString PreviewSecondsText(std::uint32_t positionMs);

// Volume Up and Down on the 0 .. 100 slider, in steps of 10.
inline int VolumeStepUp(int position) { return position >= 90 ? 100 : position + 10; }
inline int VolumeStepDown(int position) { return position <= 10 ? 0 : position - 10; }

} // namespace plenvo::batch
