#include "batch/test/test_levels.h"

#include "base/string_ids.h"
#include "base/string_table.h"
#include "batch/jobs/batch_options.h"

#include <cmath>

namespace plenvo::batch {

namespace {

// The radio gain's answer for digital silence (its calibration level).
constexpr float kRadioGainOfSilence = 64.82f;

bool SilentAverage(const TestLevelInput& in, float gain, float noClip)
{
    if (noClip != 0.0f)
        return false;
    return in.mp3 ? gain >= kRadioGainOfSilence - 0.01f : 89.0f - gain <= 0.0f;
}

// A channel without a single non-zero sample has no peak to bring anywhere.
bool SilentPeak(float level, float peakNoClip)
{
    return level == 0.0f && peakNoClip == 0.0f;
}

// The smaller of the channels' required levels, leaving silent channels out.
std::optional<float> Smaller(bool stereo, std::optional<float> left, std::optional<float> right)
{
    if (!stereo || !right)
        return left;
    if (!left)
        return right;
    return std::min(*left, *right);
}

// How far the file's own scale lies above the row's.
int RowShift(const TestLevelInput& in)
{
    return in.rowScale ? ScaleShiftDb(in.rowScale, in.bits) : 0;
}

} // namespace

TestLevelResult ComputeTestLevels(const TestLevelInput& in)
{
    TestLevelResult out;
    const bool stereo = in.channels == 2;
    RowLevels& row = out.row;

    if (!in.average) {
        row.levelLeft = in.levelLeft;
        row.levelRight = stereo ? in.levelRight : -1.0f;
        if (in.showDb) {
            row.gainLeft = in.peakNoClipLeft;
            row.gainRight = stereo ? in.peakNoClipRight : 0.0f;
            auto required = [](float level, float noClip) -> std::optional<float> {
                if (SilentPeak(level, noClip))
                    return std::nullopt;
                return level - noClip;
            };
            const auto r = Smaller(stereo, required(in.levelLeft, in.peakNoClipLeft),
                                   required(in.levelRight, in.peakNoClipRight));
            if (r && *r >= 0.0f) {
                out.candidate = *r - float(RowShift(in));
                out.candidateDb = *out.candidate;
            }
        } else {
            // Percent peaks give no recommended level.
            row.gainLeft = in.levelLeft - 100.0f;
            row.gainRight = stereo ? in.levelRight - 100.0f : 0.0f;
        }
        return out;
    }

    auto required = [&](float gain, float noClip) -> std::optional<float> {
        if (SilentAverage(in, gain, noClip))
            return std::nullopt;
        return (89.0f - gain) - noClip;
    };
    const auto r = Smaller(stereo, required(in.gainLeft, in.noClipLeft),
                           required(in.gainRight, in.noClipRight));
    if (in.mp3) {
        row.clipLeft = in.noClipLeft > 0.0f;
        row.clipRight = in.noClipRight > 0.0f;
    }
    float unit = 1.0f; // dB per shown unit
    if (!in.showDb) {
        // Of the reference the run reads a percent target on.
        const std::optional<int> k = PercentReferenceDb(in.bits, in.mp3);
        if (!k)
            return out; // no scale for this depth: no levels, no candidate
        unit = 100.0f / float(*k);
    }
    row.levelLeft = (89.0f - in.gainLeft) * unit;
    row.levelRight = stereo ? (89.0f - in.gainRight) * unit : -1.0f;
    row.gainLeft = in.noClipLeft != 0.0f ? in.noClipLeft * unit : 0.0f;
    row.gainRight = stereo && in.noClipRight != 0.0f ? in.noClipRight * unit : 0.0f;
    if (r && *r >= 0.0f) {
        // Percent is of each file's own reference already.
        const float shift = in.showDb ? float(RowShift(in)) : 0.0f;
        out.candidate = (*r - shift) * unit;
        out.candidateDb = in.mp3 ? *r - shift : *out.candidate;
    }
    return out;
}

void RecommendedLevel::Offer(const TestLevelResult& r)
{
    if (r.candidate && r.candidateDb < m_db) {
        m_db = r.candidateDb;
        m_value = *r.candidate;
    }
}

float TestLevelSet::RecommendedOn(int rowScale) const
{
    RecommendedLevel recommended;
    for (TestLevelInput in : m_files) {
        in.rowScale = m_ownRowScale ? m_ownRowScale : rowScale;
        recommended.Offer(ComputeTestLevels(in));
    }
    return recommended.Value();
}

std::optional<NormalizationLevel> NormalizationLevelFor(float recommended, bool showDb, bool mp3)
{
    if (!(recommended < RecommendedLevel::kNone))
        return std::nullopt;
    const double v = std::floor(double(recommended) - (mp3 ? 0.5 : 0.0));
    NormalizationLevel out;
    out.value = int(v);
    out.text = showDb ? QString::asprintf("%1.0f", v) + LoadString(sid::kDbSuffix)
                      : QString::asprintf("%1.0f%%", v);
    return out;
}

} // namespace plenvo::batch
