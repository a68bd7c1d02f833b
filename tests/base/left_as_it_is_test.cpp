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
