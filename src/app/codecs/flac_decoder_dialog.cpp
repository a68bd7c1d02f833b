// The main dialog's FLAC converter decoder and FLAC error report.
#include "app/main_dialog.h"
#include "codecs/decoders/flac_decoder.h"
#include "app/codecs/flac_ogg_dialog.h"
#include "app/codecs/flac_ogg_globals.h"
#include "ui/message_box.h"
#include "base/string_table.h"

using namespace plenvo;
using namespace plenvo::codecs;

int CPlenvov10Dlg::DecodeFlacToWav(bool wavFormatChosen, bool encoderFollows)
{
    FlacOggDialogHost host(*this, FlacOggDialogHost::Pause::Ignored);
    CodecProgress progress;
    progress.kind = CodecProgress::Kind::Converter;
    progress.wavFormatChosen = wavFormatChosen;
    progress.encoderFollows = encoderFollows;
    g_nFlacDecoderError = kFlacNoError;
    const FlacDecodeResult r = DecodeFlacFileToWav(m_strOpenPath, m_strOutWav, progress, host);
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
    if (r.message.form == CodecMessage::Form::FlacStreamError)
        ReportFlacDecodeError(m_strOpenPath);
    else
        ShowCodecMessage(*this, r.message, MB_ICONERROR);
    CloseConverterProgress(*this);
    return 1;
}

int CPlenvov10Dlg::ReportFlacDecodeError(const QString& path)
{
    const int cause = FlacErrorCauseId(g_nFlacDecoderError);
    if (cause == 0)
        return 0;
    if (!(unsigned(g_nFlacDecoderMessageFlags) & MB_DONOTSHOWAGAIN)) {
        CodecMessage m = MakeCodecMessage(CodecMessage::Form::FlacStreamError, cause, path);
        g_nFlacDecoderMessageFlags = ShowMessageBox(CodecMessageText(m), LoadString(57344),
                                                    MB_ICONINFORMATION | MB_TOPMOST | MB_DONOTSHOWAGAIN);
    }
    return 1;
}
