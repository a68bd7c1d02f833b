// End to end in process: the real main window, batch type chooser, batch window
// and progress window, offscreen. The user sets the targets on the Normalizing
// page, chooses a destination that does not exist yet and open-when-done, runs
// Normalize with a Pause and Continue, sees the new window of the same type on
// the destination, and cancels a second run there. The per-file work is a
// test-only row job that writes each file into the destination.
#include "app/batch/batch_fixture.h"
#include "app/batch/batch_ids.h"
#include "app/batch/batch_job_run.h"
#include "app/batch/batch_progress.h"
#include "app/batch/batch_tab.h"
#include "app/batch/batch_type_chooser.h"
#include "batch/jobs/batch_job_table.h"
#include "ui/controls/progress_ctrl_x.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTest>
#include <QTimer>

using namespace plenvo;

namespace {

// Writes each file into the destination folder and lets the test act while the
// file is being worked on.
class CopyRowJob : public BatchRowJob {
public:
    explicit CopyRowJob(CPlenvov10Dlg& d) : m_dlg(d) {}
    std::function<void(int index)> during;
    int files = 0;
    BatchRowOutcome RunRow(const BatchRowRun& run, JobHost* host) override
    {
        const BatchNormalizeOptions& o = m_dlg.m_batchNormalizeOptions;
        if (o.toFolder)
            QFile::copy(run.path, o.destFolder + "/" + QFileInfo(run.path).fileName());
        for (int i = 0; i < 30; ++i)
            Step(host, ProgressTarget::Batch);
        ++files;
        if (during)
            during(run.index);
        return BatchRowOutcome::Done;
    }

private:
    CPlenvov10Dlg& m_dlg;
};

class E2eDialog : public CPlenvov10Dlg {
public:
    using CPlenvov10Dlg::CPlenvov10Dlg;
    CopyRowJob* job = nullptr;

protected:
    void RunBatchJobStep(unsigned timerId) override
    {
        const std::optional<BatchJob> j = BatchJobForTimer(timerId);
        if (job && j && j->step == BatchStepId::NormalizeWav) {
            RunDialogBatchJob(*this, j->step, *job);
            return;
        }
        CPlenvov10Dlg::RunBatchJobStep(timerId);
    }
};

} // namespace

TEST_F(BatchWindowTest, NormalizeToANewFolderAndOpenItWhenDone)
{
    PLENVO_REQUIRE_TOOLS("sox");
    const QString music = folder("music");
    makeWavs(music, {{"a.wav", 0.3}, {"b.wav", 0.3}, {"c.wav", 0.3}});
    const QString out = m_dir.path() + "/out/normalized";

    E2eDialog& d = makeDialog<E2eDialog>();
    CopyRowJob job(d);
    d.job = &job;
    d.m_strPatchFolder = music;
    d.show();
    const int typeBefore = d.m_nFileType;
    QStringList steps;
    QString firstTitle, secondTitle, cancelledBar, cancelledSummary;
    int secondRows = -1;
    bool paused = false;

    WhenModal<CTypeBP>([](CTypeBP&) { return true; }, [&](CTypeBP& chooser) {
        steps << "chooser";
        chooser.m_radios[2]->click(); // WAV
        WhenModal<CBatch>([&](CBatch& b) { return b.m_strFolder == music; }, [&](CBatch& b) {
            steps << "first window";
            firstTitle = b.windowTitle();
            EXPECT_EQ(b.List().fileRowCount(), 3);
            CBatchTabCtrlEx& tab = *b.m_tab;
            setTargetsAndDestination(tab, 95, 92, out, true);
            EXPECT_EQ(d.m_levels.m_nTargetLevelL, 95);
            EXPECT_EQ(d.m_levels.m_nTargetLevelR, 92);

            job.during = [&](int index) {
                if (index == 0)
                    pauseAndContinue(d, paused);
            };
            whenProgressFinished([&](CBatchProgress& p) {
                steps << "finished";
                EXPECT_EQ(p.findChild<QLabel*>("ctl816")->text(), "3 from 3 files");
            });
            tab.ControlAs<QPushButton>(831)->click();
            steps << "normalized";

            WhenModal<CBatch>([&](CBatch& nb) { return nb.m_strFolder == out; }, [&](CBatch& nb) {
                steps << "second window";
                secondTitle = nb.windowTitle();
                secondRows = nb.List().fileRowCount();
                nb.m_tab->ControlAs<QCheckBox>(243)->click();
                nb.m_tab->ControlAs<QLineEdit>(244)->setText(m_dir.path() + "/out/again");
                job.during = [&](int index) {
                    if (index == 1)
                        progress(d)->findChild<QPushButton*>("ctl32833")->click();
                };
                whenProgressFinished([&](CBatchProgress& p) {
                    cancelledBar = p.Bar()->text();
                    cancelledSummary = p.findChild<QLabel*>("ctl816")->text();
                });
                nb.m_tab->ControlAs<QPushButton>(831)->click();
                steps << "cancelled";
                nb.OnClose();
            });
        });
        chooser.OnOkButton();
    });
    d.OnBatchProcessor();

    EXPECT_EQ(steps, (QStringList{"chooser", "first window", "finished", "normalized", "second window",
                                  "cancelled"}));
    EXPECT_EQ(firstTitle, secondTitle);
    EXPECT_TRUE(paused);
    EXPECT_EQ(secondRows, 3);
    EXPECT_TRUE(QFileInfo(out + "/b.wav").isFile());
    EXPECT_EQ(cancelledBar, "Normalizing is canceled");
    EXPECT_EQ(cancelledSummary, "2 from 3 files");
    EXPECT_EQ(d.m_bNormalizing, 0);
    EXPECT_EQ(d.m_bStopRequested, 0);
    EXPECT_EQ(d.m_nFileType, typeBefore);
}
