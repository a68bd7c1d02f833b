#pragma once
// The arithmetic of a batch level test: what one file's values give its list row
// (levels and gains), the file's candidate for the list's recommended level, and
// how that level reaches the Normalizing page.
#include "batch/batch_texts.h"

#include <QString>

#include <optional>
#include <vector>

namespace plenvo::batch {

struct TestLevelInput {
    bool average = false;       // average (RMS, radio gain) values, else peaks
    bool showDb = true;
    bool mp3 = false;           // radio gain: clipping flags, comparison in dB
    int channels = 2;           // 2 stereo, anything else one channel
    int bits = 16;              // the file's bit scale
    // The bit scale of the dB row the levels are offered on (0: the file's
    // own): a file's recommended level in dB is counted on that row.
    int rowScale = 0;
    // Average: gains to 89 dB and no-clipping values (dB).
    float gainLeft = 0, gainRight = 0;
    float noClipLeft = 0, noClipRight = 0;
    // Peaks: levels in the unit, and (dB) their distance below full scale.
    float levelLeft = -1, levelRight = -1;
    float peakNoClipLeft = 0, peakNoClipRight = 0;
};

struct TestLevelResult {
    RowLevels row;                    // what the list row shows
    // The file's recommended level, in the unit shown (in dB on the row's bit
    // scale); none when the file gives none (percent peaks, silence, a bit depth
    // without a percent scale, a negative required level).
    std::optional<float> candidate;
    // The value candidates are compared by: the candidate, but in dB for MP3.
    float candidateDb = 0;
};

TestLevelResult ComputeTestLevels(const TestLevelInput& in);

// The list's recommended level: the smallest candidate, 1000 while none.
class RecommendedLevel {
public:
    static constexpr float kNone = 1000.0f;
    void Offer(const TestLevelResult& r);
    float Value() const { return m_value; }
    bool Known() const { return m_value < kNone; }

private:
    float m_value = kNone;
    float m_db = kNone;
};

// A test's files as measured, kept so that the list's recommended level can be
// counted again on another row (the Normalizing page's bit scale changed since)
// exactly as a new test of the same files would count it.
class TestLevelSet {
public:
    TestLevelSet() = default;
    // Values measured in one mode and unit; a format whose targets are read on a
    // scale of its own (Ogg Vorbis: 16 bits) counts on it whatever the page's row.
    TestLevelSet(bool averageMode, bool showDb, int ownRowScale)
        : m_average(averageMode), m_showDb(showDb), m_ownRowScale(ownRowScale) {}

    void Add(const TestLevelInput& in) { m_files.push_back(in); }
    // The list's recommended level with every file counted on the row of bit
    // scale `rowScale` (RecommendedLevel::kNone while no file gives one).
    float RecommendedOn(int rowScale) const;
    // Whether the values are of this mode and unit (a level of another is not known).
    bool MeasuredIn(bool averageMode, bool showDb) const
    {
        return m_average == averageMode && m_showDb == showDb;
    }

private:
    std::vector<TestLevelInput> m_files;
    bool m_average = false;
    bool m_showDb = true;
    int m_ownRowScale = 0;
};

// The level the Normalizing page is set to: the value rounded down (an MP3
// batch first takes 0.5 off), and its text ("%1.0f dB" or "%1.0f%").
struct NormalizationLevel {
    int value = 0;
    QString text;
};
std::optional<NormalizationLevel> NormalizationLevelFor(float recommended, bool showDb, bool mp3);

} // namespace plenvo::batch
