// The movie reader on fragmented files as ffmpeg's muxers write them (an empty
// or partial movie box, then moof/mdat pairs, with sidx, mfra, implied and
// explicit base offsets): every sample ffprobe reads, where ffprobe reads it.
// Fragments that lie are refused, never read past the file.
#include "platform/mp4/mp4_box.h"
#include "platform/mp4/mp4_file.h"
#include "platform/system/file_io.h"
#include "support/tools.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace plenvo;
using namespace plenvo::mp4;
using namespace plenvo::test;

namespace {

struct Packet {
    qint64 pos = 0;
    qint64 size = 0;
    qint64 duration = 0;
};

// Every packet of the first audio stream as ffprobe reads it.
std::vector<Packet> ProbedPackets(const QString& path)
{
    const auto out = RunToolOutput("ffprobe", {"-v", "error", "-select_streams", "a:0", "-show_entries",
                                               "packet=pos,size,duration", "-of", "csv=p=0", path});
    std::vector<Packet> packets;
    if (!out)
        return packets;
    for (const QByteArray& line : out->split('\n')) {
        const QList<QByteArray> f = line.trimmed().split(',');
        if (f.size() < 3)
            continue;
        // ffprobe's order: duration, size, pos.
        packets.push_back({f[2].toLongLong(), f[1].toLongLong(), f[0].toLongLong()});
    }
    return packets;
}

qint64 ProbedDurationTs(const QString& path)
{
    const auto out = RunToolOutput("ffprobe", {"-v", "error", "-select_streams", "a:0", "-show_entries",
                                               "stream=duration_ts", "-of", "csv=p=0", path});
    return out ? out->trimmed().toLongLong() : -1;
}

Mp4ReadResult Read(const QString& path, Mp4Movie* movie)
{
    ScopedFile f(OpenRead(path));
    return ReadMp4Movie(f.get(), movie);
}

struct Layout {
    const char* name;
    QStringList muxer; // ffmpeg's arguments before the output
    const char* ext;
};

class FragmentLayouts : public ::testing::TestWithParam<Layout> {
protected:
    void SetUp() override { PLENVO_REQUIRE_TOOLS("sox", "ffmpeg", "ffprobe"); }
    QTemporaryDir m_dir;
};

TEST_P(FragmentLayouts, EverySampleWhereFfprobeReadsIt)
{
    const Layout& c = GetParam();
    const QString wav = m_dir.filePath("s.wav");
    ASSERT_TRUE(MakeSoxSweepWav(wav, 44100, 2, 3.0));
    const QString file = m_dir.filePath(QString("f.") + c.ext);
    ASSERT_TRUE(RunTool("ffmpeg", QStringList{"-v", "error", "-y", "-i", wav, "-c:a", "aac"} + c.muxer
                                      + QStringList{file})
                    .ok());
    const std::vector<Packet> packets = ProbedPackets(file);
    ASSERT_GT(packets.size(), 100u);

    Mp4Movie movie;
    const Mp4ReadResult read = Read(file, &movie);
    ASSERT_TRUE(read.ok()) << read.detail.toStdString();
    EXPECT_TRUE(movie.fragmented());
    ASSERT_EQ(movie.tracks.size(), 1u);
    const Mp4Track& t = movie.tracks[0];
    ASSERT_TRUE(t.usable()) << t.tableError.toStdString();
    EXPECT_TRUE(t.fragmented);
    ASSERT_EQ(t.sampleCount(), packets.size());
    uint64_t sum = 0;
    for (size_t i = 0; i < packets.size(); ++i) {
        ASSERT_EQ(qint64(t.sampleOffsets[i]), packets[i].pos) << "sample " << i;
        ASSERT_EQ(qint64(t.sampleSizes[i]), packets[i].size) << "sample " << i;
    }
    for (const auto& [count, delta] : t.timeToSample)
        sum += uint64_t(count) * delta;
    EXPECT_EQ(qint64(sum), ProbedDurationTs(file));
    EXPECT_EQ(qint64(t.duration), ProbedDurationTs(file));
}

INSTANTIATE_TEST_SUITE_P(
    Muxers, FragmentLayouts,
    ::testing::Values(
        // One moof, tfhd with an explicit base, mfra at the end.
        Layout{"EmptyMoov", {"-movflags", "frag_keyframe+empty_moov"}, "m4a"},
        // Several moofs whose base is the moof.
        Layout{"BaseIsMoof", {"-movflags", "frag_keyframe+empty_moov+default_base_moof", "-frag_duration", "1000000"}, "m4a"},
        // The first fragment's samples in the movie box, the rest in moofs.
        Layout{"PartialMoov", {"-movflags", "frag_keyframe", "-frag_duration", "1000000"}, "m4a"},
        // sidx in front of every moof.
        Layout{"Dash", {"-movflags", "dash", "-frag_duration", "1000000"}, "m4a"},
        Layout{"Cmaf", {"-movflags", "cmaf", "-frag_duration", "1000000"}, "m4a"},
        // tfhd without a base (the moof's), trun version 1, a 10 MHz media clock.
        Layout{"Ismv", {"-f", "ismv"}, "ismv"}),
    [](const auto& info) { return std::string(info.param.name); });

// A patch of one field of the first box of a type: its offset from the box's
// type, and the big-endian value written there (width 0: the box is renamed).
struct Patch {
    const char* name;
    const char* box;
    int at;
    int width;
    quint64 value;
};

class DamagedFragments : public ::testing::TestWithParam<Patch> {
protected:
    void SetUp() override { PLENVO_REQUIRE_TOOLS("sox", "ffmpeg"); }
    QTemporaryDir m_dir;
};

// Each lie about the fragments leaves the track's table unusable: no sample is
// listed that the file does not hold, and the walk ends.
TEST_P(DamagedFragments, LeaveTheTrackUnusable)
{
    const Patch& p = GetParam();
    const QString wav = m_dir.filePath("s.wav");
    ASSERT_TRUE(MakeSoxSweepWav(wav, 44100, 2, 1.0));
    const QString file = m_dir.filePath("f.m4a");
    ASSERT_TRUE(RunTool("ffmpeg", {"-v", "error", "-y", "-i", wav, "-c:a", "aac", "-movflags",
                                   "frag_keyframe+empty_moov", file})
                    .ok());
    QByteArray bytes = ReadAll(file);
    const qsizetype type = bytes.indexOf(p.box);
    ASSERT_GT(type, 4);
    auto* d = reinterpret_cast<uchar*>(bytes.data()) + type + p.at;
    if (p.width == 8)
        PutBe64(d, p.value);
    else if (p.width == 4)
        PutBe32(d, uint32_t(p.value));
    else
        bytes.replace(type, 4, "free"); // the box is there no more
    ASSERT_TRUE(WriteAll(file, bytes));

    Mp4Movie movie;
    const Mp4ReadResult read = Read(file, &movie);
    if (!read.ok())
        return; // refused as a whole
    for (const Mp4Track& t : movie.tracks) {
        EXPECT_FALSE(t.usable()) << p.name;
        for (size_t i = 0; i < t.sampleOffsets.size(); ++i)
            ASSERT_LE(t.sampleOffsets[i] + t.sampleSizes[i], uint64_t(bytes.size()));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lies, DamagedFragments,
    ::testing::Values(
        // trun: flags at +4, sample count at +8, data offset at +12.
        Patch{"SampleCountOverflows", "trun", 8, 4, 0xFFFFFFFF},
        Patch{"RunPastTheFile", "trun", 12, 4, 0x7FFFFFF0},
        Patch{"RunBeforeTheFile", "trun", 12, 4, 0x80000000},
        // tfhd: track id at +8, base data offset at +12.
        Patch{"BasePastTheFile", "tfhd", 12, 8, 0x7FFFFFFFFFFFFFF0},
        Patch{"UnknownTrack", "tfhd", 8, 4, 7},
        // A trun that claims to run beyond its traf.
        Patch{"RunBeyondItsBox", "trun", -4, 4, 0x7FFFFFFF},
        // A traf larger than its moof.
        Patch{"TrafBeyondTheMoof", "traf", -4, 4, 0x00FFFFFF},
        // Without the track's defaults.
        Patch{"NoTrex", "trex", 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
