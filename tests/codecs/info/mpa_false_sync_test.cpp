// Junk before the audio that holds a header which parses but is followed by no
// frame must not become the reference frame: the rate, bit rate and every
// frame walk follow the first frame that a compatible frame confirms, as
// ffprobe and mpg123 read the same files.
#include "codecs/info/mpa_audio_file.h"
#include "mpa_test_support.h"

#include <QTemporaryDir>

using namespace mpatest;
using plenvo::test::RunTool;

namespace {

struct FalseSyncCase {
    const char* name;
    int channels;
    const char* bitrate; // lame -b
    FrameSpec junkHeader;
};

void PrintTo(const FalseSyncCase& c, std::ostream* os)
{
    *os << c.name;
}

const FalseSyncCase kCases[] = {
    // A 32 kHz 32 kbit/s header before a 44.1 kHz 192 kbit/s stereo stream.
    {"stereo_192_behind_32k", 2, "192", FrameSpec{3, 1, 1, 2, 0, 1, 0}},
    // 32 kHz 256 kbit/s before 320 kbit/s.
    {"stereo_320_behind_32k", 2, "320", FrameSpec{3, 1, 13, 2, 0, 0, 0}},
    // An MPEG-2 24 kHz 144 kbit/s mono header before a 44.1 kHz mono stream.
    {"mono_behind_mpeg2", 1, "128", FrameSpec{2, 1, 13, 1, 0, 3, 0}},
};

class MpaFalseSync : public ::testing::TestWithParam<FalseSyncCase> {};

TEST_P(MpaFalseSync, ReferenceFrameIsTheFirstConfirmedOne)
{
    PLENVO_REQUIRE_TOOLS("sox", "lame", "ffprobe");
    const FalseSyncCase& c = GetParam();
    QTemporaryDir dir;
    const QString wav = dir.filePath("src.wav");
    const QString mp3 = dir.filePath("clean.mp3");
    ASSERT_TRUE(plenvo::test::MakeSoxSweepWav(wav, 44100, c.channels, 1.0));
    QStringList lameArgs{"--quiet", "-b", c.bitrate};
    if (c.channels == 1)
        lameArgs << "-m" << "m";
    ASSERT_TRUE(RunTool("lame", lameArgs << wav << mp3).ok());

    // Junk: the false header, then bytes that hold no sync at its frame's end.
    QByteArray junk = HeaderBytes(c.junkHeader);
    junk.append(QByteArray(517, '\x55'));
    const QString path = dir.filePath("junk.mp3");
    ASSERT_TRUE(WriteAll(path, junk + ReadAll(mp3)));

    const ToolResult probe = RunTool("ffprobe", {"-v", "error", "-select_streams", "a:0", "-show_entries",
                                                 "stream=sample_rate", "-of", "default=nw=1:nk=1", path});
    ASSERT_TRUE(probe.ok());
    ASSERT_EQ(probe.out.trimmed().toUInt(), 44100u) << "ffprobe reads the real stream";

    CMPAAudioFile file(path);
    const CMPAHeader& first = *file.m_pFirstFrame->m_pHeader;
    EXPECT_EQ(file.m_pFirstFrame->m_dwOffset, quint32(junk.size()));
    EXPECT_EQ(first.m_dwSamplesPerSec, 44100u);
    EXPECT_EQ(first.GetChannels(), quint32(c.channels));
    std::unique_ptr<CMPAAudioFrame> walked(file.GetFrame(CMPAAudioFile::First));
    ASSERT_NE(walked, nullptr);
    EXPECT_EQ(walked->m_dwOffset, quint32(junk.size()));
    EXPECT_EQ(first.m_dwBitrate, QByteArray(c.bitrate).toUInt() * 1000);
    // The same stream without the junk: the same reference frame, one junk length earlier.
    CMPAAudioFile clean(mp3);
    EXPECT_EQ(clean.m_pFirstFrame->m_dwOffset, 0u);
    EXPECT_EQ(clean.m_pFirstFrame->m_dwFrameSize, file.m_pFirstFrame->m_dwFrameSize);
}

INSTANTIATE_TEST_SUITE_P(Streams, MpaFalseSync, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A lone header that no frame follows is still taken when nothing better exists.
TEST(MpaFalseSyncFallback, LoneHeaderIsStillTaken)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("lone.mp3");
    ASSERT_TRUE(WriteAll(path, QByteArray(100, '\0') + HeaderBytes(FrameSpec{}) + QByteArray(900, '\x55')));
    CMPAAudioFile file(path);
    EXPECT_EQ(file.m_pFirstFrame->m_dwOffset, 100u);
}

} // namespace
