/*
 * Works out the numbers, texts and colours behind a level slider and its meter, with no state
 * beyond one constant table. LevelModeFor picks a mode, RowSetupFor turns it into a slider range
 * and start, and LookUpLevelStep turns a slider position back into a text and an offset. These
 * steps must be given the same mode and showDb, because the same position means something
 * different in each mode. The remaining functions format values, pick meter scales and split
 * times.
 */
#include "ui/controls/level_scale.h"

#include <QLocale>

#include <array>
#include <cmath>

namespace plenvo::panel {

namespace {

// One MP3 frame-gain step is 1.5 dB; the percent column is the program's own
// rounding (its fifth step is 8.4, not 8.5).
struct FrameGainRow {
    const char* percentText;
    float percentOffset;
    // Held without a unit, since LookUpLevelStep appends the caller's suffix; percentText already
    // carries its sign.
    const char* dbNumber;
    float dbOffset;
};
// Indexed by slider position, with the zero row at index 9. The maximum of 18, the start of 9 and
// the end labels in RowSetupFor must follow any change here.
constexpr std::array<FrameGainRow, 19> kFrameGainRows = {{
    {"-15.2%", -15.2f, "-13.5", -13.5f},
    {"-13.5%", -13.5f, "-12", -12.0f},
    {"-11.8%", -11.8f, "-10.5", -10.5f},
    {"-10.1%", -10.1f, "-9", -9.0f},
    {"-8.4%", -8.4f, "-7.5", -7.5f},
    {"-6.8%", -6.8f, "-6", -6.0f},
    {"-5.1%", -5.1f, "-4.5", -4.5f},
    {"-3.4%", -3.4f, "-3", -3.0f},
    {"-1.7%", -1.7f, "-1.5", -1.5f},
    {"0%", 0.0f, "0", 0.0f},
    {"+1.7%", 1.7f, "+1.5", 1.5f},
    {"+3.4%", 3.4f, "+3", 3.0f},
    {"+5.1%", 5.1f, "+4.5", 4.5f},
    {"+6.8%", 6.8f, "+6", 6.0f},
    {"+8.4%", 8.4f, "+7.5", 7.5f},
    {"+10.1%", 10.1f, "+9", 9.0f},
    {"+11.8%", 11.8f, "+10.5", 10.5f},
    {"+13.5%", 13.5f, "+12", 12.0f},
    {"+15.2%", 15.2f, "+13.5", 13.5f},
}};

QString signedNumber(int n)
{
    return n > 0 ? QStringLiteral("+") + QString::number(n) : QString::number(n);
}

} // namespace

LevelMode LevelModeFor(int fileType, bool showDb, int testLevel)
{
    // File type 1 wins over the other two arguments; showDb then only selects the column of the
    // table.
    if (fileType == 1)
        return LevelMode::FrameGain;
    if (showDb || testLevel != 0)
        return LevelMode::Relative;
    return LevelMode::Absolute;
}

RowSetup RowSetupFor(LevelMode mode, bool showDb)
{
    RowSetup r;
    switch (mode) {
    case LevelMode::FrameGain:
        r.maximum = 18;
        r.tick = 1;
        r.start = 9;
        r.scaleMin = showDb ? QStringLiteral("-13.5") : QStringLiteral("-15.2");
        r.scaleMid = QStringLiteral("0");
        r.scaleMax = showDb ? QStringLiteral("+13.5") : QStringLiteral("+15.2");
        break;
    case LevelMode::Relative:
        r.maximum = 30;
        r.tick = 1;
        r.start = 15;
        r.scaleMin = QStringLiteral("-15");
        r.scaleMid = QStringLiteral("0");
        r.scaleMax = QStringLiteral("+15");
        break;
    case LevelMode::Absolute:
        r.maximum = 100;
        r.tick = 10;
        r.start = 100;
        r.scaleMin = QStringLiteral("0");
        r.scaleMid = QStringLiteral("50");
        r.scaleMax = QStringLiteral("100");
        break;
    }
    return r;
}

// A position outside the mode's range leaves found unset in FrameGain and Relative, so check it
// before using the rest. Absolute accepts any position and fills only the text. FrameGain position
// 12 gives level position 3 and "+5.1%", or "+4.5" plus the suffix in dB.
LevelStep LookUpLevelStep(LevelMode mode, bool showDb, int position, const QString& dbSuffix)
{
    LevelStep s;
    switch (mode) {
    case LevelMode::Absolute:
        s.found = true;
        s.text = QString::number(position) + QLatin1Char('%');
        break;
    case LevelMode::FrameGain:
        if (position >= 0 && position < int(kFrameGainRows.size())) {
            const FrameGainRow& row = kFrameGainRows[size_t(position)];
            s.found = true;
            s.levelPosition = position - 9;
            s.text = showDb ? QLatin1String(row.dbNumber) + dbSuffix : QLatin1String(row.percentText);
            s.offset = showDb ? row.dbOffset : row.percentOffset;
        }
        break;
    case LevelMode::Relative:
        if (position >= 0 && position <= 30) {
            const int n = position - 15;
            s.found = true;
            s.levelPosition = n;
            s.offset = static_cast<float>(n);
            s.text = signedNumber(n) + (showDb ? dbSuffix : QStringLiteral("%"));
        }
        break;
    }
    return s;
}

// Matches what LookUpLevelStep yields at the start position of each mode: 100, 9 or 15.
QString CentredValueText(LevelMode mode, bool showDb, const QString& dbSuffix)
{
    if (mode == LevelMode::Absolute)
        return QStringLiteral("100%");
    return showDb ? QStringLiteral("0") + dbSuffix : QStringLiteral("0%");
}

int MeterScaleFor(float previewLevel)
{
    for (int m : {60, 100, 110, 120, 130, 140, 150, 200}) {
        // A level equal to a step stays on it: 100 gives 100, 100.5 gives 110. Above 200 the
        // result is 250, however high the level.
        if (!(static_cast<float>(m) < previewLevel))
            return m;
    }
    return 250;
}

bool TiedTextFor(float previewLevel)
{
    // The fraction is cut before comparing, so 37.9 gives false and 38 gives true.
    return static_cast<long long>(std::trunc(previewLevel)) > 37;
}

float CeilTenth(float value)
{
    const float times = value * 10.0f;
    const float up = std::ceil(times);
    return up / 10.0f;
}

RecommendedCorrection CorrectRecommended(float maxNoClip, float previewLevel)
{
    RecommendedCorrection c;
    // Applies only when the two differ by less than the rounding shows. With 98.62 and 98.68 both
    // round up to 98.7, so shown becomes 98.52, printed as 98.5 by FormatOneDecimal.
    if (CeilTenth(previewLevel) == CeilTenth(maxNoClip) && maxNoClip < previewLevel) {
        c.apply = true;
        c.shown = maxNoClip - 0.1f;
    }
    return c;
}

QString FormatOneDecimal(float value, bool showDb)
{
    // The C locale keeps a decimal point whatever the user's locale is.
    const QString number = QLocale::c().toString(static_cast<double>(value), 'f', 1);
    return showDb ? number : number + QLatin1Char('%');
}

BarColours MeterColours(bool clipping)
{
    if (clipping)
        return {QColor(130, 0, 3), QColor(255, 0, 3)};
    return {QColor(0, 0, 153), QColor(0, 0, 255)};
}

int VolumeUp(int position)
{
    // Moves by ten without snapping to multiples: 85 gives 95, while 90 and above give 100.
    // VolumeDown mirrors this at 0.
    return position >= 90 ? 100 : position + 10;
}

int VolumeDown(int position)
{
    return position <= 10 ? 0 : position - 10;
}

QString TwoDigits(unsigned value)
{
    return value < 10 ? QStringLiteral("0") + QString::number(value) : QString::number(value);
}

TimeParts SplitMs(unsigned ms)
{
    // Minutes, seconds and hundredths, each truncated: 83456 ms gives 1, 23 and 45. Minutes do not
    // wrap at 60.
    return {ms / 60000u, (ms / 1000u) % 60u, (ms / 10u) % 100u};
}

unsigned TicksOfDuration(unsigned durationMs)
{
    // Tenths of a second, at least 1 even for a zero duration; 250 ms gives 2.
    return (durationMs < 100u ? 100u : durationMs) / 100u;
}

QString FormatMeterText(const MeterText& how, float value, bool showDb, const QString& suffix)
{
    // The order of the tests matters: without formatSet the other flags are ignored, and a hidden
    // value also hides the suffix. Whole numbers are truncated, so 98.9 reads "98%".
    if (!how.formatSet)
        return QString::number(static_cast<int>(value)) + QLatin1Char('%') + suffix;
    if (!how.showValue)
        return QString();
    if (how.textOnly)
        return suffix;
    if (how.floatText)
        return FormatOneDecimal(value, showDb) + suffix;
    return QString::number(static_cast<int>(value)) + QLatin1Char('%') + suffix;
}

QColor Shade(const QColor& colour, int amount)
{
    // A quarter of amount is added to each channel; a negative amount darkens, stopping at 0. The
    // result is opaque, as the alpha of colour is not passed on.
    const int a = amount >> 2;
    const auto part = [a](int c) {
        const int v = c + a;
        return v < 0 ? 0 : (v & 0xFF);
    };
    return QColor(part(colour.red()), part(colour.green()), part(colour.blue()));
}

} // namespace plenvo::panel
