// The Normalize command on a built dialog: WAV working copies made by the opener
// from sox files reach the target the panel shows (judged by sox), MP3 working
// copies get what mp3gain gives the same file, and the user's file, foreign files
// and the working copy survive a stop.
#include "app/shell_fixture.h"

#include "app/engine/wav_open_dialog.h"
#include "app/open/copy_workers.h"
#include "base/file_error_text.h"
#include "base/string_ids.h"
#include "base/string_table.h"
#include "base/win_error.h"
#include "codecs/mp3gain/mp3gain_compare.h"
#include "platform/events/pump.h"
#include "platform/system/file_io.h"
#include "platform/system/file_ops.h"
#include "platform/system/leftover_record.h"
#include "support/file_size_limit.h"
#include "support/tools.h"
#include "ui/controls/slider_color.h"
#include "ui/controls/spin_button_ctrl.h"
#include "ui/file_dialogs.h"
#include "ui/message_box.h"

#include <QCoreApplication>
#include <QDir>
#include <QMap>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTimer>
#include <QToolButton>

#include <cerrno>
#include <cmath>
#include <functional>
#include <memory>

using namespace plenvo;
using plenvo::test::ReadAll;
using plenvo::test::RunTool;

namespace {

class NormalizeTest : public ShellTest {
protected:
    void TearDown() override
    {
        MessagePump::SetClockForTests(nullptr);
        if (m_dialog) {
            m_dialog->m_pWavCopyWorker.reset();
            m_dialog->m_pBackupCopyWorker.reset();
            CloseFile(m_dialog->g_hWorkingFile);
        }
        ShellTest::TearDown();
    }

    QString path(const QString& name) const { return m_dir.path() + "/" + name; }

    // A WAV opened the way the loader opens it, its copy worker waited for.
    CPlenvov10Dlg& openWav(const QString& source)
    {
        CPlenvov10Dlg& d = makeDialog();
        OpenWavAndWait(d, source);
        return d;
    }


    // Files of the folder whose names end in ".old" (ours or foreign).
    QStringList oldFiles() const
    {
        return QDir(m_dir.path()).entryList({"*.old", "*.old*", "* (*).old"}, QDir::Files);
    }
};

// sox's peak level (dB of full scale) of the loudest channel.
double SoxPeakDb(const QString& file)
{
    const test::ToolResult r = RunTool("sox", {file, "-n", "stats"});
    EXPECT_EQ(r.exitCode, 0);
    const QRegularExpression re(QStringLiteral("Pk lev dB\\s+(-?[0-9.]+)"));
    const QRegularExpressionMatch m = re.match(QString::fromUtf8(r.err));
    EXPECT_TRUE(m.hasMatch()) << r.err.constData();
    return m.captured(1).toDouble();
}

struct WavCase {
    const char* name;
    QStringList soxArgs; // output format
    int channels;
    double toleranceDb;
};

class NormalizeWav : public NormalizeTest, public ::testing::WithParamInterface<WavCase> {};

} // namespace

TEST_P(NormalizeWav, WorkingCopyReachesTheSliderTargetAndTheFileStaysAsItWas)
{
    const WavCase& c = GetParam();
    PLENVO_REQUIRE_TOOLS("sox");
    const QString source = path(QString::fromLatin1(c.name) + ".wav");
    QStringList args = {"-n"};
    args << c.soxArgs << source << "synth" << "1" << "sine" << "440" << "sine" << "660" << "vol" << "0.4";
    ASSERT_EQ(RunTool("sox", args).exitCode, 0);
    const QByteArray original = ReadAll(source);
    // A foreign file under the safety copy's name.
    const QString foreign = path(QString::fromLatin1(c.name) + ".old");
    ASSERT_TRUE(test::WriteAll(foreign, "not ours"));

    CPlenvov10Dlg& d = openWav(source);
    // Absolute level mode: the sliders give the target peak in percent.
    d.m_bShowDb = 0;
    d.m_nTestLevelMode = 0;
    d.m_sliderLevelLeft->setValue(70);
    d.m_sliderLevelRight->setValue(70);
    d.m_nSliderPosLeft = 70;
    d.m_nSliderPosRight = 70;
    d.OnNormalize();
    processEvents();

    EXPECT_EQ(d.m_bConvertBusy, 0);
    EXPECT_EQ(d.m_bModified, 1);
    EXPECT_EQ(d.m_bCanUndo, 0);
    EXPECT_NEAR(SoxPeakDb(d.g_pszWorkingPath), 20 * std::log10(0.7), c.toleranceDb);
    EXPECT_EQ(ReadAll(source), original);
    // The working copy keeps its length and header.
    EXPECT_EQ(ReadAll(d.g_pszWorkingPath).size(), original.size());
    EXPECT_EQ(ReadAll(d.g_pszWorkingPath).left(36), original.left(36));
    // The foreign file is untouched and no safety copy of ours is left.
    EXPECT_EQ(ReadAll(foreign), QByteArray("not ours"));
    EXPECT_EQ(oldFiles(), QStringList{QFileInfo(foreign).fileName()});
    EXPECT_TRUE(ShownMessageBoxes().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Sox, NormalizeWav,
    ::testing::Values(WavCase{"s16_stereo", {"-r", "44100", "-b", "16", "-c", "2"}, 2, 0.05},
                      WavCase{"s16_mono", {"-r", "22050", "-b", "16", "-c", "1"}, 1, 0.05},
                      WavCase{"s24_stereo", {"-r", "48000", "-b", "24", "-c", "2"}, 2, 0.05},
                      WavCase{"u8_mono", {"-r", "8000", "-e", "unsigned-integer", "-b", "8", "-c", "1"}, 1,
                              0.2},
                      WavCase{"f32_stereo", {"-r", "44100", "-e", "floating-point", "-b", "32", "-c", "2"}, 2,
                              0.05}),
    [](const ::testing::TestParamInfo<WavCase>& info) { return std::string(info.param.name); });

TEST_F(NormalizeTest, RelativeDbStepMovesThePeakBySoManyDecibels)
{
    PLENVO_REQUIRE_TOOLS("sox");
    const QString source = path("db.wav");
    ASSERT_EQ(RunTool("sox", {"-n", "-r", "44100", "-b", "16", "-c", "2", source, "synth", "1", "sine", "440",
                              "vol", "0.5"})
                  .exitCode,
              0);
    const double before = SoxPeakDb(source);
    CPlenvov10Dlg& d = openWav(source);
    d.m_bShowDb = 1;
    d.m_levels.m_nLevelStepL = 4;
    d.m_levels.m_nLevelStepR = 4;
    d.OnNormalize();
    processEvents();
    EXPECT_EQ(d.m_bModified, 1);
    EXPECT_NEAR(SoxPeakDb(d.g_pszWorkingPath), before + 4.0, 0.05);

    // Again, the data chunk now found by its walk: back down.
    d.m_levels.m_nLevelStepL = -4;
    d.m_levels.m_nLevelStepR = -4;
    d.OnNormalize();
    processEvents();
    EXPECT_NEAR(SoxPeakDb(d.g_pszWorkingPath), before, 0.05);
    EXPECT_TRUE(ShownMessageBoxes().isEmpty());
}

TEST_F(NormalizeTest, AWorkingCopyWithoutSoundDataIsRefused)
{
    PLENVO_REQUIRE_TOOLS("sox");
    const QString source = path("nodata.wav");
    ASSERT_TRUE(test::MakeSoxSweepWav(source, 22050, 2, 0.5));
    const QByteArray original = ReadAll(source);
    CPlenvov10Dlg& d = openWav(source);
    // Its "data" chunk renamed: nothing to normalize.
    QByteArray broken = original;
    const int at = broken.indexOf("data");
    ASSERT_GT(at, 0);
    broken.replace(at, 4, "junk");
    ASSERT_TRUE(test::WriteAll(d.g_pszWorkingPath, broken));
    d.m_nDataSize = 0;
    QueueMessageBoxAnswer(IDNO);
    d.OnNormalize();
    processEvents();

    const auto shown = ShownMessageBoxes();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].text.startsWith("Sorry, but normalization of the volume level was stopped because the file "
                                         + source + ", is empty"));
    EXPECT_TRUE(d.g_pszWorkingPath.isNull());
    EXPECT_EQ(d.m_bConvertBusy, 0);
    EXPECT_TRUE(oldFiles().isEmpty());
    EXPECT_EQ(ReadAll(source), original);
}

TEST_F(NormalizeTest, WithoutAFileItAsksToOpenOneAndChangesNothing)
{
    CPlenvov10Dlg& d = makeDialog();
    QueueMessageBoxAnswer(IDNO);
    d.OnNormalize();
    const auto shown = ShownMessageBoxes();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].text.startsWith("Sorry, but normalization was stopped because You have not opened"));
    EXPECT_EQ(d.m_bConvertBusy, 0);
    EXPECT_TRUE(oldFiles().isEmpty());
}

TEST_F(NormalizeTest, StopWhileWaitingForTheOpenLeavesEverythingAsItWas)
{
    PLENVO_REQUIRE_TOOLS("sox");
    const QString source = path("wait.wav");
    ASSERT_TRUE(test::MakeSoxSweepWav(source, 22050, 2, 1.0));
    CPlenvov10Dlg& d = openWav(source);
    const QByteArray working = ReadAll(d.g_pszWorkingPath);
    d.m_bModified = 1; // an earlier normalization not saved yet
    // The open's worker still runs as far as Normalize can tell.
    d.g_bWorkerBusy.store(1);
    QTimer::singleShot(0, &d, [&d] { d.OnNormalize(); }); // the second press: Cancel
    MessagePump::ResetThrottle();
    d.OnNormalize();
    d.g_bWorkerBusy.store(0);
    processEvents();

    EXPECT_EQ(d.m_bConvertBusy, 0);
    EXPECT_EQ(d.m_bModified, 1);
    EXPECT_EQ(ReadAll(d.g_pszWorkingPath), working);
    EXPECT_TRUE(oldFiles().isEmpty());
    EXPECT_TRUE(ShownMessageBoxes().isEmpty());
}

TEST_F(NormalizeTest, PauseWhileWaitingBlocksAndContinueFinishesTheWork)
{
    PLENVO_REQUIRE_TOOLS("sox");
    const QString source = path("pause.wav");
    ASSERT_TRUE(test::MakeSoxSweepWav(source, 22050, 2, 1.0));
    CPlenvov10Dlg& d = openWav(source);
    d.m_bShowDb = 1;
    d.m_levels.m_nLevelStepL = -2;
    d.m_levels.m_nLevelStepR = -2;
    const double before = SoxPeakDb(source);
    d.g_bWorkerBusy.store(1);
    QTimer::singleShot(0, &d, [&d] { d.TogglePause(1); });
    bool blocked = false;
    // Once the pause wait sleeps: the worker ends and Continue is pressed.
    test::RunWhenEventLoopBlocks(
        [&d] {
            EXPECT_EQ(d.m_bPausedWaiting, 1);
            d.g_bWorkerBusy.store(0);
            d.TogglePause(1);
        },
        1, &blocked);
    MessagePump::ResetThrottle();
    d.OnNormalize();
    processEvents();

    EXPECT_TRUE(blocked);
    EXPECT_EQ(d.m_bModified, 1);
    EXPECT_NEAR(SoxPeakDb(d.g_pszWorkingPath), before - 2.0, 0.05);
    EXPECT_TRUE(oldFiles().isEmpty());
}

TEST_F(NormalizeTest, AFailedSafetyCopyEndsQuietlyAfterItsMessageAndLeavesNothingBehind)
{
    PLENVO_REQUIRE_TOOLS("sox");
    const QString source = path("gone.wav");
    ASSERT_TRUE(test::MakeSoxSweepWav(source, 22050, 1, 0.5));
    const QByteArray original = ReadAll(source);
    CPlenvov10Dlg& d = openWav(source);
    // The working copy disappears before the safety copy is made.
    const QString working = d.g_pszWorkingPath;
    ASSERT_TRUE(RemoveFile(working));
    d.OnNormalize();
    processEvents();

    // The working copy is ours: the user's file is named.
    const auto shown = ShownMessageBoxes();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].text, LoadString(sid::kCannotContinueWithFile) + source + ". "
                                 + GetSystemErrorText(ERROR_FILE_NOT_FOUND));
    EXPECT_TRUE(d.g_pszWorkingPath.isNull());
    EXPECT_EQ(d.m_bConvertBusy, 0);
    EXPECT_EQ(d.m_bModified, 0);
    EXPECT_TRUE(oldFiles().isEmpty());
    EXPECT_EQ(ReadAll(source), original);
}

// The open file's folder removed before Normalize: the copy that fails first is
// told in a whole sentence naming the user's file, not the program's copies of it.
TEST_F(NormalizeTest, FolderRemovedAfterOpenNamesTheUsersFile)
{
    PLENVO_REQUIRE_TOOLS("sox");
    const auto named = [](const QString& stem) {
        return LoadString(sid::kCannotContinueWithFile) + stem + ".wav. " + GetSystemErrorText(ERROR_FILE_NOT_FOUND);
    };
    const struct {
        const char* folder;
        QStringList encoding;
        // folder + "/s" given
        std::function<QString(const QString&)> expected;
    } cases[] = {
        // PCM: the ".old" safety copy of the working copy cannot be made.
        {"pcm", {}, named},
        // Compressed: the ".bak" copy of the working copy cannot be made.
        {"adpcm", {"-e", "ms-adpcm"}, named},
    };
    for (const auto& c : cases) {
        ClearShownMessageBoxes();
        const QString folder = path(c.folder);
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString source = folder + "/s.wav";
        ASSERT_EQ(RunTool("sox", QStringList{"-n", "-r", "22050"} + c.encoding
                                     + QStringList{"-c", "2", source, "synth", "0.5", "sine", "440"})
                      .exitCode,
                  0);
        CPlenvov10Dlg& d = openWav(source);
        ASSERT_TRUE(QDir(folder).removeRecursively());
        d.OnNormalize();
        processEvents();

        const auto shown = ShownMessageBoxes();
        ASSERT_EQ(shown.size(), 1) << c.folder;
        EXPECT_EQ(shown[0].text, c.expected(folder + "/s")) << c.folder;
        EXPECT_EQ(d.m_bConvertBusy, 0);
        EXPECT_TRUE(d.g_pszWorkingPath.isNull());
    }
}

// A disk that runs full while the safety copy of the working copy is made: the
// message names the user's file with the system's reason, never the working
// copy, and the file stays as it was.
TEST_F(NormalizeTest, AFullDiskNamesTheUsersFile)
{
    PLENVO_REQUIRE_TOOLS("sox");
    const QString source = path("s.wav");
    ASSERT_TRUE(test::MakeSoxSweepWav(source, 22050, 2, 0.5));
    const QByteArray original = ReadAll(source);
    CPlenvov10Dlg& d = openWav(source);
    {
        test::FileSizeLimit limit(8192);
        ASSERT_TRUE(limit.ok());
        d.OnNormalize();
        processEvents();
    }
    const auto shown = ShownMessageBoxes();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].text, LoadString(sid::kCannotContinueWithFile) + source + ". "
                                 + GetSystemErrorText(Win32ErrorFromErrno(EFBIG)));
    EXPECT_EQ(ReadAll(source), original);
    EXPECT_EQ(d.m_bModified, 0);
    EXPECT_TRUE(oldFiles().isEmpty());
}

namespace {

struct FailedCloseCase {
    const char* name;
    // Opens files of folder through the loader and runs the operation that
    // fails and gives the open file up; the file names the folder holds
    // afterwards are the user's (all of them).
    std::function<void(CPlenvov10Dlg&, const QString& folder)> run;
    QStringList userFiles;
    friend void PrintTo(const FailedCloseCase& c, std::ostream* os) { *os << c.name; }
};

class FailedCloseTest : public NormalizeTest, public ::testing::WithParamInterface<FailedCloseCase> {
protected:
    void SetUp() override
    {
        NormalizeTest::SetUp();
        ASSERT_TRUE(m_records.isValid());
        StartLeftoverRecordForTests(m_records.path(), CurrentProcessStamp());
    }
    void TearDown() override
    {
        StopLeftoverRecordForTests();
        NormalizeTest::TearDown();
    }

    // The paths this process's leftover record names now.
    QStringList recorded() const
    {
        const QByteArray text =
            ReadAll(m_records.path() + "/" + QString::number(QCoreApplication::applicationPid()) + ".list");
        QStringList paths;
        const QList<QByteArray> lines = text.split('\n');
        for (qsizetype i = 4; i < lines.size(); ++i) {
            const QList<QByteArray> f = lines[i].split(' ');
            if (f.size() == 5)
                paths << QFile::decodeName(QByteArray::fromPercentEncoding(f[4]));
        }
        return paths;
    }

    QTemporaryDir m_records;
};

void LoadAndWait(CPlenvov10Dlg& d, const QString& file)
{
    ASSERT_EQ(d.LoadFile(file), 1) << file.toStdString();
    for (int i = 0; i < 2000 && d.g_bWorkerBusy.load() != 0; ++i)
        MessagePump::WaitForEvents(100);
    ASSERT_EQ(d.g_bWorkerBusy.load(), 0);
    ASSERT_EQ(d.g_bCopyFailed.load(), 0);
}

void NormalizeOnAFullDisk(CPlenvov10Dlg& d)
{
    test::FileSizeLimit limit(8192);
    ASSERT_TRUE(limit.ok());
    d.OnNormalize();
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

} // namespace

// An operation that fails and gives the open file up removes the program's
// copies of it at once, as Close does, rather than at the exit: the folder holds
// the user's files alone, unchanged, and the record of what the program made
// names none of the copies any more.
TEST_P(FailedCloseTest, LeavesOnlyTheUsersFiles)
{
    PLENVO_REQUIRE_TOOLS("sox");
    const FailedCloseCase& c = GetParam();
    const QString folder = path("music");
    ASSERT_TRUE(QDir().mkpath(folder));
    CPlenvov10Dlg& d = makeDialog();
    QMap<QString, QByteArray> before;
    for (const QString& name : c.userFiles) {
        const QString file = folder + "/" + name;
        if (name.startsWith("adpcm"))
            ASSERT_EQ(RunTool("sox", {"-n", "-r", "22050", "-e", "ms-adpcm", "-c", "2", file, "synth", "0.5",
                                      "sine", "440", "vol", "0.5"})
                          .exitCode,
                      0);
        else if (name.startsWith("broken"))
            ASSERT_TRUE(test::WriteAll(file, "RIFF, but no WAVE at all"));
        else
            ASSERT_TRUE(test::MakeSoxSweepWav(file, 22050, 2, 0.5));
        before[name] = ReadAll(file);
    }

    ASSERT_NO_FATAL_FAILURE(c.run(d, folder));
    processEvents();

    EXPECT_TRUE(d.g_pszWorkingPath.isEmpty());
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name), c.userFiles);
    for (const QString& name : c.userFiles)
        EXPECT_EQ(ReadAll(folder + "/" + name), before[name]) << name.toStdString();
    for (const QString& made : recorded())
        EXPECT_FALSE(made.startsWith(folder + "/")) << made.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Operations, FailedCloseTest,
    ::testing::Values(
        // The ".old" safety copy of the working copy does not fit.
        FailedCloseCase{"NormalizePcmOnAFullDisk",
                        [](CPlenvov10Dlg& d, const QString& folder) {
                            ASSERT_NO_FATAL_FAILURE(LoadAndWait(d, folder + "/s.wav"));
                            ASSERT_NO_FATAL_FAILURE(NormalizeOnAFullDisk(d));
                        },
                        {"s.wav"}},
        // The ".bak" copy of a compressed file's working copy does not fit.
        FailedCloseCase{"NormalizeCompressedOnAFullDisk",
                        [](CPlenvov10Dlg& d, const QString& folder) {
                            ASSERT_NO_FATAL_FAILURE(LoadAndWait(d, folder + "/adpcm.wav"));
                            ASSERT_NO_FATAL_FAILURE(NormalizeOnAFullDisk(d));
                        },
                        {"adpcm.wav"}},
        // Another program emptied the working copy: Test gives the file up.
        FailedCloseCase{"TestOfAnEmptiedWorkingCopy",
                        [](CPlenvov10Dlg& d, const QString& folder) {
                            ASSERT_NO_FATAL_FAILURE(LoadAndWait(d, folder + "/s.wav"));
                            ASSERT_TRUE(QFile::resize(d.g_pszWorkingPath, 0));
                            d.OnTest();
                        },
                        {"s.wav"}},
        // A saved file's kept version and working copy go when the next file
        // cannot be opened (No: no other file wanted).
        FailedCloseCase{"OpenAfterASaveFails",
                        [](CPlenvov10Dlg& d, const QString& folder) {
                            // Saved as it was: the file keeps its bytes.
                            ASSERT_NO_FATAL_FAILURE(LoadAndWait(d, folder + "/s.wav"));
                            d.m_bModified = 1;
                            d.OnFileSave();
                            ASSERT_TRUE(ShownMessageBoxes().isEmpty());
                            ASSERT_TRUE(QFileInfo::exists(folder + "/s.bak"));
                            QueueMessageBoxAnswer(IDNO);
                            EXPECT_EQ(d.LoadFile(folder + "/broken.wav"), 0);
                        },
                        {"broken.wav", "s.wav"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(NormalizeTest, CompressedDataKeepsABackupOfItsWorkingCopyBesideAForeignOne)
{
    PLENVO_REQUIRE_TOOLS("sox");
    const QString source = path("adpcm.wav");
    ASSERT_EQ(RunTool("sox", {"-n", "-r", "22050", "-e", "ms-adpcm", "-c", "2", source, "synth", "0.5", "sine",
                              "440", "vol", "0.5"})
                  .exitCode,
              0);
    const QString foreignBak = path("adpcm.bak");
    ASSERT_TRUE(test::WriteAll(foreignBak, "keep me"));
    CPlenvov10Dlg& d = openWav(source);
    ASSERT_EQ(d.m_wFormatTag, 2);
    const QByteArray pcm = ReadAll(d.g_pszWorkingPath);
    d.m_bShowDb = 1;
    d.m_levels.m_nLevelStepL = 3;
    d.m_levels.m_nLevelStepR = 3;
    d.OnNormalize();
    processEvents();

    EXPECT_EQ(d.m_bModified, 1);
    EXPECT_EQ(ReadAll(foreignBak), QByteArray("keep me"));
    ASSERT_FALSE(d.g_pszTempCopyPath.isEmpty());
    EXPECT_NE(d.g_pszTempCopyPath, foreignBak);
    EXPECT_EQ(ReadAll(d.g_pszTempCopyPath), pcm);
    EXPECT_NE(ReadAll(d.g_pszWorkingPath), pcm);
}

namespace {

long long g_fakeNow = 0;
long long FakeClock()
{
    g_fakeNow += 1000;
    return g_fakeNow;
}

// Acts once the working copy's first data bytes changed: the gain pass is
// writing. By default it requests a stop. Every check point pumps (fake clock).
class StopWhenWritten {
public:
    StopWhenWritten(CPlenvov10Dlg& d, const QString& working, qint64 offset, QByteArray before,
                    std::function<void()> act = {})
    {
        if (!act)
            act = [&d] { d.RequestStop(); };
        MessagePump::SetClockForTests(&FakeClock);
        m_timer.setInterval(0);
        QObject::connect(&m_timer, &QTimer::timeout, [this, &d, working, offset, before, act] {
            if (m_fired || d.g_pszOldBackupPath.isEmpty() || d.g_bWorkerBusy.load())
                return;
            FileHandle fd = OpenRead(working);
            QByteArray now(before.size(), '\0');
            const bool read = fd != kInvalidFile && ReadAt(fd, now.data(), now.size(), offset) == now.size();
            CloseFile(fd);
            if (read && now != before) {
                m_fired = true;
                act();
            }
        });
        m_timer.start();
    }
    ~StopWhenWritten() { MessagePump::SetClockForTests(nullptr); }
    bool fired() const { return m_fired; }

private:
    QTimer m_timer;
    bool m_fired = false;
};

} // namespace

TEST_F(NormalizeTest, StopDuringTheGainPassRestoresTheWorkingCopy)
{
    PLENVO_REQUIRE_TOOLS("sox");
    const QString source = path("long.wav");
    ASSERT_TRUE(test::MakeSoxSweepWav(source, 44100, 2, 20.0));
    CPlenvov10Dlg& d = openWav(source);
    const QByteArray working = ReadAll(d.g_pszWorkingPath);
    ASSERT_EQ(working, ReadAll(source));
    d.m_bShowDb = 1;
    d.m_levels.m_nLevelStepL = -6;
    d.m_levels.m_nLevelStepR = -6;
    const qint64 offset = d.m_nDataOffset;
    StopWhenWritten stopper(d, d.g_pszWorkingPath, offset, working.mid(int(offset), 4096));
    d.OnNormalize();
    processEvents();

    ASSERT_TRUE(stopper.fired());
    EXPECT_EQ(d.m_bConvertBusy, 0);
    EXPECT_EQ(ReadAll(d.g_pszWorkingPath), working);
    EXPECT_EQ(ReadAll(source), working);
    EXPECT_TRUE(oldFiles().isEmpty());
    EXPECT_EQ(d.m_bModified, 0);
}

// Play pressed while the pass writes: the player keeps off the working copy
// (closing its handle and moving it away would fail the write) and the
// normalization ends as asked.
TEST_F(NormalizeTest, PlayDuringTheGainPassLeavesTheWorkingCopyToIt)
{
    PLENVO_REQUIRE_TOOLS("sox");
    const QString source = path("play.wav");
    ASSERT_TRUE(test::MakeSoxSweepWav(source, 44100, 2, 20.0));
    CPlenvov10Dlg& d = openWav(source);
    const QByteArray working = ReadAll(d.g_pszWorkingPath);
    const QString workingPath = d.g_pszWorkingPath;
    d.m_bShowDb = 1;
    d.m_levels.m_nLevelStepL = -6;
    d.m_levels.m_nLevelStepR = -6;
    const qint64 offset = d.m_nDataOffset;
    StopWhenWritten player(d, workingPath, offset, working.mid(int(offset), 4096),
                           [&d] { d.OnCommand(ID_PLAY_PAUSE); });
    const double peakBefore = SoxPeakDb(source);
    d.OnNormalize();
    processEvents();

    ASSERT_TRUE(player.fired());
    EXPECT_TRUE(ShownMessageBoxes().isEmpty());
    EXPECT_EQ(d.m_bConvertBusy, 0);
    EXPECT_EQ(d.m_bModified, 1);
    EXPECT_FALSE(d.m_pFmodChannel);
    EXPECT_EQ(d.g_pszWorkingPath, workingPath);
    EXPECT_EQ(ReadAll(workingPath).size(), working.size());
    EXPECT_NEAR(SoxPeakDb(workingPath), peakBefore - 6.0, 0.1);
    EXPECT_EQ(ReadAll(source), working);
    EXPECT_TRUE(oldFiles().isEmpty());
}

namespace {

class NormalizeMp3 : public NormalizeTest {
protected:
    // An MP3 made by lame, with its working copy beside it as the MP3 opener
    // leaves it.
    CPlenvov10Dlg& openMp3(const QString& source, double seconds)
    {
        const QString wav = path("mp3src.wav");
        EXPECT_TRUE(test::MakeSoxSweepWav(wav, 44100, 2, seconds));
        EXPECT_EQ(RunTool("lame", {"--quiet", "-b", "128", "--add-id3v2", "--tt", "Tune", wav, source}).exitCode, 0);
        CPlenvov10Dlg& d = makeDialog();
        const QString working = AdoptOpenFile(d, source, FILE_TYPE_MP3);
        EXPECT_TRUE(CopyFileReplace(source, working, false));
        d.m_bMp3File = 1;
        return d;
    }
};

} // namespace

TEST_F(NormalizeMp3, FrameGainOfTheWorkingCopyIsWhatMp3gainMakes)
{
    PLENVO_REQUIRE_TOOLS("sox", "lame", "mp3gain");
    const QString source = path("song.mp3");
    CPlenvov10Dlg& d = openMp3(source, 4.0);
    const QByteArray original = ReadAll(source);
    const QString theirs = path("theirs.mp3");
    ASSERT_TRUE(test::WriteAll(theirs, original));
    ASSERT_EQ(RunTool("mp3gain", {"-q", "-s", "s", "-c", "-g", "2", theirs}).exitCode, 0);
    const QByteArray expected = ReadAll(theirs);

    d.m_levels.m_nLevelStepL = 2;
    d.m_levels.m_nLevelStepR = 2;
    d.OnNormalize();
    processEvents();

    const QByteArray working = ReadAll(d.g_pszWorkingPath);
    EXPECT_TRUE(mp3gaintest::SameFramesAsMp3gain(working, expected));
    const qsizetype tag = mp3gaintest::AudioRegion(original).begin;
    EXPECT_EQ(working.left(tag), original.left(tag));
    EXPECT_EQ(ReadAll(source), original);
    EXPECT_TRUE(oldFiles().isEmpty());
    EXPECT_EQ(d.m_bModified, 1);
    EXPECT_EQ(d.m_bConvertBusy, 0);
}

namespace {

struct Mp3CycleCase {
    const char* name;
    QStringList lameArgs;
    int keepOfLastFrame; // 0: the file as lame wrote it; else its last frame cut to so many bytes
};

class Mp3WindowCycle : public NormalizeTest, public ::testing::WithParamInterface<Mp3CycleCase> {
protected:
    // The user's two clicks on the down arrow of a change box.
    static void clickDown(CSpinButtonCtrl* spin, int times)
    {
        ASSERT_NE(spin, nullptr);
        QToolButton* down = nullptr;
        for (QToolButton* b : spin->findChildren<QToolButton*>())
            if (b->arrowType() == Qt::DownArrow)
                down = b;
        ASSERT_NE(down, nullptr);
        for (int i = 0; i < times; ++i)
            down->click();
    }
};

} // namespace

// Open, Test, both change boxes two steps down (-3 dB), Normalize, Save: the saved
// file's audio frames are what mp3gain -g -2 makes of a copy, the last frame too
// (a last frame cut short stays as it was, with mp3gain as without), and its tags
// are as they were.
TEST_P(Mp3WindowCycle, TwoStepsDownSavedIsWhatMp3gainMakes)
{
    PLENVO_REQUIRE_TOOLS("sox", "lame", "mp3gain");
    const Mp3CycleCase& c = GetParam();
    const QString wav = path("loud.wav");
    ASSERT_TRUE(test::MakeSoxSweepWav(wav, 44100, 2, 4.0));
    const QString song = path("song.mp3");
    ASSERT_EQ(RunTool("lame", QStringList{"--quiet"} + c.lameArgs + QStringList{wav, song}).exitCode, 0);
    QByteArray original = ReadAll(song);
    const qint64 lastFrame = mp3gaintest::LastFrameOffset(original);
    ASSERT_GT(lastFrame, 0);
    if (c.keepOfLastFrame > 0) {
        original.truncate(lastFrame + c.keepOfLastFrame);
        ASSERT_TRUE(test::WriteAll(song, original));
    }
    const QString theirs = path("theirs.mp3");
    ASSERT_TRUE(test::WriteAll(theirs, original));
    ASSERT_EQ(RunTool("mp3gain", {"-q", "-s", "s", "-c", "-g", "-2", theirs}).exitCode, 0);
    const QByteArray expected = ReadAll(theirs);
    ASSERT_EQ(expected.mid(lastFrame) == original.mid(lastFrame), c.keepOfLastFrame > 0);

    CPlenvov10Dlg& d = makeDialog();
    QueueFileDialogAnswer({song});
    d.OnFileOpen();
    WaitForOpenWorker(d);
    ASSERT_EQ(d.m_nFileType, FILE_TYPE_MP3);
    d.OnTest();
    processEvents();
    clickDown(d.m_spinLeft, 2);
    clickDown(d.m_spinRight, 2);
    EXPECT_EQ(d.m_levels.m_nLevelStepL, -2);
    EXPECT_EQ(d.m_levels.m_nLevelStepR, -2);
    d.OnNormalize();
    processEvents();
    ASSERT_EQ(d.m_bModified, 1);
    d.OnFileSave();
    processEvents();
    ASSERT_EQ(d.m_bModified, 0);
    EXPECT_TRUE(ShownMessageBoxes().isEmpty()) << ShownMessageBoxes().first().text.toStdString();

    const QByteArray saved = ReadAll(song);
    EXPECT_TRUE(mp3gaintest::SameFramesAsMp3gain(saved, expected));
    const mp3gaintest::Region audio = mp3gaintest::AudioRegion(original);
    EXPECT_EQ(saved.left(audio.begin), original.left(audio.begin));
    EXPECT_EQ(saved.mid(saved.size() - (original.size() - audio.end)), original.mid(audio.end));
    EXPECT_EQ(saved.mid(saved.size() - (original.size() - lastFrame)) == original.mid(lastFrame),
              c.keepOfLastFrame > 0);
}

INSTANTIATE_TEST_SUITE_P(
    Lame, Mp3WindowCycle,
    ::testing::Values(Mp3CycleCase{"Cbr", {"-b", "192"}, 0},
                      Mp3CycleCase{"CbrId3v2AndV1", {"-b", "192", "--add-id3v2", "--tt", "Tune", "--ta", "Band"}, 0},
                      Mp3CycleCase{"CbrId3v1", {"-b", "192", "--id3v1-only", "--tt", "Tune"}, 0},
                      Mp3CycleCase{"Vbr", {"-V", "4"}, 0},
                      Mp3CycleCase{"VbrId3v2", {"-V", "2", "--id3v2-only", "--tt", "Tune"}, 0},
                      Mp3CycleCase{"CbrLastFrameCut", {"-b", "192"}, 20}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(NormalizeMp3, StopDuringTheWalkPutsTheSafetyCopyBack)
{
    PLENVO_REQUIRE_TOOLS("sox", "lame");
    const QString source = path("walk.mp3");
    CPlenvov10Dlg& d = openMp3(source, 30.0);
    const QByteArray original = ReadAll(source);
    d.m_levels.m_nLevelStepL = -3;
    d.m_levels.m_nLevelStepR = -3;
    // The first audio frames change first: watch a stretch of them.
    StopWhenWritten stopper(d, d.g_pszWorkingPath, 0, original.left(8192));
    d.OnNormalize();
    processEvents();

    ASSERT_TRUE(stopper.fired());
    EXPECT_EQ(ReadAll(d.g_pszWorkingPath), original);
    EXPECT_TRUE(oldFiles().isEmpty());
    EXPECT_EQ(d.m_bConvertBusy, 0);
    EXPECT_EQ(d.m_bModified, 0);
}

TEST_F(NormalizeMp3, AStreamWithoutLayerThreeFramesIsRefusedAsUnsupported)
{
    PLENVO_REQUIRE_TOOLS("sox", "ffmpeg");
    const QString wav = path("l2.wav");
    ASSERT_TRUE(test::MakeSoxSweepWav(wav, 44100, 2, 1.0));
    const QString source = path("layer2.mp3");
    ASSERT_EQ(RunTool("ffmpeg", {"-v", "quiet", "-i", wav, "-c:a", "mp2", "-f", "mp2", source}).exitCode, 0);
    CPlenvov10Dlg& d = makeDialog();
    const QString working = path("layer2.tmp");
    ASSERT_TRUE(CopyFileReplace(source, working, false));
    d.m_strOpenPath = source;
    d.m_strFileName = working;
    d.g_pszWorkingPath = working;
    d.m_nFileType = FILE_TYPE_MP3;
    d.m_levels.m_nLevelStepL = 2;
    d.m_levels.m_nLevelStepR = 2;
    const QByteArray original = ReadAll(source);
    d.OnNormalize();
    processEvents();
    const auto shown = ShownMessageBoxes();
    ASSERT_EQ(shown.size(), 1);
    // Its frames take no gain steps: the format, not the file, is what the
    // program cannot change; no question to choose another file.
    EXPECT_EQ(shown[0].text, "Sorry, but the file " + source + " has unsupported by the program, format of sound data.");
    // Nothing was written; the file stays open as it was, to be tested,
    // played, saved or converted.
    EXPECT_EQ(ReadAll(source), original);
    EXPECT_EQ(ReadAll(working), original);
    EXPECT_EQ(d.g_pszWorkingPath, working);
    EXPECT_EQ(d.m_bModified, 0);
    EXPECT_TRUE(oldFiles().isEmpty());
    EXPECT_EQ(d.m_bConvertBusy, 0);
}
