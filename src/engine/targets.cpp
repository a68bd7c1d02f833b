#include "engine/targets.h"

#include "engine/level_tables.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace plenvo::engine {

namespace {

double Level(double a)
{
    return 20.0 * std::log10(a);
}

// Searches longer than this many single steps jump close to the answer first and
// then walk the last few steps, which gives the walk's own result (the level is
// monotonic in the amplitude).
constexpr double kLongSearch = 67108864.0;
// Levels no sample can have (far above any full scale, reachable only from
// nonsensical settings) end the search at once instead of walking for hours.
constexpr double kHighestAmplitude = 4503599627370496.0; // 2^52

bool BeyondReach(double t)
{
    return t > 20.0 * std::log10(kHighestAmplitude);
}

double SearchUpClosed(double a, double t)
{
    // The walk evaluates a+1, a+2, ... and returns one past the first amplitude
    // whose level reaches t.
    double e = std::max(a + 1.0, std::ceil(std::pow(10.0, t / 20.0)));
    while (e > a + 1.0 && Level(e - 1.0) >= t)
        e -= 1.0;
    while (Level(e) < t)
        e += 1.0;
    return e + 1.0;
}

double SearchDownClosed(double a, double t)
{
    double e = std::min(a - 1.0, std::floor(std::pow(10.0, t / 20.0)));
    while (e < a - 1.0 && Level(e + 1.0) <= t)
        e += 1.0;
    while (Level(e) > t)
        e -= 1.0;
    return e - 1.0;
}

} // namespace

double Search(double a, double d, double t)
{
    if (BeyondReach(t) && !(t < d))
        return kHighestAmplitude;
    if (t < d) {
        if (a - std::pow(10.0, t / 20.0) > kLongSearch)
            return SearchDownClosed(a, t);
        a -= 1.0;
        while (d > t) {
            d = Level(a);
            a -= 1.0;
        }
    } else {
        if (std::isfinite(t) && std::pow(10.0, t / 20.0) - a > kLongSearch)
            return SearchUpClosed(a, t);
        a += 1.0;
        while (d < t) {
            d = Level(a);
            a += 1.0;
        }
    }
    return a;
}

// The searches go on whatever the pump reports: no pause, the stop is remembered.
constexpr CheckPolicy kPumpOnly{.honourPause = false};

double SearchCoarse(double a, double d, double t, JobHost* host, bool* stopSeen)
{
    if (BeyondReach(t) && !(t < d))
        return kHighestAmplitude;
    // The pump is a clock check most of the time; calling it every few hundred
    // steps keeps the window just as responsive.
    long long steps = 0;
    auto pump = [&] {
        if (host && (++steps & 255) == 0 && !Check(host, kPumpOnly) && stopSeen)
            *stopSeen = true;
    };
    // More coarse steps than this jump to the coarse point where the walk would
    // stop (the level is monotonic in the amplitude), so a far target cannot keep
    // the pass busy for minutes.
    constexpr double kLongCoarse = 1048576.0;
    const double goal = std::pow(10.0, t / 20.0);
    if (t < d) {
        a -= 1.0;
        if (a - goal > 100.0 * kLongCoarse) {
            double k = std::floor((a - goal) / 100.0);
            while (k > 0 && Level(a - 100.0 * (k - 1)) <= t)
                k -= 1;
            while (Level(a - 100.0 * k) > t)
                k += 1;
            d = Level(a - 100.0 * k);
            a = a - 100.0 * k - 100.0;
        } else {
            while (d > t) {
                d = Level(a);
                a -= 100.0;
                pump();
            }
        }
        if (d < t) {
            while (d < t) {
                d = Level(a);
                a += 1.0;
                pump();
            }
        }
    } else {
        a += 1.0;
        if (goal - a > 100.0 * kLongCoarse) {
            double k = std::floor((goal - a) / 100.0);
            while (k > 0 && Level(a + 100.0 * (k - 1)) >= t)
                k -= 1;
            while (Level(a + 100.0 * k) < t)
                k += 1;
            d = Level(a + 100.0 * k);
            a = a + 100.0 * k + 100.0;
        } else {
            while (d < t) {
                d = Level(a);
                a += 100.0;
                pump();
            }
        }
        if (d > t) {
            while (d > t) {
                d = Level(a);
                a -= 1.0;
                pump();
            }
        }
    }
    return a;
}

ChannelPeaks PeaksFromIntExtremes(SampleKind kind, int32_t minValue, int32_t maxValue)
{
    ChannelPeaks p;
    switch (kind) {
    case SampleKind::U8: {
        const double negative = 128.0 - std::min(minValue, 128);
        const double positive = std::max(maxValue, 128) - 128.0;
        p.positive = positive;
        p.negative = negative;
        if (negative > positive) {
            p.peak = p.minus = negative;
            p.plus = negative == 128.0 ? 127.0 : negative;
        } else {
            p.peak = p.plus = p.minus = positive;
        }
        break;
    }
    case SampleKind::S16:
    case SampleKind::S24: {
        const double fs = kind == SampleKind::S16 ? 32767.0 : 8388607.0;
        const double negative = -double(std::min(minValue, 0));
        const double positive = double(std::max(maxValue, 0));
        p.positive = positive;
        p.negative = negative;
        if (negative < positive) {
            p.peak = p.plus = p.minus = positive;
        } else {
            p.peak = p.minus = negative;
            p.plus = negative == fs + 1.0 ? fs : negative;
        }
        break;
    }
    case SampleKind::S32: {
        const double negative = std::min(-double(std::min(minValue, 0)), 2147483647.0);
        const double positive = double(std::max(maxValue, 0));
        p.positive = positive;
        p.negative = negative;
        p.peak = p.plus = p.minus = negative < positive ? positive : negative;
        break;
    }
    default:
        break;
    }
    p.levelAmplitude = p.peak;
    return p;
}

ChannelPeaks PeaksFromFloatExtremes(float minValue, float maxValue)
{
    ChannelPeaks p;
    const float negative = std::fabs(minValue);
    p.positive = maxValue;
    p.negative = negative;
    p.peak = p.plus = p.minus = negative >= maxValue ? negative : maxValue;
    // The level of a float channel is taken from the two extremes on the integer
    // scale, truncated toward zero and limited to 2147483647.
    auto toInt = [](double v) {
        if (v >= 1.0 || v <= -1.0)
            return 2147483647.0;
        return std::fabs(std::trunc(v * kFloatToIntScale));
    };
    p.levelAmplitude = std::max(toInt(maxValue), toInt(minValue));
    return p;
}

namespace {

struct TargetRules {
    SampleKind kind;
    const ReferenceLevel* ref;
    bool isFloat;
    int bits;
    bool stereo;
    const LevelSettings& s;
    JobHost* host;
    bool stopSeen = false;

    double fsTarget() const { return isFloat ? 1.0 : ref->fullScale; }
    double percentTarget(int level) const
    {
        return isFloat ? double(level) / 100.0 : double(level) / 100.0 * ref->fullScale;
    }
    // An amplitude on the integer scale used as a target.
    double asTarget(double amplitude) const
    {
        return isFloat ? amplitude / kIntToFloatScale : amplitude;
    }
    // The peak sample as an amplitude on the integer scale.
    double amplitudeOf(double peak) const { return isFloat ? peak * kFloatToIntScale : peak; }
    double g(double x) const { return s.showDb ? x : x * ref->dbPerPercent; }

    double search(double a, double d, double t, bool stepRule)
    {
        if (bits == 32)
            return SearchCoarse(a, d, t, host, &stopSeen);
        double r = Search(a, d, t);
        // The 8-bit step rule keeps the first amplitude that reached the level.
        if (bits == 8 && stepRule && !(t < d))
            r -= 1.0;
        return r;
    }
    double searchFromReference(double t) { return search(ref->ref100Amplitude, ref->ref100Db, t, false); }
    double searchFromPeak(double a, double t, bool stepRule) { return search(a, Level(a), t, stepRule); }

    // Rule 3.3.2: average level without "normalize to maximum".
    double averageTarget(double peak, double t0, float average)
    {
        const double p = amplitudeOf(peak);
        const int k = int(std::trunc(t0 - double(average)));
        double a = p + LevelOffsetB(bits, k);
        if (a < 0)
            a = p;
        return asTarget(searchFromPeak(a, t0 - double(average) + Level(p), false));
    }
    // Rule 3.3.3: the level-step rule.
    double stepTarget(double peak, int step, double offset)
    {
        // No change asked: the peak stays where it is (the search would end one
        // step beyond it and rewrite every sample for nothing). A silent channel
        // has nothing to keep and takes the search's end.
        if (step == 0 && peak > 0)
            return peak;
        const double p = amplitudeOf(peak);
        double a = p + offset;
        if (a < 0)
            a = p;
        return asTarget(searchFromPeak(a, Level(p) + g(step), true));
    }
};

float LambdaOf(const ChannelPeaks& peaks)
{
    return peaks.levelAmplitude > 0 ? float(Level(peaks.levelAmplitude)) : 0.0f;
}

} // namespace

Targets ComputeTargets(SampleKind kind, int channels, const LevelSettings& s,
                       const ChannelPeaks& left, const ChannelPeaks& right, JobHost* host)
{
    Targets out;
    const int bits = WidthBits(kind);
    const ReferenceLevel* ref = ReferenceLevelFor(bits);
    if (!ref)
        return out;
    TargetRules r{kind, ref, kind == SampleKind::F32, bits, channels == 2, s, host};
    const bool batch = s.batchNormalizing;

    // Path A: a batch step, dB, peak level.
    if (batch && s.showDb && s.testLevelMode == 0) {
        if (!r.stereo) {
            out.left = s.normalizeToMax ? r.fsTarget() : r.asTarget(s.targetAmpL);
        } else if (s.keepChannelRatio) {
            const float lambdaL = LambdaOf(left);
            const float lambdaR = LambdaOf(right);
            if (lambdaR > lambdaL) {
                const float delta = lambdaR - lambdaL;
                const double f = s.normalizeToMax ? ref->fullScaleDb : double(s.targetLevelL);
                out.left = r.asTarget(r.searchFromReference(f - double(delta)));
                out.right = s.normalizeToMax ? r.fsTarget() : r.asTarget(s.targetAmpR);
            } else {
                const float delta = lambdaL - lambdaR;
                const double f = s.normalizeToMax ? ref->fullScaleDb : double(s.targetLevelR);
                out.right = r.asTarget(r.searchFromReference(f - double(delta)));
                out.left = s.normalizeToMax ? r.fsTarget() : r.asTarget(s.targetAmpL);
            }
        } else if (s.normalizeToMax) {
            out.left = out.right = r.fsTarget();
        } else {
            out.left = r.asTarget(s.targetAmpL);
            out.right = r.asTarget(s.targetAmpR);
        }
        out.stopSeen = r.stopSeen;
        return out;
    }

    // Path B.
    const bool stepsApply = (s.testLevelMode != 0 || s.showDb) && !batch;
    const double offsetL = stepsApply ? LevelOffsetA(bits, s.levelStepL) : 0.0;
    const double offsetR = stepsApply ? LevelOffsetA(bits, s.levelStepR) : 0.0;
    const bool percentPeak = !s.showDb && s.testLevelMode == 0;

    if (!r.stereo) {
        if (percentPeak)
            out.left = s.normalizeToMax ? r.fsTarget() : r.percentTarget(s.targetLevelL);
        else if (s.batchAverageLevel)
            out.left = s.normalizeToMax ? r.fsTarget()
                                        : r.averageTarget(left.peak, r.g(s.targetLevelL), s.averageLevelL);
        else
            out.left = r.stepTarget(left.peak, s.levelStepL, offsetL);
        out.stopSeen = r.stopSeen;
        return out;
    }

    // Balance data (keep ratio in a batch run).
    double aL = ref->ref100Amplitude, aR = ref->ref100Amplitude;
    double tL = 0, tR = 0;
    const bool balance = s.keepChannelRatio && batch;
    if (balance && s.batchAverageLevel) {
        const double fsDb = bits == 24 ? kLevelOf8388608 : ref->fullScaleDb;
        if (s.averageLevelR > s.averageLevelL) {
            const float delta = s.averageLevelR - s.averageLevelL;
            if (s.normalizeToMax) {
                tL = fsDb - double(delta);
                aL = r.searchFromReference(tL);
                aR = ref->fullScale;
            } else {
                tL = r.g(s.targetLevelL) - double(delta);
                tR = r.g(s.targetLevelR);
            }
        } else {
            const float delta = s.averageLevelL - s.averageLevelR;
            if (s.normalizeToMax) {
                tR = fsDb - double(delta);
                aR = r.searchFromReference(tR);
                aL = ref->fullScale;
            } else {
                tR = r.g(s.targetLevelR) - double(delta);
                tL = r.g(s.targetLevelL);
            }
        }
    }
    // The louder channel in peak mode (also used, left louder on a tie, where the
    // average-level flags disagree with the level mode).
    const bool leftLouder = left.plus >= right.plus;
    const double delta = leftLouder ? left.plus - right.plus : right.plus - left.plus;

    // Percent, peak level, keep ratio in a batch: the quieter channel gets the
    // louder one's target less the peak difference; where that would reach zero
    // or below (inverting the channel) it keeps the peak ratio instead.
    auto quieterTarget = [&](double louderTarget, const ChannelPeaks& quiet, const ChannelPeaks& loud) {
        const double t = louderTarget - delta;
        const bool usable = r.isFloat ? t > 0.0 : t >= 1.0;
        if (usable || loud.plus <= 0)
            return t;
        return louderTarget * quiet.plus / loud.plus;
    };

    // Right channel.
    if (percentPeak) {
        if (!balance) {
            out.right = s.normalizeToMax ? r.fsTarget() : r.percentTarget(s.targetLevelR);
        } else if (leftLouder) {
            const double louder = s.normalizeToMax ? r.fsTarget() : r.percentTarget(s.targetLevelL);
            out.right = quieterTarget(louder, right, left);
        } else {
            out.right = s.normalizeToMax ? r.fsTarget() : r.percentTarget(s.targetLevelR);
        }
    } else if (s.batchAverageLevel) {
        if (s.normalizeToMax)
            out.right = s.keepChannelRatio ? r.asTarget(aR) : r.fsTarget();
        else
            out.right = r.averageTarget(right.peak, s.keepChannelRatio ? tR : r.g(s.targetLevelR),
                                        s.averageLevelR);
    } else {
        out.right = r.stepTarget(right.peak, s.levelStepR, offsetR);
    }

    // Left channel.
    if (percentPeak) {
        if (!balance) {
            out.left = s.normalizeToMax ? r.fsTarget() : r.percentTarget(s.targetLevelL);
        } else if (leftLouder) {
            out.left = s.normalizeToMax ? r.fsTarget() : r.percentTarget(s.targetLevelL);
        } else {
            const double louder = s.normalizeToMax ? r.fsTarget() : r.percentTarget(s.targetLevelR);
            out.left = quieterTarget(louder, left, right);
        }
    } else if (s.batchAverageLevel) {
        if (s.normalizeToMax)
            out.left = s.keepChannelRatio ? r.asTarget(aL) : r.fsTarget();
        else
            out.left = r.averageTarget(left.peak, s.keepChannelRatio ? tL : r.g(s.targetLevelL),
                                       s.averageLevelL);
    } else {
        out.left = r.stepTarget(left.peak, s.levelStepL, offsetL);
    }
    out.stopSeen = r.stopSeen;
    return out;
}

} // namespace plenvo::engine
