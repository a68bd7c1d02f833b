/*
 * Checks the file-handle calls on real files in a temporary folder, both for their results and for
 * the error code they leave. Failed opens run from a table, one row for each cause. Writes, reads,
 * seeks and a resize then share one handle in sequence, so the expected sizes and positions depend
 * on the calls before them.
 */
#include <gtest/gtest.h>

#include "platform/system/file_io.h"
#include "base/win_error.h"

#include <QFile>
#include <QTemporaryDir>

using namespace plenvo;

TEST(FileIo, OpenFailuresCarryTheCodesTheProgramWords)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("a.wav");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("RIFF");
    f.close();
    ASSERT_TRUE(QFile::link(file, dir.filePath("link.wav")));

    // Causes with a Windows code of their own expect that code; the last two rows expect
    // 0x20000000 with the errno value in the low bits, which keeps EISDIR and ELOOP apart.
    const struct {
        const char* what;
        FileHandle (*open)(const QString&, unsigned);
        QString path;
        unsigned options;
        uint32_t code;
    } cases[] = {
        {"missing", OpenRead, dir.filePath("none.wav"), kOpenDefault, ERROR_FILE_NOT_FOUND},
        {"folder missing", OpenReadWrite, dir.filePath("no/x.wav"), kOpenDefault, ERROR_FILE_NOT_FOUND},
        {"file as folder", OpenRead, file + "/x.wav", kOpenDefault, ERROR_PATH_NOT_FOUND},
        {"name too long", OpenRead, dir.filePath(QString(300, 'n')), kOpenDefault, ERROR_FILENAME_EXCED_RANGE},
        {"taken", CreateNew, file, kOpenDefault, ERROR_FILE_EXISTS},
        {"link taken", CreateNew, dir.filePath("link.wav"), kOpenDefault, ERROR_FILE_EXISTS},
        {"folder", OpenRead, dir.path(), kOpenDefault, 0x20000000u | EISDIR},
        {"link refused", OpenRead, dir.filePath("link.wav"), kOpenNoFollow, 0x20000000u | ELOOP},
    };
    for (const auto& c : cases) {
        // Reset for each row, since several rows expect the same code and a stale one would pass.
        SetLastError(ERROR_SUCCESS);
        FileHandle fd = c.open(c.path, c.options);
        EXPECT_EQ(fd, kInvalidFile) << c.what;
        EXPECT_EQ(GetLastError(), c.code) << c.what;
        CloseFile(fd);
    }
    ScopedFile viaLink(OpenRead(dir.filePath("link.wav")));
    EXPECT_TRUE(viaLink.isValid());
}

TEST(FileIo, ReadsWritesAndSizes)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("b.bin");
    ScopedFile fd(CreateAlways(path));
    ASSERT_TRUE(fd.isValid());
    ASSERT_TRUE(WriteAll(fd.get(), QByteArray("0123456789")));
    EXPECT_TRUE(WriteAll(fd.get(), "AB", 2, 20)); // a hole of zeros between
    EXPECT_EQ(GetFileSize64(fd.get()), 22);

    char buf[8] = {};
    // The file ends at 22, so only 4 of the 8 bytes from 18 exist: ReadAt returns the short count,
    // while ReadExact fails.
    EXPECT_EQ(ReadAt(fd.get(), buf, 8, 18), 4);
    EXPECT_EQ(QByteArray(buf, 4), QByteArray("\0\0AB", 4));
    EXPECT_FALSE(ReadExact(fd.get(), buf, 8, 18));
    EXPECT_EQ(GetLastError(), ERROR_HANDLE_EOF);

    EXPECT_EQ(SeekFile(fd.get(), 3), 3);
    ASSERT_TRUE(ReadExact(fd.get(), buf, 2));
    EXPECT_EQ(QByteArray(buf, 2), "34");
    // Reading 2 bytes from position 3 leaves it at 5.
    EXPECT_EQ(SeekFile(fd.get(), 0, SEEK_CUR), 5);

    EXPECT_TRUE(SetEndOfFile(fd.get(), 4));
    EXPECT_EQ(GetFileSize64(fd.get()), 4);
    EXPECT_TRUE(FlushFile(fd.get()));

    // CreateAlways empties an existing file.
    ScopedFile again(CreateAlways(path));
    EXPECT_EQ(GetFileSize64(again.get()), 0);
    // -1 tells a failure from the 0 of an empty file.
    EXPECT_EQ(GetFileSize64(kInvalidFile), -1);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}
