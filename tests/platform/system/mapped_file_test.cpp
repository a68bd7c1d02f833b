#include <gtest/gtest.h>

#include "platform/system/file_io.h"
#include "platform/system/mapped_file.h"
#include "base/win_error.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <cstring>

using namespace plenvo;

namespace {

// A file of patterned bytes, mapped with a tiny granularity the way the engine
// windows large files.
class MappedFileTest : public ::testing::Test {
protected:
    static constexpr qint64 kGranularity = 16;

    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        SetAllocationGranularityForTests(kGranularity);
    }
    void TearDown() override { SetAllocationGranularityForTests(0); }

    QString writeFile(qint64 size)
    {
        QByteArray data(size, Qt::Uninitialized);
        for (qint64 i = 0; i < size; ++i)
            data[i] = char((i * 7 + 3) & 0xFF);
        const QString path = m_dir.filePath(QString("f%1.bin").arg(size));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
        m_content = data;
        return path;
    }

    static QByteArray bytes(const MappedView& v)
    {
        return QByteArray(reinterpret_cast<const char*>(v.data()), v.size());
    }

    QTemporaryDir m_dir;
    QByteArray m_content;
};

} // namespace

TEST_F(MappedFileTest, WindowedReadsEqualTheWholeFile)
{
    // Windows of W = 3 granules, each later one repeating the last granule of the
    // one before (offset O - G, length W + G), the last one to the file end.
    for (qint64 size : {qint64(1), qint64(47), qint64(48), qint64(49), qint64(200), qint64(4099)}) {
        const QString path = writeFile(size);
        ScopedFile fd(OpenRead(path));
        ASSERT_TRUE(fd.isValid());
        FileMapping mapping;
        ASSERT_TRUE(mapping.Create(fd.get(), false)) << GetLastError();
        EXPECT_EQ(mapping.Size(), size);

        const qint64 w = 3 * kGranularity;
        QByteArray seen;
        for (qint64 o = 0; o < size; o += w) {
            const qint64 viewOffset = o == 0 ? 0 : o - kGranularity;
            MappedView v = mapping.MapView(viewOffset, o == 0 ? w : w + kGranularity);
            ASSERT_TRUE(v.isValid()) << "size " << size << " offset " << viewOffset;
            EXPECT_EQ(v.offset(), viewOffset);
            EXPECT_EQ(v.size(), qMin(o == 0 ? w : w + kGranularity, size - viewOffset));
            seen += bytes(v).mid(o - viewOffset);
        }
        EXPECT_EQ(seen, m_content) << "size " << size;
    }
}

TEST_F(MappedFileTest, ViewsAtAndNearTheEnd)
{
    const QString path = writeFile(100);
    ScopedFile fd(OpenRead(path));
    FileMapping mapping;
    ASSERT_TRUE(mapping.Create(fd.get(), false));

    // Length 0 runs to the end; a length past the end is cut at the end.
    MappedView tail = mapping.MapView(96);
    ASSERT_TRUE(tail.isValid());
    EXPECT_EQ(bytes(tail), m_content.mid(96));
    MappedView clamped = mapping.MapView(80, 1000);
    ASSERT_TRUE(clamped.isValid());
    EXPECT_EQ(bytes(clamped), m_content.mid(80));

    // At the end: empty but valid. Past the end of the mapping: refused.
    const MappedView atEnd = [&] {
        const QString p = writeFile(96);
        ScopedFile f(OpenRead(p));
        FileMapping m;
        EXPECT_TRUE(m.Create(f.get(), false));
        return m.MapView(96);
    }();
    EXPECT_TRUE(atEnd.isValid());
    EXPECT_EQ(atEnd.size(), 0);
    EXPECT_FALSE(mapping.MapView(112).isValid());
}

TEST_F(MappedFileTest, UnalignedOffsetIsRefused)
{
    const QString path = writeFile(100);
    ScopedFile fd(OpenRead(path));
    FileMapping mapping;
    ASSERT_TRUE(mapping.Create(fd.get(), false));
    for (qint64 offset : {qint64(1), qint64(15), qint64(17), qint64(40)}) {
        SetLastError(ERROR_SUCCESS);
        EXPECT_FALSE(mapping.MapView(offset, 8).isValid()) << offset;
        EXPECT_EQ(GetLastError(), ERROR_MAPPED_ALIGNMENT) << offset;
    }
    EXPECT_FALSE(mapping.MapView(-16, 8).isValid());
}

TEST_F(MappedFileTest, ReadWriteMappingLengthensTheFileWithZeros)
{
    const QString path = writeFile(50);
    ScopedFile fd(OpenReadWrite(path));
    ASSERT_TRUE(fd.isValid());
    FileMapping mapping;
    ASSERT_TRUE(mapping.Create(fd.get(), true, 55)) << GetLastError();
    EXPECT_EQ(GetFileSize64(fd.get()), 55);
    {
        MappedView v = mapping.MapView(48);
        ASSERT_TRUE(v.isValid());
        ASSERT_EQ(v.size(), 7);
        EXPECT_TRUE(v.isWritable());
        EXPECT_EQ(v.data()[0], uchar(m_content[48]));
        EXPECT_EQ(v.data()[1], uchar(m_content[49]));
        for (int i = 2; i < 7; ++i)
            EXPECT_EQ(v.data()[i], 0) << i;
        v.data()[0] = 0xAB;
        EXPECT_TRUE(FlushView(v));
    }
    uchar b = 0;
    ASSERT_TRUE(ReadExact(fd.get(), &b, 1, 48));
    EXPECT_EQ(b, 0xAB);

    // The caller cuts the file back afterwards.
    mapping.Close();
    ASSERT_TRUE(SetEndOfFile(fd.get(), 50));
    EXPECT_EQ(GetFileSize64(fd.get()), 50);
}

TEST_F(MappedFileTest, CreateRefusals)
{
    const QString path = writeFile(50);
    ScopedFile ro(OpenRead(path));
    FileMapping mapping;
    // A read-only mapping cannot reach past the file; a read-only handle cannot
    // back a read-write mapping. Neither changes the file.
    EXPECT_FALSE(mapping.Create(ro.get(), false, 51));
    EXPECT_FALSE(mapping.Create(ro.get(), true, 0));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(mapping.Create(kInvalidFile, false));
    EXPECT_EQ(GetFileSize64(ro.get()), 50);
}

TEST_F(MappedFileTest, EmptyFileMapsAsEmptyView)
{
    const QString path = writeFile(0);
    ScopedFile fd(OpenRead(path));
    FileMapping mapping;
    ASSERT_TRUE(mapping.Create(fd.get(), false));
    MappedView v = mapping.MapView(0);
    EXPECT_TRUE(v.isValid());
    EXPECT_EQ(v.size(), 0);
}

TEST_F(MappedFileTest, ViewIsBoundedByAFileCutShortAfterCreate)
{
    // Touching a mapped page past the end of the file would raise SIGBUS.
    SetAllocationGranularityForTests(0);
    const QString path = writeFile(3 * 65536);
    ScopedFile fd(OpenReadWrite(path));
    FileMapping mapping;
    ASSERT_TRUE(mapping.Create(fd.get(), false));
    ASSERT_TRUE(SetEndOfFile(fd.get(), 65536 + 10));
    MappedView v = mapping.MapView(65536);
    ASSERT_TRUE(v.isValid());
    EXPECT_EQ(v.size(), 10);
    EXPECT_EQ(bytes(v), m_content.mid(65536, 10));
    EXPECT_EQ(mapping.MapView(2 * 65536).size(), 0);
}

TEST_F(MappedFileTest, MappingAndViewsOutliveTheCallersHandle)
{
    const QString path = writeFile(64);
    FileHandle fd = OpenRead(path);
    FileMapping mapping;
    ASSERT_TRUE(mapping.Create(fd, false));
    MappedView first = mapping.MapView(0);
    CloseFile(fd);
    CloseFile(fd); // closing twice is harmless
    EXPECT_EQ(fd, kInvalidFile);
    MappedView second = mapping.MapView(32);
    ASSERT_TRUE(second.isValid());
    EXPECT_EQ(bytes(second), m_content.mid(32));
    mapping.Close();
    MappedView moved = std::move(first);
    EXPECT_FALSE(first.isValid());
    EXPECT_EQ(bytes(moved), m_content);
}
