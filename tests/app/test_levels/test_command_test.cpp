// The Test command on a built dialog: WAV files made by sox opened through the
// WAV opener and its copy worker, measured and judged against `sox -n stats`;
// an MP3 made by lame judged against mp3gain; the results database row written,
// reused while the file is unchanged and measured again after it changed; stop
// and pause through the pump; a damaged database.
#include "app/shell_fixture.h"

#include "app/engine/wav_open_dialog.h"
#include "base/string_ids.h"
#include "base/string_table.h"
#include "platform/csv/csv_file.h"
#include "platform/events/pump.h"
#include "platform/system/file_io.h"
#include "platform/system/file_ops.h"
#include "support/tools.h"
#include "ui/controls/progress_ctrl_x.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QLabel>
#include <QMetaObject>
#include <QPushButton>
#include <QTimer>

#include <cmath>

using namespace plenvo;
using namespace plenvo::test;

namespace {

struct DbRow {
    QString name;
    QStringList fields;
};

class TestCommandTest : public ShellTest {
protected:
    void TearDown() override
    {
        releaseOpenFile();
        ShellTest::TearDown();
    }

    QString path(const QString& name) const { return m_dir.path() + "/" + name; }
    QString database() const { return dataFolder() + "/TestLog.csv"; }

    // `sox -n <args> out synth <seconds> sine 997 vol <volume>`
    QString makeSine(const QString& name, const QStringList& format, double volume = 0.5,
                     double seconds = 0.5)
    {
        const QString out = path(name + ".wav");
        QStringList args = {"-n"};
        args << format << out << "synth" << QString::number(seconds) << "sine" << "997" << "vol"
             << QString::number(volume);
        const ToolResult r = RunTool("sox", args);
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        return out;
    }

    // The state the file loader leaves, then the WAV opener and its copy worker.
    void openWav(CPlenvov10Dlg& d, const QString& source)
    {
        d.m_strOpenPath = source;
        d.m_strFileName = source;
        d.g_pszSourcePath = source;
        d.g_pszWorkingPath = source.left(source.lastIndexOf('.')) + ".tmp";
        d.m_nSourceDriveType = 3;
        d.m_nFileType = FILE_TYPE_WAV;
        d.m_bLoadingFile = 1;
        d.g_hWorkingFile = OpenReadWrite(source);
        ASSERT_NE(d.g_hWorkingFile, kInvalidFile);
        ASSERT_EQ(d.OpenWavFile(), 1);
        d.m_bLoadingFile = 0;
        waitForWorker(d);
    }

    // A dialog in the dB unit with a sox sine (16-bit, 44.1 kHz) opened.
    CPlenvov10Dlg& openSine(const QString& name, int channels, double volume = 0.5, double seconds = 0.5)
    {
        const QString wav = makeSine(name, {"-r", "44100", "-b", "16", "-c", QString::number(channels)},
                                     volume, seconds);
        CPlenvov10Dlg& d = makeDialog();
        d.m_bShowDb = 1;
        openWav(d, wav);
        return d;
    }

    static void waitForWorker(CPlenvov10Dlg& d)
    {
        for (int i = 0; i < 6000 && d.g_bWorkerBusy.load() != 0; ++i)
            MessagePump::WaitForEvents(10);
        ASSERT_EQ(d.g_bWorkerBusy.load(), 0);
        processEvents();
    }

    std::vector<DbRow> rows() const
    {
        std::vector<DbRow> out;
        CsvFile csv;
        if (!csv.Open(database(), CsvFile::OpenMode::ReadOnly) || !csv.ReadHeader())
            return out;
        while (csv.ReadRow()) {
            const QString name = csv.GetText("FileName");
            if (!name.isEmpty())
                out.push_back({name, csv.Fields()});
        }
        return out;
    }

    QString label(CPlenvov10Dlg& d, int id) const
    {
        QLabel* l = d.GetLabel(id);
        return l ? l->text() : QString();
    }

    // The state every ended test leaves, however it ended.
    static void expectIdle(CPlenvov10Dlg& d)
    {
        EXPECT_EQ(d.m_bOperationBusy, 0);
        EXPECT_EQ(d.m_btnTest->text(), "Test");
        EXPECT_EQ(d.m_bStopRequested, 0);
    }
};

struct PeakCase {
    const char* name;
    QStringList format;
    int channels;
    double fullScale; // the dB scale's full-scale amplitude of the depth
};

class PeakLevels : public TestCommandTest, public ::testing::WithParamInterface<PeakCase> {};

} // namespace

// The dB peak of every depth against sox's peak, shown and recorded.
TEST_P(PeakLevels, DbPeakAgreesWithSoxAndIsRecorded)
{
    PLENVO_REQUIRE_TOOLS("sox");
    const PeakCase& c = GetParam();
    const QString wav = makeSine(c.name, c.format);
    const std::vector<double> pk = SoxStats(wav, "Pk lev dB");
    ASSERT_EQ(int(pk.size()), c.channels);

    CPlenvov10Dlg& d = makeDialog();
    d.m_bShowDb = 1;
    d.m_nTestLevelMode = 0;
    openWav(d, wav);
    d.OnTest();
    expectIdle(d);
    EXPECT_TRUE(ShownMessageBoxes().isEmpty());

    const double fs = 20 * std::log10(c.fullScale);
    EXPECT_NEAR(d.m_levels.m_fPeakLevelL, pk[0] + fs, 0.05);
    EXPECT_NEAR(d.m_levels.m_fPeakNoClipL, pk[0], 0.05);
    EXPECT_NEAR(d.m_fMaxLevelNoClipL, fs, 0.05);
    if (c.channels == 2)
        EXPECT_NEAR(d.m_levels.m_fPeakLevelR, pk[1] + fs, 0.05);
    else
        EXPECT_EQ(d.m_levels.m_fPeakLevelR, 0.0f);
    EXPECT_EQ(label(d, IDC_LABEL_MAX_LEVEL_LEFT), QString::asprintf("Max Level %1.1f dB", d.m_fMaxLevelNoClipL));
    EXPECT_NEAR(d.m_meterLeft->GetPos(), d.m_levels.m_fPeakLevelL, 1e-4);
    EXPECT_TRUE(d.GetLabel(IDC_LABEL_CLIPPING_LEFT)->isHidden());
    EXPECT_EQ(d.m_progressStatus->GetPos(), 100.0f);

    const std::vector<DbRow> r = rows();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].name, wav);
    EXPECT_EQ(r[0].fields.value(14), QString::number(d.m_levels.m_fPeakLevelL, 'f', 6));
    EXPECT_EQ(r[0].fields.value(16), QString::number(d.m_levels.m_fPeakNoClipL, 'f', 6));
    EXPECT_EQ(r[0].fields.value(8), "400.000000"); // no average measured
}

INSTANTIATE_TEST_SUITE_P(
    Sox, PeakLevels,
    ::testing::Values(
        PeakCase{"u8_mono", {"-r", "8000", "-e", "unsigned-integer", "-b", "8", "-c", "1"}, 1, 128.0},
        PeakCase{"s16_stereo", {"-r", "44100", "-b", "16", "-c", "2"}, 2, 32768.0},
        PeakCase{"s24_stereo", {"-r", "48000", "-b", "24", "-c", "2"}, 2, 8388607.0},
        PeakCase{"s32_mono", {"-r", "48000", "-e", "signed-integer", "-b", "32", "-c", "1"}, 1, 2147483647.0},
        PeakCase{"f32_stereo", {"-r", "22050", "-e", "floating-point", "-b", "32", "-c", "2"}, 2, 2147483647.0}),
    [](const ::testing::TestParamInfo<PeakCase>& info) { return std::string(info.param.name); });

TEST_F(TestCommandTest, PercentPeakAndAverageLevels)
{
    PLENVO_REQUIRE_TOOLS("sox", "ffmpeg", "ffprobe");
    const QString wav = makeSine("s16", {"-r", "44100", "-b", "16", "-c", "2"}, 0.5, 1.0);
    CPlenvov10Dlg& d = makeDialog();
    d.m_bShowDb = 0;
    d.m_nTestLevelMode = 0;
    openWav(d, wav);
    d.OnTest();
    expectIdle(d);
    EXPECT_EQ(d.m_levels.m_fPeakLevelL, 50.0f); // 16384 of 32767, rounded to a whole percent
    EXPECT_EQ(label(d, IDC_LABEL_RECOMMENDED), "Recommended  Level 100%");

    // Average in dB: the level is ffmpeg's ReplayGain level of each channel (16-bit scale).
    const std::vector<double> level = FfmpegReplayGainLevels(wav);
    ASSERT_EQ(level.size(), 2u);
    d.m_bShowDb = 1;
    d.m_nTestLevelMode = 1;
    d.OnTest();
    expectIdle(d);
    EXPECT_NEAR(d.m_levels.m_fPeakLevelL, level[0], 0.3);
    EXPECT_NEAR(d.m_levels.m_fPeakLevelR, level[1], 0.3);
    EXPECT_NEAR(d.m_fGainL, 89.0 - level[0], 0.3);

    // One row holds both tests.
    const std::vector<DbRow> r = rows();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].fields.value(12), "50.000000");
    EXPECT_EQ(r[0].fields.value(8), QString::number(d.m_fGainL, 'f', 6));
}

TEST_F(TestCommandTest, Mp3RadioGainAgreesWithMp3gain)
{
    PLENVO_REQUIRE_TOOLS("sox", "lame", "mp3gain");
    const QString wav = makeSine("tone", {"-r", "44100", "-b", "16", "-c", "2"}, 0.3, 3.0);
    const QString mp3 = path("tone.mp3");
    ASSERT_EQ(RunTool("lame", {"--quiet", "-b", "128", wav, mp3}).exitCode, 0);
    const QString copy = path("copy.mp3");
    ASSERT_TRUE(QFile::copy(mp3, copy));
    const ToolResult g = RunTool("mp3gain", {"-s", "s", "-o", copy});
    const QList<QByteArray> lines = g.out.split('\n');
    ASSERT_GE(lines.size(), 2);
    const double expected = lines[1].split('\t').value(2).toDouble();

    // The state the MP3 opener leaves: its working copy beside the file.
    CPlenvov10Dlg& d = makeDialog();
    d.m_bShowDb = 1;
    const QString working = path("tone.tmp");
    ASSERT_TRUE(QFile::copy(mp3, working));
    d.m_strOpenPath = mp3;
    d.m_strFileName = mp3;
    d.g_pszSourcePath = mp3;
    d.g_pszWorkingPath = working;
    d.m_nFileType = FILE_TYPE_MP3;
    d.m_nMp3ChannelMode = 1;
    d.OnTest();
    expectIdle(d);
    EXPECT_NEAR(d.m_fGainL, expected, 0.2);
    EXPECT_NEAR(d.m_fGainR, expected, 0.2);
    EXPECT_NEAR(d.m_levels.m_fPeakLevelL, 89.0 - expected, 0.2);
    const std::vector<DbRow> r = rows();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].name, mp3);
    EXPECT_EQ(r[0].fields.value(12), "0");

    // Reused: an unchanged file is not analysed again.
    const float gain = d.m_fGainL;
    QFile::remove(working);
    ASSERT_TRUE(QFile::copy(wav, working)); // no MP3 any more: an analysis would fail
    d.OnTest();
    expectIdle(d);
    EXPECT_EQ(d.m_fGainL, gain);
}

// The row stands in for a measurement while the file is unchanged; a changed
// file is measured again and its row rewritten in place; a working copy with
// unsaved changes is measured and not recorded.
TEST_F(TestCommandTest, RowReusedUntilTheFileChanges)
{
    PLENVO_REQUIRE_TOOLS("sox");
    CPlenvov10Dlg& d = openSine("song", 2, 0.5);
    const QString wav = d.m_strOpenPath;
    d.OnTest();
    const float measured = d.m_levels.m_fPeakLevelL;
    const QByteArray dbAfterFirst = ReadAll(database());

    // The working copy now holds a quieter signal; the file itself is unchanged.
    const QString quiet = makeSine("quiet", {"-r", "44100", "-b", "16", "-c", "2"}, 0.1);
    ASSERT_TRUE(WriteAll(d.g_pszWorkingPath, ReadAll(quiet)));
    struct Step {
        const char* what;
        int modified;     // unsaved changes in the working copy
        bool touchFile;   // the file's time changes first
        bool measures;    // expect the quiet signal's level
        size_t rowCount;
    } steps[] = {
        {"unchanged: reused", 0, false, false, 1},
        {"unsaved changes: measured, not recorded", 1, false, true, 1},
        {"still unchanged on disk: reused", 0, false, false, 1},
        {"file changed: measured, row rewritten", 0, true, true, 1},
        {"then reused", 0, false, true, 1},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        if (s.touchFile) {
            QFile f(wav);
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(-3600),
                                      QFileDevice::FileModificationTime));
        }
        d.m_bModified = s.modified;
        d.OnTest();
        expectIdle(d);
        EXPECT_EQ(d.m_bModified, s.modified);
        if (s.measures)
            EXPECT_LT(d.m_levels.m_fPeakLevelL, measured - 10);
        else
            EXPECT_EQ(d.m_levels.m_fPeakLevelL, measured);
        EXPECT_EQ(rows().size(), s.rowCount);
        if (s.modified)
            EXPECT_EQ(ReadAll(database()), dbAfterFirst);
    }
}

TEST_F(TestCommandTest, NumbersOfTheRowIgnoreTheLocale)
{
    PLENVO_REQUIRE_TOOLS("sox");
    CPlenvov10Dlg& d = openSine("de", 1, 0.5);
    {
        ScopedGermanLocale german;
        ASSERT_TRUE(german.ok()) << "de_DE.UTF-8 locale missing (scripts/install-deps makes it)";
        d.OnTest();
    }
    const std::vector<DbRow> r = rows();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].fields.size(), 18);
    EXPECT_EQ(r[0].fields.value(14), QString::number(d.m_levels.m_fPeakLevelL, 'f', 6));
}

// A second press stops the test at the next pump: while it waits for the copy
// worker and while it scans; a stopped test records nothing.
TEST_F(TestCommandTest, SecondPressStopsTheTest)
{
    PLENVO_REQUIRE_TOOLS("sox");
    CPlenvov10Dlg& d = openSine("long", 2, 0.5, 20.0);
    const QByteArray dbBefore = ReadAll(database());

    // Waiting for a worker that does not end: the press comes through the pump.
    d.g_bWorkerBusy.store(1);
    QTimer::singleShot(0, &d, [&d] { d.OnTest(); });
    d.OnTest();
    d.g_bWorkerBusy.store(0);
    expectIdle(d);
    EXPECT_EQ(d.m_levels.m_fPeakLevelL, -1.0f);

    // During the scan: the press is queued before the test and handled at the
    // scan's first check.
    MessagePump::ResetThrottle();
    QMetaObject::invokeMethod(&d, [&d] { d.OnTest(); }, Qt::QueuedConnection);
    d.OnTest();
    expectIdle(d);
    EXPECT_EQ(d.m_levels.m_fPeakLevelL, -1.0f);
    EXPECT_TRUE(ShownMessageBoxes().isEmpty()); // a stop is no error
    EXPECT_EQ(ReadAll(database()), dbBefore);

    // The next test runs whole.
    d.OnTest();
    expectIdle(d);
    EXPECT_GT(d.m_levels.m_fPeakLevelL, 80.0f);
    EXPECT_EQ(rows().size(), 1u);
}

TEST_F(TestCommandTest, PauseHoldsTheScanUntilContinue)
{
    PLENVO_REQUIRE_TOOLS("sox");
    CPlenvov10Dlg& d = openSine("pause", 2, 0.5, 10.0);
    bool continued = false;
    MessagePump::ResetThrottle();
    QMetaObject::invokeMethod(&d, [&] {
        d.TogglePause(1);
        // Continue once the paused test really waits for events.
        RunWhenEventLoopBlocks([&] {
            continued = d.m_bPausedWaiting != 0;
            d.TogglePause(1);
        });
    }, Qt::QueuedConnection);
    d.OnTest();
    expectIdle(d);
    EXPECT_TRUE(continued);
    EXPECT_NEAR(d.m_levels.m_fPeakLevelL, 20 * std::log10(16384.0), 0.05);
    EXPECT_EQ(rows().size(), 1u);
}

// A damaged database is said once, with its full path and where its bytes were
// kept; the result goes into a new database and the next Test takes it from there.
TEST_F(TestCommandTest, DamagedDatabaseIsReportedAndKeptAside)
{
    PLENVO_REQUIRE_TOOLS("sox");
    CPlenvov10Dlg& d = openSine("damaged", 1);
    const QByteArray garbage("not,a\ndatabase\x01\x02", 17);
    ASSERT_TRUE(WriteAll(database(), garbage));
    d.OnTest();
    expectIdle(d);
    EXPECT_NEAR(d.m_levels.m_fPeakLevelL, 20 * std::log10(16384.0), 0.05);
    const QString kept = QFileInfo(database()).dir().filePath("TestLog (damaged).csv");
    const auto boxes = ShownMessageBoxes();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].text.contains(database())) << boxes[0].text.toStdString();
    EXPECT_TRUE(boxes[0].text.contains(kept)) << boxes[0].text.toStdString();
    EXPECT_EQ(ReadAll(kept), garbage);
    EXPECT_EQ(rows().size(), 1u);
    d.OnTest();
    expectIdle(d);
    EXPECT_EQ(ShownMessageBoxes().size(), 1);
    EXPECT_EQ(rows().size(), 1u);
}

// A database the Test cannot use as it should is said once per Test, with its
// full path and reason, and the Test goes on: a folder at its path (measured,
// nothing kept; looked at again at every Test, and made once the folder is
// gone), a file marked read-only (its row used, nothing written).
TEST_F(TestCommandTest, UnusableDatabaseIsSaidOncePerTest)
{
    PLENVO_REQUIRE_TOOLS("sox");
    ASSERT_TRUE(QDir().mkpath(database()));
    CPlenvov10Dlg& d = openSine("unusable", 1);
    EXPECT_EQ(d.m_bDatabaseReady, 0);
    const QString folder = "Sorry, but the results database " + database()
        + " cannot be used: Is a directory. Files are measured without it, and no results are kept.";
    for (int i = 1; i <= 2; ++i) {
        d.OnTest();
        expectIdle(d);
        EXPECT_NEAR(d.m_levels.m_fPeakLevelL, 20 * std::log10(16384.0), 0.05);
        const auto boxes = ShownMessageBoxes();
        ASSERT_EQ(boxes.size(), i);
        EXPECT_EQ(boxes.back().text, folder);
    }
    // Gone: the next Test makes the database and keeps its row, saying nothing.
    ASSERT_TRUE(QDir().rmdir(database()));
    d.OnTest();
    expectIdle(d);
    EXPECT_EQ(ShownMessageBoxes().size(), 2);
    EXPECT_EQ(d.m_bDatabaseReady, 1);
    ASSERT_EQ(rows().size(), 1u);
    const float level = d.m_levels.m_fPeakLevelL;

    // Marked read-only: its row stands in for the measurement; a changed file
    // is measured, and its row is not written.
    const auto readOnly = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther;
    ASSERT_TRUE(QFile::setPermissions(database(), readOnly));
    const QByteArray before = ReadAll(database());
    const QString marked = "Sorry, but the results database " + database()
        + " cannot be written: It is marked read-only. Results found in it are used, but no new results are kept.";
    d.OnTest();
    expectIdle(d);
    ASSERT_EQ(ShownMessageBoxes().size(), 3);
    EXPECT_EQ(ShownMessageBoxes().back().text, marked);
    EXPECT_EQ(d.m_levels.m_fPeakLevelL, level);
    {
        QFile f(d.m_strOpenPath);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
    }
    d.OnTest();
    expectIdle(d);
    ASSERT_EQ(ShownMessageBoxes().size(), 4);
    EXPECT_EQ(ShownMessageBoxes().back().text, marked);
    EXPECT_EQ(ReadAll(database()), before);
    EXPECT_FALSE(QFile::permissions(database()) & QFile::WriteOwner);

    // A folder put at the path while the program runs: said the same way.
    ASSERT_TRUE(QFile::setPermissions(database(), readOnly | QFile::WriteOwner));
    ASSERT_TRUE(QFile::remove(database()));
    ASSERT_TRUE(QDir().mkdir(database()));
    d.OnTest();
    expectIdle(d);
    ASSERT_EQ(ShownMessageBoxes().size(), 5);
    EXPECT_EQ(ShownMessageBoxes().back().text, folder);
}

TEST_F(TestCommandTest, NoOpenFileOffersTheFileDialog)
{
    CPlenvov10Dlg& d = makeDialog();
    QueueMessageBoxAnswer(IDNO);
    d.OnTest();
    const auto boxes = ShownMessageBoxes();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].text, LoadString(sid::kTestNoFileOpen));
    EXPECT_EQ(d.m_bOperationBusy, 0);
    EXPECT_TRUE(rows().empty());
}

// A working copy whose header gives no data size is searched; one without any
// sound data asks for another file and records nothing.
TEST_F(TestCommandTest, WorkingCopyWithoutSoundData)
{
    PLENVO_REQUIRE_TOOLS("sox");
    CPlenvov10Dlg& d = openSine("nodata", 1, 0.5);
    const QString wav = d.m_strOpenPath;
    // Found again by the chunk walk.
    d.m_nDataSize = 0;
    d.OnTest();
    expectIdle(d);
    EXPECT_NEAR(d.m_levels.m_fPeakLevelL, 20 * std::log10(16384.0), 0.05);

    // Only a header: no sound data.
    ASSERT_TRUE(WriteAll(d.g_pszWorkingPath, ReadAll(wav).left(44)));
    QFile f(wav);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(-60), QFileDevice::FileModificationTime));
    f.close();
    d.m_nDataSize = 0;
    QueueMessageBoxAnswer(IDNO);
    d.OnTest();
    expectIdle(d);
    const auto boxes = ShownMessageBoxes();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].text.startsWith(LoadString(sid::kTestNoSoundData) + wav));
    EXPECT_TRUE(d.g_pszWorkingPath.isNull()); // no file: the next Test offers the dialog
}

// A copy worker that fails has told the user: the test ends without a word and
// without a row, and no file is open any more.
TEST_F(TestCommandTest, FailedCopyEndsTheTestSilently)
{
    PLENVO_REQUIRE_TOOLS("sox");
    CPlenvov10Dlg& d = openSine("copyfail", 1);
    d.g_bWorkerBusy.store(1);
    QTimer::singleShot(0, &d, [&d] {
        d.g_bCopyFailed.store(1);
        d.g_bWorkerBusy.store(0);
    });
    d.OnTest();
    expectIdle(d);
    EXPECT_TRUE(ShownMessageBoxes().isEmpty());
    EXPECT_TRUE(rows().empty());
    EXPECT_TRUE(d.g_pszWorkingPath.isNull());
    EXPECT_EQ(d.windowTitle(), "Plenvo 8.8"); // no file is open
}

// The working copy gone before Test: the message names the file it could not open
// in one sentence, "impossible" once, whatever the code.
TEST_F(TestCommandTest, GoneWorkingCopyIsNamedInItsMessage)
{
    PLENVO_REQUIRE_TOOLS("sox");
    CPlenvov10Dlg& d = openSine("gone", 1);
    const QString wav = d.m_strOpenPath;
    CloseFile(d.g_hWorkingFile);
    ASSERT_TRUE(RemoveFile(d.g_pszWorkingPath));
    d.OnTest();
    expectIdle(d);
    const auto boxes = ShownMessageBoxes();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].text, "Sorry, but  open a temporary copy of the file " + wav
                                 + " impossible. Because the file does not exist." + LoadString(sid::kTestWillBeStopped));
    EXPECT_TRUE(rows().empty());
    EXPECT_TRUE(d.g_pszWorkingPath.isNull());
}

// With Use Database off nothing is recorded; a file on a read-only medium is
// tested but cannot be normalized.
TEST_F(TestCommandTest, DatabaseOffAndReadOnlyMedium)
{
    PLENVO_REQUIRE_TOOLS("sox");
    CPlenvov10Dlg& d = openSine("cd", 2, 0.5);
    d.m_bUseDatabase = 0;
    d.m_nSourceDriveType = 5;
    d.OnTest();
    expectIdle(d);
    EXPECT_NEAR(d.m_levels.m_fPeakLevelL, 20 * std::log10(16384.0), 0.05);
    EXPECT_FALSE(d.m_btnNormalize->isEnabled());
    EXPECT_TRUE(rows().empty());

    d.m_bUseDatabase = 1;
    d.m_nSourceDriveType = 3;
    d.OnTest();
    EXPECT_TRUE(d.m_btnNormalize->isEnabled());
    EXPECT_EQ(rows().size(), 1u);
}

// The MP3 library's analyses: a press during the PCM average stops it through
// the library's check point; an MP3 that cannot be analysed ends the test with
// the judgement's one sentence, leaves no file open and the title naming none.
// Neither records a row.
TEST_F(TestCommandTest, AnalysesStoppedOrFailedRecordNothing)
{
    PLENVO_REQUIRE_TOOLS("sox");
    CPlenvov10Dlg& d = openSine("rms", 2, 0.5, 20.0);
    d.m_nTestLevelMode = 1;
    MessagePump::ResetThrottle();
    QMetaObject::invokeMethod(&d, [&d] { d.OnTest(); }, Qt::QueuedConnection);
    d.OnTest();
    expectIdle(d);
    EXPECT_EQ(d.m_levels.m_fPeakLevelL, -1.0f);
    EXPECT_TRUE(rows().empty());
    EXPECT_FALSE(d.g_pszWorkingPath.isNull());

    // Not an MP3 behind the MP3 file's working copy, in a window of its own
    // (no press queued for the first one reaches it).
    CPlenvov10Dlg& m = openSine("notmp3", 2, 0.5, 0.5);
    m.m_nFileType = FILE_TYPE_MP3;
    m.m_nMp3ChannelMode = 1;
    const QString file = m.m_strOpenPath;
    ClearShownMessageBoxes();
    m.OnTest();
    expectIdle(m);
    ASSERT_EQ(ShownMessageBoxes().size(), 1);
    EXPECT_EQ(ShownMessageBoxes()[0].text,
              "Sorry, but the file " + file + " cannot be tested: it cannot be read, or it is not a valid MP3 file.");
    EXPECT_TRUE(rows().empty());
    EXPECT_TRUE(m.g_pszWorkingPath.isNull());
    EXPECT_EQ(m.windowTitle(), "Plenvo 8.8");
}

// Average levels in percent are measured against the depth's 100 % level (24 bits: 137 dB).
TEST_F(TestCommandTest, AveragePercentOfA24BitMonoFile)
{
    PLENVO_REQUIRE_TOOLS("sox", "ffmpeg", "ffprobe");
    const QString wav = makeSine("s24", {"-r", "48000", "-b", "24", "-c", "1"}, 0.1, 1.0);
    const std::vector<double> theirs = FfmpegReplayGainLevels(wav);
    ASSERT_EQ(theirs.size(), 1u);
    CPlenvov10Dlg& d = makeDialog();
    d.m_bShowDb = 0;
    d.m_nTestLevelMode = 1;
    openWav(d, wav);
    d.OnTest();
    expectIdle(d);
    // The 24-bit scale lies 20·log10(256) dB above the 16-bit one.
    const double level = theirs[0] + 20 * std::log10(256.0);
    EXPECT_NEAR(d.m_levels.m_fPeakLevelL, level / 137 * 100, 0.25);
    EXPECT_EQ(d.m_levels.m_fPeakLevelR, 0.0f);
    EXPECT_NEAR(d.m_meterLeft->GetPos(), d.m_levels.m_fPeakLevelL, 1e-4);
    EXPECT_EQ(d.m_meterLeft->maximum(), 100);
    EXPECT_TRUE(label(d, IDC_LABEL_MAX_LEVEL_LEFT).endsWith("%"));
}
