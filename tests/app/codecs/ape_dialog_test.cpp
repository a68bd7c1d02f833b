// The main dialog's APE methods: the open with its worker, the batch decoder's
// stop and pause through the dialog's own pump, the save and the converter
// encoder.
#include <gtest/gtest.h>

#include "codecs/common/ape_codec_test_support.h"
#include "app/globals.h"
#include "app/main_dialog.h"
#include "codecs/decoders/ape_decode_job.h"
#include "codecs/decoders/ape_decoder.h"
#include "codecs/encoders/ape_encoder.h"
#include "platform/system/profile.h"
#include "ui/message_box.h"
#include "ui/window_base.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

using namespace apecodectest;
using namespace plenvo;
using namespace plenvo::codecs;

namespace {

// Runs the main dialog's APE open, batch decode, save and converter encode on real files. The
// fixture prepares one WAV, its PCM bytes and a level 4000 APE of it, so a decode can be checked
// by comparing bytes with pcm. OpenAndWait drives the open and its worker; the other tests set
// mode and flag members first and then call the method directly. RecordingWindow stands in for a
// progress window and keeps the numbers of the messages it gets. Message boxes are scripted, and
// the tests read them back from a shared list that is emptied between checks.
class RecordingWindow : public WindowBase {
public:
    std::vector<unsigned> messages;

protected:
    LRESULT OnAppMessage(unsigned message, WPARAM, LPARAM) override
    {
        messages.push_back(message);
        return 0;
    }
};

class ApeDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        PLENVO_REQUIRE_TOOLS("sox");
        ASSERT_TRUE(dir.isValid());
        SetDialogsScripted(true);
        ClearShownMessageBoxes();
        profile = std::make_unique<Profile>(dir.filePath("profile.ini"));
        dlg = std::make_unique<CPlenvov10Dlg>(profile.get(), dir.filePath("data"));
        ASSERT_TRUE(dlg->OnInitDialog());

        wav = dir.filePath("music.wav");
        // Two channels, 16 bits, 44100 Hz and one second: the open test expects these same values
        // back from the APE stream.
        ASSERT_TRUE(MakeSoxWav(wav, {2, 16, 44100, 1.0}));
        pcm = WavData(wav);
        ape = dir.filePath("music.ape");
        ASSERT_TRUE(EncodeApeFixture(wav, ape, 4000));
    }

    void TearDown() override
    {
        dlg.reset();
        ClearShownMessageBoxes();
    }

    // Starts the open and waits for its worker as the Open command does.
    int OpenAndWait(const QString& path, const QString& working)
    {
        dlg->m_strOpenPath = path;
        dlg->g_pszSourcePath = path;
        dlg->g_pszWorkingPath = working;
        const int started = dlg->OpenApeFile();
        // A return of 0 may leave m_pApeDecodeJob null, so the worker is waited for only after a
        // started open.
        if (started) {
            EXPECT_TRUE(dlg->m_pApeDecodeJob->Worker().WaitPumping(60));
            // The busy flag must already be down when the wait returns, before any further events
            // are handled.
            EXPECT_EQ(dlg->g_bWorkerBusy.load(), 0);
            // A few extra turns of the event loop let queued events arrive before the caller reads
            // labels and boxes.
            for (int i = 0; i < 3; ++i)
                QCoreApplication::processEvents();
        }
        return started;
    }

    // Gives an empty string for a label that does not exist, so a missing control fails the text
    // comparison instead of crashing the test.
    QString Label(int id) const { return dlg->GetLabel(id) ? dlg->GetLabel(id)->text() : QString(); }

    // The order of these members matters: they are destroyed in reverse, so the dialog goes before
    // the profile it was given a pointer to, and both go before the folder with their files.
    QTemporaryDir dir;
    std::unique_ptr<Profile> profile;
    std::unique_ptr<CPlenvov10Dlg> dlg;
    QString wav, ape;
    QByteArray pcm;
};

TEST_F(ApeDialog, OpenReadsTheStreamAndItsWorkerWritesTheWorkingWav)
{
    const QString working = dir.filePath("music.tmp");
    ASSERT_EQ(OpenAndWait(ape, working), 1);
    EXPECT_EQ(dlg->m_nApeFileLevel, 4000);
    EXPECT_EQ(dlg->m_nSourceSampleRate, 44100);
    EXPECT_EQ(dlg->m_nBitsPerSample, 16);
    EXPECT_EQ(dlg->m_nChannels, 2);
    EXPECT_EQ(dlg->m_wFormatTag, 1);
    EXPECT_NEAR(dlg->m_nDurationMs, 1000, 1);
    EXPECT_EQ(Label(IDC_LABEL_AUDIO_FORMAT), "  Audio Format       APE");
    EXPECT_EQ(Label(IDC_LABEL_CHANNELS), "  Channels             2");
    EXPECT_EQ(Label(IDC_LABEL_BITS), "  Bits on Readout  16");
    EXPECT_EQ(Label(IDC_LABEL_FREQUENCY), "  Frequency          44100 Hz");
    EXPECT_EQ(dlg->m_pApeDecodeJob->ExitCode(), 0);
    // Skips the 44 header bytes and compares only samples: 44100 frames x 2 channels x 2 bytes =
    // 176400 bytes.
    EXPECT_TRUE(ReadAll(working).mid(44) == pcm);
    EXPECT_TRUE(ShownMessageBoxes().isEmpty());
}

TEST_F(ApeDialog, ADamagedFileEndsTheWorkerWithAMessageAndNoWorkingWav)
{
    QByteArray bytes = ReadAll(ape);
    const QString cut = dir.filePath("cut.ape");
    // Half of the file still has its start, so the open itself returns 1 and the damage comes up
    // only in the worker, which ends with exit code 1.
    ASSERT_TRUE(WriteAll(cut, bytes.left(bytes.size() / 2)));
    const QString working = dir.filePath("cut.tmp");
    ASSERT_EQ(OpenAndWait(cut, working), 1);
    EXPECT_EQ(dlg->m_pApeDecodeJob->ExitCode(), 1);
    EXPECT_FALSE(QFile::exists(working));
    const auto boxes = ShownMessageBoxes();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].text, "Sorry, but the file " + cut + " has errors. ");
}

TEST_F(ApeDialog, AFileThatIsNotApeIsReportedAndNoWorkerStarts)
{
    // A WAV is passed where an APE is expected. The open refuses it before a job exists, so there
    // is no worker to wait for.
    ASSERT_EQ(OpenAndWait(wav, dir.filePath("music.tmp")), 0);
    EXPECT_EQ(dlg->m_bOpenFailed, 1);
    EXPECT_FALSE(dlg->m_pApeDecodeJob);
    const auto boxes = ShownMessageBoxes();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].text.startsWith("Sorry, but the file " + wav + " cannot be read: it is not a valid APE file."))
        << boxes[0].text.toStdString();
}

TEST_F(ApeDialog, BatchDecodeWaitsInPauseAndStopsWithTheModesCleanUp)
{
    // Pause at the first block; Continue once the pause wait blocks for events.
    const QString out = dir.filePath("batch.wav");
    FileHandle fd = CreateAlways(out);
    dlg->m_nModeCode = 1;
    dlg->m_bPauseRequested = 1;
    bool blocked = false;
    bool sawWaiting = false;
    // Registered before the decode, because DecodeApeToPcm stays in its pause wait until something
    // lets it go on. Reading m_bPausedWaiting inside the callback tells a real wait from a decode
    // that ran straight through.
    test::RunWhenEventLoopBlocks(
        [this, &sawWaiting] {
            sawWaiting = dlg->m_bPausedWaiting != 0;
            dlg->TogglePause(1);
        },
        1, &blocked);
    ASSERT_EQ(dlg->DecodeApeToPcm(&fd, ape), 0);
    EXPECT_TRUE(blocked);
    EXPECT_TRUE(sawWaiting);
    EXPECT_EQ(dlg->m_bPausedWaiting, 0);
    // A finished decode leaves the handle open for the caller, who closes it before reading the
    // file; the stop further down hands back kInvalidFile instead.
    ASSERT_NE(fd, kInvalidFile);
    CloseFile(fd);
    EXPECT_TRUE(ReadAll(out).mid(44) == pcm);

    // A stop in batch converting closes the output and flushes the batch bar.
    RecordingWindow progress;
    dlg->SetBatchProgressWnd(&progress);
    dlg->m_nModeCode = 2;
    dlg->m_nPendingSteps = 2;
    dlg->m_bStopRequested = 1;
    fd = CreateAlways(out);
    EXPECT_EQ(dlg->DecodeApeToPcm(&fd, ape), 2);
    EXPECT_EQ(fd, kInvalidFile);
    ASSERT_FALSE(progress.messages.empty());
    EXPECT_EQ(progress.messages.back(), WM_BATCH_CONVERT_CANCELED);
    // The dialog outlives this local window, so its pointer is taken back before progress goes out
    // of scope.
    dlg->SetBatchProgressWnd(nullptr);
}

TEST_F(ApeDialog, SaveReplacesTheDocumentOnlyWhenTheEncodeCompletes)
{
    const QString doc = dir.filePath("document.ape");
    const QByteArray old = ReadAll(ape);
    ASSERT_TRUE(WriteAll(doc, old));
    dlg->m_strOpenPath = doc;
    // Differs from the 4000 of the old document, so reading 1000 back at the end proves that the
    // file was encoded anew.
    dlg->m_nApeFileLevel = 1000;

    // A working WAV that cannot be read: reported, the document kept.
    dlg->m_strFileName = dir.filePath("missing.tmp");
    EXPECT_EQ(dlg->SaveApeFile(), 0);
    EXPECT_EQ(ReadAll(doc), old);
    ASSERT_EQ(ShownMessageBoxes().size(), 1);
    EXPECT_TRUE(ShownMessageBoxes()[0].text.contains(doc));
    ClearShownMessageBoxes();

    // A stop keeps it too.
    dlg->m_strFileName = wav;
    // Nothing below clears this request, yet the next save returns 1: the stopped save has to use
    // it up.
    dlg->m_bStopRequested = 1;
    EXPECT_EQ(dlg->SaveApeFile(), 0);
    EXPECT_EQ(ReadAll(doc), old);

    // A complete save at the document's level.
    EXPECT_EQ(dlg->SaveApeFile(), 1);
    const ApeOpenResult info = ReadApeStreamInfo(doc);
    EXPECT_EQ(info.info.compressionLevel, 1000);
    FileHandle fd = CreateAlways(dir.filePath("check.wav"));
    plenvo::test::ScriptedJobHost host;
    ApeBatchDecodeInput b;
    b.sourcePath = doc;
    ASSERT_EQ(DecodeApeToOpenFile(fd, b, &host).code, kApeDecodeDone);
    CloseFile(fd);
    EXPECT_TRUE(ReadAll(dir.filePath("check.wav")).mid(44) == pcm);
    // The list was emptied after the first failure, so this covers the stopped save and the
    // complete one: neither shows a box.
    EXPECT_TRUE(ShownMessageBoxes().isEmpty());
}

TEST_F(ApeDialog, ConverterEncodesA32BitFloatWavFromItsSixteenBitCopy)
{
    const QString floatWav = dir.filePath("float.wav");
    ASSERT_TRUE(plenvo::test::RunTool("sox", {"-q", wav, "-b", "32", "-e", "floating-point", floatWav}).ok());

    dlg->m_nModeCode = -1;
    dlg->m_nFileType = FILE_TYPE_WAV;
    dlg->m_strFileName = floatWav;
    dlg->m_strOutApe = dir.filePath("float.ape");
    dlg->m_nApeFileLevel = 3000;
    RecordingWindow progress;
    dlg->SetConvertProgressWnd(&progress);
    EXPECT_EQ(dlg->EncodeWavToApe(true), 0);
    dlg->SetConvertProgressWnd(nullptr);
    const ApeOpenResult info = ReadApeStreamInfo(dlg->m_strOutApe);
    ASSERT_EQ(info.status, ApeOpenStatus::Ok);
    EXPECT_EQ(info.info.bitsPerSample, 16);
    EXPECT_EQ(info.info.channels, 2);
    // The size is that of the 16-bit samples, 176400 bytes; the float file holds twice as much,
    // 352800.
    EXPECT_EQ(info.info.dataBytes, quint64(pcm.size()));
    EXPECT_FALSE(progress.messages.empty());
    EXPECT_FALSE(QFile::exists(dir.filePath("32_24.wav"))) << "the copy is scratch";
}

} // namespace
