// Compressed WAV files: decoded through the codec layer, gained, encoded back in
// their own format, with the chunks after their data kept.
#include "normalize_support.h"

#include <gtest/gtest.h>

namespace plenvo::batch::test {
namespace {

using plenvo::test::ScriptedJobHost;

struct CodecCase {
    const char* name;
    const char* encoding;
    int tag;
    int bits; // as the list shows them
};

class CompressedWav : public ::testing::TestWithParam<CodecCase> {};

TEST_P(CompressedWav, GainedInItsOwnFormat)
{
    PLENVO_REQUIRE_TOOLS("sox");
    const CodecCase& c = GetParam();
    QTemporaryDir dir;
    const QString pcm = dir.filePath("pcm.wav");
    ASSERT_TRUE(plenvo::test::MakeSoxSweepWav(pcm, 8000, 1, 1.0));
    const QString wav = dir.filePath("voice.wav");
    ASSERT_TRUE(RunTool("sox", {pcm, "-e", c.encoding, wav}).ok());
    const QByteArray info = InfoChunk("Voice Memo");
    ASSERT_TRUE(AppendChunks(wav, info));
    // The same decoded audio as PCM, normalized the same way, for comparison.
    ASSERT_TRUE(RunTool("sox", {wav, "-e", "signed-integer", "-b", "16", pcm}).ok());

    NormalizeOptions o;
    o.showDb = false; // the list shows these files with the codec's bits
    o.targetLeft = o.targetRight = 30;
    ScriptedJobHost host;
    auto hook = MakeWavHook();
    const JobReport r = RunNormalizeJob(
        *hook, {RowFor(wav, c.bits, 1, c.tag), RowFor(pcm, 16, 1, 1)}, o, &host);
    ASSERT_EQ(r.rows[0].outcome, RowOutcome::Normalized);
    ASSERT_EQ(r.rows[1].outcome, RowOutcome::Normalized);

    const QByteArray out = ReadAll(wav);
    EXPECT_EQ(qFromLittleEndian<quint16>(out.constData() + 20), quint16(c.tag));
    EXPECT_TRUE(out.endsWith(info));
    EXPECT_EQ(qFromLittleEndian<quint32>(out.constData() + 4), quint32(out.size() - 8));
    // The codec's own error moves peaks by up to a dB; the average level tells
    // the gain.
    const std::vector<double> ours = SoxStats(wav, "RMS lev dB");
    const std::vector<double> reference = SoxStats(pcm, "RMS lev dB");
    ASSERT_EQ(ours.size(), 1u);
    ASSERT_EQ(reference.size(), 1u);
    EXPECT_NEAR(ours[0], reference[0], 0.3);
    EXPECT_LT(SoxStats(pcm, "Pk lev dB").at(0), -9.0);
    EXPECT_EQ(Names(dir.path()), (QStringList{"pcm.wav", "voice.wav"}));
}

INSTANTIATE_TEST_SUITE_P(Codecs, CompressedWav,
                         ::testing::Values(CodecCase{"ima adpcm", "ima-adpcm", 17, 4},
                                           CodecCase{"ms adpcm", "ms-adpcm", 2, 4},
                                           CodecCase{"a-law", "a-law", 6, 8},
                                           CodecCase{"mu-law", "u-law", 7, 8}),
                         [](const auto& info) { return plenvo::test::CaseName(info.param.name); });

} // namespace
} // namespace plenvo::batch::test
