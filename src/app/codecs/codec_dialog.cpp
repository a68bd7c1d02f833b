/*
 * Helpers shared by the dialog's codec methods around a decode. They store the decoded PCM format
 * in the dialog, close the converter's progress window, restore the UI after a stopped batch
 * decode and prepare converter progress settings. The globals start with no decoder error.
 */
#include "app/codecs/codec_dialog.h"

#include "app/main_dialog_ids.h"
#include "app/codecs/flac_ogg_globals.h"
#include "engine/wav_file.h"

int g_nFlacDecoderError = plenvo::codecs::kFlacNoError;
int g_nFlacDecoderMessageFlags = 0;

namespace plenvo::codecs {

void TakeDecodedPcmFormat(CPlenvov10Dlg& dialog, int channels, quint32 sampleRate,
                          int bitsPerSample)
{
    dialog.m_nBitsPerSample = static_cast<unsigned short>(bitsPerSample);
    dialog.m_nSourceChannels = static_cast<short>(channels);
    dialog.m_nSourceSampleRate = static_cast<int>(sampleRate);
    dialog.m_wFormatTag = 1;
    engine::CanonicalHeaderFields fields;
    fields.channels = channels;
    fields.sampleRate = sampleRate;
    fields.bitsPerSample = bitsPerSample;
    // In a canonical WAV header the 16 bytes from offset 20 are the format body. The data size
    // lies beyond them, so passing 0 does not affect the result.
    dialog.m_pWaveFormat = engine::MakeCanonicalWavHeader(fields, 0).mid(20, 16);
}

void CloseConverterProgress(CPlenvov10Dlg& dialog)
{
    // During a job the window must stay open for the files that follow.
    if (dialog.m_bJobRunning)
        return;
    SendAppMessage(dialog.m_hConvertProgressWnd, WM_CONV_CLOSE);
    SendAppMessage(dialog.m_hConvertProgressWnd, WM_CONV_END_CONVERTER);
}

void EndStoppedBatchDecode(CPlenvov10Dlg& dialog)
{
    switch (dialog.m_nModeCode) {
    case 0: dialog.RestoreIdleUi(1); break;
    case 1: dialog.EndOperation(); break;
    case 2: dialog.FlushBatchProgress(); break;
    default: break;
    }
}

CodecProgress ConverterDecodeProgress(bool wavFormatChosen, bool encoderFollows)
{
    CodecProgress progress;
    progress.check.honourPause = false;
    progress.target = ProgressTarget::Converter;
    progress.wavFormatChosen = wavFormatChosen;
    progress.encoderFollows = encoderFollows;
    return progress;
}

} // namespace plenvo::codecs
