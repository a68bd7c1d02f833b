// Real files made at test time by sox and lame (ffmpeg for Layer II), tagged by
// mutagen, read by the reader and compared with what ffprobe and mpg123 report.
#include "codecs/info/mpa_audio_file.h"
#include "mpa_test_support.h"

#include <QRegularExpression>
#include <QTemporaryDir>

#include <cmath>
#include <map>

using namespace mpatest;

namespace {

// Entries are looked up with map::at, so a key that ffprobe did not print throws and fails the
// test instead of comparing as 0. The mpg123 strings stay empty when its stream line was not
// recognised, and the test's lookup tables throw on those too.
struct Probe {
    std::map<QString, QString> values; // ffprobe stream entries
    QString mpgVersion, mpgLayer, mpgMode; // from mpg123's stream line
};

// Neither exit code is checked here. A tool that fails just leaves its part of the result empty,
// and the caller's lookups then fail.
Probe ProbeFile(const QString& path)
{
    Probe p;
    // With -count_packets ffprobe reads the stream through, so nb_read_packets is a real count and
    // not one taken from the Xing header that the test wants to check.
    const ToolResult r = RunTool("ffprobe", {"-v", "error", "-count_packets", "-select_streams", "a:0",
                                             "-show_entries",
                                             "stream=sample_rate,channels,bit_rate,duration,nb_read_packets",
                                             "-of", "default=nw=1", path});
    for (const QByteArray& line : r.out.split('\n')) {
        // A line "sample_rate=44100" has its sign at 11 and gives the key "sample_rate" and the
        // value "44100". Asking for eq > 0 drops the empty piece that split leaves after the final
        // newline.
        const int eq = line.indexOf('=');
        if (eq > 0)
            p.values[QString::fromLatin1(line.left(eq))] = QString::fromLatin1(line.mid(eq + 1)).trimmed();
    }
    const ToolResult m = RunTool("mpg123", {"-t", "-n", "2", "-v", path});
    // Matches a line such as "MPEG 1.0 L III cbr128 44100 j-s". The third group is the sample
    // rate, which is not stored because ffprobe supplies it; the mode is therefore group 4.
    static const QRegularExpression re(QStringLiteral("MPEG (\\S+) L (I+) \\S+ (\\d+) (\\S+)"));
    // Both output streams are joined, so it does not matter which one the tool prints its stream
    // line on.
    const auto match = re.match(QString::fromLatin1(m.out + m.err));
    if (match.hasMatch()) {
        p.mpgVersion = match.captured(1);
        p.mpgLayer = match.captured(2);
        p.mpgMode = match.captured(4);
    }
    return p;
}

// The name is both the file's base name and the suffix of the test's name, so it has to be unique
// and hold only letters, digits and underscores. Setting cbr demands that each audio frame carry
// exactly the bit rate ffprobe reports, so it must stay false for VBR and ABR options.
struct Fixture {
    const char* name;
    int rate;
    int channels;
    QStringList encoder; // lame options; empty with layer2
    bool layer2 = false;
    bool cbr = false;
};

std::vector<Fixture> Fixtures()
{
    // The sample rate decides the MPEG version: 32 to 48 kHz is MPEG-1, 16 to 24 kHz MPEG-2, 8 to
    // 12 kHz MPEG-2.5.
    return {
        {"Cbr128Stereo44k", 44100, 2, {"-m", "s", "-b", "128"}, false, true},
        {"Vbr44kJoint", 44100, 2, {"-V", "2"}},
        {"Abr96At48k", 48000, 2, {"--abr", "96"}},
        {"Mono32k", 32000, 1, {"-m", "m", "-b", "64"}, false, true},
        {"Mpeg2Vbr22k", 22050, 2, {"-V", "5"}},
        {"Mpeg2Cbr16kMono", 16000, 1, {"-m", "m", "-b", "32"}, false, true},
        {"Mpeg2Cbr24k", 24000, 2, {"-b", "64"}, false, true},
        {"Mpeg25Cbr8k", 8000, 1, {"-b", "16"}, false, true},
        {"Mpeg25Vbr11k", 11025, 2, {"-V", "6"}},
        {"Mpeg25Cbr12kJoint", 12000, 2, {"-m", "j", "-b", "24"}, false, true},
        {"NoInfoHeader", 44100, 2, {"-t", "-b", "160"}, false, true},
        {"Layer2At48k", 48000, 2, {}, true, true},
    };
}

class MpaFixtures : public ::testing::TestWithParam<Fixture> {
public:
    // GoogleTest builds a new fixture object for each parameter, so the fixed name "in.wav" cannot
    // clash between cases.
    QTemporaryDir dir;

    // A few seconds of a sweep (so that VBR frames differ) encoded as asked.
    QString Make(const Fixture& f)
    {
        const QString wav = dir.filePath("in.wav");
        const QString out = dir.filePath(QString::fromLatin1(f.name) + ".mp3");
        // The sweep's top of 3000 Hz stays under half of the lowest rate used, 8000 Hz. The 3.4
        // seconds are deliberately no whole number for the checks below: whole-second results
        // differ visibly from exact ones.
        const ToolResult s = RunTool("sox", {"-n", "-r", QString::number(f.rate), "-c",
                                             QString::number(f.channels), "-b", "16", wav, "synth",
                                             "3.4", "sine", "200-3000", "vol", "0.5"});
        if (s.exitCode != 0)
            return QString();
        ToolResult e;
        if (f.layer2)
            e = RunTool("ffmpeg", {"-v", "error", "-y", "-i", wav, "-c:a", "mp2", "-b:a", "192k",
                                   "-f", "mp2", out});
        else
            e = RunTool("lame", QStringList{"--quiet"} + f.encoder + QStringList{wav, out});
        return e.exitCode == 0 ? out : QString();
    }
};

TEST_P(MpaFixtures, AgreesWithFfprobeAndMpg123)
{
    const Fixture& f = GetParam();
    PLENVO_REQUIRE_TOOLS("sox", f.layer2 ? "ffmpeg" : "lame", "ffprobe", "mpg123");
    const QString path = Make(f);
    ASSERT_FALSE(path.isEmpty());
    const Probe probe = ProbeFile(path);
    const int packets = probe.values.at("nb_read_packets").toInt();
    const double duration = probe.values.at("duration").toDouble();
    const double bitrate = probe.values.at("bit_rate").toDouble();
    ASSERT_GT(packets, 0);

    CMPAAudioFile file(path);
    std::unique_ptr<CMPAAudioFrame> first(file.GetFrame(CMPAAudioFile::First));
    ASSERT_NE(first, nullptr);
    const CMPAHeader& h = *first->m_pHeader;

    EXPECT_EQ(h.m_dwSamplesPerSec, probe.values.at("sample_rate").toUInt());
    EXPECT_EQ(h.GetChannels(), probe.values.at("channels").toUInt());
    static const std::map<QString, MPAVersion> versions{
        {"1.0", MPEG1}, {"2.0", MPEG2}, {"2.5", MPEG25}};
    static const std::map<QString, MPALayer> layers{{"I", Layer1}, {"II", Layer2}, {"III", Layer3}};
    static const std::map<QString, MPAChannelMode> modes{
        {"stereo", Stereo}, {"j-s", JointStereo}, {"dual", DualChannel}, {"mono", SingleChannel}};
    EXPECT_EQ(h.m_Version, versions.at(probe.mpgVersion));
    EXPECT_EQ(h.m_Layer, layers.at(probe.mpgLayer));
    EXPECT_EQ(h.m_ChannelMode, modes.at(probe.mpgMode));

    // lame writes an Info/Xing frame (no audio) unless told not to or the
    // frame is too small for it.
    const QByteArray head = ReadAll(path).left(64);
    // The file's own bytes decide, not the encoder's options. In Layer III the marker sits behind
    // the 4-byte header and at most 32 bytes of side information, so it ends by byte 40 and 64
    // bytes are enough.
    const bool expectVbrHeader = head.contains("Xing") || head.contains("Info");
    if (!f.layer2 && !f.encoder.contains("-t") && f.rate >= 22050)
        EXPECT_TRUE(expectVbrHeader);
    ASSERT_EQ(file.m_pVBRHeader != nullptr, expectVbrHeader);
    const size_t headerFrames = expectVbrHeader ? 1 : 0;

    size_t walked = 0;
    quint32 lastEnd = 0;
    // Passing true to Next gives up the frame passed in, so the loop holds one frame at a time and
    // has nothing to delete once it gets null.
    CMPAAudioFrame* frame = file.GetFrame(CMPAAudioFile::First);
    while (frame) {
        ++walked;
        // Read before the call to Next, after which this frame must not be touched.
        lastEnd = frame->GetEnd();
        // The header frame carries no audio, so its bit rate is not held to the stream's.
        if (walked > headerFrames && f.cbr)
            EXPECT_EQ(frame->m_pHeader->m_dwBitrate, quint32(bitrate));
        frame = file.GetFrame(CMPAAudioFile::Next, frame, true);
    }
    // ffprobe does not count the header frame as a packet, while the walk does visit it.
    EXPECT_EQ(walked - headerFrames, size_t(packets));
    EXPECT_EQ(lastEnd, file.GetAudioEnd());

    if (expectVbrHeader)
        EXPECT_EQ(file.m_pVBRHeader->m_dwFrames, quint32(packets));
    const quint32 frames = quint32(packets);
    // As an example, 133 frames of 1152 samples at 44100 Hz last 3.474 s, and GetLengthSecs must
    // cut that to 3.
    const double seconds = double(frames) * h.m_dwSamplesPerFrame / h.m_dwSamplesPerSec;
    EXPECT_NEAR(seconds, duration, 0.03);
    EXPECT_EQ(h.GetLengthSecs(frames), quint32(seconds));

    // With a VBR header the average rate is taken over whole seconds; without
    // one it is the rate of the first frame above 48 kbit/s (constant here).
    const double expectedBytesPerSec = expectVbrHeader
        ? bitrate / 8 * duration / std::floor(duration)
        : bitrate / 8;
    // At 128 kbit/s for 3.4 s the stream has 54400 bytes; over 3 whole seconds that is 18133 bytes
    // per second, not 16000. A clip shorter than one second would divide by zero here.
    EXPECT_NEAR(file.m_dwBytesPerSec, expectedBytesPerSec, expectedBytesPerSec * 0.03);

    std::unique_ptr<CMPAAudioFrame> last(file.GetFrame(CMPAAudioFile::Last));
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->GetEnd(), file.GetAudioEnd());
    EXPECT_TRUE(last->m_bIsLast);

    // The cast gives null both for a missing header and for one of another kind, so such streams
    // skip these checks.
    if (auto* xing = dynamic_cast<CXINGHeader*>(file.m_pVBRHeader.get())) {
        EXPECT_NE(xing->m_pLAMETag, nullptr);
        ASSERT_EQ(xing->m_pnToc.size(), 100u);
        // Seeking is monotonic and stays inside the stream.
        quint32 previous = 0;
        // The steps run from 0 to 97.5, and half of them fall between two entries of the table.
        // Equal neighbours are allowed, a step back is not.
        for (float percent = 0; percent <= 100; percent += 7.5f) {
            const quint32 offset = xing->PercentToOffset(percent);
            EXPECT_GE(offset, previous);
            EXPECT_LE(offset, file.GetAudioSize());
            previous = offset;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Encoded, MpaFixtures, ::testing::ValuesIn(Fixtures()),
                         [](const auto& info) { return std::string(info.param.name); });

// Tags written by mutagen around a lame file: found, sized, and the audio
// between them is exactly the untagged file.
class MpaTaggedFixtures : public ::testing::TestWithParam<const char*> {};

TEST_P(MpaTaggedFixtures, TagsBoundTheAudio)
{
    PLENVO_REQUIRE_TOOLS("sox", "lame");
    const QString python = MutagenPython();
    ASSERT_FALSE(python.isEmpty()) << "python3 with mutagen is not installed (scripts/install-deps installs it)";
    QTemporaryDir dir;
    const QString wav = dir.filePath("in.wav");
    const QString plain = dir.filePath("plain.mp3");
    const QString tagged = dir.filePath("tagged.mp3");
    ASSERT_EQ(RunTool("sox", {"-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", "2",
                              "sine", "440", "vol", "0.5"}).exitCode, 0);
    ASSERT_EQ(RunTool("lame", {"--quiet", "-V", "4", wav, plain}).exitCode, 0);
    // mutagen edits its file in place, so the plain file is kept apart as the reference for size,
    // content and rate.
    ASSERT_TRUE(QFile::copy(plain, tagged));

    // The picture holds bytes that look like frame headers and a "Xing".
    const QString kind = QString::fromLatin1(GetParam());
    // The raw literal leaves the backslashes for Python to interpret. In each repeat "Xing" lies 4
    // + 32 = 36 bytes behind the false header, where a real one would be. The kind "id3v24+ape"
    // passes both conditions and gets both sorts of tag.
    const QString script = QStringLiteral(R"(
import sys
from mutagen.id3 import ID3, APIC, TIT2, TPE1
from mutagen.apev2 import APEv2
path, kind = sys.argv[1], sys.argv[2]
pic = b'\xff\xd8\xff\xe0' + (b'\xff\xfb\x90\x64' + b'\x00' * 32 + b'Xing' + b'\x00\x00\x00\x01') * 40
if kind.startswith('id3'):
    t = ID3()
    t.add(TIT2(encoding=3, text='Title'))
    t.add(TPE1(encoding=3, text='Artist'))
    t.add(APIC(encoding=3, mime='image/jpeg', type=3, desc='cover', data=pic))
    t.save(path, v1=2, v2_version=3 if kind == 'id3v23' else 4)
if kind == 'ape' or kind == 'id3v24+ape':
    a = APEv2()
    a['Title'] = 'Title'
    a['Artist'] = 'Artist'
    a.save(path)
)");
    const ToolResult r = RunTool(python, {"-c", script, tagged, kind});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();

    const QByteArray bytes = ReadAll(tagged);
    const QByteArray plainBytes = ReadAll(plain);
    quint32 id3v2Size = 0;
    if (bytes.startsWith("ID3")) {
        // The size is stored with 7 bits in each byte, highest first: 00 00 02 01 gives 2 * 128 +
        // 1 = 257. It leaves out the tag's own 10-byte header, which is added afterwards, for 267.
        for (int i = 6; i < 10; ++i)
            id3v2Size = id3v2Size * 128 + (uchar(bytes[i]) & 0x7F);
        id3v2Size += 10;
    }
    const quint32 tailStart = id3v2Size + quint32(plainBytes.size());

    CMPAAudioFile file(tagged);
    EXPECT_EQ(file.GetAudioBegin(), id3v2Size);
    EXPECT_EQ(file.GetAudioEnd(), tailStart);
    EXPECT_EQ(file.GetAudioSize(), quint32(plainBytes.size()));
    // Checks the expected bounds themselves, without the reader: mutagen must have left the audio
    // unchanged right behind the ID3v2 tag.
    EXPECT_EQ(bytes.mid(id3v2Size, plainBytes.size()), plainBytes);

    QStringList names;
    quint32 index = 0;
    quint32 tagBytes = 0;
    while (const CTag* tag = file.m_pTags->GetNextTag(index)) {
        names << tag->m_szName;
        tagBytes += tag->GetSize();
    }
    // Tags and audio together must fill the file, so a tag missed, counted twice or wrongly sized
    // shows up here.
    EXPECT_EQ(tagBytes, quint32(bytes.size() - plainBytes.size()));
    // mutagen puts ID3v1 last, and an APE tag written later behind it.
    const std::map<QString, QStringList> expected{
        {"id3v23", {"ID3", "ID3"}},
        {"id3v24", {"ID3", "ID3"}},
        {"ape", {"APE"}},
        {"id3v24+ape", {"APE", "ID3", "ID3"}},
    };
    // The order counts in this comparison. ID3v1 and ID3v2 share the name "ID3", hence the pairs.
    // A new kind needs a row in the table, or at throws.
    EXPECT_EQ(names, expected.at(kind));

    // The reference frame is the Info/Xing frame of the plain file.
    CMPAAudioFile reference(plain);
    ASSERT_NE(file.m_pVBRHeader, nullptr);
    ASSERT_NE(reference.m_pVBRHeader, nullptr);
    EXPECT_EQ(file.m_pFirstFrame->m_dwOffset, id3v2Size);
    EXPECT_EQ(file.m_pVBRHeader->m_dwFrames, reference.m_pVBRHeader->m_dwFrames);
    // Equal rates show that the tags' bytes and the picture's false headers did not enter the
    // calculation.
    EXPECT_EQ(file.m_dwBytesPerSec, reference.m_dwBytesPerSec);
}

INSTANTIATE_TEST_SUITE_P(Mutagen, MpaTaggedFixtures,
                         ::testing::Values("id3v23", "id3v24", "ape", "id3v24+ape"),
                         [](const auto& info) {
                             std::string n = info.param;
                             // GoogleTest does not accept '+' in a test name, so "id3v24+ape"
                             // becomes "id3v24_ape".
                             for (char& c : n)
                                 if (c == '+')
                                     c = '_';
                             return n;
                         });

} // namespace
