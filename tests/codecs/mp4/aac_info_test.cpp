// Stream information of AAC files made by ffmpeg: raw ADTS (behind an ID3v2 tag
// or other bytes), AAC and ALAC in MP4, files the brand filter refuses, the
// channels of every layout ffmpeg's encoder writes.
#include "codecs/decoders/aac_decoder.h"
#include "codecs/info/aac_config.h"
#include "codecs/info/aac_file.h"
#include "base/string_ids.h"
#include "platform/mp4/mp4_file.h"
#include "platform/system/file_io.h"
#include "mp4_test_support.h"

using namespace plenvo;
using namespace plenvo::codecs;
using namespace mp4test;

namespace {

class AacInfo : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir = new QTemporaryDir;
        const QString wav = path("src.wav");
        ok = MakeWav(wav, 16, 2, 5.0)
            && Ffmpeg({"-i", wav, "-c:a", "aac", "-b:a", "128k", "-f", "adts", path("a.aac")})
            && Ffmpeg({"-i", wav, "-c:a", "aac", "-b:a", "96k", path("a.m4a")})
            && Ffmpeg({"-i", wav, "-c:a", "aac", "-movflags", "+faststart", path("fast.m4a")})
            && Ffmpeg({"-i", wav, "-c:a", "alac", path("alac.m4a")})
            && Ffmpeg({"-i", wav, "-c:a", "aac", "-f", "mov", path("a.mov")});
    }
    static void TearDownTestSuite() { delete dir; }
    static QString path(const QString& name) { return dir->filePath(name); }
    static inline QTemporaryDir* dir = nullptr;
    static inline bool ok = false;
};

} // namespace

TEST_F(AacInfo, AdtsStreams)
{
    ASSERT_TRUE(ok) << "ffmpeg or sox could not make the fixtures";
    const QByteArray adts = ReadAll(path("a.aac"));
    // A leading ID3v2 tag (synchsafe size 0x7F = 127 + 10) and leading junk.
    const QByteArray id3 = QByteArray("ID3\x03\x00\x00\x00\x00\x00\x7F", 10) + QByteArray(127, '\0');
    ASSERT_TRUE(WriteAll(path("tag.aac"), id3 + adts));
    ASSERT_TRUE(WriteAll(path("junk.aac"), QByteArray("junk-bytes") + adts));

    for (const char* name : {"a.aac", "tag.aac", "junk.aac"}) {
        SCOPED_TRACE(name);
        AACFile f(path(name), true);
        EXPECT_EQ(f.GetCodecKind(), kAacKindAac);
        EXPECT_EQ(f.IsMp4(), 0);
        EXPECT_EQ(f.GetSampleRate(), 44100u);
        EXPECT_EQ(f.GetChannels(), 2);
        EXPECT_EQ(f.GetBitsPerSample(), 0);
        // Whole seconds only.
        EXPECT_EQ(f.GetDurationMs(), 5000);
        EXPECT_NEAR(f.GetBitrate(), 128000, 20000);
    }
    EXPECT_EQ(AACFile(path("tag.aac"), true).GetTagSize(), 137u);
}

// The start of each ADTS frame of a stream that holds nothing else.
std::vector<qsizetype> AdtsFrameStarts(const QByteArray& b)
{
    std::vector<qsizetype> starts;
    for (qsizetype at = 0; at + 7 <= b.size();) {
        const auto* h = reinterpret_cast<const uchar*>(b.constData()) + at;
        if (h[0] != 0xFF || (h[1] & 0xF6) != 0xF0)
            break;
        starts.push_back(at);
        at += ((h[3] & 3) << 11) | (h[4] << 3) | (h[5] >> 5);
    }
    return starts;
}

// Channel configuration 0 leaves the layout to a program config element or to
// a later frame's header; ffprobe counts those channels, faad decodes them, and
// so does the program. A stream whose last frame runs past the file's end is
// cut short, whatever the frame holds; one whose frames all end inside the
// file is whole, whatever tags stand behind it. A stream in which no frame
// names its channels is none ffmpeg decodes.
TEST_F(AacInfo, AdtsChannelsAndCutStreams)
{
    ASSERT_TRUE(ok);
    const QString wav = path("src.wav");
    ASSERT_TRUE(Ffmpeg({"-i", wav, "-c:a", "aac", "-aac_pce", "1", "-f", "adts", path("pce.aac")}));
    ASSERT_TRUE(Ffmpeg({"-i", wav, "-c:a", "aac", "-ac", "1", "-ar", "22050", "-b:a", "48k", "-f", "adts",
                        path("mono.aac")}));
    ASSERT_TRUE(Ffmpeg({"-i", wav, "-c:a", "aac", "-ar", "48000", "-b:a", "320k", "-f", "adts", path("48k.aac")}));
    const QByteArray adts = ReadAll(path("a.aac"));
    // A tagger's APEv2 tag and ID3v1 record behind the frames.
    ASSERT_TRUE(WriteAll(path("tagged.aac"), adts));
    ASSERT_TRUE(Exec("/usr/bin/python3", {"-c",
                                 "import sys\nfrom mutagen.apev2 import APEv2\nfrom mutagen.id3 import ID3,TIT2\n"
                                 "t=APEv2();t['Title']='Behind';t.save(sys.argv[1])\n"
                                 "i=ID3();i.add(TIT2(encoding=0,text='Behind'));i.save(sys.argv[1],v1=2)",
                                 path("tagged.aac")}));
    {
        // Only the ID3v1 record and the APEv2 tag are wanted behind the frames.
        QByteArray tagged = ReadAll(path("tagged.aac"));
        const qsizetype ape = tagged.indexOf("APETAGEX");
        ASSERT_GT(ape, 0) << "mutagen could not tag the file";
        ASSERT_TRUE(WriteAll(path("tagged.aac"), adts + tagged.mid(ape)));
        ASSERT_EQ(ReadAll(path("tagged.aac")).right(128).left(3), "TAG");
    }
    QByteArray firstNoChannels = adts;
    firstNoChannels[2] = char(firstNoChannels[2] & 0xFE);
    firstNoChannels[3] = char(firstNoChannels[3] & 0x3F);
    ASSERT_TRUE(WriteAll(path("first frame no channels.aac"), firstNoChannels));
    for (const char* name : {"a.aac", "pce.aac", "mono.aac", "48k.aac", "tagged.aac", "first frame no channels.aac"}) {
        SCOPED_TRACE(name);
        const AACFile f(path(name), true);
        EXPECT_EQ(f.GetCodecKind(), kAacKindAac);
        EXPECT_FALSE(f.IsCutShort());
        EXPECT_TRUE(f.message().isNone());
        EXPECT_EQ(f.GetChannels(), Probe(path(name), "channels").toUInt());
        EXPECT_EQ(f.GetSampleRate(), Probe(path(name), "sample_rate").toUInt());
        const AacOpenDecodeResult d = AacFileDecodeThreadProc(path(name), path("back.wav"), 0);
        EXPECT_EQ(d.exitCode, 0);
        EXPECT_FALSE(d.framesLost);
        EXPECT_EQ(ParseWavFile(path("back.wav")).channels, Probe(path(name), "channels").toInt());
        EXPECT_TRUE(Exec("faad", {"-q", "-o", path("faad.wav"), path(name)}));
    }

    const std::vector<qsizetype> frames = AdtsFrameStarts(adts);
    ASSERT_GT(frames.size(), 10u);
    const qsizetype last = frames.back();
    const QString cut = path("cut.aac");
    for (const qsizetype keep : {adts.size() - 1, adts.size() - 100, last + 3, frames[frames.size() / 2] + 50}) {
        SCOPED_TRACE(keep);
        ASSERT_TRUE(WriteAll(cut, adts.left(keep)));
        const AACFile f(cut, true);
        EXPECT_EQ(f.GetCodecKind(), kAacKindUnknown);
        EXPECT_TRUE(f.IsCutShort());
        EXPECT_EQ(f.message().id, sid::kCutShort);
        EXPECT_TRUE(AACFile(cut, false).message().isNone());
        // The decode loses the last frame's sound, and says so.
        const AacOpenDecodeResult d = AacFileDecodeThreadProc(cut, path("back.wav"), 0);
        EXPECT_TRUE(d.framesLost);
        EXPECT_EQ(d.message.id, sid::kCutShort);
    }
    // Cut at a frame's end: whole.
    ASSERT_TRUE(WriteAll(cut, adts.left(last)));
    EXPECT_EQ(AACFile(cut, true).GetCodecKind(), kAacKindAac);
    EXPECT_FALSE(AACFile(cut, true).IsCutShort());
    EXPECT_FALSE(AacFileDecodeThreadProc(cut, path("back.wav"), 0).framesLost);

    // No header names the channels and no frame opens with a program config
    // element: ffprobe finds no channels.
    QByteArray noChannels = adts;
    for (const qsizetype at : frames) {
        noChannels[at + 2] = char(noChannels[at + 2] & 0xFE);
        noChannels[at + 3] = char(noChannels[at + 3] & 0x3F);
    }
    ASSERT_TRUE(WriteAll(path("no channels.aac"), noChannels));
    EXPECT_EQ(Probe(path("no channels.aac"), "channels"), "0");
    const AACFile none(path("no channels.aac"), true);
    EXPECT_EQ(none.GetCodecKind(), kAacKindUnknown);
    EXPECT_FALSE(none.IsCutShort());
}

TEST_F(AacInfo, Mp4Tracks)
{
    ASSERT_TRUE(ok);
    struct Case {
        const char* name;
        int kind;
        int bits;
    };
    const Case cases[] = {{"a.m4a", kAacKindAac, 16}, {"fast.m4a", kAacKindAac, 16},
                          {"alac.m4a", kAacKindAlac, 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AACFile f(path(c.name), true);
        EXPECT_EQ(f.GetCodecKind(), c.kind);
        EXPECT_EQ(f.IsMp4(), 1);
        EXPECT_EQ(f.IsMpeg2(), 0);
        EXPECT_EQ(f.GetChannels(), 2);
        EXPECT_EQ(f.GetSampleRate(), 44100u);
        EXPECT_EQ(f.GetBitsPerSample(), c.bits);
        EXPECT_NEAR(f.GetDurationMs(), 5000, 60);
        EXPECT_GT(f.GetBitrate(), 0u);
        EXPECT_TRUE(f.message().isNone());
    }
}

// Fragmented files (the sound in moof boxes behind an empty or partial movie
// box): duration, bit rate, rate and channels as ffprobe reads them.
TEST_F(AacInfo, FragmentedFilesAsFfprobeReadsThem)
{
    ASSERT_TRUE(ok);
    const QString wav = path("src.wav");
    const QList<QStringList> muxers = {
        {"-movflags", "frag_keyframe+empty_moov"},
        {"-movflags", "frag_keyframe", "-frag_duration", "1500000"},
        {"-movflags", "dash", "-frag_duration", "1000000"},
    };
    for (const QStringList& muxer : muxers) {
        SCOPED_TRACE(muxer.join(' ').toStdString());
        const QString file = path("frag.m4a");
        ASSERT_TRUE(Ffmpeg(QStringList{"-i", wav, "-c:a", "aac", "-b:a", "128k"} + muxer + QStringList{file}));
        AACFile f(file, true);
        EXPECT_TRUE(f.message().isNone());
        EXPECT_EQ(f.GetCodecKind(), kAacKindAac);
        EXPECT_TRUE(f.IsFragmented());
        EXPECT_FALSE(f.HasOtherTracks());
        EXPECT_EQ(f.GetChannels(), Probe(file, "channels").toUInt());
        EXPECT_EQ(f.GetSampleRate(), Probe(file, "sample_rate").toUInt());
        EXPECT_NEAR(f.GetDurationMs(), Probe(file, "duration").toDouble() * 1000, 1.0);
        // The esds of a fragmented file names the rate asked for (128 kbit/s):
        // the samples' own rate is what ffprobe reads.
        const double probed = Probe(file, "bit_rate").toDouble();
        if (!muxer.contains("dash")) // ffprobe takes dash's rate from its sidx
            EXPECT_NEAR(f.GetBitrate(), probed, probed * 0.001);
    }
    const QString alac = path("frag_alac.m4a");
    ASSERT_TRUE(Ffmpeg({"-i", wav, "-c:a", "alac", "-movflags", "frag_keyframe+empty_moov", alac}));
    EXPECT_EQ(AACFile(alac, true).GetCodecKind(), kAacKindAlac);
    EXPECT_TRUE(AACFile(alac, true).IsFragmented());
    EXPECT_NEAR(AACFile(alac, true).GetDurationMs(), 5000, 30);
    const QString two = path("frag_two.m4a");
    ASSERT_TRUE(Ffmpeg({"-i", wav, "-i", wav, "-map", "0", "-map", "1", "-c:a", "aac", "-movflags",
                        "frag_keyframe+empty_moov", two}));
    EXPECT_TRUE(AACFile(two, true).HasOtherTracks());
    // An ordinary file is no fragmented one.
    EXPECT_FALSE(AACFile(path("a.m4a"), true).IsFragmented());
}

// A chapter text track that the sound names (ffmpeg's -map_chapters, with or
// without its chpl list) is written back with the sound; a text track the sound
// does not name (subtitles) is not, so it is another track.
TEST_F(AacInfo, ChapterTracksAreWrittenBackOtherTextTracksAreNot)
{
    ASSERT_TRUE(ok);
    const QString wav = path("src.wav");
    const QString meta = path("chapters.txt");
    ASSERT_TRUE(WriteAll(meta, ";FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=2000\ntitle=One\n"
                               "[CHAPTER]\nTIMEBASE=1/1000\nSTART=2000\nEND=5000\ntitle=Two\n"));
    const QString srt = path("words.srt");
    ASSERT_TRUE(WriteAll(srt, "1\n00:00:00,000 --> 00:00:02,000\nHello\n"));
    const QStringList chapters = {"-i", wav, "-i", meta, "-map", "0:a", "-map_chapters", "1"};
    const struct {
        const char* name;
        QStringList args;
        bool blankChapterList;
        const char* streams; // what ffprobe lists
        bool other;
    } cases[] = {
        {"aac chapters.m4a", chapters + QStringList{"-c:a", "aac"}, false, "audio|data", false},
        {"alac chapters.m4a", chapters + QStringList{"-c:a", "alac"}, false, "audio|data", false},
        {"aac chapter track.m4a", chapters + QStringList{"-c:a", "aac"}, true, "audio|data", false},
        {"aac subtitles.m4a", {"-i", wav, "-i", srt, "-map", "0", "-map", "1", "-c:a", "aac", "-c:s", "mov_text"},
         false, "audio|subtitle", true},
        {"aac chapters subtitles.m4a",
         {"-i", wav, "-i", srt, "-i", meta, "-map", "0", "-map", "1", "-map_chapters", "2", "-c:a", "aac", "-c:s",
          "mov_text"},
         false, "audio|subtitle|data", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(c.name);
        ASSERT_TRUE(Ffmpeg(c.args + QStringList{file}));
        if (c.blankChapterList) {
            QByteArray bytes = ReadAll(file);
            const qsizetype at = bytes.lastIndexOf("chpl");
            ASSERT_GT(at, 0);
            ASSERT_TRUE(WriteAll(file, bytes.replace(at, 4, "free")));
        }
        QByteArray probed;
        ASSERT_TRUE(Exec("ffprobe", {"-v", "error", "-show_entries", "stream=codec_type", "-of", "csv=p=0", file},
                         &probed));
        EXPECT_EQ(probed.trimmed().replace('\n', '|').toStdString(), c.streams);
        const AACFile f(file, true);
        EXPECT_TRUE(f.message().isNone());
        EXPECT_EQ(f.HasOtherTracks(), c.other);
    }
}

TEST_F(AacInfo, RefusedAndDamagedFiles)
{
    ASSERT_TRUE(ok);
    // The QuickTime brand fails the filter: an incomplete MP4, with its message
    // only when asked for.
    EXPECT_EQ(AACFile(path("a.mov"), false).GetCodecKind(), kAacKindMp4Incomplete);
    EXPECT_TRUE(AACFile(path("a.mov"), false).message().isNone());
    EXPECT_FALSE(AACFile(path("a.mov"), true).message().isNone());

    // Cut at every box boundary: never a crash, never a complete file.
    const QByteArray m4a = ReadAll(path("a.m4a"));
    for (qint64 cut : BoxBoundaries(m4a)) {
        if (cut <= 0 || cut >= m4a.size())
            continue;
        SCOPED_TRACE(cut);
        ASSERT_TRUE(WriteAll(path("cut.m4a"), m4a.left(cut)));
        AACFile f(path("cut.m4a"), false);
        EXPECT_EQ(f.GetCodecKind(), kAacKindMp4Incomplete);
    }
    // Nothing recognisable; an ID3 tag that claims more than the file.
    ASSERT_TRUE(WriteAll(path("none.aac"), QByteArray(100, 'x')));
    EXPECT_EQ(AACFile(path("none.aac"), true).GetCodecKind(), kAacKindUnknown);
    ASSERT_TRUE(WriteAll(path("bigtag.aac"), QByteArray("ID3\x03\x00\x00\x7F\x7F\x7F\x7F", 10)));
    EXPECT_EQ(AACFile(path("bigtag.aac"), true).GetCodecKind(), kAacKindUnknown);
}

// A decoder configuration that no decoder follows (an AudioSpecificConfig the
// decoder library refuses, an ALAC configuration of random bytes while the
// sample entry says 2 channels): the track is named for its codec, and none of
// the counts read from those bytes is given as the file's. ffmpeg opens no
// decoder for either.
TEST_F(AacInfo, DamagedDecoderConfigurationsGiveNoCounts)
{
    ASSERT_TRUE(ok);
    const QByteArray m4a = ReadAll(path("a.m4a"));
    const QByteArray alac = ReadAll(path("alac.m4a"));
    const auto withConfig = [&m4a](const QByteArray& config) { return WithAudioSpecificConfig(m4a, config); };
    const auto withCookie = [&alac](const QByteArray& cookie) { return WithAlacConfig(alac, cookie); };
    QByteArray random(24, Qt::Uninitialized);
    for (int i = 0; i < random.size(); ++i)
        random[i] = char((i * 97 + 61) ^ 0xA5);
    const struct {
        const char* name;
        QByteArray bytes;
        int named;
    } cases[] = {
        {"rate index 13.m4a", withConfig(QByteArray::fromHex("1690")), kAacKindAac},
        {"object type 0.m4a", withConfig(QByteArray::fromHex("0210")), kAacKindAac},
        {"random cookie.m4a", withCookie(random), kAacKindAlac},
        {"cookie of 0 Hz.m4a", WithAlacConfig(alac, QByteArray(4, '\0'), 20), kAacKindAlac},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(WriteAll(path(c.name), c.bytes));
        const plenvo::test::ToolResult ff =
            plenvo::test::RunTool("ffmpeg", {"-v", "error", "-i", path(c.name), "-f", "null", "-"});
        EXPECT_FALSE(ff.ok() && ff.err.isEmpty());
        const AACFile f(path(c.name), false);
        EXPECT_EQ(f.GetCodecKind(), kAacKindMp4Incomplete);
        EXPECT_EQ(f.NamedCodecKind(), c.named);
        EXPECT_EQ(f.GetChannels(), 0);
        EXPECT_EQ(f.GetSampleRate(), 0u);
    }
}

TEST(AacInfoHeaders, AdifAndRateIndices)
{
    QTemporaryDir dir;
    // ADIF: copyright absent, constant rate, 128000 bit/s, sampling index 4.
    // Byte 0: bitstream type 0, bits 0-3 = bitrate >> 19 ...
    const quint32 bitrate = 128000;
    QByteArray adif("ADIF", 4);
    QByteArray b(16, '\0');
    b[0] = char((bitrate >> 19) & 0x0F);
    b[1] = char(bitrate >> 11);
    b[2] = char(bitrate >> 3);
    b[3] = char((bitrate & 7) << 5);
    b[7] = char(4 << 3);
    const QString p = dir.filePath("a.aac");
    ASSERT_TRUE(WriteAll(p, adif + b + QByteArray(16000 - 20, '\0')));
    AACFile f(p, true);
    EXPECT_EQ(f.GetCodecKind(), kAacKindAac);
    EXPECT_EQ(f.IsMpeg2(), 1);
    EXPECT_EQ(f.GetSampleRate(), 44100u);
    EXPECT_EQ(f.GetBitrate(), bitrate);
    EXPECT_EQ(f.GetChannels(), 0);
    EXPECT_EQ(f.GetDurationMs(), 1000);

    // An ADTS header with sampling index 13 has no rate.
    QByteArray adts(64, '\0');
    adts[0] = char(0xFF);
    adts[1] = char(0xF1);
    adts[2] = char(13 << 2);
    ASSERT_TRUE(WriteAll(p, adts));
    EXPECT_EQ(AACFile(p, true).GetCodecKind(), kAacKindUnknown);
    EXPECT_EQ(AacSampleRateFromIndex(11), 8000u);
    EXPECT_EQ(AacSampleRateFromIndex(12), 0u);
}

namespace {

// The first sample entry's AudioSpecificConfig of an MP4 file.
QByteArray FirstDecoderConfig(const QString& file)
{
    ScopedFile f(OpenRead(file));
    mp4::Mp4Movie movie;
    if (!f.isValid() || !mp4::ReadMp4Movie(f.get(), &movie).ok() || movie.tracks.empty())
        return {};
    return movie.tracks[0].entry.decoderConfig;
}

qint64 AdtsFrameLength(const QByteArray& b, qint64 at)
{
    const auto* p = reinterpret_cast<const uchar*>(b.constData()) + at;
    return ((p[3] & 3) << 11) | (p[4] << 3) | (p[5] >> 5);
}

// The same frames with a CRC word behind each header (the word's value is
// not checked by decoders unless asked to).
QByteArray WithCrcWords(const QByteArray& adts)
{
    QByteArray out;
    for (qint64 at = 0; at + 7 <= adts.size();) {
        const qint64 length = AdtsFrameLength(adts, at);
        if (length < 7 || at + length > adts.size())
            break;
        QByteArray frame = adts.mid(at, length);
        frame[1] = char(uchar(frame[1]) & ~1);
        const qint64 longer = length + 2;
        frame[3] = char((uchar(frame[3]) & ~3) | (longer >> 11));
        frame[4] = char(longer >> 3);
        frame[5] = char((uchar(frame[5]) & 0x1F) | ((longer & 7) << 5));
        frame.insert(7, QByteArray("\x12\x34", 2));
        out += frame;
        at += length;
    }
    return out;
}

} // namespace

TEST(AacChannels, EveryLayoutAsOutsideToolsCountIt)
{
    QTemporaryDir dir;
    // 2.1, 3.0(back), quad, 6.1 and 7.1(wide) are written with a program
    // config element; the others with a channel configuration.
    const char* layouts[] = {"mono", "stereo", "2.1", "3.0", "3.0(back)", "quad", "5.1", "6.1", "7.1",
                             "7.1(wide)"};
    for (const char* layout : layouts) {
        for (const char* suffix : {".aac", ".m4a"}) {
            const QString file = dir.filePath(QString::fromLatin1(layout) + suffix);
            SCOPED_TRACE(file.toStdString());
            ASSERT_TRUE(Ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=1.2:sample_rate=44100",
                                "-af", QStringLiteral("aformat=channel_layouts=%1").arg(layout), "-c:a",
                                "aac", file}));
            const QString outside = Probe(file, "channels");
            ASSERT_FALSE(outside.isEmpty());
            const AACFile f(file, false);
            EXPECT_EQ(f.GetCodecKind(), kAacKindAac);
            EXPECT_EQ(QString::number(f.GetChannels()), outside);
        }
    }

    // A PCE behind the CRC word of protected headers.
    const QString crc = dir.filePath("crc.aac");
    ASSERT_TRUE(WriteAll(crc, WithCrcWords(ReadAll(dir.filePath("2.1.aac")))));
    ASSERT_EQ(Probe(crc, "channels"), "3");
    EXPECT_EQ(AACFile(crc, false).GetChannels(), 3);
    EXPECT_EQ(AACFile(crc, false).GetDurationMs(), 1000);
}

TEST(AacChannels, ACutProgramConfigElementNamesNoChannels)
{
    QTemporaryDir dir;
    const QString adts = dir.filePath("a.aac");
    const QString m4a = dir.filePath("a.m4a");
    for (const QString& file : {adts, m4a})
        ASSERT_TRUE(Ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=0.3:sample_rate=44100",
                            "-af", "aformat=channel_layouts=6.1", "-c:a", "aac", file}));
    const QByteArray frames = ReadAll(adts);
    const qint64 length = AdtsFrameLength(frames, 0);
    ASSERT_GT(length, 7);
    const QByteArray config = FirstDecoderConfig(m4a);
    ASSERT_GT(config.size(), 2);
    ASSERT_EQ(AudioSpecificConfigChannels(config), 7);
    ASSERT_EQ(AdtsFrameChannels(reinterpret_cast<const uchar*>(frames.constData()), length), 7);
    // Every shorter read sees all of the element or names nothing, from the
    // element's end on all of it (its comment and the frame's sound do not count).
    const auto cuts = [](qint64 whole, const std::function<int(qint64)>& channelsOf) {
        qint64 first = -1;
        for (qint64 n = 0; n < whole; ++n) {
            const int channels = channelsOf(n);
            ASSERT_TRUE(first < 0 ? channels == 0 || channels == 7 : channels == 7) << n;
            if (channels == 7 && first < 0)
                first = n;
        }
        EXPECT_GT(first, 2);
    };
    cuts(length, [&](qint64 n) {
        const QByteArray cut = frames.left(n); // only n bytes exist
        return AdtsFrameChannels(reinterpret_cast<const uchar*>(cut.constData()), n);
    });
    cuts(config.size(), [&](qint64 n) { return AudioSpecificConfigChannels(config.left(n)); });
}
