// The main dialog's Ogg Vorbis encoders: the converter's and batch steps', and Save.
#include "app/codecs/codec_dialog.h"
#include "app/jobs/dialog_job_host.h"
#include "codecs/encoders/lossy_full_scale.h"
#include "codecs/encoders/ogg_encoder.h"
#include "converter/conversion_tags.h"

using namespace plenvo;
using namespace plenvo::codecs;

short CPlenvov10Dlg::EncodeWavToOgg(bool forConverter)
{
    const bool batchNormalizing = m_nModeCode == 0;
    const bool batchConverting = m_nModeCode == 2 || m_nModeCode == 4;
    DialogJobHost host(*this);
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
    const bool ownRates = req.bitrates.useOwnRates;
    req.bitrates = converter::OggBitrateChoiceOf(s);
    req.bitrates.useOwnRates = ownRates;
    req.bitrates.ownUpper = m_nOggBitrateUpper;
    req.bitrates.ownNominal = m_nOggBitrateNominal;
    req.bitrates.ownLower = m_nOggBitrateLower;
    req.bitrates.ownAverage = batchNormalizing ? m_nOggBitrateAverage : 0;
    req.serial = m_nOggSerial;
    req.finishAfterStop = batchNormalizing;
    // A stop the gain pass saw during this file's batch normalization.
    req.stopSeenBefore = batchNormalizing && m_bBatchCancelledOgg;
    const OggEncodeResult r = RunEncoderWithDialogProgress(
        *this, &EncodeWavToOggFile, req, &host, forConverter && m_nModeCode == -1,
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
    if (!(m_bBatchNormalizing || batchConverting) || r.message.form == UserMessage::Form::SorryText)
        ShowUserMessage(*this, r.message);
    return 1;
}

int CPlenvov10Dlg::SaveOggFile()
{
    DialogJobHost host(*this);
    OggEncodeRequest req;
    // No stop or pause: the pump runs before every buffer and its answer is ignored.
    req.progress.check = {.honourPause = false, .swallowStop = true};
    req.sourcePath = m_strFileName;
    req.targetPath = m_strOpenPath;
    req.bitrates.useOwnRates = true;
    req.bitrates.ownUpper = m_nOggBitrateUpper;
    req.bitrates.ownNominal = m_nOggBitrateNominal;
    req.bitrates.ownLower = m_nOggBitrateLower;
    req.bitrates.ownAverage = m_nOggBitrateAverage;
    req.serial = m_nOggSerial;
    // Sound gained to full scale must not decode above it.
    OggEncodeResult r;
    EncodeWithinFullScale(m_strFileName, m_strOpenPath, LossyKind::Ogg, false, [&](const QString& wav) {
        req.sourcePath = wav;
        r = EncodeWavToOggFile(req, &host);
        if (r.outcome == CodecOutcome::Done)
            req.setup = r.setup; // the same sound, lowered: chosen once
        return r.outcome == CodecOutcome::Done;
    });
    if (r.outcome == CodecOutcome::Done)
        return 1;
    ShowUserMessage(*this, r.message);
    return 0;
}
