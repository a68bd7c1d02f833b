// The batch test steps of the main dialog: each runs the one level test, with
// its format, as a job over the batch list, then hands the list's recommended
// level to the batch window.
#include "app/batch/batch_ids.h"
#include "app/batch/batch_job_run.h"
#include "app/main_dialog.h"
#include "batch/test/test_row_job.h"

using namespace plenvo;

namespace {

LRESULT RunTestStep(CPlenvov10Dlg& dlg, BatchStepId step, batch::TestFormat format)
{
    const BatchNormalizeOptions& b = dlg.m_batchNormalizeOptions;
    batch::TestOptions o;
    o.averageMode = b.averageMode;
    o.showDb = dlg.m_bShowDb != 0;
    o.useDatabase = b.useDatabase;
    o.databasePath = b.databasePath;
    // The recommended level goes onto the row the Normalizing page shows.
    o.rowScale = TestRowScale(b.batchType, o.showDb, b.bitScale, b.averageMode);
    batch::TestRowJob job(format, o);
    dlg.m_fRecommendedLevel = batch::RecommendedLevel::kNone;
    const BatchJobEnd end = RunDialogBatchJob(dlg, step, job);
    // The WAV test ends by bringing the estimates up to date, keeping those that stand.
    if (format == batch::TestFormat::Wav
        && (end == BatchJobEnd::Finished || end == BatchJobEnd::Stopped))
        SendAppMessage(dlg.m_hBatchWnd, batchwnd::WM_BATCHWND_UPDATE_ESTIMATED_SIZES, 1, 1);
    if (end != BatchJobEnd::Finished)
        return 0;
    dlg.m_fRecommendedLevel = job.Recommended();
    dlg.m_batchTestLevels = job.Levels();
    if (job.ShowsRecommended() || format == batch::TestFormat::Mp3)
        SendAppMessage(dlg.m_hBatchWnd, batchwnd::WM_BATCHWND_RECOMMENDED_LEVEL);
    SendAppMessage(dlg.m_hBatchWnd, batchwnd::WM_BATCHWND_COLOR_ROWS);
    return 0;
}

} // namespace

LRESULT CPlenvov10Dlg::BatchTestWavStep(WPARAM, LPARAM)
{
    return RunTestStep(*this, BatchStepId::TestWav, batch::TestFormat::Wav);
}

LRESULT CPlenvov10Dlg::BatchTestMp3Step(WPARAM, LPARAM)
{
    return RunTestStep(*this, BatchStepId::TestMp3, batch::TestFormat::Mp3);
}

LRESULT CPlenvov10Dlg::BatchTestFlacStep(WPARAM, LPARAM)
{
    return RunTestStep(*this, BatchStepId::TestFlac, batch::TestFormat::Flac);
}

LRESULT CPlenvov10Dlg::BatchTestApeStep(WPARAM, LPARAM)
{
    return RunTestStep(*this, BatchStepId::TestApe, batch::TestFormat::Ape);
}

LRESULT CPlenvov10Dlg::BatchTestOggStep(WPARAM, LPARAM)
{
    return RunTestStep(*this, BatchStepId::TestOgg, batch::TestFormat::Ogg);
}

LRESULT CPlenvov10Dlg::BatchTestM4aStep(WPARAM, LPARAM)
{
    return RunTestStep(*this, BatchStepId::TestM4a, batch::TestFormat::M4a);
}
