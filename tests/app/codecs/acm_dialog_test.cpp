// The main dialog's ACM methods: the working-copy worker of an opened compressed
// WAV (success and failure), the batch decode's messages and the save.
#include "codecs/common/acm_fixtures.h"

#include "app/shell_fixture.h"
#include "app/codecs/acm_dialog_support.h"
#include "codecs/common/acm_state.h"
#include "platform/system/file_io.h"

using namespace plenvo;
using namespace plenvo::codecs;
using namespace acmfix;

namespace {

// Drives the dialog's ACM methods without the open command: the helpers make a compressed WAV and
// set the fields that the methods read, and each test then looks at the files, flags and message
// boxes left behind.
class AcmDialogTest : public ShellTest {
protected:
    QString path(const QString& n) const { return m_dir.filePath(n); }

    // An ADPCM WAV made by ffmpeg (IMA unless said); empty when sox or ffmpeg failed.
    QString makeIma(const QString& name, const char* codec = "adpcm_ima_wav")
    {
        const QString src = path("src.wav");
        const QString out = path(name);
        if (!MakeSoxSweepWav(src, 44100, 2, 0.6)
            || !ffmpegEncode(src, {"-c:a", codec}, out))
            return {};
        return out;
    }

    // Brings the dialog to the state of a file being opened, then prepares, starts and waits for
    // the worker. The worker's exit code is left to the caller, so the success and failure tests
    // can share this.
    void openForWorker(CPlenvov10Dlg& dlg, const QString& file)
    {
        const auto w = readWav(file);
        dlg.m_strOpenPath = file;
        dlg.m_strFileName = path("song.tmp");
        dlg.g_pszWorkingPath = dlg.m_strFileName;
        // Together these mark the data chunk inside the source, so that the header is not decoded
        // as samples.
        dlg.m_nDataOffset = int(w->dataOffset);
        dlg.m_nDataSize = int(w->dataSizeField);
        dlg.g_hWorkingFile = OpenRead(file);
        ASSERT_NE(dlg.g_hWorkingFile, kInvalidFile);
        QString tagName;
        ASSERT_EQ(dlg.PrepareAcmWorkingCopy(w->fmt, &tagName), int(AcmPrepareStatus::Ok));
        EXPECT_FALSE(tagName.isEmpty());
        EXPECT_EQ(dlg.m_nBitsPerSample, 16);
        ASSERT_EQ(dlg.StartAcmConvertThread(), 1);
        // Events are handled while waiting, and once more afterwards, so that messages still
        // queued reach the dialog before a test looks at it.
        ASSERT_TRUE(dlg.m_pAcmDecodeWorker->thread.WaitPumping(60));
        processEvents();
    }
};

TEST_F(AcmDialogTest, WorkerWritesTheWorkingCopyAndClearsTheBusyFlag)
{
    const QString file = makeIma("song.wav");
    ASSERT_FALSE(file.isEmpty()) << "sox or ffmpeg could not make the fixture";
    CPlenvov10Dlg& dlg = makeDialog();
    openForWorker(dlg, file);
    EXPECT_EQ(dlg.g_bWorkerBusy.load(), 0);
    EXPECT_EQ(dlg.g_hWorkingFile, kInvalidFile) << "the worker closes the source";
    EXPECT_EQ(dlg.m_pAcmDecodeWorker->exitCode.load(), 0);
    const auto expected = soxPcm(file); // IMA ADPCM as the reference algorithm decodes it
    EXPECT_EQ(readWav(dlg.m_strFileName)->data, *expected);
    // One frame is 4 bytes, two channels of 16 bits, so 105840 bytes would give 600 ms. The
    // product is taken in 64 bits because bytes times 1000 passes the int range at a little over 2
    // MB.
    EXPECT_EQ(dlg.m_nDurationMs, int(qint64(expected->size()) * 1000 / (4 * 44100)));
    EXPECT_EQ(dlg.m_nSourceSampleRate, 44100);
    EXPECT_TRUE(ShownMessageBoxes().isEmpty());
}

TEST_F(AcmDialogTest, WorkerFailureRemovesTheWorkingCopyAndSaysWhy)
{
    const QString good = makeIma("good.wav", "adpcm_ms");
    ASSERT_FALSE(good.isEmpty()) << "sox or ffmpeg could not make the fixture";
    const auto w = readWav(good);
    const QString bad = path("bad.wav");
    // MS ADPCM blocks whose predictor is out of range cannot be decoded (a damaged
    // IMA step index only restarts the channel, as the reference decoder does).
    QByteArray garbage(w->data.size(), char(0xFF));
    // The header stays valid and the length unchanged; only the blocks are spoiled. Preparation
    // therefore succeeds, and the failure comes up in the worker.
    ASSERT_TRUE(writeWav(bad, w->fmt, garbage));
    CPlenvov10Dlg& dlg = makeDialog();
    openForWorker(dlg, bad);
    EXPECT_EQ(dlg.g_bWorkerBusy.load(), 0);
    ASSERT_NE(dlg.m_pAcmDecodeWorker->exitCode.load(), 0) << "the damaged blocks were decoded";
    // A failed decode must not leave a partial working copy behind.
    EXPECT_FALSE(QFile::exists(dlg.m_strFileName));
    const auto boxes = ShownMessageBoxes();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].text, "Sorry, but an error of write has occurred on the output file: "
                                 + dlg.m_strFileName + ".");
}

TEST_F(AcmDialogTest, BatchDecodeOfUnsupportedTagIsSilentAndGarbageIsReported)
{
    CPlenvov10Dlg& dlg = makeDialog();
    const QByteArray wma = QByteArray::fromHex("6101" "0200" "44ac0000" "10b10200" "0400" "1000");
    dlg.m_strSourcePath = path("wma.wav");
    ASSERT_TRUE(writeWav(dlg.m_strSourcePath, wma, QByteArray(1000, '\1')));
    RegisterAcmSourceFormat(wma);
    // The data follows the 12-byte RIFF header, the 8-byte fmt chunk header, the format itself and
    // the 8-byte data chunk header: with a 16-byte format that makes 44.
    dlg.m_nDataOffset = 12 + 8 + wma.size() + 8;
    dlg.m_nDataSize = 1000;
    // Both failures in this test return 2; what sets them apart is whether a message box appears.
    EXPECT_EQ(dlg.AcmDecodeToTemp(3), 2);
    EXPECT_TRUE(ShownMessageBoxes().isEmpty());
    EXPECT_FALSE(QFile::exists(path("wma.tmp")));

    // MS ADPCM blocks whose predictor is out of range.
    acm::WAVEFORMATEX ms;
    ms.wFormatTag = 2;
    ms.nChannels = 1;
    ms.nSamplesPerSec = 22050;
    acm::WAVEFORMATEX pcm = acm::pcmFormat(1, 22050, 16);
    // With this flag the call keeps the given tag and fills in the rest of the format, including
    // nBlockAlign, which sizes the data below.
    ASSERT_EQ(acm::acmFormatSuggest(pcm, ms, acm::ACM_FORMATSUGGESTF_WFORMATTAG), 0u);
    const std::vector<uint8_t> rec = ms.toBytes();
    const QByteArray fmt(reinterpret_cast<const char*>(rec.data()), int(rec.size()));
    dlg.m_strSourcePath = path("adpcm.wav");
    // Eight whole blocks, so the decode can't fail over a cut block, only over what the blocks
    // hold.
    ASSERT_TRUE(writeWav(dlg.m_strSourcePath, fmt, QByteArray(ms.nBlockAlign * 8, char(0xFF))));
    RegisterAcmSourceFormat(fmt);
    dlg.m_nDataOffset = 12 + 8 + fmt.size() + 8;
    dlg.m_nDataSize = ms.nBlockAlign * 8;
    EXPECT_EQ(dlg.AcmDecodeToTemp(3), 2);
    const auto boxes = ShownMessageBoxes();
    // The first decode showed no box, so this single one belongs to the second.
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].text, "Sorry, but an error in opening has occurred decoding stream.");
    EXPECT_FALSE(QFile::exists(path("adpcm.tmp")));
}

TEST_F(AcmDialogTest, SaveWritesTheDocumentsOwnFormat)
{
    PLENVO_REQUIRE_TOOLS("sox", "ffmpeg");
    CPlenvov10Dlg& dlg = makeDialog();
    dlg.m_strFileName = path("doc.tmp");
    // sox by default picks the output format from the extension, so the sweep is made as .wav and
    // then renamed to the working copy's .tmp name.
    ASSERT_TRUE(MakeSoxSweepWav(path("work.wav"), 22050, 1, 0.5));
    ASSERT_TRUE(QFile::rename(path("work.wav"), dlg.m_strFileName));
    acm::WAVEFORMATEX ima;
    ima.wFormatTag = 17;
    ima.nChannels = 1;
    ima.nSamplesPerSec = 22050;
    ASSERT_EQ(acm::acmFormatSuggest(acm::pcmFormat(1, 22050, 16), ima, acm::ACM_FORMATSUGGESTF_WFORMATTAG), 0u);
    const std::vector<uint8_t> rec = ima.toBytes();
    // The save takes its target format from this shared state, not from an argument.
    AcmState().documentFormat = QByteArray(reinterpret_cast<const char*>(rec.data()), int(rec.size()));
    dlg.m_strOpenPath = path("doc.wav");
    ASSERT_EQ(dlg.SaveWavViaAcm(), 1);
    EXPECT_EQ(readWav(dlg.m_strOpenPath)->fmt, AcmState().documentFormat);
    const auto back = ffmpegPcm(dlg.m_strOpenPath);
    ASSERT_TRUE(back);
    // ADPCM is written in whole blocks, so the decoded data may run past the original's end. The
    // codec is also lossy, so sizes are compared and not samples.
    EXPECT_GE(back->size(), readWav(dlg.m_strFileName)->data.size());
    EXPECT_TRUE(ShownMessageBoxes().isEmpty());
    // The state outlives this dialog, so the format is cleared to keep it out of later tests.
    AcmState().documentFormat.clear();
}

} // namespace
