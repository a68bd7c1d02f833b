// The main dialog's FLAC converter decoder and FLAC error report.
#include "app/codecs/codec_dialog.h"
#include "app/codecs/flac_ogg_globals.h"
#include "app/jobs/dialog_job_host.h"
#include "base/string_ids.h"
#include "base/string_table.h"
#include "codecs/decoders/flac_decoder.h"
#include "ui/message_box.h"

using namespace plenvo;
using namespace plenvo::codecs;

// Decodes the open FLAC file to m_strOutWav for the converter, then turns the outcome into dialog
// state, boxes and a return code: 0 on success, 1 on a stop or failure. The decoder's status is
// copied to g_nFlacDecoderError, and the stream error report reads its cause from there, not from
// a parameter. That copy must therefore come before the report is called.
int CPlenvov10Dlg::DecodeFlacToWav(bool wavFormatChosen, bool encoderFollows)
{
    DialogJobHost host(*this);
    g_nFlacDecoderError = kFlacNoError;
    const FlacDecodeResult r = DecodeIntoNewFile(&DecodeFlacStream, 
        m_strOpenPath, m_strOutWav, ConverterDecodeProgress(wavFormatChosen, encoderFollows), &host);
    g_nFlacDecoderError = r.errorStatus;

    if (r.outcome == CodecOutcome::Done) {
        TakeDecodedPcmFormat(*this, r.info.channels, r.info.sampleRate, r.info.bitsPerSample);
        return 0;
    }
    if (r.outcome == CodecOutcome::Stopped) {
        CloseConverterProgress(*this);
        SetStatusText(1, QString());
        if (m_bExitRequested)
            ExitApplication();
        return 1;
    }
    if (r.message.form == UserMessage::Form::FlacStreamError)
        ReportFlacDecodeError(m_strOpenPath);
    else
        ShowUserMessage(*this, r.message);
    CloseConverterProgress(*this);
    return 1;
}

// Returns 1 when the stored status has a cause, even if the box is silenced, and 0 without a box
// otherwise.
int CPlenvov10Dlg::ReportFlacDecodeError(const QString& path)
{
    const int cause = FlacErrorCauseId(g_nFlacDecoderError);
    if (cause == 0)
        return 0;
    // The flags start at 0, so the first fault shows a box; once an answer carries the bit, this
    // branch is no longer entered and the bit stays set.
    if (!(unsigned(g_nFlacDecoderMessageFlags) & MB_DONOTSHOWAGAIN)) {
        // A box of its own: the program's title and a "do not show again" check.
        const QString text = UserMessageText(FlacStreamErrorMessage(cause, path)).value_or(QString());
        g_nFlacDecoderMessageFlags = ShowMessageBox(text, LoadString(sid::kAppTitle),
                                                    MB_ICONINFORMATION | MB_TOPMOST | MB_DONOTSHOWAGAIN);
    }
    return 1;
}
