// A silent file has no level to bring anywhere: it is left as it was, and no
// clipping question is put for it.
#include "codecs/common/ape_codec_test_support.h"
#include "normalize_support.h"

#include <gtest/gtest.h>

namespace plenvo::batch::test {
namespace {

using plenvo::test::ScriptedJobHost;

// Makes half a second of digital silence as WAV, MP3 or APE, normalizes it and requires that the
// bytes stay the same, no message is shown and no further file appears. A SilentCase picks the
// format and switches average mode and clipping protection; one test body serves all of them. The
// WAV is made first in every case, and the other formats are encoded from it.
struct SilentCase {
    const char* name;
    const char* ext;
    bool average;
    bool clipping;
};

class Silence : public ::testing::TestWithParam<SilentCase> {};

TEST_P(Silence, LeftAloneWithoutAQuestion)
{
    PLENVO_REQUIRE_TOOLS("sox", "lame");
    const SilentCase& c = GetParam();
    QTemporaryDir dir;
    const QString wav = dir.filePath("silence.wav");
    // Dither is turned off with -D, since its noise would give the file a level. The null input -n
    // has no end of its own, so trim sets the length.
    ASSERT_TRUE(RunTool("sox", {"-D", "-n", "-r", "44100", "-c", "2", "-b", "16", wav, "trim", "0", "0.5"}).ok());
    QString file = wav;
    std::unique_ptr<FormatHook> hook;
    // Wrapped in QString because == on two char pointers would compare addresses, not text.
    if (QString(c.ext) == "mp3") {
        file = dir.filePath("silence.mp3");
        ASSERT_TRUE(RunTool("lame", {"--quiet", wav, file}).ok());
        // The WAV has served its purpose; left in place, it would break the count of one file at
        // the end.
        QFile::remove(wav);
        hook = MakeMp3Hook();
    } else if (QString(c.ext) == "ape") {
        file = dir.filePath("silence.ape");
        ASSERT_TRUE(apecodectest::EncodeApeFixture(wav, file));
        QFile::remove(wav);
        hook = MakeApeHook();
    } else {
        hook = MakeWavHook();
    }
    const QByteArray sha = Sha(file);
    NormalizeOptions o;
    o.averageMode = c.average;
    o.clippingProtection = c.clipping;
    o.targetLeft = o.targetRight = 86;
    ScriptedJobHost host;
    const JobReport r = RunNormalizeJob(*hook, {RowFor(file, 16)}, o, &host);
    EXPECT_EQ(r.end, BatchJobEnd::Finished);
    // The exact outcome is left open; what counts is that the row is not reported as normalized
    // and the hash below is unchanged.
    EXPECT_NE(r.rows[0].outcome, RowOutcome::Normalized);
    EXPECT_TRUE(host.messages.empty());
    EXPECT_EQ(Sha(file), sha);
    // One name means the file itself: a working file left behind would make it two.
    EXPECT_EQ(Names(dir.path()).size(), 1);
}

// Test names may not contain spaces, so the readable case names go through CaseName() first.
INSTANTIATE_TEST_SUITE_P(Modes, Silence,
                         ::testing::Values(SilentCase{"wav peak", "wav", false, false},
                                           SilentCase{"wav peak clipping", "wav", false, true},
                                           SilentCase{"wav average clipping", "wav", true, true},
                                           SilentCase{"wav average", "wav", true, false},
                                           SilentCase{"mp3 clipping", "mp3", true, true},
                                           SilentCase{"mp3", "mp3", true, false},
                                           SilentCase{"ape peak", "ape", false, false},
                                           SilentCase{"ape average clipping", "ape", true, true}),
                         [](const auto& info) { return plenvo::test::CaseName(info.param.name); });

} // namespace
} // namespace plenvo::batch::test
