// The batch normalization steps of the main dialog: each runs the one
// normalization engine, with its format's hook, as a job over the batch list.
#include "app/batch/batch_job_run.h"
#include "app/main_dialog.h"
#include "batch/normalize/formats.h"
#include "batch/normalize/normalize_row_job.h"

using namespace plenvo;

namespace {

// APE files are encoded again at the level of the APE file last opened.
LRESULT RunNormalizeStep(CPlenvov10Dlg& dlg, BatchStepId step, int batchType)
{
    batch::NormalizeRowJob job(
        batch::MakeHookForType(batchType, *dlg.GetEncoderSettings(), dlg.m_nApeFileLevel),
        batch::NormalizeOptionsFrom(dlg.m_batchNormalizeOptions));
    RunDialogBatchJob(dlg, step, job);
    return 0;
}

} // namespace

LRESULT CPlenvov10Dlg::BatchNormalizeWavStep(WPARAM, LPARAM)
{
    return RunNormalizeStep(*this, BatchStepId::NormalizeWav, kBatchWav);
}

LRESULT CPlenvov10Dlg::BatchNormalizeMp3Step(WPARAM, LPARAM)
{
    return RunNormalizeStep(*this, BatchStepId::NormalizeMp3, kBatchMp3);
}

LRESULT CPlenvov10Dlg::BatchNormalizeApeStep(WPARAM, LPARAM)
{
    return RunNormalizeStep(*this, BatchStepId::NormalizeApe, kBatchApe);
}

LRESULT CPlenvov10Dlg::BatchNormalizeFlacStep(WPARAM, LPARAM)
{
    return RunNormalizeStep(*this, BatchStepId::NormalizeFlac, kBatchFlac);
}

LRESULT CPlenvov10Dlg::BatchNormalizeOggStep(WPARAM, LPARAM)
{
    return RunNormalizeStep(*this, BatchStepId::NormalizeOgg, kBatchOgg);
}

LRESULT CPlenvov10Dlg::BatchNormalizeM4aStep(WPARAM, LPARAM)
{
    return RunNormalizeStep(*this, BatchStepId::NormalizeM4a, kBatchAac);
}
