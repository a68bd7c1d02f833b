// The preview player's arithmetic: the position bar (also too narrow to move
// its thumb), the time labels and the volume steps.
#include "batch/preview/preview_rules.h"

#include <gtest/gtest.h>

using namespace plenvo::batch;

namespace {

TEST(PositionBar, PositionFromThumb)
{
    const struct {
        int width, thumbLeft, range, position;
    } cases[] = {
        {278, 26, 100, 0},    // thumb at the rewind arrow
        {278, 226, 100, 100}, // at the far end (W - 2·bw)
        {278, 126, 100, 50},  // the middle
        {278, 500, 100, 100}, // past the end: limited
        {278, -40, 100, 0},   // before the start: limited
        {278, 126, 0, 0},     // no range
        {78, 26, 100, 0},     // three arrows wide: no travel, no division
        {60, 30, 100, 0},     // narrower still
        {0, 0, 100, 0},
    };
    for (const auto& c : cases) {
        const PositionBarGeometry g{c.width, 26};
        EXPECT_EQ(PositionFromThumb(c.thumbLeft, c.range, g), c.position)
            << "width " << c.width << " thumb " << c.thumbLeft;
    }
}

TEST(PositionBar, ThumbFromPositionAndBack)
{
    const PositionBarGeometry g{278, 26};
    const struct {
        int position, range, thumbLeft;
    } cases[] = {
        {0, 100, 26}, {100, 100, 226}, {50, 100, 126}, {1, 3000, 26}, {0, 0, 26}, {7, 0, 33},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ThumbFromPosition(c.position, c.range, g), c.thumbLeft) << c.position << "/" << c.range;
    for (int pos : {0, 13, 77, 200})
        EXPECT_EQ(PositionFromThumb(ThumbFromPosition(pos, 200, g), 200, g), pos);
    // A narrow bar keeps its thumb inside the control.
    EXPECT_EQ(ThumbFromPosition(50, 100, PositionBarGeometry{60, 26}), 26);
    EXPECT_EQ(ThumbCentredOn(139, g), 126);
}

TEST(PositionBar, MaximumAndValue)
{
    const struct {
        unsigned ms;
        int maximum, value;
    } cases[] = {{0, 1, 1}, {150, 1, 1}, {199, 1, 1}, {200, 2, 2}, {61000, 610, 610}};
    for (const auto& c : cases) {
        EXPECT_EQ(PositionBarMaximum(c.ms), c.maximum) << c.ms;
        EXPECT_EQ(PositionBarValue(c.ms), c.value) << c.ms;
    }
}

TEST(PreviewTimeLabels, MinutesAndSeconds)
{
    const struct {
        unsigned ms;
        const char* minutes;
        const char* seconds;
    } cases[] = {
        {0, " 0", "00"}, {61000, " 1", "01"}, {1234567, "20", "34"}, {599999, " 9", "59"},
        {600000, "10", "00"}, {6000000, "100", "00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PreviewMinutesText(c.ms), QString::fromLatin1(c.minutes)) << c.ms;
        EXPECT_EQ(PreviewSecondsText(c.ms), QString::fromLatin1(c.seconds)) << c.ms;
    }
}

TEST(PreviewVolume, StepsOfTen)
{
    const struct {
        int from, up, down;
    } cases[] = {{95, 100, 85}, {5, 15, 0}, {90, 100, 80}, {10, 20, 0}, {50, 60, 40}, {100, 100, 90}, {0, 10, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(VolumeStepUp(c.from), c.up) << c.from;
        EXPECT_EQ(VolumeStepDown(c.from), c.down) << c.from;
    }
}

} // namespace
