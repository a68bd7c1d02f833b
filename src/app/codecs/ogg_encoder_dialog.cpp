// The main dialog's Ogg Vorbis encoders: the converter's and batch steps', and Save.
#include "app/main_dialog.h"
#include "app/codecs/flac_ogg_dialog.h"
#include "app/codecs/flac_ogg_encoder_dialog.h"
#include "codecs/encoders/ogg_encoder.h"
#include "ui/message_box.h"

using namespace plenvo;
using namespace plenvo::codecs;

namespace {

// A stop that the gain engine saw during this file's batch normalization
// (m_bBatchCancelledOgg) counts as a stop at the encoder's first check point.
class OggEncodeHost : public FlacOggDialogHost {
public:
    explicit OggEncodeHost(CPlenvov10Dlg& dlg) : FlacOggDialogHost(dlg, Pause::Honoured), m_dlg(dlg) {}
    bool Checkpoint() override
    {
        const bool goOn = FlacOggDialogHost::Checkpoint();
        return goOn && !(m_dlg.m_nModeCode == 0 && m_dlg.m_bBatchCancelledOgg);
    }

private:
    CPlenvov10Dlg& m_dlg;
};

} // namespace

short CPlenvov10Dlg::EncodeWavToOgg(bool forConverter)
{
    const bool batchNormalizing = m_nModeCode == 0;
    const bool batchConverting = m_nModeCode == 2 || m_nModeCode == 4;
    OggEncodeHost host(*this);
    OggEncodeRequest req;
    if (m_nModeCode == 0 || m_nModeCode == 2)
        req.sourcePath = m_strTempWav;
    else
        req.sourcePath = m_nFileType == FILE_TYPE_WAV ? m_strFileName : m_strOutWav;
    req.targetPath = m_strOutOgg;
    const OggSettings& s = m_encoder.m_ogg;
    if (batchNormalizing) {
        req.bitrates.useOwnRates = true;
    } else {
        m_nOggBitrateUpper = s.m_nMaxBitrate;
        m_nOggBitrateNominal = s.m_nNominalBitrate;
        m_nOggBitrateLower = s.m_nMinBitrate;
    }
    req.bitrates.ownUpper = m_nOggBitrateUpper;
    req.bitrates.ownNominal = m_nOggBitrateNominal;
    req.bitrates.ownLower = m_nOggBitrateLower;
    req.bitrates.vbrMethod = s.m_nVbrMethod;
    req.bitrates.quality = s.m_fQuality;
    req.bitrates.nominal = s.m_nNominalBitrate;
    req.bitrates.maximum = s.m_nMaxBitrate;
    req.bitrates.minimum = s.m_nMinBitrate;
    req.serial = m_nOggSerial;
    req.finishAfterStop = batchNormalizing;
    const OggEncodeResult r = RunEncoderWithDialogProgress(
        *this, &EncodeWavToOggFile, req, host, forConverter && m_nModeCode == -1,
        (batchNormalizing && m_bBatchNormalizing) || batchConverting);

    switch (r.outcome) {
    case CodecOutcome::Done:
        if (r.stopAccounted)
            m_bBatchCancelledOgg = 0;
        return r.stopAccounted ? 2 : 0;
    case CodecOutcome::Stopped:
        if (m_nModeCode == -1 && m_bExitRequested)
            ExitApplication();
        return 2;
    case CodecOutcome::Failed:
        break;
    }
    // Batch runs stay quiet about file problems; a refused encoder set-up is
    // always told (it comes from the settings).
    if (!(m_bBatchNormalizing || batchConverting) || r.message.form == CodecMessage::Form::SorryText)
        ShowCodecMessage(*this, r.message, MB_ICONERROR);
    return 1;
}

int CPlenvov10Dlg::SaveOggFile()
{
    // No stop or pause: the pump runs before every buffer and its answer is ignored.
    FlacOggDialogHost host(*this, FlacOggDialogHost::Pause::Ignored, true);
    OggEncodeRequest req;
    req.sourcePath = m_strFileName;
    req.targetPath = m_strOpenPath;
    req.bitrates.useOwnRates = true;
    req.bitrates.ownUpper = m_nOggBitrateUpper;
    req.bitrates.ownNominal = m_nOggBitrateNominal;
    req.bitrates.ownLower = m_nOggBitrateLower;
    req.serial = m_nOggSerial;
    const OggEncodeResult r = EncodeWavToOggFile(req, host);
    if (r.outcome == CodecOutcome::Done)
        return 1;
    ShowCodecMessage(*this, r.message, MB_ICONERROR);
    return 0;
}
