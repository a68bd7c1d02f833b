// The batch converting steps of the main dialog: each runs the one converting
// job over the batch list; the pair of batch type and output type picks the
// converter route per file.
#include "app/batch/batch_job_run.h"
#include "app/batch/batch_window.h"
#include "app/main_dialog.h"
#include "batch/batch_list_model.h"
#include "batch/convert/batch_convert.h"
#include "codecs/common/acm_state.h"
#include "platform/system/profile.h"

using namespace plenvo;

namespace {

LRESULT RunConvertStep(CPlenvov10Dlg& dlg, BatchStepId step)
{
    auto* window = qobject_cast<CBatch*>(dlg.m_hBatchWnd.data());
    batch::BatchConvertOptions o;
    o.batchType = window ? window->List().batchType() : 0;
    o.outputType = dlg.m_nBatchOutputType;
    o.toFolder = !dlg.m_strBatchConvertFolder.isEmpty();
    o.destFolder = dlg.m_strBatchConvertFolder;
    o.aacExtensionCode = dlg.m_encoder.m_aac.m_nAacExtensionCode;
    o.settings.encoder = dlg.m_encoder;
    o.settings.chosenWavFormat = codecs::AcmState().chosenFormat;
    if (Profile* profile = dlg.GetApp())
        o.settings.lameProfileSampleRate =
            profile->GetProfileInt(QStringLiteral("Lame"), QStringLiteral("SampleRate"), 0);

    batch::ConvertRowJob job(o);
    const int modeBefore = dlg.m_nModeCode;
    RunDialogBatchJob(dlg, BatchJobFrame::For(BatchJobOf(step).operation), job,
                      [&dlg, &job](const BatchRowRun& run) {
                          // The progress window reads the name member of its pair.
                          const QString out = job.OutputOf(run);
                          dlg.m_strOutWav = dlg.m_strOutMp3 = dlg.m_strOutFlac = out;
                          dlg.m_strOutOgg = dlg.m_strOutApe = dlg.m_strOutAac = out;
                      });
    // Later single-file work never sees a batch mode left behind.
    dlg.m_nModeCode = modeBefore;
    return 0;
}

} // namespace

#define PLENVO_CONVERT_STEP(method, id)                                                          \
    LRESULT CPlenvov10Dlg::method(WPARAM, LPARAM) { return RunConvertStep(*this, BatchStepId::id); }

PLENVO_CONVERT_STEP(BatchConvertMp3Step, ConvertMp3)
PLENVO_CONVERT_STEP(BatchConvertWavStep, ConvertWav)
PLENVO_CONVERT_STEP(BatchConvertWavToFlacStep, ConvertWavToFlac)
PLENVO_CONVERT_STEP(BatchConvertWavToOggStep, ConvertWavToOgg)
PLENVO_CONVERT_STEP(BatchConvertWavToApeStep, ConvertWavToApe)
PLENVO_CONVERT_STEP(BatchConvertWavToAacStep, ConvertWavToAac)
PLENVO_CONVERT_STEP(BatchConvertFlacToWavStep, ConvertFlacToWav)
PLENVO_CONVERT_STEP(BatchConvertFlacToMp3Step, ConvertFlacToMp3)
PLENVO_CONVERT_STEP(BatchConvertFlacToOggStep, ConvertFlacToOgg)
PLENVO_CONVERT_STEP(BatchConvertFlacToAacStep, ConvertFlacToAac)
PLENVO_CONVERT_STEP(BatchConvertOggToWavStep, ConvertOggToWav)
PLENVO_CONVERT_STEP(BatchConvertOggToMp3Step, ConvertOggToMp3)
PLENVO_CONVERT_STEP(BatchConvertApeToWavStep, ConvertApeToWav)
PLENVO_CONVERT_STEP(BatchConvertApeToMp3Step, ConvertApeToMp3)
PLENVO_CONVERT_STEP(BatchConvertApeToOggStep, ConvertApeToOgg)
PLENVO_CONVERT_STEP(BatchConvertApeToAacStep, ConvertApeToAac)
PLENVO_CONVERT_STEP(BatchConvertM4aToWavStep, ConvertM4aToWav)
PLENVO_CONVERT_STEP(BatchConvertAacToAacStep, ConvertAacToAac)

#undef PLENVO_CONVERT_STEP
