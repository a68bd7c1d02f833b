#pragma once
// What the main dialog's codec adapters (FLAC, Ogg Vorbis, APE) share around a
// core decode or encode.
#include "app/main_dialog.h"
#include "codecs/common/flac_ogg_codec.h"

namespace plenvo::codecs {

// After a converter decode to PCM: the decoded layout becomes the document's
// (m_nBitsPerSample, m_nSourceChannels, m_nSourceSampleRate, PCM tag, fmt body).
void TakeDecodedPcmFormat(CPlenvov10Dlg& dialog, int channels, quint32 sampleRate,
                          int bitsPerSample);

// WM_CONV_CLOSE and WM_CONV_END_CONVERTER to the converting progress dialog,
// unless a batch job runs.
void CloseConverterProgress(CPlenvov10Dlg& dialog);

// The end of a batch decoder stopped by the user, by mode: the idle window after
// a batch normalization (0), the end of the operation (1), the flushed batch
// progress (2).
void EndStoppedBatchDecode(CPlenvov10Dlg& dialog);

// The progress of a converter decode (its check points ignore a pause).
CodecProgress ConverterDecodeProgress(bool wavFormatChosen, bool encoderFollows);

// Runs encode(request, host) with the dialog's progress: the converter's bar, or
// the batch steps, whose carried fraction (m_dPass1StepFraction) is written back.
// The source's format becomes the document's.
template <class Request, class Result>
Result RunEncoderWithDialogProgress(CPlenvov10Dlg& dlg,
                                    Result (*encode)(const Request&, JobHost*),
                                    Request& request, JobHost* host, bool converter, bool batch)
{
    double carry = dlg.m_dPass1StepFraction;
    if (converter) {
        request.progress.target = ProgressTarget::Converter;
        request.progress.convertStepsSent = dlg.m_nConvertPercent;
    } else if (batch) {
        request.progress.target = ProgressTarget::Batch;
        request.progress.stepsPerFile = dlg.m_dDecodeStepShare;
        request.progress.stepCarry = &carry;
    }
    Result r = encode(request, host);
    if (request.progress.target == ProgressTarget::Batch)
        dlg.m_dPass1StepFraction = carry;
    if (r.formatTag) {
        dlg.m_wFormatTag = static_cast<unsigned short>(r.formatTag);
        dlg.m_pWaveFormat = r.fmtBody;
    }
    return r;
}

} // namespace plenvo::codecs
