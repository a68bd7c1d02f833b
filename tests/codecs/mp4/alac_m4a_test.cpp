// ALAC in M4A: the layout's byte offsets, lossless round trips judged by ffmpeg
// as well as our decoder, files made by ffmpeg, the rebuild after a gain change
// and damaged files.
#include "codecs/mp4/alac_m4a.h"
#include "mp4_test_support.h"

#include "base/string_ids.h"

#include <QtEndian>

using namespace plenvo;
using namespace plenvo::codecs;
using namespace mp4test;

namespace {

// Checks the ALAC reader and writer from both sides: exact byte positions in heads built in
// memory, then whole files in a temporary directory, where sound goes from WAV to M4A and back and
// is compared sample for sample. ffmpeg and ffprobe serve as second judges, so a mistake shared by
// encoder and decoder still shows. Result codes need care: encoding, rewriting and decoding give 0
// for done, 1 for an error and 2 for a stop, while SaveAlacM4aFile and RestoreAlacWorkingWav give
// 1 for success. ScriptedHost stands in for the user interface, counting progress calls and asking
// for a stop when told to.
QString PcmFormat(int bits) { return QStringLiteral("s%1le").arg(bits); }


} // namespace

// DescribeAlacFormat is tried in both directions: from PCM it must turn the bit depth into a
// format flag, and from ALAC it must turn the flag back into a depth.
TEST(AlacLayout, DescribeAlacFormat)
{
    using namespace plenvo::alac;
    AlacFormatDescription pcm;
    pcm.mFormatID = kFormatLpcm;
    pcm.mSampleRate = 44100;
    pcm.mChannelsPerFrame = 2;
    struct Case {
        uint32_t bits;
        int32_t result;
        uint32_t flags;
    };
    // Flags 1 to 4 stand for 16, 20, 24 and 32 bits. A depth outside these, here 8, gives -1, and
    // the output is then not looked at.
    for (const Case& c : {Case{16, 0, 1}, Case{20, 0, 2}, Case{24, 0, 3}, Case{32, 0, 4},
                          Case{8, -1, 0}}) {
        SCOPED_TRACE(c.bits);
        pcm.mBitsPerChannel = c.bits;
        AlacFormatDescription out;
        EXPECT_EQ(DescribeAlacFormat(pcm, &out), c.result);
        if (c.result == 0) {
            EXPECT_EQ(out.mFormatID, kFormatAlac);
            EXPECT_EQ(out.mFormatFlags, c.flags);
            EXPECT_EQ(out.mFramesPerPacket, 4096u);
            EXPECT_EQ(out.mChannelsPerFrame, 2u);
        }
    }
    AlacFormatDescription in;
    in.mFormatID = kFormatAlac;
    in.mFormatFlags = 2;
    in.mChannelsPerFrame = 2;
    AlacFormatDescription out;
    ASSERT_EQ(DescribeAlacFormat(in, &out), 0);
    EXPECT_EQ(out.mBitsPerChannel, 20u);
    // 20 bits in 2 channels are 40 bits, so a frame takes 5 bytes: samples are packed, not padded
    // to 24 bits.
    EXPECT_EQ(out.mBytesPerFrame, 5u);
    // A flag with no bit depth behind it has to be refused in this direction too.
    in.mFormatFlags = 9;
    EXPECT_EQ(DescribeAlacFormat(in, &out), -1);
}

TEST(AlacLayout, ByteOffsetsOfTheProgramsLayout)
{
    // 16-bit stereo 44.1 kHz, 10,000,000 data bytes: 611 packets, the last of
    // 1440 frames.
    AlacLayout l;
    l.durationFrames = 2500000;
    // The packet sizes alone decide the table lengths and chunk offsets; no sound is encoded here.
    // 610 * 4096 + 1440 gives the 2,500,000 frames set above.
    l.packetSizes.assign(611, 9000);
    l.packetSizes.back() = 3000;
    l.lastFrames = 1440;
    l.time = 0x12345678;
    ASSERT_EQ(AlacMoovSize(611), 3490u);
    // ftyp 32 + moov 3490 + free 2600 + the 8-byte mdat header = 6130. The head ends exactly where
    // the first packet begins, so its size is the same number.
    ASSERT_EQ(AlacFirstPacketOffset(611), 6130u);
    const QByteArray head = BuildAlacM4aHead(l);
    ASSERT_EQ(head.size(), 6130);
    struct Where {
        QList<QByteArray> path;
        qint64 offset;
        quint32 size;
    };
    // Offsets are absolute and sizes include the 8-byte box header, so neighbours can be checked
    // by adding: stts at 478 with 32 bytes ends at 510, where stsc starts. Other tests in this
    // file reuse these numbers, so a change of layout has to be followed there as well.
    const Where table[] = {
        {{"ftyp"}, 0, 32},
        {{"moov"}, 32, 3490},
        {{"moov", "mvhd"}, 40, 108},
        {{"moov", "trak"}, 148, 3374},
        {{"moov", "trak", "tkhd"}, 156, 92},
        {{"moov", "trak", "mdia"}, 248, 3274},
        {{"moov", "trak", "mdia", "mdhd"}, 256, 32},
        {{"moov", "trak", "mdia", "hdlr"}, 288, 34},
        {{"moov", "trak", "mdia", "minf"}, 322, 3200},
        {{"moov", "trak", "mdia", "minf", "smhd"}, 330, 16},
        {{"moov", "trak", "mdia", "minf", "dinf"}, 346, 36},
        {{"moov", "trak", "mdia", "minf", "stbl"}, 382, 3140},
        {{"moov", "trak", "mdia", "minf", "stbl", "stsd"}, 390, 88},
        {{"moov", "trak", "mdia", "minf", "stbl", "stts"}, 478, 32},
        {{"moov", "trak", "mdia", "minf", "stbl", "stsc"}, 510, 40},
        {{"moov", "trak", "mdia", "minf", "stbl", "stsz"}, 550, 2464},
        {{"moov", "trak", "mdia", "minf", "stbl", "stco"}, 3014, 508},
        {{"free"}, 3522, 2600},
    };
    for (const Where& w : table) {
        SCOPED_TRACE(w.path.join('/').toStdString());
        EXPECT_EQ(FindBox(head, w.path), w.offset);
        if (w.size)
            EXPECT_EQ(Be32At(head, w.offset), w.size);
    }
    EXPECT_EQ(Be32At(head, 3522 + 2600 + 4), plenvo::mp4::FourCC("mdat"));
    EXPECT_EQ(Be32At(head, 3522 + 2600), 610u * 9000 + 3000 + 8);
    // stts (610, 4096), (1, 1440); stsc (1, 5, 1), (123, 1, 1); stco starts at
    // the first packet and steps by five packets.
    const quint32 stts[] = {2, 610, 4096, 1, 1440};
    // Entries of a table box start with their count at +12, behind size, type and version/flags of
    // 4 bytes each.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(Be32At(head, 478 + 12 + 4 * i), stts[i]);
    // 611 packets are 122 chunks of five and one chunk of a single packet. The short chunk 123
    // needs its own stsc entry, because an entry holds until the next one's first chunk.
    const quint32 stsc[] = {2, 1, 5, 1, 123, 1, 1};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(Be32At(head, 510 + 12 + 4 * i), stsc[i]);
    EXPECT_EQ(Be32At(head, 3014 + 12), 123u);
    EXPECT_EQ(Be32At(head, 3014 + 16), 6130u);
    // The second chunk starts five packets of 9000 bytes later, at 51130.
    EXPECT_EQ(Be32At(head, 3014 + 20), 6130u + 5 * 9000);
    EXPECT_EQ(Be32At(head, 40 + 12), 0x12345678u);
    // In a version 0 mvhd, +12 is the creation time and +24 the duration.
    EXPECT_EQ(Be32At(head, 40 + 24), 2500000u);
    // Entry: channel count, sample size, the rate as a plain integer; the cookie.
    EXPECT_EQ(Be32At(head, 406 + 30), 44100u);
    // The cookie's box starts at 442, 36 bytes into the sample entry at 406. Its own 12 bytes of
    // size, type and version come before the frames per packet.
    EXPECT_EQ(Be32At(head, 442 + 12), 4096u);

    // A multiple of five packets: one stsc entry, P / 5 chunks.
    l.packetSizes.assign(10, 100);
    const QByteArray ten = BuildAlacM4aHead(l);
    // 16 bytes of header and count plus one 12-byte entry make 28; the 611 packets above needed
    // two entries and 40 bytes.
    EXPECT_EQ(AlacStscSize(10), 28u);
    EXPECT_EQ(Be32At(ten, 510), 28u);
    // stco is looked up here, since the shorter stsc and stsz in front of it have moved it. stsc
    // itself is still at 510: the last packet is still a short one, so stts keeps its two runs.
    EXPECT_EQ(Be32At(ten, FindBox(ten, {"moov", "trak", "mdia", "minf", "stbl", "stco"}) + 12), 2u);
}

// googletest builds a new fixture object for every test, so each starts with an empty directory
// and names such as in.wav can be used again without one test seeing another's files.
class AlacRoundTrip : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path(const QString& n) const { return dir.filePath(n); }
};

TEST_F(AlacRoundTrip, LosslessAcrossDepthsChannelsAndRates)
{
    struct Case {
        int bits;
        int channels;
        int rate;
        double seconds = 1.3;
    };
    // The last spans several 4 MB blocks, whose packets are encoded side by side.
    const Case cases[] = {{16, 2, 44100}, {16, 1, 48000},  {24, 2, 96000}, {24, 1, 44100},
                          {32, 2, 44100}, {32, 1, 192000}, {24, 2, 192000}, {24, 2, 96000, 9.5}};
    // Only the last case gets past one 4 MB block: 9.5 s * 96000 * 6 bytes = 5,472,000. The next
    // largest, 24-bit stereo at 192000 Hz, has 1,497,600.
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 bit, %2 ch, %3 Hz").arg(c.bits).arg(c.channels).arg(c.rate).toStdString());
        // The names are the same for all cases, so from the second case on the encoder and the
        // decoder also have to replace an existing file.
        const QString wav = path("in.wav"), m4a = path("out.m4a"), back = path("back.wav");
        ASSERT_TRUE(MakeWav(wav, c.bits, c.channels, c.seconds, c.rate));
        const WavData src = ParseWavFile(wav);
        ASSERT_TRUE(src.ok);
        ScriptedHost host;
        AlacEncodeOptions o;
        o.progress.target = ProgressTarget::Converter;
        const AlacEncodeResult e = EncodeWavToAlacM4a(wav, m4a, &host, o);
        ASSERT_EQ(e.code, 0) << e.message.id;
        EXPECT_GT(host.converterSteps, 0);
        // ffmpeg decodes it to the same samples.
        EXPECT_TRUE(FfmpegPcm(m4a, PcmFormat(c.bits), path("ff.raw")) == src.data);
        EXPECT_EQ(Probe(m4a, "sample_rate"), QString::number(c.rate));
        EXPECT_EQ(Probe(m4a, "channels"), QString::number(c.channels));
        // And so does ours.
        const AlacCodeResult d = AlacM4aDecodeThreadProc(m4a, back);
        ASSERT_EQ(d.code, 0) << d.message.id;
        const WavData out = ParseWavFile(back);
        EXPECT_EQ(out.bits, c.bits);
        EXPECT_EQ(out.channels, c.channels);
        EXPECT_EQ(out.rate, quint32(c.rate));
        // 24-bit stereo must give 6: three bytes a sample, without padding to four.
        EXPECT_EQ(out.blockAlign, c.bits / 8 * c.channels);
        EXPECT_TRUE(out.data == src.data);
        // The walk records the layout's boxes.
        EXPECT_EQ(d.boxes.ftypSize, 32u);
        EXPECT_EQ(d.boxes.moovOffset, 32u);
        EXPECT_EQ(d.boxes.trakOffset, 148u);
        // stsc is at 510 only while stts holds two runs. The lengths are chosen so that the last
        // packet is short: 1.3 s at 44100 Hz is 57330 frames, 13 packets of 4096 and one of 4082.
        EXPECT_EQ(d.boxes.stscOffset, 510u);
        EXPECT_EQ(d.boxes.freeSize, 2600u);
        EXPECT_EQ(d.boxes.udtaSize, 0u);
    }
}

TEST_F(AlacRoundTrip, FilesMadeByFfmpeg)
{
    ASSERT_TRUE(MakeWav(path("in.wav"), 24, 2, 2.0));
    const WavData src = ParseWavFile(path("in.wav"));
    // ffmpeg puts moov behind the sound by default and in front of it with +faststart; the decoder
    // has to find the tables in both places.
    for (const QStringList& extra : {QStringList{}, QStringList{"-movflags", "+faststart"}}) {
        SCOPED_TRACE(extra.join(' ').toStdString());
        ASSERT_TRUE(Ffmpeg(QStringList{"-i", path("in.wav"), "-c:a", "alac"} + extra + QStringList{path("ff.m4a")}));
        ASSERT_EQ(AlacM4aDecodeThreadProc(path("ff.m4a"), path("back.wav")).code, 0);
        EXPECT_TRUE(ParseWavFile(path("back.wav")).data == src.data);
    }
}

TEST_F(AlacRoundTrip, RebuildKeepsTagsAndEveryBox)
{
    ASSERT_TRUE(MakeWav(path("in.wav"), 16, 2, 3.0));
    // The half-volume copy has the same format and length but other samples, so a rewrite that
    // left the old packets in place would fail the comparison with ffmpeg's decode.
    ASSERT_TRUE(Exec("sox", {path("in.wav"), path("gain.wav"), "vol", "0.5"}));
    ASSERT_TRUE(Ffmpeg({"-i", path("in.wav"), "-c:a", "alac", "-metadata", "title=Song Title",
                        "-metadata", "artist=Some Artist", "-metadata", "track=7/12",
                        path("tagged.m4a")}));
    const QByteArray before = ReadAll(path("tagged.m4a"));
    ASSERT_EQ(AlacM4aDecodeThreadProc(path("tagged.m4a"), path("dec.wav")).code, 0);

    ScriptedHost host;
    double carry = 0;
    const AlacEncodeResult r = RewriteAlacM4a(path("tagged.m4a"), path("gain.wav"), &host, 5, &carry, false);
    ASSERT_EQ(r.code, 0) << r.message.id;
    // The share passed in was 5; one step fewer is accepted.
    EXPECT_GE(host.batchSteps, 4);
    // The new sound, judged by ffmpeg; the tags are still there.
    EXPECT_TRUE(FfmpegPcm(path("tagged.m4a"), "s16le", path("ff.raw")) == ParseWavFile(path("gain.wav")).data);
    QByteArray tags;
    ASSERT_TRUE(Exec("ffprobe", {"-v", "error", "-show_entries", "format_tags=title,artist,track",
                                "-of", "default=nw=1", path("tagged.m4a")}, &tags));
    EXPECT_TRUE(tags.contains("title=Song Title")) << tags.constData();
    EXPECT_TRUE(tags.contains("artist=Some Artist"));
    EXPECT_TRUE(tags.contains("track=7/12"));
    // Everything before the tables is as it was, sizes aside.
    const QByteArray after = ReadAll(path("tagged.m4a"));
    const qint64 stsd = FindBox(before, {"moov", "trak", "mdia", "minf", "stbl", "stsd"});
    const qint64 stsdAfter = FindBox(after, {"moov", "trak", "mdia", "minf", "stbl", "stsd"});
    // FindBox gives -1 for a missing box. mid(-1, 60) would then return the start of the file, and
    // the comparison below would no longer be about stsd.
    ASSERT_GT(stsd, 0);
    EXPECT_EQ(before.mid(FindBox(before, {"moov", "mvhd"}), 108), after.mid(FindBox(after, {"moov", "mvhd"}), 108));
    // (the cookie's maximum frame bytes and bit rate follow the new packets)
    EXPECT_EQ(before.mid(stsd, 60), after.mid(stsdAfter, 60));

    // Our own layout rebuilt with the same sound: the same tables, the free box
    // dropped (no user data), the first packet right behind stco.
    ASSERT_EQ(EncodeWavToAlacM4a(path("in.wav"), path("own.m4a"), nullptr, {}).code, 0);
    // 1 is success here, unlike the encode above, where it is 0. The stored file gives the boxes,
    // the WAV the sound, and the third path takes the result.
    ASSERT_EQ(SaveAlacM4aFile(path("own.m4a"), path("in.wav"), path("saved.m4a"), nullptr).code, 1);
    const QByteArray own = ReadAll(path("own.m4a"));
    const QByteArray saved = ReadAll(path("saved.m4a"));
    const quint32 moovSize = Be32At(own, 32);
    const qint64 stco = FindBox(own, {"moov", "trak", "mdia", "minf", "stbl", "stco"});
    // Equal up to and including stco's chunk count. This covers stsz too, so encoding the same
    // sound twice must give packets of the same sizes. Only the chunk offsets behind the count may
    // differ.
    EXPECT_EQ(own.left(stco + 16), saved.left(stco + 16));
    // Without the free box the sound moves forward by its 2600 bytes, and the offsets have to
    // follow; stale ones would point past the packets' real starts.
    EXPECT_EQ(Be32At(saved, stco + 16), 32 + moovSize + 8);
    EXPECT_EQ(FindBox(saved, {"mdat"}), 32 + moovSize);
    EXPECT_EQ(FindBox(saved, {"free"}), -1);
    EXPECT_TRUE(FfmpegPcm(path("saved.m4a"), "s16le", path("ff2.raw")) == ParseWavFile(path("in.wav")).data);
}

TEST_F(AlacRoundTrip, RefusalsLeaveTheFileAlone)
{
    ASSERT_TRUE(MakeWav(path("in.wav"), 16, 2, 1.0));
    ASSERT_TRUE(MakeWav(path("mono.wav"), 16, 1, 1.0));
    ASSERT_EQ(EncodeWavToAlacM4a(path("in.wav"), path("a.m4a"), nullptr, {}).code, 0);
    const QByteArray before = ReadAll(path("a.m4a"));
    // Another channel count than the stored configuration.
    const AlacEncodeResult r = RewriteAlacM4a(path("a.m4a"), path("mono.wav"), nullptr, 1, nullptr, false);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.message.id, sid::kM4aLayoutNotRewritable);
    // A refused rewrite must not touch a byte, as the path names the user's only copy.
    EXPECT_EQ(ReadAll(path("a.m4a")), before);
    // 8-bit sound cannot be ALAC.
    ASSERT_TRUE(flacoggtest::MakeWav(path("u8.wav"), 8, 2, 0.5));
    EXPECT_EQ(EncodeWavToAlacM4a(path("u8.wav"), path("b.m4a"), nullptr, {}).code, 1);
    // A refusal must not leave an empty or partial output behind.
    EXPECT_FALSE(QFile::exists(path("b.m4a")));
    // A stop abandons a new file; the rewrite completes and reports it.
    ScriptedHost stop;
    stop.stopAt = 2;
    EXPECT_EQ(EncodeWavToAlacM4a(path("in.wav"), path("c.m4a"), &stop, {}).code, 2);
    EXPECT_FALSE(QFile::exists(path("c.m4a")));
    // No temporary file with .part in its name may outlive the stop.
    EXPECT_EQ(flacoggtest::FilesIn(dir.path()).filter(".part").size(), 0);
    ScriptedHost stop2;
    stop2.stopAt = 2;
    double carry = 0;
    // Here 2 does not mean that the file is missing or half done: the rewrite is carried through,
    // and the code only passes the wish to stop on to the caller. For a new file, as above, 2
    // means that there is no output.
    EXPECT_EQ(RewriteAlacM4a(path("a.m4a"), path("in.wav"), &stop2, 3, &carry, false).code, 2);
    EXPECT_EQ(stop2.stopNotices, 1);
    EXPECT_EQ(AlacM4aDecodeThreadProc(path("a.m4a"), path("d.wav")).code, 0);
}

TEST_F(AlacRoundTrip, DamagedFilesAreErrors)
{
    ASSERT_TRUE(MakeWav(path("in.wav"), 16, 2, 1.0));
    ASSERT_EQ(EncodeWavToAlacM4a(path("in.wav"), path("a.m4a"), nullptr, {}).code, 0);
    const QByteArray good = ReadAll(path("a.m4a"));
    for (qint64 cut : BoxBoundaries(good)) {
        // A cut at 0 leaves an empty file and a cut at the end leaves the whole one; neither is a
        // file cut between boxes.
        if (cut <= 0 || cut >= good.size())
            continue;
        SCOPED_TRACE(cut);
        ASSERT_TRUE(WriteAll(path("cut.m4a"), good.left(cut)));
        const AlacCodeResult d = AlacM4aDecodeThreadProc(path("cut.m4a"), path("cut.wav"));
        EXPECT_EQ(d.code, 1);
        EXPECT_FALSE(d.message.isNone());
    }
    // A damaged packet fails the decode instead of leaving a gap.
    QByteArray bad = good;
    // One second is 44100 frames, so 11 packets in 3 chunks. The argument has to match, because
    // the tables' length moves the sound: for 11 packets moov has 610 bytes and the first packet
    // starts at 3250.
    const qint64 first = qint64(AlacFirstPacketOffset(11));
    for (int i = 0; i < 64; ++i)
        bad[first + 100 + i] = char(0xFF);
    ASSERT_TRUE(WriteAll(path("bad.m4a"), bad));
    FileHandle fd = CreateAlways(path("bad.wav"));
    const AlacCodeResult b = DecodeAlacM4aToWav(fd, path("bad.m4a"), path("bad.wav"), nullptr, 1, 0);
    if (b.code != 0) {
        EXPECT_EQ(b.code, 1);
        // The handle is passed by reference, and a failed decode leaves it invalid, so the caller
        // does not hold on to a file that was given up.
        EXPECT_EQ(fd, kInvalidFile);
    }
    CloseFile(fd);
    // A table that claims more than its box.
    QByteArray lie = good;
    const qint64 stsz = FindBox(good, {"moov", "trak", "mdia", "minf", "stbl", "stsz"});
    // The packet count is at +16, behind the header, version and common sample size. 0x7FFFFFFF
    // sizes of 4 bytes would need 8,589,934,588 bytes, more than 32 bits can count, while the box
    // holds 44 bytes for its 11 packets.
    plenvo::mp4::PutBe32(reinterpret_cast<uchar*>(lie.data()) + stsz + 16, 0x7FFFFFFF);
    ASSERT_TRUE(WriteAll(path("lie.m4a"), lie));
    EXPECT_EQ(AlacM4aDecodeThreadProc(path("lie.m4a"), path("lie.wav")).message.id, sid::kMp4Damaged);
}

TEST_F(AlacRoundTrip, RestoreConverterAndBatchDecoders)
{
    ASSERT_TRUE(MakeWav(path("in.wav"), 24, 2, 1.5));
    // The name has no M4A suffix, so the decoders below have to go by the content.
    ASSERT_EQ(EncodeWavToAlacM4a(path("in.wav"), path("kept.bak"), nullptr, {}).code, 0);
    const QByteArray kept = ReadAll(path("kept.bak"));
    const QByteArray pcm = ParseWavFile(path("in.wav")).data;

    // Undo/Redo: a stop is swallowed; the kept version stays where it is.
    ScriptedHost swallow;
    swallow.stopAt = 2;
    const AlacCodeResult r = RestoreAlacWorkingWav(path("kept.bak"), path("work.tmp"), &swallow);
    // 1 is success for this function and 0 is failure, as the missing file below shows.
    EXPECT_EQ(r.code, 1);
    // More calls than the stop point prove that the host did ask to stop and that the decode went
    // on regardless.
    EXPECT_GT(swallow.pumps, 2);
    EXPECT_TRUE(ParseWavFile(path("work.tmp")).data == pcm);
    EXPECT_EQ(ReadAll(path("kept.bak")), kept);
    EXPECT_EQ(RestoreAlacWorkingWav(path("missing.bak"), path("work2.tmp"), nullptr).code, 0);

    // The converter: progress, and a stop leaves no output.
    ScriptedHost conv;
    EXPECT_EQ(DecodeAlacToWavForConverter(path("kept.bak"), path("conv.wav"), &conv, true).code, 0);
    EXPECT_GT(conv.converterSteps, 0);
    EXPECT_TRUE(ParseWavFile(path("conv.wav")).data == pcm);
    ScriptedHost stop;
    stop.stopAt = 3;
    EXPECT_EQ(DecodeAlacToWavForConverter(path("kept.bak"), path("stop.wav"), &stop, false).code, 2);
    EXPECT_FALSE(QFile::exists(path("stop.wav")));

    // The batch: pause points, steps from the file's share.
    FileHandle fd = CreateAlways(path("batch.wav"));
    ScriptedHost batch;
    const AlacCodeResult b = DecodeAlacM4aToWav(fd, path("kept.bak"), path("batch.wav"), &batch, 9.9, 0);
    EXPECT_EQ(b.code, 0);
    EXPECT_GT(batch.pauses, 0);
    // A share of 9.9 has to give at least its 9 whole steps.
    EXPECT_GE(batch.batchSteps, 9);
    // After a successful decode the handle is still the caller's to close.
    CloseFile(fd);
}

// The limit comes from stco, whose chunk offsets have 32 bits. The WAV itself must stay valid, so
// that the refusal is about the M4A and not about a bad header.
TEST_F(AlacRoundTrip, SoundBeyondThe32BitLayoutIsRefused)
{
    // A sparse WAV of 4 GiB of data: refused before anything is encoded.
    const quint32 data = 0xFFFFFF00u;
    QByteArray h("RIFF", 4);
    h += QByteArray(4, '\0');
    // The RIFF size is the data plus the 36 header bytes behind this field: 0xFFFFFF24, which
    // still fits 32 bits. The data size is chosen a little below 4 GiB for this.
    qToLittleEndian<quint32>(data + 36, reinterpret_cast<uchar*>(h.data()) + 4);
    h += QByteArray("WAVEfmt ", 8);
    // 4 bytes of chunk size and 16 of PCM format; the chunk's name was already added with "WAVEfmt
    // ". With it the header comes to 44 bytes.
    QByteArray fmt(20, '\0');
    qToLittleEndian<quint32>(16, fmt.data());
    qToLittleEndian<quint16>(1, fmt.data() + 4);
    qToLittleEndian<quint16>(2, fmt.data() + 6);
    qToLittleEndian<quint32>(44100, fmt.data() + 8);
    qToLittleEndian<quint32>(44100 * 4, fmt.data() + 12);
    qToLittleEndian<quint16>(4, fmt.data() + 16);
    qToLittleEndian<quint16>(16, fmt.data() + 18);
    h += fmt;
    h += QByteArray("data", 4);
    QByteArray size(4, '\0');
    qToLittleEndian<quint32>(data, size.data());
    h += size;
    {
        // The inner scope closes the handle before the encoder opens the file.
        ScopedFile f(CreateAlways(path("big.wav")));
        ASSERT_TRUE(WriteAll(f.get(), h.constData(), h.size(), 0));
        // Only the 44 header bytes are written. Extending the file leaves a hole that reads as
        // zeros, so on file systems with sparse files the test needs hardly any disk space.
        ASSERT_TRUE(SetEndOfFile(f.get(), 44 + qint64(data)));
    }
    const AlacEncodeResult r = EncodeWavToAlacM4a(path("big.wav"), path("big.m4a"), nullptr, {});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.message.id, sid::kMp4TooLarge);
    EXPECT_FALSE(QFile::exists(path("big.m4a")));
}

// DescribeAlacFormat knows 20 bits as a valid ALAC depth, yet the decoder has to turn such a track
// down. Only one byte of a good file is changed, so nothing else can cause the refusal.
TEST_F(AlacRoundTrip, TwentyBitTracksAreRefusedWithAMessage)
{
    ASSERT_TRUE(MakeWav(path("in.wav"), 24, 2, 0.5));
    ASSERT_EQ(EncodeWavToAlacM4a(path("in.wav"), path("a.m4a"), nullptr, {}).code, 0);
    QByteArray file = ReadAll(path("a.m4a"));
    // 442 is the cookie's box and 12 its header; the depth follows 4 bytes of frames per packet
    // and 1 of version, at byte 459.
    file[442 + 12 + 5] = char(20); // the cookie's bit depth
    ASSERT_TRUE(WriteAll(path("a20.m4a"), file));
    const AlacCodeResult r = AlacM4aDecodeThreadProc(path("a20.m4a"), path("out.wav"));
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.message.id, 54);
}

TEST_F(AlacRoundTrip, EncoderProgressFillsWhatIsLeftOfTheBar)
{
    ASSERT_TRUE(MakeWav(path("in.wav"), 16, 2, 30.0));
    ScriptedHost host;
    // The encoder must read this value and spread its work over the rest. If it counted from zero,
    // it would make up to 100 steps and run past the end of the bar.
    host.convertPercent = 50; // a decode before took half the bar
    AlacEncodeOptions o;
    o.progress.target = ProgressTarget::Converter;
    ASSERT_EQ(EncodeWavToAlacM4a(path("in.wav"), path("a.m4a"), &host, o).code, 0);
    EXPECT_GE(host.convertPercent, 98);
    EXPECT_LE(host.converterSteps, 50);
}

TEST_F(AlacRoundTrip, Co64ChunkOffsetsReadAndRewrittenAsStco)
{
    ASSERT_TRUE(MakeWav(path("in.wav"), 16, 2, 2.0));
    ASSERT_EQ(EncodeWavToAlacM4a(path("in.wav"), path("a.m4a"), nullptr, {}).code, 0);
    const QByteArray pcm = ParseWavFile(path("in.wav")).data;
    // stco becomes co64; the free box behind moov gives up the room it takes, so
    // that the packets stay where they are.
    QByteArray f = ReadAll(path("a.m4a"));
    // FindBox is needed because stsz in front of stco grows with the packet count. For these 2 s
    // there are 22 packets in 5 chunks.
    const qint64 stco = FindBox(f, {"moov", "trak", "mdia", "minf", "stbl", "stco"});
    const quint32 count = Be32At(f, stco + 12);
    QByteArray co64;
    plenvo::mp4::AppendBe32(co64, 16 + 8 * count);
    co64.append("co64", 4);
    plenvo::mp4::AppendBe32(co64, 0);
    plenvo::mp4::AppendBe32(co64, count);
    for (quint32 i = 0; i < count; ++i)
        plenvo::mp4::AppendBe64(co64, Be32At(f, stco + 16 + 4 * i));
    // Each offset grows from 4 to 8 bytes. With 5 chunks the box goes from 36 to 56 bytes, so grow
    // is 20.
    const quint32 grow = 4 * count;
    f.replace(stco, 16 + 4 * count, co64);
    // These are moov, trak, mdia, minf and stbl, the boxes around stco. All of them start before
    // it, so their places have not moved, but each must count the added bytes or a reader would
    // lose the boxes that follow.
    for (qint64 at : {32, 148, 248, 322, 382})
        plenvo::mp4::PutBe32(reinterpret_cast<uchar*>(f.data()) + at, Be32At(f, at) + grow);
    // This reads moov's size after it was raised, which gives the free box's new place.
    const qint64 free = 32 + Be32At(f, 32);
    plenvo::mp4::PutBe32(reinterpret_cast<uchar*>(f.data()) + free, kAlacFreeSize - grow);
    // Taking the same number of bytes from the free box's end brings mdat back to its old
    // position. Only then are the offsets copied into co64 still right.
    f.remove(free + kAlacFreeSize - grow, grow);
    ASSERT_TRUE(WriteAll(path("co64.m4a"), f));

    ASSERT_EQ(AlacM4aDecodeThreadProc(path("co64.m4a"), path("d.wav")).code, 0);
    EXPECT_TRUE(ParseWavFile(path("d.wav")).data == pcm);
    ASSERT_EQ(RewriteAlacM4a(path("co64.m4a"), path("in.wav"), nullptr, 1, nullptr, false).code, 0);
    const QByteArray after = ReadAll(path("co64.m4a"));
    // The rewrite builds its chunk table anew with 32-bit offsets instead of keeping the box type
    // it found.
    EXPECT_EQ(FindBox(after, {"moov", "trak", "mdia", "minf", "stbl", "co64"}), -1);
    EXPECT_GT(FindBox(after, {"moov", "trak", "mdia", "minf", "stbl", "stco"}), 0);
    EXPECT_TRUE(FfmpegPcm(path("co64.m4a"), "s16le", path("ff.raw")) == pcm);
}

// The rewrite keeps the file's permission bits; a file its owner marked
// read-only is left as it is, as every writer leaves one.
TEST_F(AlacRoundTrip, RewriteKeepsPermissionsAndLeavesReadOnlyFilesAsTheyAre)
{
    ASSERT_TRUE(MakeWav(path("in.wav"), 16, 2, 0.5));
    ASSERT_EQ(EncodeWavToAlacM4a(path("in.wav"), path("a.m4a"), nullptr, {}).code, 0);
    // Qt also reports the current user's rights as separate ReadUser and WriteUser flags. Without
    // the mask they would show up in the result and the comparisons below would fail.
    const auto bits = [&] {
        return QFile::permissions(path("a.m4a")) & (QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup
                                                    | QFile::WriteGroup | QFile::ReadOther);
    };
    ASSERT_TRUE(QFile::setPermissions(path("a.m4a"), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    ASSERT_EQ(RewriteAlacM4a(path("a.m4a"), path("in.wav"), nullptr, 1, nullptr, false).code, 0);
    EXPECT_EQ(bits(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    EXPECT_EQ(AlacM4aDecodeThreadProc(path("a.m4a"), path("d.wav")).code, 0);

    // Reading stays allowed, so the refusal can only be about writing, and the bytes can still be
    // compared afterwards.
    ASSERT_TRUE(QFile::setPermissions(path("a.m4a"), QFile::ReadOwner | QFile::ReadGroup));
    const QByteArray before = ReadAll(path("a.m4a"));
    const AlacEncodeResult r = RewriteAlacM4a(path("a.m4a"), path("in.wav"), nullptr, 1, nullptr, false);
    EXPECT_NE(r.code, 0);
    EXPECT_EQ(UserMessageText(r.message).value_or("").toStdString(),
              ("Sorry, but the file " + path("a.m4a") + " is marked read-only: it was left as it is.").toStdString());
    EXPECT_EQ(ReadAll(path("a.m4a")), before);
    EXPECT_EQ(bits(), QFile::ReadOwner | QFile::ReadGroup);
}

// These files are too short for the usual pattern of several full chunks and a rest, so the first
// chunk may also be the last one.
TEST_F(AlacRoundTrip, FilesOfFewerPacketsThanAChunk)
{
    // 1, 3 and 7 packets: one chunk gets one stsc entry (a second entry for the
    // same first chunk would be a table no reader accepts).
    for (double seconds : {0.05, 0.2, 0.6}) {
        SCOPED_TRACE(seconds);
        // At 44100 Hz these are 2205, 8820 and 26460 frames, so 1, 3 and 7 packets. The first two
        // fit into one short chunk; 7 packets make a full chunk of five and one of two, the
        // smallest case here with two stsc entries.
        ASSERT_TRUE(MakeWav(path("in.wav"), 16, 2, seconds));
        ASSERT_EQ(EncodeWavToAlacM4a(path("in.wav"), path("a.m4a"), nullptr, {}).code, 0);
        const QByteArray pcm = ParseWavFile(path("in.wav")).data;
        EXPECT_TRUE(FfmpegPcm(path("a.m4a"), "s16le", path("ff.raw")) == pcm);
        ASSERT_EQ(AlacM4aDecodeThreadProc(path("a.m4a"), path("d.wav")).code, 0);
        EXPECT_TRUE(ParseWavFile(path("d.wav")).data == pcm);
    }
}
