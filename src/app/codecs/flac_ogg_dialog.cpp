/*
 * Connects the FLAC and Ogg Vorbis core to the main dialog. FlacOggDialogHost serves as the core's
 * host: it pumps messages, answers whether to go on and forwards progress to the converter or
 * batch window. The free functions turn core messages into texts or boxes and copy a decoded
 * layout into the dialog's fields. The step methods rely on counters kept in the dialog,
 * m_nPendingSteps and m_nConvertPercent, not on counts of their own.
 */
#include "app/codecs/flac_ogg_dialog.h"

#include "app/main_dialog.h"
#include "app/main_dialog_ids.h"
#include "app/codecs/flac_ogg_globals.h"
#include "engine/wav_file.h"
#include "ui/message_box.h"
#include "base/string_table.h"

int g_nFlacDecoderError = plenvo::codecs::kFlacNoError;
int g_nFlacDecoderMessageFlags = 0;

namespace plenvo::codecs {

namespace {

QString S(int id)
{
    return LoadString(unsigned(id));
}

} // namespace

FlacOggDialogHost::FlacOggDialogHost(CPlenvov10Dlg& dialog, Pause pause, bool stopIgnored)
    : m_dialog(dialog), m_pause(pause), m_stopIgnored(stopIgnored)
{
}

// Pumps first in every case. An ignored stop returns before the pause test, so such a host does
// not wait on a pause even with Pause::Honoured.
bool FlacOggDialogHost::Checkpoint()
{
    const bool goOn = m_dialog.PumpAndContinue();
    if (m_stopIgnored)
        return true;
    if (!goOn)
        return false;
    if (m_pause == Pause::Honoured)
        m_dialog.WaitWhilePauseRequested();
    return true;
}

// The pump runs before the flag is tested, so ignoring a stop changes only the answer; a pause is
// not waited for here.
bool FlacOggDialogHost::Pump()
{
    const bool goOn = m_dialog.PumpAndContinue();
    return m_stopIgnored || goOn;
}

int FlacOggDialogHost::PendingSteps()
{
    return m_dialog.m_nPendingSteps;
}

void FlacOggDialogHost::BatchStep()
{
    m_dialog.StepBatchProgress();
}

void FlacOggDialogHost::ConverterStep()
{
    // This message goes out whatever the count is, but the step below is held back from 99 on: a
    // count of 98 still sends WM_CONV_STEP, 99 does not.
    SendAppMessage(m_dialog.m_hConvertProgressWnd, WM_CONV_SAVE_POS);
    if (m_dialog.m_nConvertPercent < 99)
        SendAppMessage(m_dialog.m_hConvertProgressWnd, WM_CONV_STEP);
}

void FlacOggDialogHost::BatchCancelAccounted()
{
    SendAppMessage(m_dialog.m_hBatchProgressWnd, WM_BATCH_SAVE_PERCENT);
    SendAppMessage(m_dialog.m_hBatchProgressWnd, WM_BATCH_CANCEL);
    SendAppMessage(m_dialog.m_hBatchProgressWnd, WM_BATCH_STATE_ERROR);
    // Leaves at least one step pending: 0 becomes 1, while 5 stays 5.
    if (m_dialog.m_nPendingSteps == 0)
        m_dialog.m_nPendingSteps = 1;
}

void FlacOggDialogHost::BatchStepAfterCancel()
{
    SendAppMessage(m_dialog.m_hBatchProgressWnd, WM_BATCH_SAVE_PERCENT);
    if (m_dialog.m_nPendingSteps < 99)
        SendAppMessage(m_dialog.m_hBatchProgressWnd, WM_BATCH_UPDATE_PERCENT);
}

QString CodecMessageText(const CodecMessage& m)
{
    using Form = CodecMessage::Form;
    switch (m.form) {
    case Form::None:
        return QString();
    case Form::FileText:
        return S(sid::kSorryBut) + S(sid::kTheFile) + m.path + S(m.id);
    case Form::Text:
        return S(m.id);
    case Form::SorryText:
        return S(sid::kSorryBut) + S(m.id);
    case Form::FileError:
        return S(m.id);
    case Form::FileSystemError:
        return S(sid::kSorryBut) + S(sid::kTheFile) + m.path + QStringLiteral(" : ")
               + CPlenvov10Dlg::GetSystemErrorText(m.errorCode);
    case Form::WriteError:
        return S(sid::kWriteErrorOnOutput) + m.path + QStringLiteral(".");
    case Form::SeekError:
        return S(sid::kSorryForFile) + m.path + S(sid::kMovePointerImpossible)
               + S(sid::kSavingWillBeStopped);
    case Form::FlacStreamError:
        return S(sid::kFlacSorryButTheFile) + m.path + S(sid::kHasErrors) + S(m.id);
    case Form::EncoderFailed: {
        QString text = S(m.id) + m.path + QStringLiteral(".");
        const QString system = CPlenvov10Dlg::GetSystemErrorText(m.errorCode);
        // The system's text is added only when there is one, so no stray space follows the full
        // stop.
        if (!system.isEmpty())
            text += QStringLiteral(" ") + system;
        return text;
    }
    }
    return QString();
}

void ShowCodecMessage(CPlenvov10Dlg& dialog, const CodecMessage& m, unsigned icon)
{
    if (m.isNone())
        return;
    // The icon argument is not used for this form; ReportFileError gets the error code, the layout
    // and, only if withPath is set, the path.
    if (m.form == CodecMessage::Form::FileError) {
        dialog.ReportFileError(S(m.id), m.withPath ? m.path : QString(), QString(), m.errorCode,
                               quint16(m.layout));
        return;
    }
    AfxMessageBox(CodecMessageText(m), icon);
}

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
    // In a canonical WAV header the RIFF header takes 12 bytes and the fmt chunk's id and size 8,
    // so the 16-byte PCM fmt body starts at offset 20.
    dialog.m_pWaveFormat = engine::MakeCanonicalWavHeader(fields, 0).mid(20, 16);
}

void CloseConverterProgress(CPlenvov10Dlg& dialog)
{
    if (dialog.m_bJobRunning)
        return;
    SendAppMessage(dialog.m_hConvertProgressWnd, WM_CONV_CLOSE);
    SendAppMessage(dialog.m_hConvertProgressWnd, WM_CONV_END_CONVERTER);
}

} // namespace plenvo::codecs
