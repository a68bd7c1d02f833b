#pragma once
// Glue between the FLAC/Ogg Vorbis core and the main dialog: the dialog as the
// host (pump, stop, pause, progress windows) and the showing of core messages.
#include "codecs/common/flac_ogg_codec.h"

class CPlenvov10Dlg;

namespace plenvo::codecs {

class FlacOggDialogHost : public FlacOggHost {
public:
    enum class Pause { Honoured, Ignored };
    // stopIgnored: the pump runs but its answer is not acted on (SaveOggFile).
    FlacOggDialogHost(CPlenvov10Dlg& dialog, Pause pause, bool stopIgnored = false);

    bool Checkpoint() override;
    bool Pump() override;
    int PendingSteps() override;
    void BatchStep() override;
    void ConverterStep() override;
    void BatchCancelAccounted() override;
    void BatchStepAfterCancel() override;

private:
    CPlenvov10Dlg& m_dialog;
    Pause m_pause;
    bool m_stopIgnored;
};

// The text of a message (the FLAC stream error's box text included).
QString CodecMessageText(const CodecMessage& message);
// Shows it (FileError through ReportFileError) with the given icon.
void ShowCodecMessage(CPlenvov10Dlg& dialog, const CodecMessage& message, unsigned icon);

// After a converter decode to PCM: the decoded layout becomes the document's
// (m_nBitsPerSample, m_nSourceChannels, m_nSourceSampleRate, PCM tag, fmt body).
void TakeDecodedPcmFormat(CPlenvov10Dlg& dialog, int channels, quint32 sampleRate,
                          int bitsPerSample);

// WM_CONV_CLOSE and WM_CONV_END_CONVERTER to the converting progress dialog,
// unless a batch job runs.
void CloseConverterProgress(CPlenvov10Dlg& dialog);

} // namespace plenvo::codecs
