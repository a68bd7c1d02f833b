// Damaged files end in an error the caller sees, never in shorter audio
// reported as complete; failed encodes leave nothing behind.
#include <gtest/gtest.h>

#include "ape_test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

using namespace apetest;

namespace {

QByteArray readAll(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened looks the same as an empty one.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& data)
{
    // The ASSERTs return from this helper only; the calling test records the failure but runs on.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(data), data.size());
}

uint32_t le32(const QByteArray& data, qsizetype at)
{
    // Starts at the highest byte and shifts down to the lowest. The uint8_t cast stops negative
    // chars from setting the upper bits; at + 3 must lie inside the data.
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | uint8_t(data[at + i]);
    return v;
}

// Overwrites `bytes` bytes in place and leaves the length alone: value 32 with bytes 2 stores
// 0x20, 0x00.
void putLe(QByteArray& data, qsizetype at, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        data[at + i] = char(uint8_t(value >> (8 * i)));
}

// A two-frame 16-bit stereo file and where its frames start.
class DamagedApe : public ::testing::Test {
protected:
    void SetUp() override
    {
        pcm = makeMusic(layout, 2.0);
        path = dir.filePath("good.ape");
        ASSERT_EQ(encodeApe(path, layout, pcm, 2000), 0);
        file = readAll(path);
        ASSERT_GT(file.size(), 1000);
        // Offset 16 holds the seek table's size in bytes, at four bytes an entry and one entry per
        // frame, so two frames make 8.
        const uint32_t seekBytes = le32(file, 16);
        ASSERT_EQ(seekBytes / 4, 2u);  // 88200 blocks: two frames
        // The seek table follows the 52-byte descriptor and the 24-byte header, so its first
        // entry, at byte 76, is the file offset of the first frame.
        frame0 = le32(file, 52 + 24);
    }

    Decoded decodeVariant(const QByteArray& bytes)
    {
        // Each call reuses the same file name. Opening it for writing truncates it, so a shorter
        // variant keeps no tail of the one before.
        const QString p = dir.filePath("variant.ape");
        writeAll(p, bytes);
        return decodeApe(p);
    }

    const Layout layout{2, 16};
    QTemporaryDir dir;
    QByteArray pcm;
    QString path;
    // The intact encoded bytes; tests damage a copy and leave this as it is.
    QByteArray file;
    qsizetype frame0 = 0;
};

} // namespace

TEST(ApeDecodeErrors, FilesThatAreNotApeDoNotOpen)
{
    QTemporaryDir dir;
    const Layout layout{2, 16};
    const QString wav = dir.filePath("music.wav");
    ASSERT_TRUE(writeWav(wav, layout, makeMusic(layout, 0.2)));
    const QString empty = dir.filePath("empty.ape");
    writeAll(empty, QByteArray());
    int error = 0;
    // A valid file of another type, a file with no bytes, a path that does not exist and a folder
    // must all be refused with a null handle and an error code.
    for (const QString& path : {wav, empty, dir.filePath("missing.ape"), dir.path()}) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_EQ(c_APEDecompress_CreateW(path.toUtf8().constData(), &error), nullptr);
        EXPECT_NE(error, 0);
    }
    EXPECT_EQ(c_APEDecompress_CreateW(nullptr, &error), nullptr);

    // Starts at a non-zero value so that the check for 0 proves the failed call wrote it.
    int64_t got = 7;
    char buffer[8];
    EXPECT_NE(c_APEDecompress_GetData(nullptr, buffer, 1, &got), 0);
    EXPECT_EQ(got, 0);
    EXPECT_EQ(c_APEDecompress_GetInfo(nullptr, APE_INFO_CHANNELS, 0, 0), -1);
    // Destroying a null handle has to be harmless; a crash here would fail the test.
    c_APEDecompress_Destroy(nullptr);
}

TEST_F(DamagedApe, FlippedBytesInAnyFrameGiveAnError)
{
    const qsizetype size = file.size();
    const struct {
        const char* what;
        // Offsets count from frame0 for the first frame and back from the file's end for the last
        // one, so both frames get damaged whatever their coded sizes.
        qsizetype at;
    } cases[] = {
        {"frame CRC", frame0 + 1},
        {"first bytes of coded data", frame0 + 6},
        {"middle of the first frame", frame0 + 3000},
        {"middle of the last frame", size - 2000},
        {"near the end of the last frame", size - 40},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray bad = file;
        // XOR with 0x24 inverts two bits, so the byte changes whatever its value was.
        bad[c.at] = char(bad[c.at] ^ 0x24);
        const Decoded decoded = decodeVariant(bad);
        EXPECT_NE(decoded.error, 0);
        // The length must fall short as well, so a decoder that returns everything and then
        // complains does not pass. No audio at all is fine, as an empty array is a prefix of pcm.
        EXPECT_LT(decoded.pcm.size(), pcm.size());
        // What was handed out before the error is correct audio.
        EXPECT_TRUE(pcm.startsWith(decoded.pcm));
    }
}

TEST_F(DamagedApe, TruncatedFilesGiveAnErrorOrDoNotOpen)
{
    // The cuts walk through the format: 10 ends in the descriptor, 60 in the header and 78 halfway
    // through the first seek entry (bytes 76 to 79). The rest end in or after the first frame,
    // down to one missing byte.
    for (qsizetype keep : {qsizetype(10), qsizetype(60), qsizetype(52 + 24 + 2), frame0 + 100,
                           file.size() / 2, file.size() - 1000, file.size() - 4, file.size() - 1}) {
        SCOPED_TRACE(keep);
        const Decoded decoded = decodeVariant(file.left(keep));
        EXPECT_NE(decoded.error, 0);
        EXPECT_LT(decoded.pcm.size(), pcm.size());
    }
}

TEST_F(DamagedApe, AHeaderPromisingMoreBlocksThanTheFramesHoldIsAnError)
{
    QByteArray bad = file;
    const qsizetype header = 52;
    // Only the count changes; the frames keep their bytes. The decoder therefore finds one block
    // fewer than the header promises and must say so.
    putLe(bad, header + 8, le32(bad, header + 8) + 1, 4);  // final frame blocks + 1
    const Decoded decoded = decodeVariant(bad);
    EXPECT_NE(decoded.error, 0);
}

TEST_F(DamagedApe, UnsupportedLayoutsOpenForTheirInfoButDoNotDecode)
{
    const qsizetype header = 52;
    const struct {
        const char* what;
        qsizetype at;
        uint32_t value;
        int64_t bits, channels;
    } cases[] = {
        {"32-bit", header + 16, 32, 32, 2},
        {"6 channels", header + 18, 6, 16, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray odd = file;
        // Both fields are two bytes wide and adjacent, bits at header + 16 and channels at header
        // + 18, so a four-byte write to the first would wipe out the second.
        putLe(odd, c.at, c.value, 2);
        const QString p = dir.filePath("odd.ape");
        writeAll(p, odd);
        APE_DECOMPRESS_HANDLE h = c_APEDecompress_CreateW(p.toUtf8().constData(), nullptr);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(c_APEDecompress_GetInfo(h, APE_INFO_BITS_PER_SAMPLE, 0, 0), c.bits);
        EXPECT_EQ(c_APEDecompress_GetInfo(h, APE_INFO_CHANNELS, 0, 0), c.channels);
        // Sized from the block align the handle reports, so room for 1024 blocks of the altered
        // layout is there and the refusal below cannot come from a short buffer.
        std::vector<char> buffer(size_t(c_APEDecompress_GetInfo(h, APE_INFO_BLOCK_ALIGN, 0, 0)) * 1024);
        int64_t got = 0;
        EXPECT_NE(c_APEDecompress_GetData(h, buffer.data(), 1024, &got), 0);
        EXPECT_EQ(got, 0);
        c_APEDecompress_Destroy(h);
    }
}

namespace {

QStringList entries(const QTemporaryDir& dir)
{
    // Hidden files are listed too, so a leftover temporary file with a dotted name is noticed.
    return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

} // namespace

TEST(ApeEncodeErrors, UnsupportedFormatsAndBadArgumentsFailToStartAndWriteNothing)
{
    QTemporaryDir dir;
    const QString out = dir.filePath("out.ape");
    const WAVEFORMATEX good = waveFormat(Layout{2, 16});
    // Each case starts from a copy of the good format and changes it. Where bit depth or channels
    // change, the block align is mostly adjusted too (32-bit stereo: 4 * 2 = 8), so the refusal is
    // not merely about a mismatched align.
    auto with = [&](auto change) {
        WAVEFORMATEX f = good;
        change(f);
        return f;
    };
    const struct {
        const char* what;
        WAVEFORMATEX format;
        int level;
        QString path;
    } cases[] = {
        {"32-bit", with([](WAVEFORMATEX& f) { f.wBitsPerSample = 32; f.nBlockAlign = 8; }), 2000, out},
        {"12-bit", with([](WAVEFORMATEX& f) { f.wBitsPerSample = 12; }), 2000, out},
        {"3 channels", with([](WAVEFORMATEX& f) { f.nChannels = 3; f.nBlockAlign = 6; }), 2000, out},
        {"no channels", with([](WAVEFORMATEX& f) { f.nChannels = 0; }), 2000, out},
        {"float", with([](WAVEFORMATEX& f) { f.wFormatTag = 3; }), 2000, out},
        {"no sample rate", with([](WAVEFORMATEX& f) { f.nSamplesPerSec = 0; }), 2000, out},
        {"wrong block align", with([](WAVEFORMATEX& f) { f.nBlockAlign = 3; }), 2000, out},
        {"level 0", good, 0, out},
        {"level 2500", good, 2500, out},
        {"level 6000", good, 6000, out},
        {"missing folder", good, 2000, dir.filePath("no/such/folder/out.ape")},
        {"folder as file", good, 2000, dir.path()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        APE_COMPRESS_HANDLE h = c_APECompress_Create(nullptr);
        ASSERT_NE(h, nullptr);
        EXPECT_NE(c_APECompress_StartW(h, c.path.toUtf8().constData(), &c.format, 100000, c.level, nullptr,
                                       APE_CREATE_WAV_HEADER_ON_DECOMPRESSION),
                  0);
        const unsigned char data[4] = {};
        // After a refused start the handle must stay unusable: adding data and finishing have to
        // fail too, and neither may create a file.
        EXPECT_NE(c_APECompress_AddData(h, data, 4), 0);
        EXPECT_NE(c_APECompress_Finish(h, nullptr, 0, 0), 0);
        c_APECompress_Destroy(h);
        EXPECT_TRUE(entries(dir).isEmpty()) << entries(dir).join(",").toStdString();
    }
    EXPECT_NE(c_APECompress_StartW(nullptr, out.toUtf8().constData(), &good, 0, 2000, nullptr, -1), 0);
    EXPECT_NE(c_APECompress_Finish(nullptr, nullptr, 0, 0), 0);
}

TEST(ApeEncodeErrors, AFailedFinishLeavesTheOldFileAndNoPartialOutput)
{
    QTemporaryDir dir;
    const QString out = dir.filePath("song.ape");
    // Puts a file at the target path first, to show that a failed encode does not replace it.
    writeAll(out, "the old song");
    const Layout layout{1, 8, 8000};
    const WAVEFORMATEX format = waveFormat(layout);
    // Announced: 1000 bytes, i.e. one frame; fed: three frames.
    const QByteArray pcm = makeMusic(layout, 3 * 73728 / 8000.0);
    APE_COMPRESS_HANDLE h = c_APECompress_Create(nullptr);
    // The first 1000 is the announced byte count, the second the compression level. At 8-bit mono
    // a block is one byte, so the data fed is 3 * 73728 = 221184 bytes.
    ASSERT_EQ(c_APECompress_StartW(h, out.toUtf8().constData(), &format, 1000, 1000, nullptr,
                                   APE_CREATE_WAV_HEADER_ON_DECOMPRESSION),
              0);
    // The result is ignored on purpose: the overrun may be reported here or later, and the test
    // only insists that Finish fails.
    c_APECompress_AddData(h, reinterpret_cast<const unsigned char*>(pcm.constData()), pcm.size());
    EXPECT_NE(c_APECompress_Finish(h, nullptr, 0, 0), 0);
    c_APECompress_Destroy(h);
    EXPECT_EQ(readAll(out), QByteArray("the old song"));
    // Exactly one entry means no temporary file was left next to the old song.
    EXPECT_EQ(entries(dir), QStringList{"song.ape"});
}

TEST(ApeEncodeErrors, AnAbandonedEncodeLeavesNothing)
{
    QTemporaryDir dir;
    const QString out = dir.filePath("song.ape");
    const Layout layout{2, 16};
    const WAVEFORMATEX format = waveFormat(layout);
    const QByteArray pcm = makeMusic(layout, 2.0);
    APE_COMPRESS_HANDLE h = c_APECompress_Create(nullptr);
    // The announced size includes 44 bytes for the WAV header on top of the samples.
    ASSERT_EQ(c_APECompress_StartW(h, out.toUtf8().constData(), &format, pcm.size() + 44, 2000, nullptr,
                                   APE_CREATE_WAV_HEADER_ON_DECOMPRESSION),
              0);
    c_APECompress_AddData(h, reinterpret_cast<const unsigned char*>(pcm.constData()), pcm.size());
    // Destroyed without Finish, after real data went in, so cleaning up the unfinished output
    // falls to Destroy.
    c_APECompress_Destroy(h);
    EXPECT_TRUE(entries(dir).isEmpty());
}

TEST(ApeEncodeErrors, NoSamplesGiveAFileThatDecodesToNothing)
{
    QTemporaryDir dir;
    const QString out = dir.filePath("empty.ape");
    ASSERT_EQ(encodeApe(out, Layout{2, 16}, QByteArray(), 3000), 0);
    APE_DECOMPRESS_HANDLE h = c_APEDecompress_CreateW(out.toUtf8().constData(), nullptr);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(c_APEDecompress_GetInfo(h, APE_INFO_WAV_DATA_BYTES, 0, 0), 0);
    EXPECT_EQ(c_APEDecompress_GetInfo(h, APE_INFO_LENGTH_MS, 0, 0), 0);
    // Room for 1024 blocks of 16-bit stereo, 4 bytes each.
    char buffer[4 * 1024];
    int64_t got = 5;
    // Reaching the end is success with zero blocks, not an error, and the 5 set above shows that
    // the call itself stored the 0.
    EXPECT_EQ(c_APEDecompress_GetData(h, buffer, 1024, &got), 0);
    EXPECT_EQ(got, 0);
    c_APEDecompress_Destroy(h);
}
