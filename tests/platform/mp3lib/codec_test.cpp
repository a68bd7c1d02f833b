// Encoder and decoder: round trips, frame headers, the Info/VBR tag, agreement
// with the mpg123 program, the decoder's WAV header, stop and bad input.

#include "mp3lib_test_util.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QtEndian>

#include <cmath>
#include <random>

using namespace plenvo;
using namespace plenvo::test;

namespace {

// Interleaved 16-bit test signal: a tone per channel plus a little noise.
std::vector<std::int16_t> makePcm(int frames, int channels, int rate)
{
    std::vector<std::int16_t> pcm(static_cast<size_t>(frames) * static_cast<size_t>(channels));
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> noise(-600.0, 600.0);
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            pcm[static_cast<size_t>(i * channels + c)] = static_cast<std::int16_t>(
                9000.0 * std::sin(2.0 * M_PI * (440.0 + 220.0 * c) * i / rate) + noise(rng));
    return pcm;
}

// Encodes through the library the way the program does, chunk by chunk; the last
// chunk carries only the samples left. Returns the BE_ERR of the first failure.
BE_ERR encodeFile(const BE_CONFIG& config, const std::vector<std::int16_t>& pcm,
                  const QString& mp3, bool writeTag = true)
{
    std::uint32_t chunk = 0, bufferSize = 0;
    HBE_STREAM stream = 0;
    BE_ERR err = beInitStream(&config, &chunk, &bufferSize, &stream);
    if (err != BE_ERR_SUCCESSFUL)
        return err;
    std::vector<std::uint8_t> buffer(bufferSize);
    QFile out(mp3);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return BE_ERR_WRITE;
    for (size_t at = 0; at < pcm.size(); at += chunk) {
        const auto n = static_cast<std::uint32_t>(std::min<size_t>(chunk, pcm.size() - at));
        std::uint32_t bytes = 0;
        err = beEncodeChunk(stream, n, pcm.data() + at, buffer.data(), &bytes);
        if (err != BE_ERR_SUCCESSFUL)
            return err;
        out.write(reinterpret_cast<const char*>(buffer.data()), bytes);
    }
    std::uint32_t bytes = 0;
    err = beDeinitStream(stream, buffer.data(), &bytes);
    if (err != BE_ERR_SUCCESSFUL)
        return err;
    out.write(reinterpret_cast<const char*>(buffer.data()), bytes);
    out.close();
    beCloseStream(stream);
    if (!writeTag)
        return BE_ERR_SUCCESSFUL;
    return config.writeVbrHeader ? beWriteInfoTag(stream, mp3) : beWriteVBRHeader(mp3);
}

struct FrameHeader {
    int version = 0;        // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
    bool crc = false;
    int bitrateIndex = 0;
    int rateIndex = 0;
    bool privateBit = false;
    int mode = 0;
    bool copyright = false;
    bool original = false;
    int emphasis = 0;
    int length = 0;
};

FrameHeader parseHeader(const uchar* p)
{
    static const int kbps[2][16] = {
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}};
    static const int rates[4][3] = {{11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000},
                                    {44100, 48000, 32000}};
    FrameHeader h;
    h.version = (p[1] >> 3) & 3;
    h.crc = !(p[1] & 1);
    h.bitrateIndex = p[2] >> 4;
    h.rateIndex = (p[2] >> 2) & 3;
    const bool padding = p[2] & 2;
    h.privateBit = p[2] & 1;
    h.mode = p[3] >> 6;
    h.copyright = p[3] & 8;
    h.original = p[3] & 4;
    h.emphasis = p[3] & 3;
    const int rate = rates[h.version][h.rateIndex];
    const int br = kbps[h.version == 3 ? 0 : 1][h.bitrateIndex];
    h.length = (h.version == 3 ? 144 : 72) * br * 1000 / rate + (padding ? 1 : 0);
    return h;
}

struct Mp3Frames {
    std::vector<FrameHeader> headers;
    QByteArray firstFrame;
};

Mp3Frames walkFrames(const QString& mp3)
{
    QFile f(mp3);
    Mp3Frames r;
    if (!f.open(QIODevice::ReadOnly))
        return r;
    const QByteArray data = f.readAll();
    const auto* p = reinterpret_cast<const uchar*>(data.constData());
    qsizetype at = 0;
    while (at + 4 <= data.size() && p[at] == 0xFF && (p[at + 1] & 0xE0) == 0xE0) {
        const FrameHeader h = parseHeader(p + at);
        if (h.length <= 4)
            break;
        if (r.headers.empty())
            r.firstFrame = data.mid(at, h.length);
        r.headers.push_back(h);
        at += h.length;
    }
    return r;
}

bool hasTag(const Mp3Frames& f)
{
    return f.firstFrame.contains("Xing") || f.firstFrame.contains("Info");
}

// Decodes through the library into interleaved samples.
int decodeAll(const QString& mp3, const QString& wav, std::vector<std::int16_t>* out,
              std::uint32_t* channelsOut = nullptr, std::uint32_t* framesOut = nullptr,
              JobHost* host = nullptr, std::uint32_t* chunksOut = nullptr)
{
    HBE_DECODE dec = 0;
    std::uint32_t frames = 0, rate = 0, channels = 0;
    int r = beInitDecoder(mp3, host, wav, &dec, &frames, &rate, &channels, 0);
    if (r != kMp3LibOk) {
        beCloseDecode(dec, host);
        return r;
    }
    std::vector<std::int16_t> buf(2 * 1152);
    std::uint32_t chunks = 0;
    for (;;) {
        std::uint32_t n = 0;
        r = beDecodeChunk(dec, buf.data(), &n);
        if (r != kMp3LibOk || n == 0)
            break;
        EXPECT_LE(n, 1152u);
        ++chunks;
        for (std::uint32_t i = 0; i < n; ++i)
            for (std::uint32_t c = 0; c < channels; ++c)
                out->push_back(buf[c * 1152 + i]);
    }
    beCloseDecode(dec, host);
    if (channelsOut)
        *channelsOut = channels;
    if (framesOut)
        *framesOut = frames;
    if (chunksOut)
        *chunksOut = chunks;
    return r;
}

class Mp3LibCodec : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path(const QString& name) const { return dir.filePath(name); }
};

TEST_F(Mp3LibCodec, EncodedFilesKeepTheirLengthAndSettings)
{
    PLENVO_REQUIRE_TOOLS("mpg123");
    struct Case {
        const char* name;
        std::uint32_t rate;
        std::uint32_t resample;
        int mode;
        bool vbr;
        int vbrMethod;
        std::uint32_t abr;
        bool infoTag;
        int expectVersion;
        int expectMode;
    };
    const Case cases[] = {
        {"cbr44 joint", 44100, 0, kBeModeJointStereo, false, -1, 0, true, 3, 1},
        // The page's default: no tag asked for, yet constant rate gets its Info tag.
        {"cbr44 default", 44100, 0, kBeModeJointStereo, false, -1, 0, false, 3, 1},
        {"cbr48 stereo", 48000, 0, kBeModeStereo, false, -1, 0, true, 3, 0},
        {"cbr32 mono", 32000, 0, kBeModeMono, false, -1, 0, true, 3, 3},
        {"vbr44 default", 44100, 0, kBeModeJointStereo, true, kBeVbrMethodDefault, 0, false, 3, 1},
        {"vbr22 mtrh mono", 22050, 0, kBeModeMono, true, kBeVbrMethodMtrh, 0, true, 2, 3},
        {"abr24", 24000, 0, kBeModeJointStereo, true, kBeVbrMethodAbr, 64000, false, 2, 1},
        {"cbr16", 16000, 0, kBeModeJointStereo, false, -1, 0, true, 2, 1},
        {"cbr11 mpeg2.5", 11025, 0, kBeModeMono, false, -1, 0, true, 0, 3},
        {"cbr8 mpeg2.5", 8000, 0, kBeModeJointStereo, false, -1, 0, true, 0, 1},
        {"resample 48 to 32", 48000, 32000, kBeModeJointStereo, false, -1, 0, true, 3, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BE_CONFIG config;
        config.sampleRate = c.rate;
        config.reSampleRate = c.resample;
        config.mode = c.mode;
        config.bitrate = c.rate >= 32000 ? 128 : c.rate >= 16000 ? 64 : 32;
        config.maxBitrate = c.vbr ? 320 : 128;
        config.enableVbr = c.vbr;
        config.vbrMethod = c.vbrMethod;
        config.vbrAbrBps = c.abr;
        config.writeVbrHeader = c.infoTag;
        if (c.vbr && c.vbrMethod != kBeVbrMethodAbr)
            config.bitrate = 32;
        const int channels = c.mode == kBeModeMono ? 1 : 2;
        const int frames = static_cast<int>(c.rate) * 2 + 333;   // not a whole chunk
        const std::vector<std::int16_t> pcm = makePcm(frames, channels, static_cast<int>(c.rate));
        const QString mp3 = path(QString(c.name).replace(' ', '_') + ".mp3");
        ASSERT_EQ(encodeFile(config, pcm, mp3), BE_ERR_SUCCESSFUL);

        const Mp3Frames f = walkFrames(mp3);
        ASSERT_GT(f.headers.size(), 10u);
        EXPECT_TRUE(hasTag(f));
        const FrameHeader& h = f.headers[2];
        EXPECT_EQ(h.version, c.expectVersion);
        EXPECT_EQ(h.mode, c.expectMode);
        EXPECT_TRUE(h.original);
        EXPECT_FALSE(h.crc);
        EXPECT_FALSE(h.privateBit);
        EXPECT_FALSE(h.copyright);
        bool bitrateVaries = false;
        for (size_t i = 2; i < f.headers.size(); ++i)
            bitrateVaries |= f.headers[i].bitrateIndex != h.bitrateIndex;
        EXPECT_EQ(bitrateVaries, c.vbr);

        // Players trim encoder delay and padding from the tag: the length is exact.
        const std::vector<std::int16_t> decoded = mpg123Decode(mp3);
        const double outFrames = static_cast<double>(frames) * (c.resample ? c.resample : c.rate) / c.rate;
        EXPECT_NEAR(static_cast<double>(decoded.size() / static_cast<size_t>(channels)), outFrames,
                    c.resample ? 2.0 : 0.0);
    }
}

TEST_F(Mp3LibCodec, HeaderBitsAndTagFollowTheRecord)
{
    PLENVO_REQUIRE_TOOLS("mpg123");
    const std::vector<std::int16_t> pcm = makePcm(44100, 2, 44100);

    BE_CONFIG bits;
    bits.writeVbrHeader = 1;
    bits.crc = 1;
    bits.privateBit = 1;
    bits.copyright = 1;
    bits.original = 0;
    bits.deEmphasis = 1;
    bits.mode = kBeModeStereo;
    bits.noRes = 1;
    bits.strictIso = 1;
    bits.quality = 0xFD02;
    bits.enableLowpass = 1;
    bits.lowpassFreq = 12000;
    bits.enableHighpass = 1;
    bits.athControl = 2;
    bits.shortBlocks = 0;
    ASSERT_EQ(encodeFile(bits, pcm, path("bits.mp3")), BE_ERR_SUCCESSFUL);
    const Mp3Frames f = walkFrames(path("bits.mp3"));
    ASSERT_GT(f.headers.size(), 10u);
    const FrameHeader& h = f.headers[3];
    EXPECT_TRUE(h.crc);
    EXPECT_TRUE(h.privateBit);
    EXPECT_TRUE(h.copyright);
    EXPECT_FALSE(h.original);
    EXPECT_EQ(h.emphasis, 1);
    EXPECT_EQ(h.mode, 0);
    EXPECT_EQ(mpg123Decode(path("bits.mp3")).size(), pcm.size());

    // CBR without the Info tag asked: the tag frame is reserved all the same,
    // and beWriteVBRHeader fills it in with the delay and padding.
    BE_CONFIG plain;
    ASSERT_EQ(encodeFile(plain, pcm, path("plain.mp3"), false), BE_ERR_SUCCESSFUL);
    QFile file(path("plain.mp3"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();
    EXPECT_FALSE(hasTag(walkFrames(path("plain.mp3"))));
    EXPECT_EQ(beWriteVBRHeader(path("plain.mp3")), BE_ERR_SUCCESSFUL);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.size(), before.size());
    file.close();
    EXPECT_TRUE(walkFrames(path("plain.mp3")).firstFrame.contains("Info"));
    EXPECT_EQ(mpg123Decode(path("plain.mp3")).size(), pcm.size());

    // A preset sets the rate control; the tag is written.
    BE_CONFIG preset;
    preset.preset = kBePresetStandard;
    preset.bitrate = 0;
    ASSERT_EQ(encodeFile(preset, pcm, path("preset.mp3")), BE_ERR_SUCCESSFUL);
    EXPECT_TRUE(walkFrames(path("preset.mp3")).firstFrame.contains("Xing"));
    EXPECT_EQ(mpg123Decode(path("preset.mp3")).size(), pcm.size());

    // A named preset that resamples: 8 kHz mono phone quality.
    BE_CONFIG phone;
    phone.preset = kBePresetPhone;
    ASSERT_EQ(encodeFile(phone, pcm, path("phone.mp3")), BE_ERR_SUCCESSFUL);
    const Mp3Frames pf = walkFrames(path("phone.mp3"));
    ASSERT_GT(pf.headers.size(), 3u);
    EXPECT_EQ(pf.headers[2].version, 0);
    EXPECT_EQ(pf.headers[2].mode, 3);
}

TEST_F(Mp3LibCodec, InfoTagIsFoundBehindAnId3v2Tag)
{
    PLENVO_REQUIRE_TOOLS("mpg123");
    const std::vector<std::int16_t> pcm = makePcm(30000, 2, 44100);
    BE_CONFIG vbr;
    vbr.enableVbr = 1;
    vbr.vbrMethod = kBeVbrMethodNew;
    vbr.bitrate = 32;
    vbr.maxBitrate = 320;
    ASSERT_EQ(encodeFile(vbr, pcm, path("raw.mp3"), false), BE_ERR_SUCCESSFUL);
    // A tag writer put 100 bytes of ID3v2 in front before the header was written.
    QFile raw(path("raw.mp3"));
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    QByteArray body = raw.readAll();
    raw.close();
    QByteArray id3("ID3\x03\0\0\0\0\0\x5A", 10);
    id3 += QByteArray(90, '\0');
    QFile tagged(path("tagged.mp3"));
    ASSERT_TRUE(tagged.open(QIODevice::WriteOnly));
    tagged.write(id3 + body);
    tagged.close();
    EXPECT_EQ(beWriteVBRHeader(tagged.fileName()), BE_ERR_SUCCESSFUL);
    ASSERT_TRUE(tagged.open(QIODevice::ReadOnly));
    const QByteArray done = tagged.readAll();
    EXPECT_EQ(done.left(100), id3);
    EXPECT_NE(done.indexOf("Xing"), -1);
    EXPECT_LT(done.indexOf("Xing"), 100 + 64);
    EXPECT_EQ(mpg123Decode(tagged.fileName()).size(), pcm.size());
}

TEST_F(Mp3LibCodec, EncoderRefusesBadCallsWithoutHarm)
{
    BE_CONFIG config;
    std::uint32_t chunk = 0, size = 0;
    HBE_STREAM s = 0;
    BE_CONFIG wrongType;
    wrongType.recordType = 7;
    EXPECT_EQ(beInitStream(&wrongType, &chunk, &size, &s), BE_ERR_INVALID_FORMAT);
    EXPECT_EQ(beInitStream(nullptr, &chunk, &size, &s), BE_ERR_INVALID_FORMAT_PARAMETERS);
    BE_CONFIG badRate;
    badRate.sampleRate = 0;
    EXPECT_NE(beInitStream(&badRate, &chunk, &size, &s), BE_ERR_SUCCESSFUL);

    ASSERT_EQ(beInitStream(&config, &chunk, &size, &s), BE_ERR_SUCCESSFUL);
    EXPECT_EQ(chunk, 2u * 1152u);
    EXPECT_GE(size, 7200u);
    std::vector<std::int16_t> pcm(chunk + 2, 0);
    std::vector<std::uint8_t> out(size);
    std::uint32_t bytes = 0;
    EXPECT_EQ(beEncodeChunk(s, chunk + 2, pcm.data(), out.data(), &bytes), BE_ERR_INVALID_FORMAT_PARAMETERS);
    EXPECT_EQ(beEncodeChunk(s, 3, pcm.data(), out.data(), &bytes), BE_ERR_INVALID_FORMAT_PARAMETERS);
    EXPECT_EQ(beEncodeChunk(s + 1000, chunk, pcm.data(), out.data(), &bytes), BE_ERR_INVALID_HANDLE);
    EXPECT_EQ(beEncodeChunk(s, chunk, pcm.data(), out.data(), &bytes), BE_ERR_SUCCESSFUL);
    EXPECT_EQ(beCloseStream(s), BE_ERR_SUCCESSFUL);
    EXPECT_EQ(beCloseStream(s), BE_ERR_INVALID_HANDLE);
    EXPECT_EQ(beEncodeChunk(s, chunk, pcm.data(), out.data(), &bytes), BE_ERR_INVALID_HANDLE);
    EXPECT_EQ(beWriteInfoTag(s, path("none.mp3")), BE_ERR_INVALID_HANDLE);
    EXPECT_EQ(beWriteVBRHeader(path("none.mp3")), BE_ERR_SUCCESSFUL);
}

TEST_F(Mp3LibCodec, DecoderMatchesMpg123AndWritesTheWavHeader)
{
    PLENVO_REQUIRE_TOOLS("sox", "lame", "mpg123");
    const struct {
        const char* name;
        int rate;
        int channels;
        QStringList lame;
        std::uint32_t samplesPerFrame;
    } cases[] = {
        {"cbr44", 44100, 2, {"-b", "192"}, 1152},
        {"vbr48", 48000, 2, {"-V", "4"}, 1152},
        {"mono22", 22050, 1, {"-b", "48"}, 576},
        {"mpeg25_8k", 8000, 2, {"-b", "16"}, 576},
        {"id3v2", 32000, 2, {"-b", "96", "--add-id3v2", "--tt", "Title", "--ta", "Artist"}, 1152},
        {"nogapless", 44100, 2, {"-b", "128", "-t"}, 1152},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString wavIn = path(QString(c.name) + "_in.wav");
        const QString mp3 = path(QString(c.name) + ".mp3");
        ASSERT_TRUE(soxSynth(wavIn, c.rate, c.channels, 16, 2.5, {"pinknoise"}, 0.4));
        ASSERT_TRUE(lameEncode(wavIn, mp3, c.lame));

        const QString wav = path(QString(c.name) + "_out.wav");
        std::vector<std::int16_t> ours;
        std::uint32_t channels = 0, frames = 0, chunks = 0;
        ASSERT_EQ(decodeAll(mp3, wav, &ours, &channels, &frames, nullptr, &chunks), kMp3LibOk);
        EXPECT_EQ(channels, static_cast<std::uint32_t>(c.channels));
        const std::vector<std::int16_t> theirs = mpg123Decode(mp3);
        ASSERT_EQ(ours.size(), theirs.size());
        int worst = 0;
        for (size_t i = 0; i < ours.size(); ++i)
            worst = std::max(worst, std::abs(ours[i] - theirs[i]));
        EXPECT_LE(worst, 1);
        // One chunk per MPEG frame, give or take the trimmed ends.
        const double expectedChunks = std::ceil(static_cast<double>(ours.size() / channels) / c.samplesPerFrame);
        EXPECT_NEAR(chunks, expectedChunks, 1.0);
        EXPECT_NEAR(frames, expectedChunks, 3.0);

        QFile f(wav);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray h = f.readAll();
        ASSERT_EQ(h.size(), 44);
        const auto* p = reinterpret_cast<const uchar*>(h.constData());
        EXPECT_EQ(h.left(4), "RIFF");
        EXPECT_EQ(h.mid(8, 8), "WAVEfmt ");
        EXPECT_EQ(qFromLittleEndian<quint32>(p + 16), 16u);
        EXPECT_EQ(qFromLittleEndian<quint16>(p + 20), 1u);
        EXPECT_EQ(qFromLittleEndian<quint16>(p + 22), c.channels);
        EXPECT_EQ(qFromLittleEndian<quint32>(p + 24), static_cast<quint32>(c.rate));
        EXPECT_EQ(qFromLittleEndian<quint32>(p + 28), static_cast<quint32>(c.rate * c.channels * 2));
        EXPECT_EQ(qFromLittleEndian<quint16>(p + 32), c.channels * 2);
        EXPECT_EQ(qFromLittleEndian<quint16>(p + 34), 16u);
        EXPECT_EQ(h.mid(36, 4), "data");
    }
}

TEST_F(Mp3LibCodec, DecoderStopsThroughTheNotificationAndRefusesBadInput)
{
    PLENVO_REQUIRE_TOOLS("sox", "lame");
    const QString wavIn = path("in.wav");
    const QString mp3 = path("in.mp3");
    ASSERT_TRUE(soxSynth(wavIn, 44100, 2, 16, 3, {"pinknoise"}, 0.4));
    ASSERT_TRUE(lameEncode(wavIn, mp3, {"-b", "128"}));

    ScriptedJobHost host;
    host.onLibraryCheckPoint = [](int n) {
        if (n == 3)
            beChangexitAnaliz();
    };
    std::vector<std::int16_t> samples;
    EXPECT_EQ(decodeAll(mp3, path("stop.wav"), &samples, nullptr, nullptr, &host), kMp3LibStopped);
    EXPECT_EQ(host.libraryCheckPoints, 3);
    EXPECT_FALSE(samples.empty());
    EXPECT_LT(samples.size(), 44100u * 2u);

    // Pause at the first check point, resume at the fourth: decoding completes.
    ScriptedJobHost pauser;
    pauser.onLibraryCheckPoint = [](int n) {
        if (n == 1 || n == 4)
            beChangePause();
    };
    std::vector<std::int16_t> all;
    EXPECT_EQ(decodeAll(mp3, path("pause.wav"), &all, nullptr, nullptr, &pauser), kMp3LibOk);
    EXPECT_GT(all.size(), 3u * 44100u * 2u - 10u);

    QFile text(path("text.mp3"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write(QByteArray("plain text, no audio\n").repeated(300));
    text.close();
    std::vector<std::int16_t> none;
    EXPECT_EQ(decodeAll(path("missing.mp3"), path("a.wav"), &none), kMp3LibFailed);
    EXPECT_EQ(decodeAll(text.fileName(), path("b.wav"), &none), kMp3LibFailed);
    // A WAV that cannot be made is the output's failure, not the MP3's.
    EXPECT_EQ(decodeAll(mp3, path("no/such/folder/c.wav"), &none), kMp3LibWriteFailed);
    EXPECT_TRUE(none.empty());
    std::uint32_t n = 7;
    std::int16_t buf[2304];
    EXPECT_EQ(beDecodeChunk(12345, buf, &n), kMp3LibFailed);
    EXPECT_EQ(n, 0u);
    beCloseDecode(12345, nullptr);   // unknown handles are ignored
}

} // namespace
