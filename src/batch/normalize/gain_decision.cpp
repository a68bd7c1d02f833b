/*
 * Turns levels, gains and targets into the numbers and texts a normalization run acts on.
 * CheckClipping brings a file's maximum into the display unit, and its verdict, unit included,
 * feeds ClippingPrompt, so the question quotes the figures that were compared. Mp3GainSteps works
 * in the display unit too, and takes its targets from Mp3MaximumLevel when the file goes to its
 * maximum. Only ShareSpreader keeps state between calls.
 */
#include "batch/normalize/gain_decision.h"

#include "base/string_ids.h"
#include "base/string_table.h"
#include "batch/jobs/batch_options.h"
#include "engine/level_tables.h"
#include "engine/targets.h"

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace plenvo::batch {

double TargetAmplitude(int bitScale, int targetDb)
{
    const engine::ReferenceLevel* ref = engine::ReferenceLevelFor(bitScale);
    if (!ref)
        return 0;
    const double t = targetDb;
    if (bitScale == 32)
        return engine::SearchCoarse(ref->ref100Amplitude, ref->ref100Db, t, nullptr, nullptr);
    return engine::Search(ref->ref100Amplitude, ref->ref100Db, t);
}

namespace {

QString S(int id) { return LoadString(unsigned(id)); }

} // namespace

ClippingVerdict CheckClipping(const ClippingInput& in)
{
    ClippingVerdict v;
    float m = in.maximumLeft;
    if (in.channels == 2 && in.maximumRight < in.maximumLeft)
        m = in.maximumRight;
    v.percent = in.averageMode && !in.showDb;
    if (v.percent) {
        if (const std::optional<int> base = PercentReferenceDb(in.fileBits, in.mp3))
            m = float(double(m) / *base * 100.0);
    }
    v.maximum = m;
    v.target = std::max<int16_t>(int16_t(in.targetLeft), int16_t(in.targetRight));
    // Compared as the unsigned numbers they were: a negative maximum never asks.
    const auto whole = static_cast<uint32_t>(static_cast<int32_t>(m));
    // The fraction is dropped first: a maximum of 91.7 counts as 91, so a target of 92 asks and a
    // target of 91 does not.
    v.prompt = whole < static_cast<uint32_t>(v.target);
    return v;
}

UserMessage ClippingPrompt(const QString& path, const ClippingVerdict& v)
{
    const QString unit = v.percent ? S(sid::kPercentUnit) : S(sid::kDbSuffix);
    const QString rest = path + S(sid::kClipPaused) + S(sid::kClipLevelSet)
        + QString::number(v.target) + unit + S(sid::kClipWillClip) + S(sid::kClipMaximum)
        + QString::asprintf("%3.1f", double(v.maximum)) + unit + QLatin1Char('.')
        + S(sid::kClipCancelQuestion);
    UserMessage m;
    m.form = UserMessage::Form::TextDetail;
    m.id = sid::kClipFilePrefix;
    // The path field carries the whole text that follows the prefix, not the file name alone.
    m.path = rest;
    m.icon = UserMessage::Icon::Error;
    m.yesNo = true;
    return m;
}

namespace {

// "Normalization is set only for files that have a bit depth of N bits."; the
// Batch Test tab offers the bit scale in the dB unit only.
QString BitDepthOnlyText(int bitScale, bool showDb)
{
    QString text = S(sid::kBitDepthOnly) + QLatin1Char(' ') + QString::number(bitScale) + QLatin1Char(' ')
        + S(sid::kBitsWord) + QLatin1Char('.');
    if (showDb)
        text += S(sid::kSeeBatchTest);
    return text;
}

} // namespace

QString NothingToNormalizeText(bool withBitDepth, int bitScale, bool showDb)
{
    QString text = S(sid::kNoFilesToNormalize);
    if (withBitDepth)
        text += BitDepthOnlyText(bitScale, showDb);
    return text;
}

QString RowOffBitScaleText(const QString& path, int bits, int bitScale, bool showDb)
{
    // Both values go in through one arg call, so a "%2" inside the path is not taken for a
    // placeholder.
    return S(sid::kRowOffBitScale).arg(path, QString::number(bits)) + BitDepthOnlyText(bitScale, showDb);
}

float Mp3MaximumLevel(const Mp3StepInput& in)
{
    const float left = 89.0f - in.gainLeft - in.noClipLeft;
    if (in.channels != 2)
        return left;
    const float right = 89.0f - in.gainRight - in.noClipRight;
    return right < left ? right : left;
}

Mp3Steps Mp3GainSteps(const Mp3StepInput& in)
{
    auto display = [&](double db) { return in.showDb ? db : db / 89.0 * 100.0; };
    double targetL = in.targetLeft;
    double targetR = in.targetRight;
    if (in.normalizeToMax) {
        // Both channels aim at the lower of their maxima: 95.2 dB gives floor(94.54) = 94.
        targetL = targetR = std::floor(display(Mp3MaximumLevel(in)) - 0.66);
    }
    // A step of 1.5 dB is about 1.69 on the percent scale, where 89 dB is 100; 1.7 is used for it.
    const double unit = in.showDb ? 1.5 : 1.7;
    const double changeL = targetL - display(89.0 - double(in.gainLeft));
    const double changeR = targetR - display(89.0 - double(in.gainRight));
    Mp3Steps s;
    if (in.channels != 2) {
        // Rounds down for cuts as well: +2 dB gives 1 step, -1 dB gives -1.
        s.left = s.right = int(std::floor(changeL / unit));
        return s;
    }
    if (in.keepChannelRatio) {
        // The smaller change moves both channels, which keeps their difference: changes of 4 and 1
        // dB give 0 and 0 here, but 2 and 0 when stepped separately.
        s.left = s.right = int(std::floor(std::min(changeL, changeR) / unit));
        return s;
    }
    s.left = int(std::floor(changeL / unit));
    s.right = int(std::floor(changeR / unit));
    return s;
}

int ShareSpreader::Next()
{
    if (m_share < 2) {
        // Small shares gather until at least 2 can be sent: a share of 0.5 returns 0, 0, 0, 2 and
        // then repeats.
        if (m_accumulator < 2) {
            m_accumulator += m_share;
            return 0;
        }
        const double whole = std::floor(m_accumulator);
        m_accumulator = m_accumulator - whole + m_share;
        return int(whole);
    }
    double x = m_share;
    // The saved fractions are added once they exceed 1: a share of 2.75 returns 2, 2, 4 and keeps
    // 0.25.
    if (m_carry > 1) {
        x += m_carry;
        m_carry = 0;
    }
    const double whole = std::floor(x);
    m_carry += x - whole;
    return int(whole);
}

} // namespace plenvo::batch
