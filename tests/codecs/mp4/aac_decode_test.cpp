// AAC decoding through libfaad2: raw ADTS and MP4 tracks made by ffmpeg, judged
// against faad and ffmpeg; damaged input; stop and progress through the host.
#include "codecs/decoders/aac_decoder.h"
#include "base/string_ids.h"
#include "codecs/info/aac_file.h"
#include "mp4_test_support.h"

using namespace plenvo;
using namespace plenvo::codecs;
using namespace mp4test;

namespace {

class AacDecode : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir = new QTemporaryDir;
        ok = MakeWav(path("st.wav"), 16, 2, 4.0) && MakeWav(path("mono.wav"), 16, 1, 3.0, 48000)
            && Ffmpeg({"-i", path("st.wav"), "-c:a", "aac", "-b:a", "160k", "-f", "adts", path("st.aac")})
            && Ffmpeg({"-i", path("mono.wav"), "-c:a", "aac", "-f", "adts", path("mono.aac")})
            && Ffmpeg({"-i", path("st.wav"), "-c:a", "aac", path("st.m4a")})
            && Ffmpeg({"-i", path("mono.wav"), "-c:a", "aac", "-movflags", "+faststart",
                       path("mono.m4a")});
    }
    static void TearDownTestSuite() { delete dir; }
    static QString path(const QString& name) { return dir->filePath(name); }
    static inline QTemporaryDir* dir = nullptr;
    static inline bool ok = false;
};

} // namespace

TEST_F(AacDecode, RawAdtsMatchesFaad)
{
    ASSERT_TRUE(ok);
    PLENVO_REQUIRE_TOOLS("faad");
    for (const char* name : {"st.aac", "mono.aac"}) {
        SCOPED_TRACE(name);
        const QString out = path(QString(name) + ".wav");
        const AacOpenDecodeResult r = AacFileDecodeThreadProc(path(name), out, 0);
        ASSERT_EQ(r.exitCode, 0) << r.message.id;
        EXPECT_FALSE(r.framesLost);
        const WavData ours = ParseWavFile(out);
        ASSERT_TRUE(ours.ok);
        EXPECT_EQ(ours.formatTag, 1);
        EXPECT_EQ(ours.bits, 16);
        EXPECT_EQ(ours.dataSizeField, quint32(ours.data.size()));
        EXPECT_EQ(ours.riffSize, quint32(ours.data.size() + 36));
        ASSERT_TRUE(Exec("faad", {"-q", "-o", path("faad.wav"), path(name)}));
        const WavData faad = ParseWavFile(path("faad.wav"));
        EXPECT_EQ(ours.rate, faad.rate);
        // The same library decodes the same frames; faad widens mono to two
        // equal channels, which the program folds back.
        QByteArray expected = faad.data;
        if (faad.channels == 2 && ours.channels == 1) {
            expected.clear();
            for (qsizetype i = 0; i + 4 <= faad.data.size(); i += 4)
                expected.append(faad.data.mid(i, 2));
        } else {
            EXPECT_EQ(ours.channels, faad.channels);
        }
        EXPECT_EQ(ours.channels, QString(name).startsWith("mono") ? 1 : 2);
        EXPECT_TRUE(ours.data == expected);
        EXPECT_GT(r.durationMs, 2900);
    }
}

TEST_F(AacDecode, Mp4TrackLengthFollowsTheEditList)
{
    ASSERT_TRUE(ok);
    struct Case {
        const char* m4a;
        const char* wav;
    };
    for (const Case& c : {Case{"st.m4a", "st.wav"}, Case{"mono.m4a", "mono.wav"}}) {
        SCOPED_TRACE(c.m4a);
        const QString out = path(QString(c.m4a) + ".wav");
        const AacOpenDecodeResult r = AacMp4DecodeThreadProc(path(c.m4a), out);
        ASSERT_EQ(r.exitCode, 0) << r.message.id;
        const WavData ours = ParseWavFile(out);
        const WavData src = ParseWavFile(path(c.wav));
        ASSERT_TRUE(ours.ok && src.ok);
        EXPECT_EQ(ours.channels, src.channels);
        EXPECT_EQ(ours.rate, src.rate);
        // The encoder delay and the padding the edit list names are gone: the
        // sound is as long as the source (ffmpeg's decode keeps the padding).
        EXPECT_EQ(ours.data.size(), src.data.size());
        const QByteArray ff = FfmpegPcm(path(c.m4a), "s16le", path("ff.raw"));
        EXPECT_GE(ff.size(), ours.data.size());
    }
}

TEST_F(AacDecode, ConverterAndBatchEntryPoints)
{
    ASSERT_TRUE(ok);
    ScriptedHost host;
    const AacConvertResult c =
        DecodeAacMp4ToWavForConverter(path("st.m4a"), true, path("conv.wav"), &host, false, false);
    EXPECT_EQ(c.code, 0);
    EXPECT_GE(host.converterSteps, 90);
    EXPECT_LE(host.converterSteps, 99);

    ScriptedHost half;
    DecodeAacMp4ToWavForConverter(path("st.aac"), false, path("conv2.wav"), &half, true, true);
    EXPECT_LE(half.converterSteps, 44);
    EXPECT_GE(half.converterSteps, 40);

    // Batch: an open handle, left open behind the header.
    FileHandle fd = CreateAlways(path("batch.wav"));
    ScriptedHost batch;
    const AacConvertResult b =
        DecodeAacMp4ToWav(fd, path("batch.wav"), path("st.aac"), false, &batch, 0.4, 0.7);
    EXPECT_EQ(b.code, 0);
    EXPECT_NE(fd, kInvalidFile);
    EXPECT_EQ(SeekFile(fd, 0, SEEK_CUR), 44);
    EXPECT_EQ(batch.batchSteps, 1);
    EXPECT_GT(batch.pauses, 0); // the batch decoder holds on a pause; the converter's does not
    EXPECT_EQ(host.pauses, 0);
    CloseFile(fd);
    EXPECT_TRUE(ParseWavFile(path("batch.wav")).data == ParseWavFile(path("conv2.wav")).data);
}

TEST_F(AacDecode, StopEndsConverterAndBatchButNotTheRestore)
{
    ASSERT_TRUE(ok);
    ScriptedHost host;
    host.stopAt = 10;
    const AacConvertResult c =
        DecodeAacMp4ToWavForConverter(path("st.m4a"), true, path("stop.wav"), &host, false, false);
    EXPECT_EQ(c.code, 2);
    EXPECT_FALSE(QFile::exists(path("stop.wav")));

    FileHandle fd = CreateAlways(path("stopb.wav"));
    ScriptedHost batch;
    batch.stopAt = 5;
    EXPECT_EQ(DecodeAacMp4ToWav(fd, path("stopb.wav"), path("st.aac"), false, &batch, 5, 0).code, 2);
    EXPECT_EQ(fd, kInvalidFile);

    ScriptedHost swallow;
    swallow.stopAt = 3;
    const AacRestoreResult r = RestoreAacWorkingWav(path("st.m4a"), path("restore.wav"), true, &swallow);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(ParseWavFile(path("restore.wav")).data.size(), ParseWavFile(path("st.wav")).data.size());
}

TEST_F(AacDecode, DamagedInput)
{
    ASSERT_TRUE(ok);
    // A raw stream cut in its last frame has lost that frame's sound: the open
    // is told so, and the batch and the converter refuse it.
    const QByteArray adts = ReadAll(path("st.aac"));
    ASSERT_TRUE(WriteAll(path("cut.aac"), adts.left(adts.size() - 100)));
    AacOpenDecodeResult r = AacFileDecodeThreadProc(path("cut.aac"), path("cut.wav"), 1000);
    EXPECT_TRUE(r.framesLost);
    EXPECT_EQ(r.message.id, sid::kCutShort);
    {
        FileHandle fd = CreateAlways(path("cutb.wav"));
        EXPECT_EQ(DecodeAacMp4ToWav(fd, path("cutb.wav"), path("cut.aac"), false, nullptr, 1, 0).code, 1);
        EXPECT_EQ(DecodeAacMp4ToWavForConverter(path("cut.aac"), false, path("cutc.wav"), nullptr, false, false).code,
                  1);
        EXPECT_FALSE(QFile::exists(path("cutc.wav")));
    }

    // A damaged frame in the middle: the open decodes around it and says so; the
    // batch and the converter refuse the shortened sound.
    QByteArray bad = adts;
    for (int i = 0; i < 200; ++i)
        bad[bad.size() / 2 + i] = char(0x5A ^ i);
    ASSERT_TRUE(WriteAll(path("bad.aac"), bad));
    r = AacFileDecodeThreadProc(path("bad.aac"), path("bad.wav"), 1000);
    if (r.framesLost) {
        EXPECT_TRUE(r.decoderBox);
        FileHandle fd = CreateAlways(path("badb.wav"));
        EXPECT_EQ(DecodeAacMp4ToWav(fd, path("badb.wav"), path("bad.aac"), false, nullptr, 1, 0).code, 1);
    }

    // Truncated MP4 files at every box boundary: an error, never a crash.
    const QByteArray m4a = ReadAll(path("st.m4a"));
    for (qint64 cut : BoxBoundaries(m4a)) {
        if (cut <= 0 || cut >= m4a.size())
            continue;
        SCOPED_TRACE(cut);
        ASSERT_TRUE(WriteAll(path("cut.m4a"), m4a.left(cut)));
        const AacOpenDecodeResult m = AacMp4DecodeThreadProc(path("cut.m4a"), path("cutm.wav"));
        EXPECT_EQ(m.exitCode, 1);
        EXPECT_FALSE(m.message.isNone());
    }
    // No AAC track: the decoder box.
    ASSERT_TRUE(Ffmpeg({"-i", path("st.wav"), "-c:a", "alac", path("alac.m4a")}));
    const AacOpenDecodeResult n = AacMp4DecodeThreadProc(path("alac.m4a"), path("n.wav"));
    EXPECT_EQ(n.exitCode, 1);
    EXPECT_TRUE(n.decoderBox);
    EXPECT_EQ(n.message.id, 645);

    // A short stream is no empty file: one cut inside its frames is cut short,
    // a single whole frame gives its 1,024 samples, as ffmpeg decodes it.
    ASSERT_TRUE(WriteAll(path("tiny.aac"), adts.left(3000)));
    EXPECT_EQ(AacFileDecodeThreadProc(path("tiny.aac"), path("tiny.wav"), 0).message.id, 64003);
    const auto* h = reinterpret_cast<const uchar*>(adts.constData());
    ASSERT_TRUE(WriteAll(path("one.aac"), adts.left(((h[3] & 3) << 11) | (h[4] << 3) | (h[5] >> 5))));
    const AacOpenDecodeResult one = AacFileDecodeThreadProc(path("one.aac"), path("one.wav"), 0);
    EXPECT_EQ(one.exitCode, 0);
    EXPECT_TRUE(one.message.isNone());
    EXPECT_EQ(ParseWavFile(path("one.wav")).data.size(), 1024 * 2 * 2);
}

TEST_F(AacDecode, TheFirstAacTrackIsDecodedWhateverComesBefore)
{
    ASSERT_TRUE(ok);
    ASSERT_TRUE(WriteAll(path("s.srt"), "1\n00:00:00,000 --> 00:00:01,000\nHello\n"));
    ASSERT_TRUE(Ffmpeg({"-i", path("s.srt"), "-i", path("st.wav"), "-map", "0", "-map", "1",
                        "-c:s", "mov_text", "-c:a", "aac", path("text_first.mp4")}));
    ScopedFile f(OpenRead(path("text_first.mp4")));
    mp4::Mp4Movie movie;
    ASSERT_TRUE(mp4::ReadMp4Movie(f.get(), &movie).ok());
    ASSERT_EQ(movie.tracks.size(), 2u);
    EXPECT_EQ(FindFirstAacTrack(movie), 1);
    const AacOpenDecodeResult r = AacMp4DecodeThreadProc(path("text_first.mp4"), path("tf.wav"));
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_EQ(ParseWavFile(path("tf.wav")).data.size(), ParseWavFile(path("st.wav")).data.size());
    EXPECT_EQ(AACFile(path("text_first.mp4"), true).GetCodecKind(), kAacKindAac);
}
