// The main dialog's MP3 decoder and the MP3 library's check-point handler: thin
// adapters over codecs/decoders/mp3_decoder.
#include "app/globals.h"
#include "app/main_dialog.h"
#include "app/main_dialog_ids.h"
#include "app/jobs/dialog_job_host.h"
#include "codecs/common/acm_state.h"
#include "codecs/decoders/mp3_decoder.h"
#include "platform/mp3lib/mp3lib.h"

using namespace plenvo;
using namespace plenvo::codecs;

// Decodes an MP3 to WAV and then runs ConvertToPcmWav, for the converter or for a batch job as
// m_bJobRunning says. The result is 0 on success, 1 for a stop in a batch or a 2 from
// ConvertToPcmWav, and 2 for any other stop or a failed decode. The second method answers the MP3
// library's notifications by pumping messages and acting on a stop or pause request.
short CPlenvov10Dlg::DecodeMp3ToWav()
{
    Mp3DecodeRequest req;
    req.sourcePath = m_strFileName;
    req.wavPath = m_strOutWav;
    req.isMp3 = m_bMp3File != 0;
    req.batch = m_bJobRunning != 0;
    req.stepsPerFile = m_dDecodeStepShare;
    req.stepCarry = m_dPass1StepFraction;
    req.wavFormatChosen = AcmState().chosenFormat.has_value();
    // The closing loop below counts on from this member to 100, so a conversion outside a batch
    // has to start at 0.
    if (!req.batch)
        m_nConvertPercent = 0;

    DialogJobHost host(*this);
    const Mp3DecodeResult r = DecodeMp3FileToWav(req, &host);
    m_nSourceDriveType = r.driveType;
    // Written back before the outcome is tested, so a stopped or failed file hands on its fraction
    // too.
    if (req.batch)
        m_dPass1StepFraction = r.stepCarry;
    auto closeConverter = [this] {
        if (!m_bJobRunning) {
            plenvo::SendAppMessage(m_hConvertProgressWnd, WM_CONV_CLOSE);
            plenvo::SendAppMessage(m_hConvertProgressWnd, WM_CONV_END_CONVERTER);
        }
    };

    if (r.outcome == Mp3DecodeOutcome::Stopped) {
        if (m_bJobRunning) {
            FlushBatchProgress();
            return 1;
        }
        closeConverter();
        if (m_bExitRequested)
            ExitApplication();
        return 2;
    }
    if (r.outcome == Mp3DecodeOutcome::Failed) {
        ShowUserMessage(*this, r.message);
        closeConverter();
        return 2;
    }

    RegisterAcmSourceFormat(r.fmtBody);
    m_nDecodedSampleRate = int(r.sampleRate);
    m_nDecodedChannels = static_cast<unsigned short>(r.channels);
    m_nBitsPerSample = static_cast<unsigned short>(r.bitsPerSample);

    if (ConvertToPcmWav(0, 0, 1) == 2) {
        FlushBatchProgress();
        return 1;
    }
    if (r.owedStep) {
        if (m_bJobRunning)
            Step(&host, ProgressTarget::BatchUncounted);
        else
            plenvo::SendAppMessage(m_hConvertProgressWnd, WM_CONV_STEP);
    }
    if (!m_bJobRunning) {
        // Fills the bar: from 97, the loop's own increments give three more steps; at 100 it sends
        // none.
        for (; m_nConvertPercent < 100; ++m_nConvertPercent)
            plenvo::SendAppMessage(m_hConvertProgressWnd, WM_CONV_STEP);
    }
    return 0;
}

LRESULT CPlenvov10Dlg::OnMp3DllNotify(WPARAM, LPARAM)
{
    // A stop wins over a pause: both pause flags are cleared, so a pause requested at the same
    // time is dropped.
    if (!PumpAndContinue()) {
        beChangexitAnaliz();
        m_bPauseRequested = 0;
        m_bPausedWaiting = 0;
        if (m_bBatchNormalizing)
            m_bBatchStepActive = 0;
        else
            EndOperation();
    } else if (m_bPauseRequested) {
        beChangePause();
        m_bPauseRequested = 0;
        m_bPausedWaiting = 0;
    }
    return 0;
}
