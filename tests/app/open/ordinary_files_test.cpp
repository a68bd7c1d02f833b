// Ordinary files from every outside encoder and tagger: each opens in the main
// window as the command line opens it, without a box and with the length
// ffmpeg decodes; each is listed by the batch list of its type without a
// refusal, with that length, and is measured by a batch Test.
#include "app/shell_fixture.h"

#include "batch/batch_adder.h"
#include "batch/batch_list_model.h"
#include "batch/test/test_row_job.h"
#include "support/batch_frame.h"
#include "support/ordinary_files.h"
#include "support/scripted_job_host.h"
#include "support/tools.h"

#include <QDir>
#include <QSet>

#include <cmath>

using namespace plenvo;
using namespace plenvo::batch;
using namespace plenvo::test;

namespace {

class OrdinaryFilesTest : public ShellTest {};

TEST_F(OrdinaryFilesTest, EachOpensIsListedAndIsTestedWithoutAWord)
{
    PLENVO_REQUIRE_TOOLS(PLENVO_ORDINARY_FILE_TOOLS, "ffprobe");
    const QString folder = m_dir.filePath("corpus");
    ASSERT_TRUE(QDir().mkpath(folder));
    const std::vector<OrdinaryFile> files = MakeOrdinaryFiles(folder);
    ASSERT_FALSE(HasFailure());
    QHash<QString, qint64> lengthMs;
    for (const OrdinaryFile& f : files) {
        const qint64 frames = FfmpegDecodedFrames(f.path);
        ASSERT_GT(frames, 0) << f.name.toStdString();
        lengthMs[f.path] = frames * 1000 / 44100;
    }
    // Encoder delay and padding (an ADTS stream keeps its priming) move a lossy
    // file's length by a few frames.
    const auto tolerance = [](const OrdinaryFile& f) { return f.lossy ? 80.0 : 2.0; };

    // The main window.
    for (const OrdinaryFile& f : files) {
        SCOPED_TRACE(f.name.toStdString());
        ClearShownMessageBoxes();
        ClearMessageBoxAnswers();
        CPlenvov10Dlg& d = OpenFromCommandLine(f.path);
        const QStringList texts = ShownBoxTexts();
        EXPECT_TRUE(texts.isEmpty()) << texts.join("|").toStdString();
        EXPECT_EQ(d.m_strOpenPath, f.path);
        EXPECT_EQ(d.m_nFileType, f.fileType);
        EXPECT_EQ(d.g_bCopyFailed.load(), 0);
        EXPECT_NEAR(d.m_nDurationMs, double(lengthMs[f.path]), tolerance(f));
        d.OnFileClose();
    }

    // The batch lists, one per type: listed as usable, then measured.
    for (const int type : {kBatchWav, kBatchMp3, kBatchFlac, kBatchOgg, kBatchApe, kBatchAac}) {
        SCOPED_TRACE(type);
        QStringList paths;
        for (const OrdinaryFile& f : files) {
            if (f.batchType == type)
                paths << f.path;
        }
        ASSERT_FALSE(paths.isEmpty());
        ScriptedJobHost host;
        BatchListModel list(type);
        BatchAdder adder(list, ProbeSettings{}, &host);
        adder.AddFiles(paths);
        ASSERT_EQ(list.fileRowCount(), paths.size());
        for (const UserMessage& m : host.messages)
            ADD_FAILURE() << "listed: " << UserMessageText(m).value_or(QString()).toStdString();
        for (int row = 0; row < list.fileRowCount(); ++row) {
            const OrdinaryFile& f = *std::find_if(files.begin(), files.end(), [&](const OrdinaryFile& o) {
                return o.path == list.rowPath(row);
            });
            SCOPED_TRACE(f.name.toStdString());
            EXPECT_FALSE(list.entry(row).unsupported);
            EXPECT_TRUE(list.fileRow(row).checked);
            EXPECT_NEAR(double(list.entry(row).durationMs), double(lengthMs[f.path]), tolerance(f));
        }

        host.messages.clear();
        const QString scratch = m_dir.filePath("scratch");
        ASSERT_TRUE(QDir().mkpath(scratch));
        const TestOptions o = QuietTestOptions(scratch);
        TestRowJob job(TestFormatOf(type), o);
        RunInBatchFrame(kBatchTest, job, list, &host);
        for (const UserMessage& m : host.messages)
            ADD_FAILURE() << "tested: " << UserMessageText(m).value_or(QString()).toStdString();
        QSet<QString> measured;
        for (const TestRowResult& r : job.Results())
            measured.insert(list.rowPath(r.row));
        for (const QString& p : paths)
            EXPECT_TRUE(measured.contains(p)) << p.toStdString() << " was not measured";
        EXPECT_TRUE(QDir(o.scratchFolder).isEmpty());
    }
}

} // namespace
