// The custom-drawn controls driven offscreen and judged by their state and their
// pixels, at device-pixel ratios 1 and 2.
#include "ui/controls/progress_ctrl_x.h"
#include "ui/controls/slider_color.h"
#include "ui/controls/xscrollbar.h"

#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The image holds size times ratio physical pixels, and setting the ratio before render() lets the
// widget paint in logical coordinates. The magenta fill is none of the colours the tests expect,
// so a spot the widget leaves unpainted fails the comparison.
QImage Render(QWidget& w, qreal dpr)
{
    QImage img(w.size() * dpr, QImage::Format_ARGB32);
    img.setDevicePixelRatio(dpr);
    img.fill(Qt::magenta);
    w.render(&img);
    return img;
}

// Takes logical widget coordinates, so one set of sample points serves both ratios: at ratio 2 the
// point (40, 12) reads physical pixel (80, 24).
QColor At(const QImage& img, int x, int y, qreal dpr)
{
    return img.pixelColor(int(x * dpr), int(y * dpr));
}

// The parameter is the device-pixel ratio; each TEST_P body runs once for 1.0 and once for 2.0.
class ControlsAtRatio : public ::testing::TestWithParam<qreal> {};

} // namespace

TEST(ProgressCtrlX, RangeAndPositionStayConsistent)
{
    CProgressCtrlX bar;
    // Reversed bounds are swapped, not rejected.
    bar.SetRange(100, 0);
    EXPECT_EQ(bar.GetLower(), 0);
    EXPECT_EQ(bar.GetUpper(), 100);
    bar.SetRange(0, 250);
    bar.SetPos(150.0f);
    // Shrinking the range pulls the position along: 150 is clamped to the new upper bound 100.
    bar.SetRange(0, 100);
    EXPECT_FLOAT_EQ(bar.GetPos(), 100.0f);
    bar.SetPos(-3.0f);
    EXPECT_FLOAT_EQ(bar.GetPos(), 0.0f);
    // From 0 the steps give 30, 60 and 90; the fourth would reach 120 and stops at 100 without
    // wrapping round.
    bar.SetStep(30.0f);
    bar.StepIt();
    bar.StepIt();
    bar.StepIt();
    bar.StepIt();
    EXPECT_FLOAT_EQ(bar.GetPos(), 100.0f);
}

TEST(ProgressCtrlX, TextFollowsTheDisplayUnit)
{
    bool showDb = false;
    // The source is static, shared by every bar, and the lambda refers to a local. The test must
    // therefore reset it to nullptr before returning, or a later bar would read a dead variable.
    CProgressCtrlX::SetShowDbSource([&showDb] { return showDb; });
    CProgressCtrlX meter;
    meter.SetRange(0, 110);
    // With true as the second argument the value is rounded to one decimal (87.26 gives 87.3) and
    // follows the dB switch. Without it, as for the status bar below, 42.9 is cut to 42 and the
    // percent sign stays even while showDb is true.
    meter.SetTextFormat(QStringLiteral("%d%%"), true);
    meter.SetPos(87.26f);
    EXPECT_EQ(meter.text(), "87.3%");
    showDb = true;
    meter.SetTextSuffix(" dB");
    EXPECT_EQ(meter.text(), "87.3 dB");
    CProgressCtrlX status;
    status.SetTextFormat(QStringLiteral("%d%%"));
    status.SetTextSuffix(" Completed");
    status.SetPos(42.9f);
    EXPECT_EQ(status.text(), "42% Completed");
    // An empty format hides the text altogether, although the suffix is still set.
    status.SetTextFormat(QString());
    EXPECT_EQ(status.text(), QString());
    CProgressCtrlX::SetShowDbSource(nullptr);
}

TEST_P(ControlsAtRatio, MeterPaintsTheRampUpToThePosition)
{
    const qreal dpr = GetParam();
    CProgressCtrlX bar;
    bar.resize(200, 24);
    bar.SetBkColor(QColor(209, 209, 224));
    // Equal end colours make the ramp flat, so the filled half can be compared exactly.
    bar.SetBarColors(QColor(255, 0, 0), QColor(255, 0, 0));
    bar.SetPos(50.0f);
    const QImage img = Render(bar, dpr);
    // Inner area from x=3 to 197: the first half red, the rest the background.
    EXPECT_EQ(At(img, 40, 12, dpr), QColor(255, 0, 0));
    EXPECT_EQ(At(img, 160, 12, dpr), QColor(209, 209, 224));

    // A ramp from dark blue at the origin to blue at the far end.
    bar.SetBarColors(QColor(0, 0, 153), QColor(0, 0, 255));
    // At the full position both ends of the ramp are visible. Blue runs from 153 to 255, so the
    // limits 170 and 240 leave room for the few pixels between the samples and the ends.
    bar.SetPos(100.0f);
    const QImage ramp = Render(bar, dpr);
    EXPECT_LT(At(ramp, 6, 12, dpr).blue(), 170);
    EXPECT_GT(At(ramp, 192, 12, dpr).blue(), 240);
}

TEST_P(ControlsAtRatio, SliderThumbTakesTheBaseAndThePressedColour)
{
    const qreal dpr = GetParam();
    CSliderColor slider(Qt::Horizontal);
    slider.resize(220, 40);
    slider.setRange(0, 100);
    slider.setValue(50);
    const QRect t = slider.ThumbRect();
    ASSERT_TRUE(t.isValid());
    const QPoint edge(t.center().x(), t.top() + 3); // inside the octagon, above the inner rectangle
    EXPECT_EQ(At(Render(slider, dpr), edge.x(), edge.y(), dpr), QColor(0, 255, 0)); // never set
    slider.SetColor(QColor(20, 179, 97));
    EXPECT_EQ(At(Render(slider, dpr), edge.x(), edge.y(), dpr), QColor(20, 179, 97));
    slider.setSliderDown(true);
    EXPECT_EQ(At(Render(slider, dpr), edge.x(), edge.y(), dpr), QColor(249, 171, 20));
    slider.setSliderDown(false);
    // The end dots: white at the start, the base colour at the end (top row).
    const QImage img = Render(slider, dpr);
    EXPECT_EQ(At(img, 4, 4, dpr), QColor(255, 255, 255));
    EXPECT_EQ(At(img, 220 - 5, 4, dpr), QColor(20, 179, 97));
}

INSTANTIATE_TEST_SUITE_P(Ratios, ControlsAtRatio, ::testing::Values(1.0, 2.0));

TEST(SliderColor, KeyboardMovesTheSliderAsAUserAction)
{
    CSliderColor slider(Qt::Horizontal);
    slider.setRange(0, 30);
    slider.setValue(15);
    // setValue() does not emit actionTriggered, so the spy tells a user's key press from a change
    // made by code.
    QSignalSpy actions(&slider, &QAbstractSlider::actionTriggered);
    QTest::keyClick(&slider, Qt::Key_Right);
    EXPECT_EQ(slider.value(), 16);
    EXPECT_EQ(actions.count(), 1);
    QTest::keyClick(&slider, Qt::Key_End);
    EXPECT_EQ(slider.value(), 30);
}

namespace {
// Stands in for the player: the queries return what a test sets, the setters record the last
// value. Pausing feeds back into ChannelPaused(), so the bar sees its own pause. Tests declare the
// host before the bar, which keeps the pointer valid until the bar is destroyed.
struct FakeHost : SeekBarHost {
    bool channel = false, paused = false, playing = true, stopEnabled = true;
    unsigned lastPositionMs = 0, taskbarPercent = 0, ticksPerPercent = 0;
    int stops = 0;
    bool seekFollows = true, showPosition = true;
    bool HasChannel() override { return channel; }
    bool ChannelPaused() override { return paused; }
    bool ChannelPlaying() override { return playing; }
    void SetChannelPaused(bool p) override { paused = p; }
    void SetChannelPositionMs(unsigned ms) override { lastPositionMs = ms; }
    bool StopEnabled() override { return stopEnabled; }
    void Stop() override { ++stops; }
    void SetSeekFollowsPlay(bool f) override { seekFollows = f; }
    void SetShowPlayPosition(bool s) override { showPosition = s; }
    void SetTaskbarPercent(unsigned p) override { taskbarPercent = p; }
    void SetTicksPerPercent(unsigned t) override { ticksPerPercent = t; }
};
// A width of three parts plus 200 leaves the thumb 200 pixels of travel, starting at x = bw.
constexpr int bw = CXScrollBar::kPartWidth;
} // namespace

TEST(SeekBar, WithoutARangeThereIsNoThumb)
{
    CXScrollBar bar;
    bar.resize(3 * bw + 200, 14);
    bar.SetScrollRange(0, 0);
    bar.SetScrollPos(0);
    // QRect counts this one-pixel rectangle at (-1, -1) as valid, so isValid() cannot detect the
    // missing thumb; the whole value has to be compared.
    EXPECT_EQ(bar.ThumbRect(), QRect(QPoint(-1, -1), QPoint(-1, -1)));
    bar.SetScrollRange(0, 100);
    bar.SetScrollPos(50);
    EXPECT_TRUE(bar.ThumbRect().isValid());
    EXPECT_EQ(bar.ThumbRect().left(), bw + 100);
}

TEST(SeekBar, AClickInTheChannelPausesThenResumesAtThePosition)
{
    FakeHost host;
    host.channel = true;
    CXScrollBar bar;
    bar.SetHost(&host);
    bar.resize(3 * bw + 200, 14); // a track of 200 pixels
    bar.SetScrollRange(0, 2000);  // a 200 s track
    bar.SetScrollPos(0);
    QSignalSpy tracked(&bar, &CXScrollBar::positionTracked);

    // Thumb centre at the middle of the track: position 1000.
    const QPoint middle(bw + 100 + bw / 2, 7);
    // The thumb is centred on the click, so its left edge lands 100 pixels into the 200 of travel:
    // 100 / 200 * 2000 = 1000. That is 50 percent, with 2000 / 100 = 20 ticks to each percent.
    QTest::mousePress(&bar, Qt::LeftButton, {}, middle);
    EXPECT_TRUE(host.paused);
    EXPECT_FALSE(host.seekFollows);
    EXPECT_EQ(bar.GetPosition(), 1000);
    EXPECT_EQ(host.taskbarPercent, 50u);
    EXPECT_EQ(host.ticksPerPercent, 20u);
    EXPECT_EQ(tracked.count(), 1);
    QTest::mouseRelease(&bar, Qt::LeftButton, {}, middle);
    EXPECT_FALSE(host.paused);
    EXPECT_TRUE(host.seekFollows);
    // One tick is 100 ms, so position 1000 becomes 100000 ms.
    EXPECT_EQ(host.lastPositionMs, 100000u);
}

TEST(SeekBar, WithoutAChannelTheThumbMovesButNothingIsPaused)
{
    FakeHost host;
    CXScrollBar bar;
    bar.SetHost(&host);
    bar.resize(3 * bw + 200, 14);
    bar.SetScrollRange(0, 100);
    // The thumb's left edge lands 50 pixels into the track: 50 / 200 * 100 = 25.
    QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(bw + 50 + bw / 2, 7));
    EXPECT_EQ(bar.GetPosition(), 25);
    EXPECT_FALSE(host.paused);
    EXPECT_EQ(host.lastPositionMs, 0u);
}

TEST(SeekBar, KeyboardStepsHalfASecond)
{
    FakeHost host;
    host.channel = true;
    CXScrollBar bar;
    bar.SetHost(&host);
    bar.resize(3 * bw + 200, 14);
    bar.SetScrollRange(0, 100);
    bar.SetScrollPos(50);
    // Half a second is five ticks of 100 ms: 50 becomes 55, sent to the host as 5500 ms.
    QTest::keyClick(&bar, Qt::Key_Right);
    EXPECT_EQ(bar.GetPosition(), 55);
    EXPECT_EQ(host.lastPositionMs, 5500u);
    QTest::keyClick(&bar, Qt::Key_Home);
    EXPECT_EQ(bar.GetPosition(), 0);
}

TEST(SeekBar, ANarrowBarKeepsItsPosition)
{
    CXScrollBar bar;
    bar.resize(2 * bw + 10, 14); // no room for a track (and no thumb without a range)
    bar.SetScrollRange(0, 0);
    // 40 lies outside the range 0 to 0 and is still kept; unlike the progress bar, this setter
    // does not clamp here.
    bar.SetScrollPos(40);
    QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(bw + 4, 7));
    EXPECT_EQ(bar.GetPosition(), 40);
}
