#pragma once
// The rules of the level panel as plain functions: which level mode the panel is
// in, what a slider position means in it, how a previewed level scales and
// colours its meter, and the small formatting rules of the meters, the volume
// steps and the time labels. The window code only applies their answers.
#include <QColor>
#include <QString>

namespace plenvo::panel {

enum class LevelMode {
    FrameGain, // MP3: positions 0..18, steps of 1.5 dB
    Relative,  // dB unit or average level: positions 0..30, steps of 1 unit
    Absolute,  // percent unit and peak level: the target peak 0..100 %
};

LevelMode LevelModeFor(int fileType, bool showDb, int testLevel);

// Range, tick interval, start position and scale captions of a slider row.
struct RowSetup {
    int maximum = 100;
    int tick = 10;
    int start = 100;
    QString scaleMin, scaleMid, scaleMax;
};
RowSetup RowSetupFor(LevelMode mode, bool showDb);

// What a slider position means: the value label's text, the offset added to the
// measured level for the preview, and the level position Normalize reads.
struct LevelStep {
    bool found = false;
    QString text;
    float offset = 0.0f;
    int levelPosition = 0;
};
// dbSuffix is string 728 (" dB"). Absolute mode: the text only ("85%").
LevelStep LookUpLevelStep(LevelMode mode, bool showDb, int position, const QString& dbSuffix);

// The value label of a freshly centred row: "0 dB", "0%" or "100%".
QString CentredValueText(LevelMode mode, bool showDb, const QString& dbSuffix);

// Upper end of the meter's range for a previewed level.
int MeterScaleFor(float previewLevel);
// The value text rides on the bar once the level is above 37.
bool TiedTextFor(float previewLevel);
// Rounds up to the next tenth, step by step in single precision.
float CeilTenth(float value);

// When the preview and the recommended maximum round to the same tenth while the
// preview lies above it, the labels show the maximum less 0.1.
struct RecommendedCorrection {
    bool apply = false;
    float shown = 0.0f;
};
RecommendedCorrection CorrectRecommended(float maxNoClip, float previewLevel);
// "%1.1f" in dB ("88.2"), "%1.1f%" in percent ("88.2%").
QString FormatOneDecimal(float value, bool showDb);

// Bar colours of a meter: red when the preview clips, blue otherwise.
struct BarColours {
    QColor start, end;
};
BarColours MeterColours(bool clipping);
inline constexpr QColor kClippingText = QColor(255, 0, 3);

// Volume Up and Down on the 0..100 slider: steps of 10, ends kept.
int VolumeUp(int position);
int VolumeDown(int position);

// "00".."09", then the number.
QString TwoDigits(unsigned value);
struct TimeParts {
    unsigned minutes = 0, seconds = 0, hundredths = 0;
};
TimeParts SplitMs(unsigned ms);
// Whole 100 ms ticks of a track (at least one).
unsigned TicksOfDuration(unsigned durationMs);

// A meter's or progress bar's text. Empty format: the truncated number + "%" +
// suffix. Value mode with float text: one decimal in the display unit + suffix.
// The suffix is appended after formatting, never used as a format.
struct MeterText {
    bool formatSet = false; // a text format was set (only its presence matters)
    bool showValue = true;  // value mode (otherwise nothing is shown)
    bool floatText = false;
    bool textOnly = false;
};
QString FormatMeterText(const MeterText& how, float value, bool showDb, const QString& suffix);

// Shade of a colour: amount/4 added to each component; negatives become 0 and
// sums above 255 wrap (the low 8 bits).
QColor Shade(const QColor& colour, int amount);

} // namespace plenvo::panel
