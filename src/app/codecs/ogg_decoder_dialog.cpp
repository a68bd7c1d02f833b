// The main dialog's Ogg Vorbis decoders: the converter's and the batch steps'.
#include "app/codecs/codec_dialog.h"
#include "app/jobs/dialog_job_host.h"
#include "codecs/decoders/ogg_decoder.h"

using namespace plenvo;
using namespace plenvo::codecs;

// Decodes Ogg Vorbis to 16-bit PCM WAV, in one method for the converter and in another for the
// batch steps. Both return 0 on success, 1 on failure and 2 on a stop. The converter method takes
// the stream's layout from the result afterwards, while the batch method has the onStreamInfo
// callback set the channels, bit rates and format in the dialog.
short CPlenvov10Dlg::DecodeOggToWavForConverter(bool wavFormatChosen, bool encoderFollows)
{
    DialogJobHost host(*this);
    // Ogg Vorbis to MP3: the encoder reports the other half.
    const CodecProgress progress =
        ConverterDecodeProgress(wavFormatChosen, encoderFollows || m_nConversionType == 7);
    const OggDecodeResult r = DecodeIntoNewFile(&DecodeOggStream, m_strOpenPath, m_strOutWav, progress, &host);
    switch (r.outcome) {
    case CodecOutcome::Done:
        TakeDecodedPcmFormat(*this, r.facts.channels, quint32(r.facts.sampleRate), 16);
        return 0;
    case CodecOutcome::Stopped:
        // A stop shows no box; a pending exit is carried out before the code is returned.
        if (m_bExitRequested)
            ExitApplication();
        return 2;
    case CodecOutcome::Failed:
        break;
    }
    ShowUserMessage(*this, r.message);
    CloseConverterProgress(*this);
    return 1;
}

short CPlenvov10Dlg::DecodeOggToWav(int* phOutput, const QString& sourcePath)
{
    DialogJobHost host(*this);
    OggDecodeRequest req;
    req.sourcePath = sourcePath;
    // A null phOutput is allowed: the request then carries kInvalidFile beside the path
    // m_strTempWav.
    req.output = phOutput ? *phOutput : kInvalidFile;
    req.outputPath = m_strTempWav;
    req.progress.target = ProgressTarget::Batch;
    req.progress.stepsPerFile = m_dDecodeStepShare;
    double carry = m_dPass1StepFraction; // read only: the batch step owns the carry
    req.progress.stepCarry = &carry;
    req.onStreamInfo = [this](const OggStreamFacts& f) {
        m_nChannels = static_cast<unsigned short>(f.channels);
        m_nOggBitrateUpper = int(f.bitrateUpper);
        m_nOggBitrateNominal = int(f.bitrateNominal);
        m_nOggBitrateLower = int(f.bitrateLower);
        m_nOggBitrateAverage = int(f.averageBitrate);
        m_wFormatTag = 1;
        m_nBitsPerSample = 16;
    };
    const OggDecodeResult r = DecodeOggStream(req, &host);
    if (r.outcome == CodecOutcome::Done)
        return 0;
    // On a stop or failure the caller's handle is closed here, before any box or window update;
    // after success this method leaves it alone.
    if (phOutput)
        CloseFile(*phOutput);
    if (r.outcome == CodecOutcome::Stopped) {
        EndStoppedBatchDecode(*this);
        return 2;
    }
    UserMessage message = r.message;
    message.icon = UserMessage::Icon::Information; // this decoder's boxes carry it
    ShowUserMessage(*this, message);
    return 1;
}
