// A file left alone for what it or its folder is: every message form that names
// the file with such a code says so, in one wording; other codes are untouched.
#include <gtest/gtest.h>

#include "base/file_error_text.h"
#include "base/string_ids.h"
#include "base/user_message.h"
#include "base/win_error.h"

#include <cerrno>

using namespace plenvo;

namespace {

const QString kFile = QStringLiteral("/music/ro/w16.wav");
const QString kReadOnly = "Sorry, but the file " + kFile + " is marked read-only: it was left as it is.";
const QString kFolder = "Sorry, but the file " + kFile
    + " was left as it is: its folder /music/ro cannot be written. Permission denied.";
const QString kNewFile = "Sorry, but the file " + kFile + " cannot be created: its folder /music/ro cannot be written. ";

TEST(LeftAsItIs, EveryFormNamingTheFileSaysItOnce)
{
    const uint32_t folder = FolderDenied(ERROR_ACCESS_DENIED);
    const struct {
        const char* name;
        UserMessage message;
        QString expected;
    } cases[] = {
        {"system error, read-only", FileSystemErrorMessage(kFile, ERROR_FILE_READ_ONLY), kReadOnly},
        {"write error, read-only", WriteErrorMessage(kFile, ERROR_FILE_READ_ONLY), kReadOnly},
        {"file text, read-only", FileTextMessage(sid::kCannotBeCreated, kFile, ERROR_FILE_READ_ONLY), kReadOnly},
        {"system error, folder", FileSystemErrorMessage(kFile, folder), kFolder},
        {"write error, folder", WriteErrorMessage(kFile, folder), kFolder},
        {"file text, folder", FileTextMessage(sid::kCannotBeCreated, kFile, folder), kFolder},
        {"file error, folder", FileErrorMessage(sid::kCannotBeOpened, kFile, 0, folder, 1), kFolder},
        {"file error, read-only", FileErrorMessage(sid::kCannotBeOpened, kFile, 0, ERROR_FILE_READ_ONLY, 3),
         kReadOnly},
        // A file to be made: not there to be left, so not said to be.
        {"file text, new file", FileTextMessage(sid::kCannotBeCreated, kFile, FolderDeniedNewFile(ERROR_ACCESS_DENIED)),
         kNewFile + "Permission denied."},
        {"write error, new file", WriteErrorMessage(kFile, FolderDeniedNewFile(ERROR_ACCESS_DENIED)),
         kNewFile + "Permission denied."},
        // A read-only file system: the denial's code, the file system's reason.
        {"file text, new file, read-only mount",
         FileTextMessage(sid::kCannotBeCreated, kFile, OnReadOnlyFileSystem(FolderDeniedNewFile(ERROR_ACCESS_DENIED))),
         kNewFile + "Read-only file system."},
        {"file error, read-only mount", FileErrorMessage(sid::kCannotBeOpened, kFile, 0, OnReadOnlyFileSystem(folder), 1),
         "Sorry, but the file " + kFile + " was left as it is: its folder /music/ro cannot be written. "
             "Read-only file system."},
        // A folder gone: said of the folder, without the system's "no such file".
        {"write error, folder gone", WriteErrorMessage(kFile, FolderGone(ERROR_FILE_NOT_FOUND)),
         "Sorry, but the file " + kFile + " cannot be written: its folder /music/ro no longer exists."},
        {"system error, folder gone", FileSystemErrorMessage(kFile, FolderGone(ERROR_PATH_NOT_FOUND)),
         "Sorry, but the file " + kFile + " cannot be written: its folder /music/ro no longer exists."},
        // The plain denial still blames the file, as it is the file's.
        {"write error, denied", WriteErrorMessage(kFile, ERROR_ACCESS_DENIED),
         "Sorry, but an error of write has occurred on the output file: " + kFile + ". Permission denied."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UserMessageText(c.message).value_or("<none>").toStdString(), c.expected.toStdString()) << c.name;
}

TEST(LeftAsItIs, AFolderDenialKeepsItsSystemReasonAndNeedsAName)
{
    const uint32_t folder = FolderDenied(ERROR_ACCESS_DENIED);
    EXPECT_EQ(ErrnoFromWin32Error(folder), EACCES);
    EXPECT_EQ(SystemErrorMessage(folder), SystemErrorMessage(ERROR_ACCESS_DENIED));
    // A read-only file system's denial keeps the denial's code under its marks.
    const uint32_t readOnly = OnReadOnlyFileSystem(FolderDeniedNewFile(ERROR_ACCESS_DENIED));
    EXPECT_EQ(UnmarkedCode(readOnly), ERROR_ACCESS_DENIED);
    EXPECT_EQ(ErrnoFromWin32Error(readOnly), EROFS);
    EXPECT_FALSE(LeftAsItIsText(QString(), folder));
    EXPECT_FALSE(LeftAsItIsText(kFile, ERROR_ACCESS_DENIED));
    // A file at the root: the root is its folder.
    EXPECT_EQ(LeftAsItIsText("/w.wav", folder),
              "Sorry, but the file /w.wav was left as it is: its folder / cannot be written. Permission denied.");
    // The file-error sentence keeps its closing tail.
    EXPECT_EQ(ComposeFileErrorText(" cannot be opened. ", kFile, " Therefore, the test will be stopped.", folder, 1),
              kFolder + " Therefore, the test will be stopped.");
}

} // namespace
