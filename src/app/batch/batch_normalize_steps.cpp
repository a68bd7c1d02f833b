// The batch normalization steps of the main dialog: each runs the one
// normalization engine, with its format's hook, as a job over the batch list.
#include "app/batch/batch_job_run.h"
#include "app/main_dialog.h"
#include "batch/normalize/formats.h"
#include "batch/normalize/normalize_row_job.h"
#include "settings/encoder_tables.h"

using namespace plenvo;

namespace {

LRESULT RunNormalizeStep(CPlenvov10Dlg& dlg, BatchStepId step,
                         std::unique_ptr<batch::FormatHook> hook)
{
    batch::NormalizeRowJob job(std::move(hook),
                               batch::NormalizeOptionsFrom(dlg.m_batchNormalizeOptions));
    RunDialogBatchJob(dlg, step, job);
    return 0;
}

} // namespace

LRESULT CPlenvov10Dlg::BatchNormalizeWavStep(WPARAM, LPARAM)
{
    return RunNormalizeStep(*this, BatchStepId::NormalizeWav, batch::MakeWavHook());
}

LRESULT CPlenvov10Dlg::BatchNormalizeMp3Step(WPARAM, LPARAM)
{
    return RunNormalizeStep(*this, BatchStepId::NormalizeMp3, batch::MakeMp3Hook());
}

LRESULT CPlenvov10Dlg::BatchNormalizeApeStep(WPARAM, LPARAM)
{
    // APE files are encoded again at the level of the APE file last opened.
    return RunNormalizeStep(*this, BatchStepId::NormalizeApe, batch::MakeApeHook(m_nApeFileLevel));
}

LRESULT CPlenvov10Dlg::BatchNormalizeFlacStep(WPARAM, LPARAM)
{
    const FlacSettings& flac = GetEncoderSettings()->m_flac;
    return RunNormalizeStep(*this, BatchStepId::NormalizeFlac,
                            batch::MakeFlacHook(flac.m_nLevel, flac.m_bVerify != 0));
}

LRESULT CPlenvov10Dlg::BatchNormalizeOggStep(WPARAM, LPARAM)
{
    return RunNormalizeStep(*this, BatchStepId::NormalizeOgg, batch::MakeOggHook());
}

LRESULT CPlenvov10Dlg::BatchNormalizeM4aStep(WPARAM, LPARAM)
{
    const EncoderSettings& s = *GetEncoderSettings();
    batch::AacEncoding aac;
    if (s.m_aac.m_nAacBitrate > 0)
        aac.bitRatePerChannel = static_cast<unsigned long>(s.m_aac.m_nAacBitrate);
    aac.objectType = AacObjectTypeForProfile(s.m_nAacProfileForEncoder);
    return RunNormalizeStep(*this, BatchStepId::NormalizeM4a, batch::MakeM4aHook(aac));
}
