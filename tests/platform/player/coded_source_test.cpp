// FLAC and Ogg Vorbis read by the player: FLAC's samples are flac's own,
// byte for byte, also after a seek; Ogg Vorbis gives oggdec's samples.
#include "engine/wav_file.h"
#include "platform/player/audio_source.h"

#include "support/tools.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace plenvo;
using namespace plenvo::player;
using namespace plenvo::test;

namespace {

// Counts here are frames, not floats: read() fills up to 1000 interleaved frames, and a frame
// takes channels() floats. A stereo read that returns 400 therefore appends 800 values. Zero or a
// negative result ends the loop.
std::vector<float> ReadAllFrames(AudioSource& s)
{
    std::vector<float> all;
    std::vector<float> buf(size_t(1000) * s.channels());
    long got;
    while ((got = s.read(buf.data(), 1000)) > 0)
        all.insert(all.end(), buf.begin(), buf.begin() + got * s.channels());
    return all;
}

std::vector<float> S16ToFloat(const QByteArray& pcm)
{
    // An odd last byte is dropped by the division. Copying through memcpy avoids an unaligned read
    // of the byte buffer. The value is taken in the host's byte order, so the tools' little-endian
    // output fits a little-endian host.
    std::vector<float> out(size_t(pcm.size() / 2));
    for (size_t i = 0; i < out.size(); ++i) {
        std::int16_t v;
        std::memcpy(&v, pcm.constData() + 2 * i, 2);
        // Dividing by a power of two is exact: -32768 becomes -1.0 and 16384 becomes 0.5. That is
        // why the FLAC test can compare with == and needs no tolerance.
        out[i] = float(v) / 32768.0f;
    }
    return out;
}

TEST(CodedSource, FlacGivesFlacsSamplesAndSeeks)
{
    PLENVO_REQUIRE_TOOLS("sox", "flac");
    QTemporaryDir dir;
    const QString wav = dir.filePath("s.wav"), flac = dir.filePath("s.flac");
    ASSERT_TRUE(MakeSoxSweepWav(wav, 44100, 2, 1.5));
    ASSERT_TRUE(RunTool("flac", {"-s", "-o", flac, wav}).ok());
    const auto pcm = RunToolOutput("flac", {"-s", "-d", "-c", "--force-raw-format", "--endian=little",
                                            "--sign=signed", flac});
    ASSERT_TRUE(pcm && !pcm->isEmpty());
    const std::vector<float> expected = S16ToFloat(*pcm);

    std::unique_ptr<AudioSource> s = OpenAudioSource(flac, &plenvo::engine::PlayableWavLayout);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->channels(), 2);
    EXPECT_EQ(s->rate(), 44100);
    EXPECT_EQ(s->lengthMs(), 1500u);
    EXPECT_TRUE(ReadAllFrames(*s) == expected);

    // The source stands at its end after the full read, so frame 0 is a seek backwards. The file
    // has 66150 frames (1.5 s at 44100), which leaves room for 100 frames after frame 60000; that
    // frame starts at index 120000 of expected.
    for (std::int64_t frame : {std::int64_t(0), std::int64_t(12345), std::int64_t(60000)}) {
        ASSERT_TRUE(s->seekFrame(frame));
        std::vector<float> got(200);
        ASSERT_EQ(s->read(got.data(), 100), 100);
        EXPECT_TRUE(std::equal(got.begin(), got.end(), expected.begin() + frame * 2)) << frame;
    }
}

TEST(CodedSource, OggVorbisGivesOggdecsSamples)
{
    PLENVO_REQUIRE_TOOLS("sox", "oggenc", "oggdec");
    QTemporaryDir dir;
    const QString wav = dir.filePath("s.wav"), ogg = dir.filePath("s.ogg");
    ASSERT_TRUE(MakeSoxSweepWav(wav, 22050, 1, 1.0));
    ASSERT_TRUE(RunTool("oggenc", {"-Q", "-o", ogg, wav}).ok());
    std::unique_ptr<AudioSource> s = OpenAudioSource(ogg, &plenvo::engine::PlayableWavLayout);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->channels(), 1);
    EXPECT_EQ(s->rate(), 22050);
    EXPECT_EQ(s->lengthMs(), 1000u);
    const auto pcm = RunToolOutput("oggdec", {"-Q", "-R", "-b", "16", "-e", "0", "-s", "1", "-o", "-", ogg});
    // One second of mono 16-bit sound with no header: 22050 samples of 2 bytes make 44100 bytes.
    ASSERT_TRUE(pcm && pcm->size() == 2 * 22050);
    const std::vector<float> got = ReadAllFrames(*s);
    const std::vector<float> expected = S16ToFloat(*pcm);
    ASSERT_EQ(got.size(), expected.size());
    // oggdec rounds to 16 bits; the player keeps the decoder's floats.
    for (size_t i = 0; i < got.size(); ++i)
        ASSERT_NEAR(got[i], expected[i], 1.5f / 32768.0f) << i;
    // Neither reader takes a file of the other kind.
    EXPECT_FALSE(OpenCodedSource(ogg, "flac"));
    EXPECT_FALSE(OpenVorbisSource(wav));
}

} // namespace
