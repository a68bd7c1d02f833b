// DecodeMp3ToWav through the main dialog: the converter's progress reaches 100,
// a stop removes the output and tells the converting dialog, OnMp3DllNotify
// stops the library.
#include "codecs/common/acm_fixtures.h"

#include "app/jobs/dialog_job_host.h"
#include "app/shell_fixture.h"
#include "codecs/common/acm_state.h"
#include "platform/mp3lib/mp3lib.h"

#include <algorithm>

using namespace plenvo;
using namespace acmfix;

namespace {

// Decodes an MP3 to WAV through the main dialog and checks the result codes, the messages sent to
// the progress window and how a stop ends the work. makeMp3 builds the source with sox and lame
// and returns an empty string if either is missing or fails, on which the test skips itself. The
// last test calls the gain analysis directly with the dialog's job host, to see a stop request
// reach the library.
class Mp3DialogTest : public ShellTest {
protected:
    QString path(const QString& n) const { return m_dir.filePath(n); }
    QString makeMp3()
    {
        if (!HaveTool("sox") || !HaveTool("lame") || !MakeSoxSweepWav(path("s.wav"), 44100, 2, 1.0)
            || !RunToolOutput("lame", {"--quiet", path("s.wav"), path("s.mp3")}))
            return {};
        return path("s.mp3");
    }
};

TEST_F(Mp3DialogTest, ConverterDecodeCompletesTheBar)
{
    const QString mp3 = makeMp3();
    if (mp3.isEmpty())
        GTEST_SKIP() << "sox or lame missing";
    CPlenvov10Dlg& dlg = makeDialog();
    RecordingWindow progress;
    dlg.SetConvertProgressWnd(&progress);
    // This state lives outside the dialog, so a format chosen earlier could change the output and
    // spoil the checks on channels, rate and samples.
    plenvo::codecs::AcmState().chosenFormat.reset();
    dlg.m_strFileName = mp3;
    dlg.m_strOutWav = path("out.wav");
    dlg.m_bMp3File = 1;
    EXPECT_EQ(dlg.DecodeMp3ToWav(), 0);
    EXPECT_EQ(dlg.m_nConvertPercent, 100);
    const auto steps = std::count(progress.messages.begin(), progress.messages.end(), WM_APP + 0x01);
    // At least one step message for each percent; more are allowed.
    EXPECT_GE(steps, 100);
    EXPECT_EQ(dlg.m_nDecodedChannels, 2);
    EXPECT_EQ(dlg.m_nDecodedSampleRate, 44100);
    // The samples must match mpg123 exactly. Its -s option writes bare samples to standard output,
    // so they are compared with the data chunk and not with the whole WAV.
    if (HaveTool("mpg123"))
        EXPECT_EQ(readWav(dlg.m_strOutWav)->data, *RunToolOutput("mpg123", {"-q", "-s", mp3}));
    EXPECT_TRUE(ShownMessageBoxes().isEmpty());
}

TEST_F(Mp3DialogTest, StopRemovesTheOutputAndClosesTheConvertingDialog)
{
    const QString mp3 = makeMp3();
    if (mp3.isEmpty())
        GTEST_SKIP() << "sox or lame missing";
    CPlenvov10Dlg& dlg = makeDialog();
    RecordingWindow progress;
    dlg.SetConvertProgressWnd(&progress);
    dlg.m_strFileName = mp3;
    dlg.m_strOutWav = path("out.wav");
    dlg.m_bMp3File = 1;
    dlg.m_bStopRequested = 1;
    EXPECT_EQ(dlg.DecodeMp3ToWav(), 2);
    EXPECT_FALSE(QFile::exists(dlg.m_strOutWav));
    // Guards the index below: size() is unsigned, so size() - 2 would wrap to a huge number with
    // fewer than two messages.
    ASSERT_GE(progress.messages.size(), 2u);
    EXPECT_EQ(progress.messages[progress.messages.size() - 2], WM_APP + 0x02);
    EXPECT_EQ(progress.messages.back(), WM_APP + 0x08);

    // In a batch job the stop is result 1.
    dlg.m_bJobRunning = 1;
    // Set again so that this run does not depend on what the first one left in the flag.
    dlg.m_bStopRequested = 1;
    EXPECT_EQ(dlg.DecodeMp3ToWav(), 1);
    EXPECT_FALSE(QFile::exists(dlg.m_strOutWav));
    dlg.m_bJobRunning = 0;
}

TEST_F(Mp3DialogTest, NotifyTurnsAStopIntoTheLibrarysAbort)
{
    const QString mp3 = makeMp3();
    if (mp3.isEmpty())
        GTEST_SKIP() << "sox or lame missing";
    CPlenvov10Dlg& dlg = makeDialog();
    // The library's analysis polls the handler through the dialog's job host; a
    // stop makes it return 6.
    dlg.m_bStopRequested = 1;
    DialogJobHost host(dlg);
    float a = 0, b = 0, c = 0, d = 0;
    EXPECT_EQ(beGetRadioGain(mp3, &host, nullptr, &a, &b, &c, &d, nullptr, 0, 0), kMp3LibStopped);
    EXPECT_EQ(dlg.m_bPauseRequested, 0);
}

} // namespace
