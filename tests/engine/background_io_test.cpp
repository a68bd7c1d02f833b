// The pass's read-ahead and write-behind thread: the bytes read are the file's
// wherever the requests fall against its chunks, the writes land where they were
// aimed, and a failure is reported instead of lost.
#include "engine/pcm_background_io.h"
#include "engine_test_support.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <random>

using namespace plenvo;
using namespace plenvo::engine;
using namespace enginetest;

namespace {

QByteArray Pattern(qint64 size)
{
    QByteArray b(int(size), Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        b[int(i)] = char((i * 131 + i / 4099) & 0xFF);
    return b;
}

TEST(BackgroundIo, ReadsAheadTheFilesBytesWhereverTheRequestsFall)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("data.bin");
    // Three and a half chunks of 1 MB after a 45-byte header.
    const QByteArray bytes = Pattern(45 + 3 * (1 << 20) + (1 << 19));
    ASSERT_TRUE(WriteWholeFile(path, bytes));
    ScopedFile fd(OpenRead(path));
    const qint64 limit = bytes.size();

    std::mt19937 rng(9);
    for (int round = 0; round < 4; ++round) {
        PcmBufferPool pool;
        IoThread io(fd.get());
        PrefetchReader reader(io, fd.get(), 45, limit, pool);
        qint64 at = 45;
        while (at < limit) {
            // Sizes from a byte to a few blocks of frames, so that some requests
            // cross a chunk's end.
            const qint64 length = std::min<qint64>(limit - at, std::uniform_int_distribution<qint64>(1, 70000)(rng));
            const uchar* p = reader.get(at, length);
            ASSERT_NE(p, nullptr) << at;
            ASSERT_EQ(std::memcmp(p, bytes.constData() + at, size_t(length)), 0) << at << " " << length;
            at += length;
            if (round == 3 && at > 2 * (1 << 20)) {
                // A step back is read there and then; the read-ahead goes on.
                const uchar* back = reader.get(100, 5000);
                ASSERT_NE(back, nullptr);
                ASSERT_EQ(std::memcmp(back, bytes.constData() + 100, 5000), 0);
            }
        }
        EXPECT_EQ(reader.get(limit - 10, 11), nullptr) << "past the limit";
    }

    // A file shorter than the data it claims: the missing bytes fail, the
    // rest read.
    PcmBufferPool pool;
    IoThread io(fd.get());
    PrefetchReader reader(io, fd.get(), 0, limit + 5000, pool);
    EXPECT_NE(reader.get(0, 1000), nullptr);
    EXPECT_EQ(reader.get(limit - 100, 1000), nullptr);
}

TEST(BackgroundIo, WritesLandWhereAimedAndFailuresAreReported)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("out.bin");
    const qint64 size = 10 * 65536;
    ASSERT_TRUE(WriteWholeFile(path, QByteArray(int(size), 'x')));
    const QByteArray want = Pattern(size);
    {
        ScopedFile fd(OpenReadWrite(path));
        PcmBufferPool pool;
        IoThread io(fd.get());
        WriteBehind writer(io, pool);
        int reused = 0;
        WriteBehind::Buffer next;
        for (qint64 at = 0; at < size; at += 65536) {
            WriteBehind::Buffer b = std::move(next);
            if (!b.data) {
                b.data.reset(new uchar[65536]);
                b.capacity = 65536;
            } else {
                ++reused;
            }
            std::memcpy(b.data.get(), want.constData() + at, 65536);
            next = writer.write(std::move(b), 65536, at);
        }
        EXPECT_TRUE(writer.drain());
        EXPECT_FALSE(writer.failed());
        EXPECT_GT(reused, 0) << "written buffers come back";
    }
    EXPECT_EQ(ReadWholeFile(path), want);

    // A descriptor that cannot write.
    ScopedFile ro(OpenRead(path));
    PcmBufferPool pool;
    IoThread io(ro.get());
    WriteBehind writer(io, pool);
    WriteBehind::Buffer b;
    b.data.reset(new uchar[16]());
    b.capacity = 16;
    writer.write(std::move(b), 16, 0);
    EXPECT_FALSE(writer.drain());
    EXPECT_TRUE(writer.failed());
    EXPECT_EQ(ReadWholeFile(path), want);
}

} // namespace
