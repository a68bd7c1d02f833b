// The main dialog's WAV output through an ACM codec: thin adapters over
// codecs/encoders/acm_wav_encoder.
#include "app/globals.h"
#include "app/main_dialog.h"
#include "app/jobs/dialog_job_host.h"
#include "codecs/common/acm_state.h"
#include "codecs/encoders/acm_wav_encoder.h"

using namespace plenvo;
using namespace plenvo::codecs;

int CPlenvov10Dlg::SaveWavViaAcm()
{
    AcmWavEncodeRequest req;
    req.pcmPath = m_strFileName;
    req.codecFormat = AcmState().documentFormat.isEmpty() ? AcmState().sourceFormat
                                                          : AcmState().documentFormat;
    req.targetPath = m_strOpenPath;
    DialogJobHost host(*this);
    const AcmWavEncodeResult r = EncodeWavThroughAcm(req, &host);
    ShowUserMessage(*this, r.message);
    return r.ok ? 1 : 0;
}

int CPlenvov10Dlg::AcmEncodeBatchWav()
{
    AcmWavEncodeRequest req;
    req.pcmPath = m_strTempWav;
    req.codecFormat = AcmState().sourceFormat;
    req.targetPath = m_nDriveType == 5 ? m_strOutMp3 : m_strSourcePath;
    req.batchWriteBack = true;
    DialogJobHost host(*this);
    const AcmWavEncodeResult r = EncodeWavThroughAcm(req, &host);
    // A stop pressed meanwhile is kept for the batch step to act on after this file.
    if (r.stopSeen && !m_bExitRequested)
        m_bStopRequested = 1;
    g_bWorkerBusy.store(0);
    ShowUserMessage(*this, r.message);
    return r.ok ? 1 : 0;
}
