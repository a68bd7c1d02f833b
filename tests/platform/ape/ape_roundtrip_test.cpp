// What the encoder writes must come back bit for bit, through libavcodec (the
// ffmpeg program) and through our own decoding interface, at every level.
#include <gtest/gtest.h>

#include "ape_test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

using namespace apetest;

namespace {

constexpr int kLevels[] = {1000, 2000, 3000, 4000, 5000};

std::string name(const Layout& l)
{
    return std::to_string(l.bits) + "bit_" + (l.channels == 2 ? "stereo" : "mono") + "_" + std::to_string(l.rate);
}

class ApeRoundTrip : public ::testing::TestWithParam<Layout> {};

// 80000 blocks: two frames at the levels with 73728-block frames, one at the others.
TEST_P(ApeRoundTrip, EveryLevelDecodesBitExactWithLibavcodecAndOurDecoder)
{
    const Layout layout = GetParam();
    const QByteArray pcm = makeMusic(layout, 80000.0 / layout.rate);
    const int align = layout.channels * layout.bits / 8;
    ASSERT_EQ(pcm.size(), 80000 * align);
    QTemporaryDir dir;
    for (int level : kLevels) {
        SCOPED_TRACE(level);
        const QString path = dir.filePath(QString("music_%1.ape").arg(level));
        // 1000-byte chunks: blocks of 3 and 6 bytes straddle the calls.
        ASSERT_EQ(encodeApe(path, layout, pcm, level, 1000), 0);

        EXPECT_TRUE(decodeWithFfmpeg(path, layout.bits) == pcm);

        APE_DECOMPRESS_HANDLE h = c_APEDecompress_CreateW(path.toUtf8().constData(), nullptr);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(c_APEDecompress_GetInfo(h, APE_INFO_COMPRESSION_LEVEL, 0, 0), level);
        EXPECT_EQ(c_APEDecompress_GetInfo(h, APE_INFO_SAMPLE_RATE, 0, 0), layout.rate);
        EXPECT_EQ(c_APEDecompress_GetInfo(h, APE_INFO_BITS_PER_SAMPLE, 0, 0), layout.bits);
        EXPECT_EQ(c_APEDecompress_GetInfo(h, APE_INFO_CHANNELS, 0, 0), layout.channels);
        EXPECT_EQ(c_APEDecompress_GetInfo(h, APE_INFO_BLOCK_ALIGN, 0, 0), align);
        EXPECT_EQ(c_APEDecompress_GetInfo(h, APE_INFO_WAV_DATA_BYTES, 0, 0), pcm.size());
        EXPECT_EQ(c_APEDecompress_GetInfo(h, APE_INFO_LENGTH_MS, 0, 0), int64_t(80000) * 1000 / layout.rate);
        EXPECT_EQ(c_APEDecompress_GetInfo(h, 9999, 0, 0), -1);
        c_APEDecompress_Destroy(h);

        const Decoded decoded = decodeApe(path);
        EXPECT_EQ(decoded.error, 0);
        EXPECT_TRUE(decoded.pcm == pcm);
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, ApeRoundTrip,
                         ::testing::Values(Layout{1, 8, 22050}, Layout{2, 8, 44100}, Layout{1, 16, 44100},
                                           Layout{2, 16, 48000}, Layout{1, 24, 44100}, Layout{2, 24, 96000}),
                         [](const auto& info) { return name(info.param); });

TEST(ApeRoundTripEdges, FrameBoundariesSilenceAndFullScale)
{
    QTemporaryDir dir;
    struct Case {
        const char* what;
        Layout layout;
        int level;
        QByteArray pcm;
    };
    // Exactly two 73728-block frames; one 294912-block frame and a short one.
    const Layout mono8{1, 8, 8000};
    const Layout mono16{1, 16, 44100};
    QByteArray square;
    for (int i = 0; i < 20000; ++i) {
        const bool high = (i / 37) % 2;
        square.append(char(high ? 0xFF : 0x00)).append(char(high ? 0x7F : 0x80));  // +32767 / -32768
        square.append(char(high ? 0x00 : 0xFF)).append(char(high ? 0x80 : 0x7F));  // -32768 / +32767
    }
    const Case cases[] = {
        {"two full frames", mono8, 1000, makeMusic(mono8, 2 * 73728 / 8000.0)},
        {"long frames", mono16, 4000, makeMusic(mono16, 300000 / 44100.0)},
        {"one block", Layout{2, 24}, 5000, QByteArray("\x01\x02\x03\xfd\xfe\xff", 6)},
        {"silence", Layout{2, 16}, 3000, QByteArray(40000, '\0')},
        {"full-scale square", Layout{2, 16}, 5000, square},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = dir.filePath(QString(c.what) + ".ape");
        ASSERT_EQ(encodeApe(path, c.layout, c.pcm, c.level), 0);
        const Decoded decoded = decodeApe(path);
        EXPECT_EQ(decoded.error, 0);
        EXPECT_TRUE(decoded.pcm == c.pcm);
        EXPECT_TRUE(decodeWithFfmpeg(path, c.layout.bits) == c.pcm);
    }
}

TEST(ApeRoundTripEdges, PathsAreUtf8AndNeverReadAsUrls)
{
    QTemporaryDir dir;
    const Layout layout{2, 16};
    const QByteArray pcm = makeMusic(layout, 0.5);
    const QString path = dir.filePath(QString::fromUtf8("Mötley: Ñandú?x=1 #2.ape"));
    ASSERT_EQ(encodeApe(path, layout, pcm, 2000), 0);
    EXPECT_TRUE(QFileInfo::exists(path));
    const Decoded decoded = decodeApe(path);
    EXPECT_EQ(decoded.error, 0);
    EXPECT_TRUE(decoded.pcm == pcm);
}

TEST(ApeRoundTripEdges, AnId3v2TagInFrontIsSkipped)
{
    QTemporaryDir dir;
    const Layout layout{1, 16};
    const QByteArray pcm = makeMusic(layout, 0.5);
    const QString plain = dir.filePath("plain.ape");
    ASSERT_EQ(encodeApe(plain, layout, pcm, 3000), 0);
    QFile in(plain);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    QByteArray tagged("ID3\x03\x00\x00\x00\x00\x01\x00", 10);  // 128 bytes of tag body
    tagged.append(QByteArray(128, '\0')).append(in.readAll());
    const QString path = dir.filePath("tagged.ape");
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(tagged);
    out.close();
    const Decoded decoded = decodeApe(path);
    EXPECT_EQ(decoded.error, 0);
    EXPECT_TRUE(decoded.pcm == pcm);
}

// The program writes its tags after encoding: an APEv2 tag (with a cover) and
// an ID3v1 tag behind the frames must not disturb decoding.
TEST(ApeRoundTripEdges, TagsAppendedAfterTheFramesAreIgnored)
{
    QTemporaryDir dir;
    const Layout layout{2, 16};
    const QByteArray pcm = makeMusic(layout, 2.0);
    const QString path = dir.filePath("tagged.ape");
    ASSERT_EQ(encodeApe(path, layout, pcm, 2000), 0);

    auto le32 = [](uint32_t v) {
        QByteArray b;
        for (int i = 0; i < 4; ++i)
            b.append(char(uint8_t(v >> (8 * i))));
        return b;
    };
    auto item = [&](const char* key, const QByteArray& value, uint32_t flags) {
        return le32(uint32_t(value.size())) + le32(flags) + QByteArray(key) + QByteArray(1, '\0') + value;
    };
    QByteArray cover("cover.jpg", 10);
    for (int i = 0; i < 40000; ++i)
        cover.append(char(i * 7));
    const QByteArray items = item("Title", "Song", 0) + item("Cover Art (Front)", cover, 2);
    auto frame = [&](bool header) {
        return QByteArray("APETAGEX") + le32(2000) + le32(uint32_t(items.size() + 32)) + le32(2)
            + le32((1u << 31) | (header ? 1u << 29 : 0u)) + QByteArray(8, '\0');
    };
    QByteArray id3v1("TAG");
    id3v1.append(QByteArray(124, '\0')).append(char(12));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write(frame(true) + items + frame(false) + id3v1);
    f.close();

    const Decoded decoded = decodeApe(path);
    EXPECT_EQ(decoded.error, 0);
    EXPECT_TRUE(decoded.pcm == pcm);
    EXPECT_TRUE(decodeWithFfmpeg(path, 16) == pcm);
}

// Compression is real: on music every level from 2000 beats `flac -8`, and
// every level is at least as small as the one below.
TEST(ApeCompression, SmallerThanFlacBestAndShrinkingWithLevel)
{
    QTemporaryDir dir;
    for (const Layout& layout : {Layout{2, 16}, Layout{1, 16}, Layout{2, 24}}) {
        SCOPED_TRACE(name(layout));
        const QByteArray pcm = makeMusic(layout, 6.0, 7);
        const QString wav = dir.filePath("music.wav");
        ASSERT_TRUE(writeWav(wav, layout, pcm));
        QProcess p;
        p.start("flac", {"-8", "-s", "-f", wav, "-o", dir.filePath("music.flac")});
        ASSERT_TRUE(p.waitForFinished(60000)) << "flac did not run";
        ASSERT_EQ(p.exitCode(), 0);
        const qint64 flacSize = QFileInfo(dir.filePath("music.flac")).size();
        qint64 previous = 0;
        for (int level : kLevels) {
            const QString path = dir.filePath(QString("music_%1.ape").arg(level));
            ASSERT_EQ(encodeApe(path, layout, pcm, level, 65536), 0);
            const qint64 size = QFileInfo(path).size();
            EXPECT_LT(size, pcm.size() * 7 / 10) << level;
            if (previous)
                EXPECT_LE(size, previous) << level;
            if (level >= 2000)
                EXPECT_LE(size, flacSize) << level;
            previous = size;
        }
    }
}

} // namespace
