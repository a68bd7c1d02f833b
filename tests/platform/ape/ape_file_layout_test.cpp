// The files we write follow the version-3990 layout a verifier checks:
// descriptor sizes adding up to the file, header counts, a seek table pointing
// at the frames, and the stream MD5 over stored header, frames, tail, header
// and seek table.
#include <gtest/gtest.h>

#include "ape_test_support.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>

using namespace apetest;

namespace {

uint32_t le(const QByteArray& data, qsizetype at, int bytes)
{
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | uint8_t(data[at + i]);
    return v;
}

QByteArray wavHeader(const Layout& layout, uint32_t dataBytes)
{
    QByteArray h("RIFF");
    auto put = [&h](uint32_t v, int n) {
        for (int i = 0; i < n; ++i)
            h.append(char(uint8_t(v >> (8 * i))));
    };
    const int align = layout.channels * layout.bits / 8;
    put(dataBytes + 36, 4);
    h.append("WAVEfmt ");
    put(16, 4);
    put(1, 2);
    put(uint32_t(layout.channels), 2);
    put(uint32_t(layout.rate), 4);
    put(uint32_t(layout.rate * align), 4);
    put(uint32_t(align), 2);
    put(uint32_t(layout.bits), 2);
    h.append("data");
    put(dataBytes, 4);
    return h;
}

} // namespace

TEST(ApeFileLayout, DescriptorHeaderSeekTableAndMd5AreConsistent)
{
    QTemporaryDir dir;
    const Layout layout{2, 16};
    const QByteArray pcm = makeMusic(layout, 180000.0 / layout.rate);  // 3 frames at level 1000
    const QByteArray tail("LIST\0\0\0\0", 8);
    const struct {
        const char* what;
        int level;
        bool storeHeader;
    } cases[] = {{"header made on decoding", 1000, false}, {"stored WAV header and tail", 3000, true}};

    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = dir.filePath(QString("%1.ape").arg(c.level));
        const QByteArray header = wavHeader(layout, uint32_t(pcm.size()));
        const WAVEFORMATEX format = waveFormat(layout);
        APE_COMPRESS_HANDLE h = c_APECompress_Create(nullptr);
        ASSERT_EQ(c_APECompress_StartW(h, path.toUtf8().constData(), &format, pcm.size() + 44, c.level,
                                       c.storeHeader ? header.constData() : nullptr,
                                       c.storeHeader ? header.size() : APE_CREATE_WAV_HEADER_ON_DECOMPRESSION),
                  0);
        ASSERT_EQ(c_APECompress_AddData(h, reinterpret_cast<const unsigned char*>(pcm.constData()), pcm.size()), 0);
        ASSERT_EQ(c_APECompress_Finish(h, c.storeHeader ? reinterpret_cast<const unsigned char*>(tail.constData()) : nullptr,
                                       c.storeHeader ? tail.size() : 0, c.storeHeader ? tail.size() : 0),
                  0);
        c_APECompress_Destroy(h);

        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray file = f.readAll();
        ASSERT_GT(file.size(), 52 + 24);
        EXPECT_EQ(file.left(4), QByteArray("MAC "));
        EXPECT_EQ(le(file, 4, 2), 3990u);
        EXPECT_EQ(le(file, 8, 4), 52u);
        EXPECT_EQ(le(file, 12, 4), 24u);
        const uint32_t seekBytes = le(file, 16, 4);
        const uint32_t headerBytes = le(file, 20, 4);
        const uint64_t frameBytes = le(file, 24, 4) | (uint64_t(le(file, 28, 4)) << 32);
        const uint32_t tailBytes = le(file, 32, 4);
        const QByteArray md5 = file.mid(36, 16);
        EXPECT_EQ(headerBytes, c.storeHeader ? 44u : 0u);
        EXPECT_EQ(tailBytes, c.storeHeader ? 8u : 0u);
        EXPECT_EQ(uint64_t(file.size()), 52 + 24 + seekBytes + headerBytes + frameBytes + tailBytes);

        const qsizetype h0 = 52;
        const uint32_t blocksPerFrame = le(file, h0 + 4, 4);
        const uint32_t totalFrames = le(file, h0 + 12, 4);
        EXPECT_EQ(le(file, h0, 2), uint32_t(c.level));
        EXPECT_EQ(le(file, h0 + 2, 2), c.storeHeader ? 0u : 32u);
        EXPECT_EQ(blocksPerFrame, 73728u);
        EXPECT_EQ(totalFrames, 3u);
        EXPECT_EQ(le(file, h0 + 8, 4), 180000u - 2 * 73728u);
        EXPECT_EQ(le(file, h0 + 16, 2), 16u);
        EXPECT_EQ(le(file, h0 + 18, 2), 2u);
        EXPECT_EQ(le(file, h0 + 20, 4), 44100u);

        const qsizetype firstFrame = 52 + 24 + seekBytes + headerBytes;
        ASSERT_GE(seekBytes / 4, totalFrames);
        uint32_t previous = 0;
        for (uint32_t i = 0; i < seekBytes / 4; ++i) {
            const uint32_t entry = le(file, 52 + 24 + 4 * i, 4);
            if (i == 0)
                EXPECT_EQ(entry, uint32_t(firstFrame));
            else if (i < totalFrames)
                EXPECT_GT(entry, previous);
            else
                EXPECT_EQ(entry, 0u);
            if (i < totalFrames)
                EXPECT_LT(entry, firstFrame + frameBytes);
            previous = entry;
        }
        if (c.storeHeader) {
            EXPECT_EQ(file.mid(52 + 24 + seekBytes, 44), header);
            EXPECT_EQ(file.right(8), tail);
        }

        QCryptographicHash hash(QCryptographicHash::Md5);
        hash.addData(file.mid(firstFrame - headerBytes, qsizetype(headerBytes + frameBytes + tailBytes)));
        hash.addData(file.mid(52, 24));
        hash.addData(file.mid(52 + 24, seekBytes));
        EXPECT_EQ(hash.result(), md5);

        const Decoded decoded = decodeApe(path);
        EXPECT_EQ(decoded.error, 0);
        EXPECT_TRUE(decoded.pcm == pcm);
        EXPECT_TRUE(decodeWithFfmpeg(path, 16) == pcm);
    }
}
