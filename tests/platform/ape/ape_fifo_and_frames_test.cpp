// Opening refuses what it cannot read safely: a FIFO at the path (never waiting
// for a writer), and a header whose frames are longer than any level writes
// (each would be buffered whole before its checksum could fail).
#include "ape_test_support.h"

#include "platform/ape/ape_library.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <sys/stat.h>

TEST(ApeOpen, FifoIsRefused)
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath("pipe.ape");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    int error = 0;
    EXPECT_EQ(c_APEDecompress_CreateW(fifo.toUtf8().constData(), &error), nullptr);
    EXPECT_EQ(error, APE_ERROR_IO_READ);
}

TEST(ApeOpen, FramesLongerThanAnyLevelWritesAreRefused)
{
    QTemporaryDir dir;
    const QString good = dir.filePath("good.ape");
    const apetest::Layout layout{2, 16};
    ASSERT_EQ(apetest::encodeApe(good, layout, apetest::makeMusic(layout, 0.2), 2000), 0);
    QFile f(good);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QByteArray bytes = f.readAll();
    f.close();
    // The 3990 header follows the 52-byte descriptor: blocks per frame at +4,
    // the final frame's blocks at +8 (a 335-byte file claiming 72 MB of PCM).
    const QString bad = dir.filePath("bad.ape");
    qToLittleEndian<quint32>(73728 * 64, bytes.data() + 52 + 4);
    qToLittleEndian<quint32>(73728 * 64, bytes.data() + 52 + 8);
    QFile out(bad);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytes);
    out.close();
    int error = 0;
    EXPECT_EQ(c_APEDecompress_CreateW(bad.toUtf8().constData(), &error), nullptr);
    EXPECT_EQ(error, APE_ERROR_INVALID_INPUT_FILE);

    // The file as written opens.
    APE_DECOMPRESS_HANDLE h = c_APEDecompress_CreateW(good.toUtf8().constData(), &error);
    EXPECT_NE(h, nullptr);
    c_APEDecompress_Destroy(h);
}
