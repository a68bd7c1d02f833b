// The same file measured by the main window's Test and by the batch test gives
// the same results-database row, byte for byte: each writes its own database,
// first in peak mode, then in average mode (the MP3's radio gain once).
#include "app/shell_fixture.h"

#include "batch/test_database.h"
#include "batch/test/test_support.h"
#include "support/tools.h"
#include "ui/file_dialogs.h"

#include <QFile>

using namespace plenvo;
using namespace plenvo::test;
using namespace plenvo::batch;
using namespace plenvo::batch::testjob;

namespace {

class RowsBatchAndSingle : public ShellTest {
protected:
    QString at(const QString& name) const { return m_dir.path() + "/music/" + name; }

    // The row of path in a database (its line with CR LF), empty when none.
    static QByteArray RowOf(const QString& database, const QString& path)
    {
        for (const QByteArray& line : ReadAll(database).split('\n')) {
            if (line.startsWith(path.toUtf8() + ','))
                return line + '\n';
        }
        return {};
    }

    // The main window's Test of a file opened through the Open command.
    void SingleTest(const QString& path, const std::vector<int>& modes)
    {
        CPlenvov10Dlg& d = makeDialog();
        QueueFileDialogAnswer({path});
        d.OnFileOpen();
        for (int i = 0; i < 1200 && d.g_bWorkerBusy.load() != 0; ++i)
            MessagePump::WaitForEvents(50);
        ASSERT_EQ(d.g_bWorkerBusy.load(), 0);
        ASSERT_EQ(d.m_strOpenPath, path);
        d.m_bShowDb = 1;
        d.m_bUseDatabase = 1;
        for (int mode : modes) {
            d.m_nTestLevelMode = mode;
            d.OnTest();
            ASSERT_EQ(d.m_bOperationBusy, 0);
        }
        d.OnFileClose();
        m_dialog.reset();
    }
};

} // namespace

TEST_F(RowsBatchAndSingle, BothTestsWriteTheSameRow)
{
    PLENVO_REQUIRE_TOOLS("sox", "flac", "lame");
    ASSERT_TRUE(QDir().mkpath(m_dir.path() + "/music"));
    const QString wav = at("song.wav");
    // Channels of different loudness, so that a swapped channel shows.
    ASSERT_TRUE(RunTool("sox", {"-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", "1.5",
                                "sine", "300-2000", "sine", "500-4000", "remix", "1v0.7", "2v0.35"})
                    .ok());
    const QString flac = at("song.flac");
    ASSERT_TRUE(RunTool("flac", {"--silent", "-o", flac, wav}).ok());
    const QString mp3 = at("song.mp3");
    ASSERT_TRUE(RunTool("lame", {"--quiet", "-b", "128", wav, mp3}).ok());

    struct Case {
        const char* name;
        QString path;
        int batchType;
        TestFormat format;
        std::vector<int> modes; // 0 peak, 1 average
    } cases[] = {
        {"wav", wav, kBatchWav, TestFormat::Wav, {0, 1}},
        {"flac", flac, kBatchFlac, TestFormat::Flac, {0, 1}},
        {"mp3", mp3, kBatchMp3, TestFormat::Mp3, {1}},
    };
    const QString single = dataFolder() + "/TestLog.csv";
    const QString batchDb = m_dir.path() + "/BatchLog.csv";
    ASSERT_EQ(TestDatabase::Reset(batchDb), TestDatabase::Error::None);
    QTemporaryDir scratch;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FileState before = StateOf(c.path);
        SingleTest(c.path, c.modes);
        for (int mode : c.modes) {
            TestOptions o;
            o.averageMode = mode == 1;
            o.showDb = true;
            o.databasePath = batchDb;
            o.scratchFolder = scratch.path();
            auto run = RunTest(c.batchType, c.format, {{c.path, c.batchType, 2, c.format == TestFormat::Mp3 ? 0 : 16}}, o);
            ASSERT_EQ(run->end, BatchJobEnd::Finished);
            ASSERT_EQ(run->job->Measured(), 1);
        }
        const QByteArray row = RowOf(single, c.path);
        ASSERT_FALSE(row.isEmpty());
        EXPECT_EQ(RowOf(batchDb, c.path), row);
        EXPECT_EQ(StateOf(c.path), before);
    }
}
