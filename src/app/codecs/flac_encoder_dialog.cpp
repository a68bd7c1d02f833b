// The main dialog's FLAC encoders: the converter's and batch steps', and Save.
#include "app/codecs/codec_dialog.h"
#include "app/jobs/dialog_job_host.h"
#include "app/save/save_tags.h"
#include "codecs/encoders/flac_encoder.h"

using namespace plenvo;
using namespace plenvo::codecs;

namespace {

// Encodes a WAV to FLAC, either as a converter or batch step or to save the open document. Both
// methods fill a FlacEncodeRequest from the same level and verify settings, but only the first
// goes through RunEncoderWithDialogProgress, which sets up the progress and takes over the
// source's format. Their return codes run opposite ways: EncodeWavToFlac gives 0 for success,
// SaveFlacFile gives 1.
bool IsBatchConvertMode(int mode)
{
    return mode == 2 || mode == 4;
}

} // namespace

short CPlenvov10Dlg::EncodeWavToFlac(bool forConverter)
{
    DialogJobHost host(*this);
    FlacEncodeRequest req;
    // Modes 0 and 2 read the temporary WAV; any other mode, 4 included, reads m_strFileName.
    req.sourcePath = (m_nModeCode == 0 || m_nModeCode == 2) ? m_strTempWav : m_strFileName;
    req.targetPath = m_strOutFlac;
    req.level = m_encoder.m_flac.m_nLevel;
    req.verify = m_encoder.m_flac.m_bVerify != 0;
    const FlacEncodeResult r = RunEncoderWithDialogProgress(
        *this, &EncodeWavToFlacFile, req, &host, forConverter,
        m_nModeCode == 0 || IsBatchConvertMode(m_nModeCode));

    switch (r.outcome) {
    case CodecOutcome::Done:
        return 0;
    case CodecOutcome::Stopped:
        // The code for a stop depends on the mode: 0 restores the idle window and gives 1, -1
        // carries out a pending exit and gives 2, the rest give 1.
        if (m_nModeCode == 0) {
            RestoreIdleUi(0);
            return 1;
        }
        if (m_nModeCode == -1) {
            if (m_bExitRequested)
                ExitApplication();
            return 2;
        }
        return 1;
    case CodecOutcome::Failed:
        break;
    }
    // Batch work shows no box; the return value 2 carries the failure.
    if (!m_bBatchNormalizing && !IsBatchConvertMode(m_nModeCode))
        ShowUserMessage(*this, r.message);
    return 2;
}

int CPlenvov10Dlg::SaveFlacFile()
{
    DialogJobHost host(*this);
    FlacEncodeRequest req;
    req.sourcePath = m_strFileName;
    req.targetPath = m_strOpenPath;
    req.level = m_encoder.m_flac.m_nLevel;
    req.verify = m_encoder.m_flac.m_bVerify != 0;
    // Without save tags the request keeps its default seek points.
    if (m_pSaveTags)
        req.seekPoints = m_pSaveTags->flacSeekPoints;
    // The document is replaced only once the new file is complete.
    const FlacEncodeResult r = EncodeWavToFlacFile(req, &host);
    if (r.outcome == CodecOutcome::Done)
        return 1;
    if (r.outcome == CodecOutcome::Stopped) {
        if (m_bExitRequested)
            ExitApplication();
        return 0;
    }
    ShowUserMessage(*this, r.message);
    return 0;
}
