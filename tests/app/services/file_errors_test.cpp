#include <gtest/gtest.h>

#include "app/services/file_errors.h"
#include "base/string_ids.h"
#include "ui/message_box.h"
#include "service_strings.h"

using namespace plenvo;

namespace {
const QString kOpenAction = QStringLiteral(" cannot be opened. ");
const QString kMapAction = QStringLiteral(" create a file mapping is impossible. ");
const QString kTail = QStringLiteral("Therefore, the test will be stopped.");
const QString kName = QStringLiteral("/m/song.wav");
constexpr uint32_t kSharingViolation = 32; // no cause text of its own
} // namespace

class FileErrorsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(test::LoadServiceStrings());
        SetDialogsScripted(true);
        ClearShownMessageBoxes();
        ClearMessageBoxAnswers();
        ResetFileErrorBoxResultForTests();
    }
    void TearDown() override { ResetFileErrorBoxResultForTests(); }
};

TEST_F(FileErrorsTest, CauseCodesIgnoreTheLayout)
{
    const struct {
        uint32_t code;
        const char* cause;
    } causes[] = {
        {2, " impossible. Because the file does not exist."},
        {3, " impossible. Because the file path does not exist."},
        {4, ". Because too many files are opened."},
        {5, " impossible. Because access to the file is prohibited."},
        {123, " impossible. Because of the incorrect file name, name of folder or disk name."},
        {206, " impossible. Because the file name or its extension is too long."},
        {1920, " impossible. Because the system cannot get access to the file."},
    };
    // An action that is no sentence of its own takes the cause whole.
    const QString copyAction = QStringLiteral(" copy the file /m/s.tmp into the file ");
    for (const auto& c : causes) {
        // After an action that ends its sentence the cause starts at its "Because":
        // one full stop and one blank between them.
        const QString because = QString::fromLatin1(c.cause).mid(QString::fromLatin1(c.cause).indexOf("Because"));
        for (quint16 layout : {0, 1, 2, 3, 4, 5, 6, 999}) {
            EXPECT_EQ(ComposeFileErrorText(kOpenAction, kName, kTail, c.code, layout),
                      "Sorry, but the file " + kName + kOpenAction + because + kTail)
                << c.code << " layout " << layout;
            EXPECT_EQ(ComposeFileErrorText(kOpenAction, "", "", c.code, layout),
                      "Sorry, but " + kOpenAction + because)
                << c.code << " layout " << layout;
            EXPECT_EQ(ComposeFileErrorText(kMapAction, "", "", c.code, layout), "Sorry, but " + kMapAction + because)
                << c.code << " layout " << layout;
            EXPECT_EQ(ComposeFileErrorText(copyAction, kName, kTail, c.code, layout),
                      "Sorry, but the file " + kName + copyAction + c.cause + kTail)
                << c.code << " layout " << layout;
        }
    }
}

TEST_F(FileErrorsTest, OtherCodesFollowTheLayout)
{
    const QString sys = GetSystemErrorText(kSharingViolation);
    const struct {
        quint16 layout;
        QString fileName;
        QString expected;
    } cases[] = {
        {ActionImpossible, kName, "Sorry, but " + kOpenAction + " impossible. " + sys + kTail},
        {FileThenAction, kName, "Sorry, but the file " + kName + kOpenAction + sys + kTail},
        {FileThenAction, "", "Sorry, but " + kOpenAction + sys + kTail},
        {ActionThenFile, kName, kOpenAction + kName + ". " + sys + kTail},
        {ActionFileImpossible, kName,
         "Sorry, but " + kOpenAction + kName + " impossible. " + sys + kTail},
        {ForFile, kName, "Sorry, but for file " + kName + kOpenAction + sys + kTail},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ComposeFileErrorText(kOpenAction, c.fileName, kTail, kSharingViolation,
                                       c.layout),
                  c.expected)
            << "layout " << c.layout;
    }
    EXPECT_EQ(ComposeFileErrorText(kMapAction, "", "", kSharingViolation, ForFile),
              "Sorry, but for file " + kMapAction + sys);
    for (quint16 layout : {2, 6, 0xFFFF})
        EXPECT_FALSE(ComposeFileErrorText(kOpenAction, kName, kTail, kSharingViolation, layout))
            << layout;
}

TEST_F(FileErrorsTest, BoxIsShownUntilTheUserSilencesIt)
{
    ReportFileError(kOpenAction, kName, kTail, 5, FileThenAction);
    ASSERT_EQ(ShownMessageBoxes().size(), 1);
    const ShownMessageBox box = ShownMessageBoxes().front();
    EXPECT_EQ(box.text, "Sorry, but the file " + kName + kOpenAction
                            + "Because access to the file is prohibited." + kTail);
    EXPECT_EQ(box.caption, "Plenvo 8.8");
    EXPECT_EQ(box.style, 0x04040010u);
    EXPECT_EQ(FileErrorBoxResult(), IDOK);

    // An unused layout with a code outside the cause table shows and changes nothing.
    ReportFileError(kOpenAction, kName, kTail, kSharingViolation, 2);
    EXPECT_EQ(ShownMessageBoxes().size(), 1);
    EXPECT_EQ(FileErrorBoxResult(), IDOK);

    QueueMessageBoxAnswer(IDOK | int(MB_DONOTSHOWAGAIN));
    ReportFileError(kOpenAction, kName, kTail, kSharingViolation, FileThenAction);
    EXPECT_EQ(ShownMessageBoxes().size(), 2);
    EXPECT_EQ(FileErrorBoxResult(), IDOK | int(MB_DONOTSHOWAGAIN));

    // Silenced for every code and layout from now on.
    ReportFileError(kOpenAction, kName, kTail, 2, FileThenAction);
    ReportFileError(kOpenAction, "", "", kSharingViolation, ForFile);
    ReportFileError(kOpenAction, kName, kTail, kSharingViolation, ActionThenFile);
    EXPECT_EQ(ShownMessageBoxes().size(), 2);

    // Other message boxes of the program are not affected.
    ShowMessageBox("other", "", MB_OK);
    EXPECT_EQ(ShownMessageBoxes().size(), 3);
}

TEST_F(FileErrorsTest, CopyAndRenameNameSourceThenTargetAndSayImpossibleOnce)
{
    const QString tmp = QStringLiteral("/m/s.tmp");
    const QString bak = QStringLiteral("/m/s.bak");
    const QString tail = QStringLiteral(" Therefore, the operation saving will be canceled.");
    const QString sys = GetSystemErrorText(kSharingViolation);
    const struct {
        int verb, preposition;
        QString from, to;
        uint32_t code;
        QString expected;
    } cases[] = {
        {sid::kCopyTheFile, sid::kIntoTheFile, tmp, kName, 5,
         "Sorry, but  copy the file " + tmp + " into the file " + kName
             + " impossible. Because access to the file is prohibited." + tail},
        {sid::kCopyTheFile, sid::kIntoTheFile, tmp, kName, kSharingViolation,
         "Sorry, but  copy the file " + tmp + " into the file " + kName + " impossible. " + sys + tail},
        {sid::kRenameTheFile, sid::kInTheFile, kName, bak, 2,
         "Sorry, but  rename the file " + kName + " in the file " + bak
             + " impossible. Because the file does not exist." + tail},
        {sid::kRenameTheFile, sid::kInTheFile, kName, bak, kSharingViolation,
         "Sorry, but  rename the file " + kName + " in the file " + bak + " impossible. " + sys + tail},
    };
    for (const auto& c : cases) {
        ClearShownMessageBoxes();
        ReportFileTransferError(c.verb, c.from, c.preposition, c.to, tail, c.code);
        ASSERT_EQ(ShownMessageBoxes().size(), 1);
        const QString text = ShownMessageBoxes().front().text;
        EXPECT_EQ(text, c.expected) << c.code;
        EXPECT_EQ(text.count(QStringLiteral("impossible.")), 1) << text.toStdString();
    }
}

TEST(SystemErrorText, TrailingLineBreaksAreTrimmedInThreeSteps)
{
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"Access is denied.\r\n", "Access is denied."},
        {"Access is denied.\n", "Access is denied."},
        {"Access is denied.\r", "Access is denied."},
        {"Access is denied.\n\r", "Access is denied."},
        {"Access is denied.\r\n\r", "Access is denied."},
        {"Two.\r\n\r\n", "Two.\r\n"},
        {"Access is denied.", "Access is denied."},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TrimTrailingLineBreak(c.in), c.out) << c.in;

    EXPECT_TRUE(GetSystemErrorText(0).isEmpty());
    for (uint32_t code : {2u, 5u, 32u, 112u}) {
        const QString text = GetSystemErrorText(code);
        EXPECT_FALSE(text.endsWith(u'\n') || text.endsWith(u'\r')) << code;
    }
}

// One named file: the name fills its place in the sentence for a code with a cause
// text too, and the box is the one the user may silence.
TEST_F(FileErrorsTest, OneNamedFileIsNamedWhateverTheCode)
{
    const QString action = QStringLiteral(" open a temporary copy of the file ");
    const QString tmp = QStringLiteral("/m/s.tmp");
    const QString sys = GetSystemErrorText(kSharingViolation);
    const QString cannotContinue = QStringLiteral(" Sorry, but the program can not continue operation with the file: ");
    const struct {
        bool cannotContinue;
        uint32_t code;
        QString expected;
    } cases[] = {
        {false, 2, "Sorry, but " + action + kName + " impossible. Because the file does not exist." + kTail},
        {false, 4, "Sorry, but " + action + kName + ". Because too many files are opened." + kTail},
        {false, kSharingViolation, "Sorry, but " + action + kName + " impossible. " + sys + kTail},
        {true, 3, cannotContinue + tmp + ". " + GetSystemErrorText(3)},
        {true, kSharingViolation, cannotContinue + tmp + ". " + sys},
    };
    for (const auto& c : cases) {
        ClearShownMessageBoxes();
        if (c.cannotContinue)
            ReportCannotContinueWithFile(tmp, c.code);
        else
            ReportNamedFileError(action, kName, kTail, c.code);
        ASSERT_EQ(ShownMessageBoxes().size(), 1);
        const ShownMessageBox box = ShownMessageBoxes().front();
        EXPECT_EQ(box.text, c.expected) << c.code;
        EXPECT_EQ(box.style, 0x04040010u);
        EXPECT_LE(box.text.count(QStringLiteral("impossible")), 1) << box.text.toStdString();
    }

    QueueMessageBoxAnswer(IDOK | int(MB_DONOTSHOWAGAIN));
    ReportCannotContinueWithFile(tmp, 2);
    ReportCannotContinueWithFile(tmp, 2);
    ReportNamedFileError(action, kName, kTail, 2);
    EXPECT_EQ(ShownMessageBoxes().size(), 2);
}
