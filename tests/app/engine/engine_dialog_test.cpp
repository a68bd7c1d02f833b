// The main dialog's engine methods on a built dialog: the opener's members, labels
// and copy worker on files made by sox and by hand, the pass and the scan through
// the dialog's pump, and the truncation after a pass.
#include "app/shell_fixture.h"
#include "engine/engine_test_support.h"

#include "app/codecs/acm_dialog_support.h"
#include "engine/wav_file.h"
#include "app/engine/wav_open_dialog.h"
#include "platform/system/file_io.h"
#include "platform/system/file_ops.h"
#include "base/string_table.h"
#include "ui/controls/progress_ctrl_x.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>

#include <chrono>
#include <thread>

using namespace plenvo;
using namespace enginetest;
using plenvo::engine::SampleKind;

namespace {

class EngineDialogTest : public ShellTest {
protected:
    // A test may end without closing g_hWorkingFile itself, as the peak scan does, so the release
    // comes before the base class takes the dialog's surroundings down.
    void TearDown() override
    {
        releaseOpenFile();
        ShellTest::TearDown();
    }

    QString path(const QString& name) const { return m_dir.path() + "/" + name; }

    // The state the file loader leaves before it calls the opener.
    void prepareOpen(CPlenvov10Dlg& d, const QString& source) { PrepareWavOpen(d, source); }

    // For a copy that is expected to start. The worker pointer is checked before it is used, and
    // the last processEvents() delivers what the worker left for the dialog, so labels and message
    // boxes are to be read after this call.
    void waitForCopy(CPlenvov10Dlg& d)
    {
        ASSERT_TRUE(d.m_pWavCopyWorker);
        ASSERT_TRUE(d.m_pWavCopyWorker->thread.WaitPumping(20));
        EXPECT_EQ(d.g_bWorkerBusy.load(), 0);
        processEvents();
    }

    // A missing label gives a null string, so the comparison fails with a readable message instead
    // of a crash.
    QString labelText(CPlenvov10Dlg& d, int id) const
    {
        QLabel* l = d.GetLabel(id);
        return l ? l->text() : QString();
    }
};

// Offset and size of the first "data" chunk, by a walk of the chunk list.
std::pair<qint64, qint64> DataChunkOf(const QByteArray& file)
{
    // The first chunk follows the 12 bytes of "RIFF", the size and "WAVE".
    qint64 pos = 12;
    while (pos + 8 <= file.size()) {
        const quint32 size = qFromLittleEndian<quint32>(file.constData() + pos + 4);
        // The size returned is cut to what the file really holds, so a header that promises more
        // bytes cannot lead a caller past the end.
        if (file.mid(int(pos), 4) == "data")
            return {pos + 8, std::min<qint64>(size, file.size() - pos - 8)};
        // Chunks start at even offsets: one of 5 bytes takes 8 + 5 + 1 = 14. The sum is made in 64
        // bits, so a huge size moves past the end and stops the loop instead of wrapping round.
        pos += 8 + qint64(size) + (size & 1);
    }
    // No data chunk. An offset of -1 fails the caller's check for a value above 0.
    return {-1, -1};
}

struct SoxCase {
    const char* name;
    QStringList args; // the output path follows
    int storedTagExpected; // 0 = do not check
    // What the dialog should hold, which may differ from the file: an extensible file stores
    // 0xFFFE, while the dialog resolves it to 1 for PCM.
    int tag, channels, bits;
    const char* bitsText;
    const char* formatText;
    const char* scaleText;
};

class OpenSoxFiles : public EngineDialogTest, public ::testing::WithParamInterface<SoxCase> {};

} // namespace

TEST_P(OpenSoxFiles, SetsFormatLabelsAndMakesTheWorkingCopy)
{
    const SoxCase& c = GetParam();
    ASSERT_TRUE(HaveTool("sox")) << "sox is not installed (scripts/install-deps installs it)";
    const QString source = path(QString::fromLatin1(c.name) + ".wav");
    QStringList args = {"-n"};
    // sox applies format options to the file named after them, so the case's arguments stand
    // before the output path and the effects after it.
    args << c.args << source << "synth" << "0.2" << "sine" << "440" << "vol" << "0.5";
    ASSERT_EQ(RunTool("sox", args), 0);
    const QByteArray bytes = ReadWholeFile(source);
    const auto [dataOffset, dataSize] = DataChunkOf(bytes);
    ASSERT_GT(dataOffset, 0);
    // With "fmt " as the first chunk, its tag lies at 12 + 8 = 20. This makes sure sox wrote the
    // header variant the case is meant for.
    if (c.storedTagExpected)
        ASSERT_EQ(qFromLittleEndian<quint16>(bytes.constData() + 20), c.storedTagExpected);

    CPlenvov10Dlg& d = makeDialog();
    d.m_bShowDb = 1; // the position layout shows the full-scale caption
    prepareOpen(d, source);
    // A result of 1 means that the header was accepted and the copy started, not that the copy is
    // done.
    ASSERT_EQ(d.OpenWavFile(), 1);

    EXPECT_EQ(d.m_wFormatTag, c.tag);
    EXPECT_EQ(d.m_nChannels, c.channels);
    EXPECT_EQ(d.m_nBitsPerSample, c.bits);
    // Compared with the test's own chunk walk and not with 44, since an extensible header is
    // longer and moves the data.
    EXPECT_EQ(d.m_nDataOffset, dataOffset);
    EXPECT_EQ(d.m_nDataSize, dataSize);
    EXPECT_EQ(d.m_nDurationMs, 200);
    // The stored header keeps the file's own tag, 0xFFFE for the extensible cases, although
    // m_wFormatTag above is already resolved to 1.
    EXPECT_EQ(d.m_pWaveFormat.left(2), bytes.mid(20, 2));
    EXPECT_EQ(labelText(d, IDC_LABEL_BITS), QString::fromLatin1(c.bitsText));
    EXPECT_EQ(labelText(d, IDC_LABEL_CHANNELS),
              c.channels == 2 ? QStringLiteral("  Channels             2")
                              : QStringLiteral("  Channels             1"));
    EXPECT_EQ(labelText(d, IDC_LABEL_AUDIO_FORMAT), QString::fromLatin1(c.formatText));
    EXPECT_TRUE(labelText(d, IDC_LABEL_FREQUENCY).endsWith(" Hz"));
    EXPECT_EQ(labelText(d, IDC_LABEL_SCALE_CAPTION), QString::fromLatin1(c.scaleText));
    EXPECT_EQ(labelText(d, IDC_LABEL_LEFT_SCALE_MIN), "-15");
    EXPECT_EQ(labelText(d, IDC_LABEL_LEFT_CHANNEL), c.channels == 2 ? "Left Channel" : "Mono Channel");
    // isHidden() tells whether the meter itself was hidden. isVisible() would also be false for a
    // shown meter in a window that is not on screen.
    EXPECT_EQ(d.m_meterRight->isHidden(), c.channels == 1);
    // The file is closed for the worker, which copies it whole.
    EXPECT_EQ(d.g_hWorkingFile, kInvalidFile);
    // The failure flag and the copy's bytes mean something just after the worker has ended, so
    // nothing below may move above this wait.
    waitForCopy(d);
    EXPECT_EQ(d.g_bCopyFailed.load(), 0);
    EXPECT_EQ(ReadWholeFile(d.g_pszWorkingPath), bytes);
}

// 8-bit WAV samples are unsigned, so that case says so. The 24-bit and 32-bit integer files are
// the extensible ones, and the float file skips the check of the stored tag. Integer and float
// 32-bit sound share the caption "100% = 185 dB" but differ in the format text.
INSTANTIATE_TEST_SUITE_P(
    Sox, OpenSoxFiles,
    ::testing::Values(
        SoxCase{"s16_stereo", {"-r", "44100", "-b", "16", "-c", "2"}, 1, 1, 2, 16,
                "  Bits on Readout  16", "  Audio Format      PCM", "100% = 89 dB"},
        SoxCase{"u8_mono", {"-r", "8000", "-e", "unsigned-integer", "-b", "8", "-c", "1"}, 1, 1, 1, 8,
                "  Bits on Readout   8", "  Audio Format      PCM", "100% = 41 dB"},
        SoxCase{"s24_stereo_ext", {"-r", "48000", "-b", "24", "-c", "2"}, 0xFFFE, 1, 2, 24,
                "  Bits on Readout  24", "  Audio Format      PCM", "100% = 137 dB"},
        SoxCase{"s32_stereo_ext", {"-r", "48000", "-e", "signed-integer", "-b", "32", "-c", "2"}, 0xFFFE,
                1, 2, 32, "  Bits on Readout  32", "  Audio Format      PCM", "100% = 185 dB"},
        SoxCase{"f32_mono", {"-r", "22050", "-e", "floating-point", "-b", "32", "-c", "1"}, 0, 3, 1, 32,
                "  Bits on Readout  32", "  Audio Format      PCM IEEE Float", "100% = 185 dB"}),
    [](const ::testing::TestParamInfo<SoxCase>& info) { return std::string(info.param.name); });

// ADPCM cannot be copied as it is: the opener starts the decoding worker instead of the copy
// worker, and the working copy becomes PCM. The format tag stays that of the source, while the bit
// depth is already that of the result.
TEST_F(EngineDialogTest, CompressedDataGoesThroughTheAcmWorker)
{
    ASSERT_TRUE(HaveTool("sox")) << "sox is not installed (scripts/install-deps installs it)";
    const QString source = path("adpcm.wav");
    ASSERT_EQ(RunTool("sox", {"-n", "-r", "22050", "-e", "ms-adpcm", "-c", "2", source, "synth", "0.3",
                              "sine", "440", "vol", "0.5"}),
              0);
    const QByteArray bytes = ReadWholeFile(source);
    CPlenvov10Dlg& d = makeDialog();
    prepareOpen(d, source);

    ASSERT_EQ(d.OpenWavFile(), 1);
    EXPECT_EQ(d.m_wFormatTag, 2);
    EXPECT_EQ(d.m_nChannels, 2);
    EXPECT_EQ(d.m_nBitsPerSample, 16); // of the PCM it becomes
    // sox writes 1024-byte blocks of 1012 frames: 22311 bytes a second, 178488 bit/s.
    ASSERT_EQ(qFromLittleEndian<quint32>(bytes.constData() + 28), 22311u);
    // Bytes a second times 8, shown in whole thousands: 22311 * 8 = 178488 gives 178.
    EXPECT_EQ(labelText(d, IDC_LABEL_BITS), QStringLiteral("  Bit Rate               178 kbps"));
    EXPECT_TRUE(labelText(d, IDC_LABEL_AUDIO_FORMAT).startsWith("  Audio Format   "));
    EXPECT_FALSE(d.m_pWavCopyWorker);
    ASSERT_TRUE(d.m_pAcmDecodeWorker);
    ASSERT_TRUE(d.m_pAcmDecodeWorker->thread.WaitPumping(20));
    processEvents();
    EXPECT_EQ(d.m_pAcmDecodeWorker->exitCode.load(), 0);
    // The working copy is PCM of the same length.
    const QByteArray pcm = ReadWholeFile(d.g_pszWorkingPath);
    // Guards the read at offset 20 below against a short or missing working copy.
    ASSERT_GE(pcm.size(), 44);
    EXPECT_EQ(qFromLittleEndian<quint16>(pcm.constData() + 20), 1);
    // ADPCM comes in whole blocks: 0.3 s is 6615 frames, which need 7 blocks of 1012, or 7084
    // frames. Played in full these last 321 ms, so the tolerance has to cover the padding.
    EXPECT_NEAR(d.m_nDurationMs, 300, 30);
}

namespace {

// One file the opener must refuse, with the message and the two state flags it should leave. The
// name serves as file name and test suffix.
struct BadCase {
    const char* name;
    QByteArray file;
    int textId;       // the closing text of the message (0: not a valid WAV file)
    bool yesNo;       // the box offers another file (answered No)
    int openFailed;   // m_bOpenFailed afterwards
    int loadingFile;  // m_bLoadingFile afterwards
};

QByteArray LowerCaseWave()
{
    // Valid in everything but the form type at offset 8. The replacement has the same length, so
    // sizes and offsets still fit and the refusal can come from the letters alone.
    QByteArray f = BuildWav(WavSpec{}, QByteArray(400, '\x10'));
    f.replace(8, 4, "wave");
    return f;
}

QByteArray ShortFmt()
{
    // The format chunk ends after 6 bytes, in the middle of the sample rate, where PCM needs 16. A
    // reader that trusts the chunk to be complete would take its missing fields from the data
    // chunk.
    QByteArray body("WAVE");
    body += Chunk("fmt ", QByteArray("\x01\x00\x02\x00\x44\xAC", 6));
    body += Chunk("data", QByteArray(64, '\0'));
    QByteArray f("RIFF");
    // The RIFF size counts what follows it: 4 for "WAVE", 14 for the format chunk and 72 for the
    // data chunk, 90 in all.
    PutU32(f, quint32(body.size()));
    return f + body;
}

// The header is well formed; just the depth of 20 bits is one the opener does not take.
QByteArray TwentyBit()
{
    WavSpec s;
    s.bits = 20;
    return BuildWav(s, QByteArray(600, '\x01'));
}

class OpenBadFiles : public EngineDialogTest, public ::testing::WithParamInterface<BadCase> {};

} // namespace

TEST_P(OpenBadFiles, ShowTheMessageAndCloseTheFile)
{
    const BadCase& c = GetParam();
    const QString source = path(QString::fromLatin1(c.name) + ".wav");
    ASSERT_TRUE(WriteWholeFile(source, c.file));
    CPlenvov10Dlg& d = makeDialog();
    prepareOpen(d, source);
    // Has to be queued before the call, since the box is answered while OpenWavFile() runs. No
    // ends the attempt, so no second file comes into play.
    if (c.yesNo)
        QueueMessageBoxAnswer(IDNO);

    EXPECT_EQ(d.OpenWavFile(), 0);

    const QList<ShownMessageBox> boxes = ShownMessageBoxes();
    ASSERT_EQ(boxes.size(), 1);
    // Two forms of message: a fixed sentence with the path for a broken header, and otherwise one
    // put together from string table entries around the path, with the case's own ending.
    if (c.textId == 0)
        EXPECT_EQ(boxes[0].text,
                  "Sorry, but the file " + source + " cannot be read: it is not a valid WAV file.");
    else
        EXPECT_EQ(boxes[0].text, LoadString(34) + LoadString(546) + source + LoadString(unsigned(c.textId)));
    // The low four bits of the style hold the set of buttons; the icon and other options lie above
    // them and are masked out.
    EXPECT_EQ((boxes[0].style & 0xF) == MB_YESNO, c.yesNo);
    EXPECT_EQ(d.m_bOpenFailed, c.openFailed);
    EXPECT_EQ(d.m_bLoadingFile, c.loadingFile);
    EXPECT_EQ(d.g_hWorkingFile, kInvalidFile);
    // The refusal comes before a worker is started, so there is nothing to wait for and the busy
    // flag must be down at once.
    EXPECT_FALSE(d.m_pWavCopyWorker);
    EXPECT_EQ(d.g_bWorkerBusy.load(), 0);
}

// The flags do not move together: m_bOpenFailed is set for the lower-case form type and the 20-bit
// file, while m_bLoadingFile is cleared for the 20-bit file alone. An empty file and one starting
// with a zero byte also take different paths, as just the second offers another file.
INSTANTIATE_TEST_SUITE_P(
    Files, OpenBadFiles,
    ::testing::Values(BadCase{"empty", QByteArray(), 430, false, 0, 1},
                      BadCase{"first_byte_zero", QByteArray(100, '\0'), 365, true, 0, 1},
                      BadCase{"lower_case_wave", LowerCaseWave(), 400, true, 1, 1},
                      BadCase{"short_fmt", ShortFmt(), 0, false, 0, 1},
                      BadCase{"twenty_bit", TwentyBit(), 435, true, 1, 0}),
    [](const ::testing::TestParamInfo<BadCase>& info) { return std::string(info.param.name); });

TEST_F(EngineDialogTest, FailedCopyIsReportedWithoutBlockingTheWorker)
{
    const QString source = path("song.wav");
    ASSERT_TRUE(WriteWholeFile(source, BuildWav(WavSpec{}, QByteArray(4000, '\x20'))));
    CPlenvov10Dlg& d = makeDialog();
    prepareOpen(d, source);
    // The working copy's folder does not exist.
    d.g_pszWorkingPath = path("missing/song.tmp");
    // Both members name the working copy and are changed together, after prepareOpen() and before
    // the opener reads them.
    d.m_strFileName = d.g_pszWorkingPath;

    // Still 1: the source is a good WAV file, and the missing folder is met later, in the worker.
    ASSERT_EQ(d.OpenWavFile(), 1);
    ASSERT_TRUE(d.m_pWavCopyWorker->thread.WaitPumping(20));
    EXPECT_EQ(d.g_bWorkerBusy.load(), 0);
    EXPECT_EQ(d.g_bCopyFailed.load(), 1);
    EXPECT_NE(d.m_pWavCopyWorker->exitCode.load(), 0);
    // The box and the cleared path are checked after this call, which gives the dialog its turn to
    // handle the worker's failure.
    processEvents();
    EXPECT_TRUE(d.g_pszWorkingPath.isNull());
    const QList<ShownMessageBox> boxes = ShownMessageBoxes();
    ASSERT_EQ(boxes.size(), 1);
    // The working copy is the program's: the file being opened is named.
    EXPECT_TRUE(boxes[0].text.startsWith(LoadString(390) + source + ". ")) << boxes[0].text.toStdString();
}

namespace {

// A 16-bit stereo working copy with a chunk after its data, open read-write.
struct WorkingCopy {
    // The file exactly as written, kept as the reference for comparisons after a pass.
    QByteArray bytes;
    qint64 dataOffset = 0;
    qint64 dataSize = 0;
};

WorkingCopy MakeWorkingCopy(const QString& file, qint64 frames, bool chunkAfterData = false)
{
    WorkingCopy w;
    // The default WavSpec gives a file that ends with its data. The optional LIST chunk has an
    // 18-byte body, 8 for the two names, 4 for the length and 6 for the text, so it needs no pad
    // byte.
    WavSpec s;
    if (chunkAfterData)
        s.after = Chunk("LIST", QByteArray("INFOISFT\x06\x00\x00\x00plenvo", 18));
    // A frame is two 16-bit samples, 4 bytes, so 20000 frames make 80000 bytes of data.
    const QByteArray data = Encode(SampleKind::S16, MakeSignal(SampleKind::S16, 2, frames, 11, 0.5));
    w.bytes = BuildWav(s, data);
    WriteWholeFile(file, w.bytes);
    const auto chunk = DataChunkOf(w.bytes);
    w.dataOffset = chunk.first;
    w.dataSize = chunk.second;
    return w;
}

// Fills in by hand what the opener would have set, so the pass can be tested without it. The
// levels are in percent with a target of 100. The file is opened read-write because the pass
// changes it in place; the handle may be invalid, which callers check.
void UseWorkingCopy(CPlenvov10Dlg& d, const QString& file, const WorkingCopy& w)
{
    d.g_pszWorkingPath = file;
    d.m_strFileName = file;
    d.m_strOpenPath = file;
    d.m_nChannels = 2;
    d.m_nBitsPerSample = 16;
    d.m_wFormatTag = 1;
    d.m_nDataOffset = int(w.dataOffset);
    d.m_nDataSize = int(w.dataSize);
    d.m_nFileType = FILE_TYPE_WAV;
    d.m_nSourceDriveType = 3;
    d.m_bShowDb = 0;
    d.m_nTestLevelMode = 0;
    d.m_levels.m_nTargetLevelL = 100;
    d.m_levels.m_nTargetLevelR = 100;
    d.g_hWorkingFile = OpenReadWrite(file);
}

} // namespace

TEST_F(EngineDialogTest, StopDuringTheGainPassRestoresTheWorkingCopy)
{
    const QString working = path("song.tmp");
    const QString backup = path("song.old");
    // Long enough, at 1.2 million bytes of sound, for the progress bar to move in many steps and
    // the stop to land between them.
    const WorkingCopy w = MakeWorkingCopy(working, 300000);
    // The backup starts out identical to the working copy, so a correct restore can be recognised
    // by the bytes alone.
    ASSERT_TRUE(WriteWholeFile(backup, w.bytes));
    CPlenvov10Dlg& d = makeDialog();
    UseWorkingCopy(d, working, w);
    ASSERT_NE(d.g_hWorkingFile, kInvalidFile);
    d.g_pszOldBackupPath = backup;
    d.m_strOldName = backup;
    d.m_bModified = 0;
    // The stop below depends on the bar's position, so the bar has to start from a known 0.
    d.m_progressStatus->SetPos(0.0f);
    d.BeginOperation();

    // Pass 1 makes a tenth of the bar's steps; a stop asked for beyond that
    // lands in pass 2, which rewrites the file in place.
    float stoppedAt = -1;
    // The title change serves as a hook into the running pass: the slot is called directly, on the
    // dialog's thread, while NormalizePcmData() is at work. The test of stoppedAt makes the
    // request happen once.
    QObject::connect(&d, &QWidget::windowTitleChanged, &d, [&] {
        if (stoppedAt < 0 && d.m_progressStatus->GetPos() > 15) {
            stoppedAt = d.m_progressStatus->GetPos();
            d.RequestStop();
        }
    });

    EXPECT_EQ(d.NormalizePcmData(), 0);
    // If the hook never fired, stoppedAt is still -1 and this fails. The upper bound shows that
    // the stop came before the end of the pass.
    EXPECT_GT(stoppedAt, 15);
    EXPECT_LT(stoppedAt, 99);
    // The restore closed the working copy and copied the backup over it.
    EXPECT_EQ(d.g_hWorkingFile, kInvalidFile);
    EXPECT_EQ(ReadWholeFile(working), w.bytes);
    EXPECT_EQ(d.m_bModified, 0);
    EXPECT_EQ(d.m_bStopRequested, 0);
    // A stop the user asked for is not an error, so no box appears.
    EXPECT_TRUE(ShownMessageBoxes().isEmpty());
}

TEST_F(EngineDialogTest, TruncationAfterThePassCutsOnlyWhatTheMappingAdded)
{
    // Both layouts matter: with data last, the surplus bytes follow the sound directly; with a
    // LIST chunk, a cut at the end of the data would destroy that chunk.
    for (const bool chunkAfterData : {false, true}) {
        SCOPED_TRACE(chunkAfterData ? "LIST after the data" : "data last");
        const QString working = path(chunkAfterData ? "list.tmp" : "plain.tmp");
        const WorkingCopy w = MakeWorkingCopy(working, 20000, chunkAfterData);
        CPlenvov10Dlg& d = makeDialog();
        UseWorkingCopy(d, working, w);
        ASSERT_NE(d.g_hWorkingFile, kInvalidFile);

        ASSERT_EQ(d.NormalizePcmData(), 1);
        EXPECT_EQ(d.m_bMappedReadOnly, 0);
        // As a read-write mapping larger than the file does: zero bytes appended.
        ASSERT_TRUE(SetEndOfFile(d.g_hWorkingFile, w.bytes.size() + 5));

        // Closes the file as well and resets m_nDataSize, so the comparisons below use the sizes
        // saved in w.
        d.TruncateWorkingFile();
        EXPECT_EQ(d.g_hWorkingFile, kInvalidFile);
        EXPECT_EQ(d.m_nDataSize, 0);
        const QByteArray after = ReadWholeFile(working);
        ASSERT_EQ(after.size(), w.bytes.size());
        EXPECT_EQ(after.left(int(w.dataOffset)), w.bytes.left(int(w.dataOffset)));
        const qint64 dataEnd = w.dataOffset + w.dataSize;
        // With data last both sides are empty; with the LIST chunk this compares its 26 bytes.
        EXPECT_EQ(after.mid(int(dataEnd)), w.bytes.mid(int(dataEnd)));
        // The sound must differ, or a pass that did nothing would satisfy the other checks.
        EXPECT_NE(after.mid(int(w.dataOffset), int(w.dataSize)),
                  w.bytes.mid(int(w.dataOffset), int(w.dataSize)));

        // Nothing open: nothing happens.
        d.TruncateWorkingFile();
        EXPECT_EQ(QFileInfo(working).size(), w.bytes.size());
    }
}

TEST_F(EngineDialogTest, PeakScanFillsTheLevelResults)
{
    // Left reaches -20000 and +15000, right -3000 and full scale.
    std::vector<double> v;
    // Away from the four peaks the left channel stays within -300 to 300 and the right within -100
    // to 100, so each extreme comes from one known frame. On the left the negative side is the
    // larger, which shows that the peak is taken from the absolute value.
    for (int i = 0; i < 5000; ++i) {
        const double l = i == 1200 ? -20000 : i == 3000 ? 15000 : (i % 7) * 100 - 300;
        const double r = i == 4000 ? 32767 : i == 10 ? -3000 : (i % 5) * 50 - 100;
        v.push_back(l);
        v.push_back(r);
    }
    const QString file = path("levels.wav");
    ASSERT_TRUE(WriteWholeFile(file, BuildWav(WavSpec{}, Encode(SampleKind::S16, v))));
    CPlenvov10Dlg& d = makeDialog();
    d.m_nChannels = 2;
    d.m_nBitsPerSample = 16;
    d.m_wFormatTag = 1;
    // The plain PCM header is 12 + 8 + 16 + 8 = 44 bytes long. The data is 10000 samples of 2
    // bytes.
    d.m_nDataOffset = 44;
    d.m_nDataSize = int(v.size() * 2);
    d.g_hWorkingFile = OpenRead(file);
    ASSERT_NE(d.g_hWorkingFile, kInvalidFile);

    d.m_bShowDb = 0;
    // Here 0 means success, while NormalizePcmData() returns 1 for it.
    ASSERT_EQ(d.ScanPcmPeaks(), 0);
    EXPECT_EQ(d.m_levels.m_nMinSampleL, -20000);
    EXPECT_EQ(d.m_levels.m_nMaxSampleL, 15000);
    EXPECT_EQ(d.m_levels.m_nMinSampleR, -3000);
    EXPECT_EQ(d.m_levels.m_nMaxSampleR, 32767);
    EXPECT_FLOAT_EQ(d.m_levels.m_fPeakLevelL, 61.0f); // 20000 / 32767 = 61.04 %
    EXPECT_FLOAT_EQ(d.m_levels.m_fPeakLevelR, 100.0f);
    EXPECT_FLOAT_EQ(d.m_levels.m_fPeakNoClipL, 400.0f); // percent mode leaves it
    // The scan maps the file read-only, in contrast to the normalizing pass, which leaves this
    // flag at 0.
    EXPECT_EQ(d.m_bMappedReadOnly, 1);

    d.m_bShowDb = 1;
    ASSERT_EQ(d.ScanPcmPeaks(), 0);
    // Measured against 32768, so a peak of 32767 is about -0.00027 dB; the tolerance is fine
    // enough to tell it from 0.
    EXPECT_NEAR(d.m_levels.m_fPeakNoClipR, 20 * std::log10(32767.0 / 32768.0), 1e-4);
    // In dB mode the peak level counts from a sample value of 1 and not down from full scale:
    // 20000 gives about 86.02.
    EXPECT_NEAR(d.m_levels.m_fPeakLevelL, 20 * std::log10(20000.0), 1e-4);
}

TEST_F(EngineDialogTest, SixteenBitCopyReplacesItsPreviousCopy)
{
    // The samples climb in steps of 997 from -8000000 to -2018997, well within the 24-bit range of
    // -8388608 to 8388607.
    std::vector<double> v(6000);
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = double((int(i) * 997) % 16000000 - 8000000);
    WavSpec s;
    s.bits = 24;
    const QString file = path("deep.wav");
    const QByteArray bytes = BuildWav(s, Encode(SampleKind::S24, v));
    ASSERT_TRUE(WriteWholeFile(file, bytes));
    CPlenvov10Dlg& d = makeDialog();
    d.m_strFileName = file;
    d.m_nChannels = 2;
    d.m_nBitsPerSample = 24;
    d.m_wFormatTag = 1;
    d.m_nDecodedSampleRate = 44100;

    QString first;
    // The second round runs while the first one's copy is still on disk, which is the case under
    // test. The source is opened anew for each round and closed by the test itself.
    for (int round = 0; round < 2; ++round) {
        d.g_hWorkingFile = OpenRead(file);
        ASSERT_NE(d.g_hWorkingFile, kInvalidFile);
        ASSERT_EQ(d.ConvertWavTo16Bit(), 0);
        CloseFile(d.g_hWorkingFile);
        if (round == 0)
            first = d.m_str16BitCopyPath;
    }
    EXPECT_EQ(first, path("32_24.wav"));
    EXPECT_EQ(d.m_str16BitCopyPath, first);
    EXPECT_EQ(d.m_nSourceDataOffset, 44);
    // These two describe the 24-bit source, 3 bytes a sample: 6000 samples make 18000 bytes. The
    // 16-bit copy checked below has 12000 bytes after its header.
    EXPECT_EQ(d.m_nSourceDataSize, int(v.size() * 3));
    const QByteArray copy = ReadWholeFile(first);
    ASSERT_EQ(copy.size(), 44 + int(v.size() * 2));
    // Offset 34 of a plain PCM header holds the bits per sample.
    EXPECT_EQ(qFromLittleEndian<quint16>(copy.constData() + 34), 16);
    // The pattern would also match a second copy under a numbered name, so a count of 1 shows that
    // the first was replaced.
    EXPECT_EQ(QDir(m_dir.path()).entryList({"32_24*"}, QDir::Files).size(), 1);
}
