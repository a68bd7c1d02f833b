// The main dialog's FLAC and Ogg Vorbis methods: messages, members, pause and the
// document kept on a failed save.
#include "app/globals.h"
#include "app/main_dialog.h"
#include "codecs/decoders/flac_decoder.h"
#include "app/codecs/flac_ogg_globals.h"
#include "codecs/decoders/ogg_decoder.h"
#include "codecs/encoders/ogg_encoder.h"
#include "codecs/common/flacogg_test_support.h"
#include "app/shell_fixture.h"

#include "platform/system/file_io.h"
#include "ui/message_box.h"

#include <QElapsedTimer>
#include <QTimer>

using namespace plenvo;
using namespace plenvo::codecs;
using namespace flacoggtest;

namespace {

// Checks the dialog's FLAC and Ogg Vorbis methods by their return codes, message boxes, members
// and the files they leave. A test makes a dialog, sets paths and settings in its members, calls a
// method and looks at the outcome. The FLAC error code and its message flags are globals that
// outlive a dialog, so TearDown puts both back before the base class finishes. Otherwise an error
// or a silenced box from one test would change the next.
class FlacOggDialogTest : public ShellTest {
protected:
    QString path(const QString& name) const { return m_dir.path() + "/" + name; }
    void TearDown() override
    {
        g_nFlacDecoderError = kFlacNoError;
        g_nFlacDecoderMessageFlags = 0;
        ShellTest::TearDown();
    }
};

TEST_F(FlacOggDialogTest, FlacErrorBoxNamesTheCauseUntilSilenced)
{
    CPlenvov10Dlg& dlg = makeDialog(false);
    g_nFlacDecoderError = kFlacNoError;
    // With no error recorded the report returns 0 and shows nothing. With an error it returns 1,
    // even when the box itself has been silenced.
    EXPECT_EQ(dlg.ReportFlacDecodeError("/music/a.flac"), 0);
    EXPECT_TRUE(ShownMessageBoxes().isEmpty());

    g_nFlacDecoderError = 2;
    // The answer is queued before the call, because the box takes it from the queue while the
    // report is still running.
    QueueMessageBoxAnswer(IDOK);
    EXPECT_EQ(dlg.ReportFlacDecodeError("/music/a.flac"), 1);
    ASSERT_EQ(ShownMessageBoxes().size(), 1);
    EXPECT_EQ(ShownMessageBoxes()[0].text,
              "Sorry but the file /music/a.flac has errors.  The frame's data does not match the "
              "CRC in the footer.");
    EXPECT_TRUE(ShownMessageBoxes()[0].style & MB_ICONINFORMATION);

    // The same status is reported again; ticking the check silences later boxes.
    QueueMessageBoxAnswer(IDOK | int(MB_DONOTSHOWAGAIN));
    EXPECT_EQ(dlg.ReportFlacDecodeError("/music/a.flac"), 1);
    g_nFlacDecoderError = 4; // libFLAC 1.4's BAD_METADATA is an error, not "none"
    EXPECT_EQ(dlg.ReportFlacDecodeError("/music/b.flac"), 1);
    // Three errors were reported but only two boxes came up: one answered with OK, one with the
    // tick. The third stays silent although both its code and its file are different.
    EXPECT_EQ(ShownMessageBoxes().size(), 2);
}

TEST_F(FlacOggDialogTest, ConverterFlacDecodeOfDamagedFileShowsTheBoxAndLeavesNoOutput)
{
    PLENVO_REQUIRE_TOOLS("sox", "flac");
    ASSERT_TRUE(MakeWav(path("src.wav"), 24, 2, 2.0, 96000));
    ASSERT_TRUE(RunTool("flac", {"-s", "-f", "-o", path("src.flac"), path("src.wav")}));
    CPlenvov10Dlg& dlg = makeDialog(false);
    dlg.m_strOpenPath = path("src.flac");
    dlg.m_strOutWav = path("out.wav");
    ASSERT_EQ(dlg.DecodeFlacToWav(), 0);
    EXPECT_EQ(dlg.m_nBitsPerSample, 24);
    EXPECT_EQ(dlg.m_nSourceChannels, 2);
    EXPECT_EQ(dlg.m_nSourceSampleRate, 96000);
    const WavData w = ParseWavFile(path("out.wav"));
    // 96000 frames x 2 channels x 3 bytes = 576000 bytes per second: the 24-bit samples are packed
    // into three bytes, not padded to four.
    EXPECT_EQ(w.byteRate, 96000u * 2 * 3);

    QByteArray bytes = ReadAll(path("src.flac"));
    // Inverts 100 bytes in the middle. The start of the file stays intact, so the decoder begins
    // normally and meets the damage later, and inverting is sure to change each byte where a fixed
    // value might not.
    for (int i = bytes.size() / 2; i < bytes.size() / 2 + 100; ++i)
        bytes[i] = char(~bytes[i]);
    ASSERT_TRUE(WriteAll(path("bad.flac"), bytes));
    dlg.m_strOpenPath = path("bad.flac");
    dlg.m_strOutWav = path("bad.wav");
    ClearShownMessageBoxes();
    EXPECT_EQ(dlg.DecodeFlacToWav(), 1);
    ASSERT_EQ(ShownMessageBoxes().size(), 1);
    // Only the start of the text is compared, as the cause named after it depends on which fault
    // the decoder meets first.
    EXPECT_TRUE(ShownMessageBoxes()[0].text.startsWith("Sorry but the file " + path("bad.flac")));
    // The part decoded before the damage must not stay behind as a WAV that looks finished.
    EXPECT_FALSE(QFile::exists(path("bad.wav")));
}

// The batch decoder holds in a pause until Continue and then completes; its
// members describe the stream.
TEST_F(FlacOggDialogTest, BatchOggDecodeHoldsInPauseUntilContinue)
{
    PLENVO_REQUIRE_TOOLS("sox", "oggenc");
    ASSERT_TRUE(MakeWav(path("src.wav"), 16, 1, 1.0, 22050));
    ASSERT_TRUE(RunTool("oggenc", {"-Q", "-b", "64", "-o", path("src.ogg"), path("src.wav")}));
    CPlenvov10Dlg& dlg = makeDialog(false);
    dlg.m_nModeCode = 1;
    dlg.m_bPauseRequested = 1;
    // Continue once the decoder's pause wait blocks for events.
    bool sawWaiting = false;
    bool blocked = false;
    // Set up before the decode, because DecodeOggToWav does not return while it is paused. The
    // callback notes whether the decoder was really waiting and then ends the wait.
    test::RunWhenEventLoopBlocks(
        [&] {
            sawWaiting = dlg.m_bPausedWaiting != 0;
            dlg.m_bPauseRequested = 1; // Continue
        },
        1, &blocked);
    int fd = CreateAlways(path("test.pcm"));
    EXPECT_EQ(dlg.DecodeOggToWav(&fd, path("src.ogg")), 0);
    EXPECT_TRUE(blocked);
    EXPECT_TRUE(sawWaiting);
    EXPECT_EQ(dlg.m_bPausedWaiting, 0);
    ASSERT_NE(fd, kInvalidFile);
    // The output has a WAV header in spite of its name: 44 bytes + 22050 mono samples x 2 bytes =
    // 44144.
    EXPECT_EQ(GetFileSize64(fd), 44 + 22050 * 2);
    CloseFile(fd);
    EXPECT_EQ(dlg.m_nChannels, 1);
    EXPECT_EQ(dlg.m_nBitsPerSample, 16);
    EXPECT_GT(dlg.m_nOggBitrateNominal, 0);

    // A missing source: the handle is closed and marked invalid, the box shown.
    fd = CreateAlways(path("test2.pcm"));
    ClearShownMessageBoxes();
    EXPECT_EQ(dlg.DecodeOggToWav(&fd, path("none.ogg")), 1);
    EXPECT_EQ(fd, kInvalidFile);
    EXPECT_EQ(ShownMessageBoxes().size(), 1);
}

// A save that cannot complete keeps the document as it was.
TEST_F(FlacOggDialogTest, FailedSavesKeepTheDocument)
{
    CPlenvov10Dlg& dlg = makeDialog(false);
    // Plain text is enough for a document here, since the test only asks that the bytes stay the
    // same and the working file is missing anyway.
    ASSERT_TRUE(WriteAll(path("doc.flac"), "document"));
    ASSERT_TRUE(WriteAll(path("doc.ogg"), "document"));
    dlg.m_strFileName = path("missing.tmp");
    dlg.m_strOpenPath = path("doc.flac");
    EXPECT_EQ(dlg.SaveFlacFile(), 0);
    dlg.m_strOpenPath = path("doc.ogg");
    EXPECT_EQ(dlg.SaveOggFile(), 0);
    EXPECT_EQ(ReadAll(path("doc.flac")), QByteArray("document"));
    EXPECT_EQ(ReadAll(path("doc.ogg")), QByteArray("document"));
    // One box for each of the two failed saves.
    EXPECT_EQ(ShownMessageBoxes().size(), 2);
}

TEST_F(FlacOggDialogTest, EncodersUseTheSettingsAndTheOpenStreamsSerial)
{
    PLENVO_REQUIRE_TOOLS("sox");
    ASSERT_TRUE(MakeWav(path("work.wav"), 16, 2, 1.0));
    CPlenvov10Dlg& dlg = makeDialog(false);
    dlg.m_nModeCode = -1;
    dlg.m_nFileType = FILE_TYPE_WAV;
    dlg.m_strFileName = path("work.wav");
    dlg.m_strOutFlac = path("out.flac");
    dlg.m_strOutOgg = path("out.ogg");
    dlg.m_encoder.m_flac.m_nLevel = 5;
    dlg.m_encoder.m_flac.m_bVerify = 1;
    dlg.m_encoder.m_ogg.m_nVbrMethod = kOggConstant;
    dlg.m_encoder.m_ogg.m_nNominalBitrate = 96000;
    // Reading 777 back from the stream shows that the encoder took the serial from the dialog and
    // did not pick one itself.
    dlg.m_nOggSerial = 777;
    EXPECT_EQ(dlg.EncodeWavToFlac(), 0);
    EXPECT_EQ(dlg.EncodeWavToOgg(), 0);
    OggStreamFacts f;
    ASSERT_TRUE(ReadOggStreamFacts(path("out.ogg"), &f, nullptr));
    EXPECT_EQ(f.serial, 777);
    EXPECT_EQ(f.bitrateNominal, 96000);
    // With the constant method the upper limit equals the nominal rate, so both fields read 96000.
    EXPECT_EQ(f.bitrateUpper, 96000);
    EXPECT_TRUE(QFile::exists(path("out.flac")));
}

} // namespace
