// The file stream: bounded reads into the mapping, integer reads, files that
// cannot be read, and the exception family.
#include "codecs/info/mpa_stream.h"
#include "mpa_test_support.h"

#include <QTemporaryDir>
#include <cstring>

using namespace mpatest;

namespace {

class StreamTest : public ::testing::Test {
public:
    QTemporaryDir dir;
    QString Write(const QByteArray& bytes, const QString& name = QStringLiteral("f.bin"))
    {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(WriteAll(path, bytes));
        return path;
    }
};

struct ReadCase {
    quint32 count;
    quint32 offset;
    bool ok;
};

TEST_F(StreamTest, ReadsAreBoundedByTheFile)
{
    QByteArray bytes;
    for (int i = 0; i < 100; ++i)
        bytes += char(i);
    CMPAFileStream mapped(Write(bytes));
    ASSERT_EQ(mapped.GetLength(), 100u);
    ASSERT_NE(mapped.GetMappedBegin(), nullptr);
    EXPECT_EQ(mapped.GetMappedEnd() - mapped.GetMappedBegin(), 100);
    const CMPAWindowStream window(mapped.GetFileName(), mapped.GetHandle(), mapped.GetLength());

    const ReadCase cases[] = {
        {4, 0, true},     {100, 0, true},          {4, 96, true}, // last bytes of the file
        {1, 99, true},    {5, 96, false},          {101, 0, false},
        {1, 100, false},  {0xFFFFFFFFu, 1, false}, {2, 0xFFFFFFFFu, false},
        {0x80000000u, 0x80000000u, false},
    };
    for (const CMPAStream* s : {static_cast<const CMPAStream*>(&mapped), static_cast<const CMPAStream*>(&window)}) {
        SCOPED_TRACE(s == &mapped ? "mapped" : "window");
        for (const ReadCase& c : cases) {
            SCOPED_TRACE(testing::Message() << "count " << c.count << " offset " << c.offset);
            quint32 offset = c.offset;
            const uchar* p = s->GetBytes(c.count, offset, true);
            if (c.ok) {
                ASSERT_NE(p, nullptr);
                EXPECT_EQ(*p, uchar(c.offset));
                EXPECT_EQ(offset, c.offset + c.count);
            } else {
                EXPECT_EQ(p, nullptr);
                EXPECT_EQ(offset, c.offset);
            }
        }
        quint32 offset = 10;
        EXPECT_NE(s->GetBytes(4, offset, false), nullptr);
        EXPECT_EQ(offset, 10u);
    }
}

TEST_F(StreamTest, TheMovingWindowGivesTheFilesBytesWhereverItIs)
{
    // Several windows' worth, read forwards across their edges, backwards a
    // little (as an exact header search does) and far back.
    QByteArray bytes(700 * 1024, Qt::Uninitialized);
    quint32 x = 12345;
    for (char& b : bytes) {
        x = x * 1103515245u + 12345u;
        b = char(x >> 24);
    }
    CMPAFileStream mapped(Write(bytes));
    ASSERT_NE(mapped.GetMappedBegin(), nullptr);
    const CMPAWindowStream window(mapped.GetFileName(), mapped.GetHandle(), mapped.GetLength());
    const quint32 size = quint32(bytes.size());
    const ReadCase reads[] = {
        {4, 0, true},           {4, 262140, true},      {8, 262142, true},     {4, 262141, true},
        {4, 262139, true},      {4, 400000, true},      {4, 399997, true},     {300000, 1000, true},
        {4, 10, true},          {4, size - 4, true},    {4, size - 7, true},   {1, size - 1, true},
        {5, size - 4, false},   {4, size, false},       {4, 524288, true},     {4, 524285, true},
    };
    for (const ReadCase& c : reads) {
        SCOPED_TRACE(testing::Message() << "count " << c.count << " offset " << c.offset);
        quint32 offset = c.offset;
        const uchar* p = window.GetBytes(c.count, offset, false);
        if (!c.ok) {
            EXPECT_EQ(p, nullptr);
            continue;
        }
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(memcmp(p, mapped.GetMappedBegin() + c.offset, c.count), 0);
    }
}

TEST_F(StreamTest, IntegerReads)
{
    CMPAFileStream s(Write(QByteArray::fromHex("1234567890")));
    quint32 offset = 0;
    EXPECT_EQ(s.GetBEInt(2, offset, false), 0x1234u);
    EXPECT_EQ(s.GetLEInt(2, offset, false), 0x3412u);
    EXPECT_EQ(s.GetBEInt(4, offset, true), 0x12345678u);
    EXPECT_EQ(offset, 4u);
    EXPECT_EQ(s.GetLEInt(1, offset, true), 0x90u);
    EXPECT_EQ(offset, 5u);

    offset = 2;
    EXPECT_EQ(s.GetBEInt(4, offset, true), 0u); // would cross the end
    EXPECT_EQ(offset, 2u);
    EXPECT_EQ(s.GetLEInt(0, offset, true), 0u);
    EXPECT_EQ(s.GetBEInt(5, offset, true), 0u);
    EXPECT_EQ(offset, 2u);
}

TEST_F(StreamTest, UnreadableFilesGiveAStreamWithoutBytes)
{
    struct Case {
        const char* what;
        QString path;
        quint32 length;
    } cases[] = {
        {"missing", dir.filePath("missing.mp3"), 0xFFFFFFFFu},
        {"empty", Write(QByteArray(), "empty.mp3"), 0u},
        {"folder", dir.path(), 0xFFFFFFFFu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CMPAFileStream s(c.path);
        EXPECT_EQ(s.GetLength(), c.length);
        EXPECT_EQ(s.GetMappedBegin(), nullptr);
        EXPECT_EQ(s.GetMappedEnd(), nullptr);
        quint32 offset = 0;
        EXPECT_EQ(s.GetBytes(0, offset, true), nullptr);
        EXPECT_EQ(s.GetBytes(1, offset, true), nullptr);
        EXPECT_EQ(s.GetBEInt(4, offset, true), 0u);
        EXPECT_EQ(offset, 0u);
    }
}

TEST_F(StreamTest, FilesOf4GiBAndMoreAreRefused)
{
    // Offsets are 32-bit: such a file is treated as unreadable, not wrapped.
    const QString path = Write(QByteArray("ID3"), "huge.mp3");
    QFile f(path);
    ASSERT_TRUE(f.resize(qint64(0x100000000LL) + 417)) << "the test folder cannot hold a sparse 4 GiB file";
    CMPAFileStream s(path);
    EXPECT_EQ(s.GetMappedBegin(), nullptr);
    EXPECT_EQ(s.GetLength(), 0xFFFFFFFFu);
    quint32 offset = 0;
    EXPECT_EQ(s.GetBytes(3, offset, false), nullptr);
}

TEST_F(StreamTest, NonLatinPath)
{
    CMPAFileStream s(Write(QByteArray("abc"), QStringLiteral("Ünïcødé 曲.mp3")));
    EXPECT_EQ(s.GetLength(), 3u);
    EXPECT_NE(s.GetMappedBegin(), nullptr);
}

TEST(MpaException, CodesTextsAndCatching)
{
    EXPECT_EQ(CMPAException(MPA_NO_FRAME_IN_TOLERANCE).GetErrorDescription(),
              QStringLiteral("No frame found within tolerance range."));
    EXPECT_EQ(CMPAException(MPA_HEADER_CORRUPT).GetErrorDescription(),
              QStringLiteral("Header corrupt"));
    EXPECT_EQ(CMPAException(MPA_FREE_BITRATE).GetErrorDescription(),
              QStringLiteral("Free Bitrate currently not supported"));
    EXPECT_EQ(CMPAException(MPA_INCOMPATIBLE_HEADER).GetErrorDescription(),
              QStringLiteral("Incompatible Header"));
    EXPECT_EQ(CMPAException(MPA_CORRUPT_LYRICS3_TAG).GetErrorDescription(),
              QStringLiteral("Corrupt Lyrics3 Tag"));

    const CMPAEndOfFileException eof;
    EXPECT_EQ(eof.m_ErrorCode, MPA_END_OF_FILE);
    EXPECT_EQ(eof.GetErrorDescription(),
              QStringLiteral("No frame found before end of file was reached."));

    // A handler for the base catches both; one for the end of file only its own.
    try {
        throw CMPAEndOfFileException();
    } catch (const CMPAException& e) {
        EXPECT_EQ(e.GetErrorCode(), MPA_END_OF_FILE);
    }
    bool caughtAsBase = false;
    try {
        try {
            throw CMPAException(MPA_HEADER_CORRUPT);
        } catch (const CMPAEndOfFileException&) {
            ADD_FAILURE() << "a header error is not an end of file";
        }
    } catch (const CMPAException& e) {
        caughtAsBase = e.GetErrorCode() == MPA_HEADER_CORRUPT;
    }
    EXPECT_TRUE(caughtAsBase);
}

} // namespace
