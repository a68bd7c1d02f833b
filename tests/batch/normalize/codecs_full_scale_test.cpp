// Lossy files normalized to the highest level the batch offers: the result, as
// ffmpeg decodes it to float, stays at or below full scale and within 0.5 dB of
// the target, whatever the encoder's overshoot (the fixture's square waves,
// gained to full scale, decode 0.2 to 0.6 dB above it after the re-encode).
#include "batch/normalize/gain_decision.h"
#include "normalize_support.h"

#include <gtest/gtest.h>

#include <optional>

namespace plenvo::batch::test {
namespace {

using plenvo::test::ScriptedJobHost;

struct Lossy {
    const char* name;
    const char* file;
    const char* fixture; // EncodeFixture's format
};

const Lossy kLossy[] = {{"Ogg", "song.ogg", "ogg"}, {"AacM4a", "song.m4a", "m4a"}, {"AacRaw", "song.aac", "aac"}};

struct Level {
    const char* name;
    bool showDb;
    int target; // the page's level: 100 % in percent, the recommended 90 dB in dB
};

const Level kLevels[] = {{"Percent100", false, 100}, {"DbRecommended", true, 90}};

class FullScale : public ::testing::TestWithParam<std::tuple<Lossy, Level>> {};

TEST_P(FullScale, DecodesAtOrBelowFullScaleNearTheTarget)
{
    PLENVO_REQUIRE_TOOLS("sox", "oggenc", "ffmpeg");
    const auto& [format, level] = GetParam();
    QTemporaryDir dir;
    const QString wav = dir.filePath("source.wav"), song = dir.filePath(format.file);
    ASSERT_TRUE(RunTool("sox", {"-R", "-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", "3", "square", "200",
                                "square", "330", "gain", "-n", "-6"})
                    .ok());
    ASSERT_TRUE(EncodeFixture(wav, song, format.fixture));

    NormalizeOptions o;
    o.showDb = level.showDb;
    o.targetLeft = o.targetRight = level.target;
    ScriptedJobHost host;
    const JobReport r = RunNormalizeJob(*HookForFixture(format.fixture), {RowFor(song, 16)}, o, &host);
    ASSERT_EQ(r.rows[0].outcome, RowOutcome::Normalized);

    const double target = level.showDb ? 20 * std::log10(TargetAmplitude(16, level.target) / 32768.0)
                                        : 20 * std::log10(32767.0 / 32768.0);
    const std::optional<double> peak = plenvo::test::FfmpegFloatPeakDb(song);
    ASSERT_TRUE(peak);
    EXPECT_LE(*peak, 0.0) << "clips";
    EXPECT_NEAR(*peak, target, 0.5);
    // The lowered encode leaves no copy of the sound behind.
    QStringList names{"source.wav", format.file};
    names.sort();
    EXPECT_EQ(Names(dir.path()), names);
}

INSTANTIATE_TEST_SUITE_P(Formats, FullScale, ::testing::Combine(::testing::ValuesIn(kLossy), ::testing::ValuesIn(kLevels)),
                         [](const auto& p) {
                             return std::string(std::get<0>(p.param).name) + std::get<1>(p.param).name;
                         });

} // namespace
} // namespace plenvo::batch::test
