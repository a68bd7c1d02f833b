#pragma once
// What the Monkey's Audio decoders and encoders need from whoever runs them (the
// main dialog, a batch step, a test): the message pump with its stop, exit and
// pause protocol, and the progress windows. Everything else is passed explicitly.
#include "codecs/common/codec_strings.h"

#include <QString>

#include <cstdint>

namespace plenvo::codecs {

class ApeHost {
public:
    virtual ~ApeHost() = default;

    // Pumps pending events (PumpMessagesAndCheckCancel). False when the pump
    // reported a stop (and consumed it) or an exit is pending.
    virtual bool Pump() = 0;
    // The pause point of batch loops: when a pause was requested, waits until
    // Continue or Cancel asks to go on.
    virtual void PausePoint() {}

    // Converter progress: WM_CONV_SAVE_POS, then WM_CONV_STEP while the bar's
    // position (m_nConvertPercent) is below 99.
    virtual void ConverterStep() {}
    // Batch progress: WM_BATCH_SAVE_PERCENT, then WM_BATCH_STEP (wParam 1) while
    // m_nPendingSteps is below 99, or WM_BATCH_UPDATE_PERCENT instead once the
    // stop notice of a batch normalization was given (afterNotice).
    virtual void BatchStep(bool afterNotice) { (void)afterNotice; }
    // The stop notice of a batch normalization: WM_BATCH_SAVE_PERCENT,
    // WM_BATCH_CANCEL and WM_BATCH_STATE_ERROR to the batch progress window.
    virtual void BatchStopNotice() {}
    // m_nPendingSteps as it is now.
    virtual int PendingSteps() { return 0; }
    // m_bApeCancelPending: read and cleared (the gain engine asked for the notice).
    virtual bool TakeApeCancelPending() { return false; }
};

// A message of these procedures; the caller builds the text from string-table ids
// and shows it.
struct ApeMessage {
    enum class Form {
        None,
        // "Sorry, but " (34) + "the file " (546) + path + text(id).
        FileText,
        // 34 + 546 + path + " : " + the system's text for errorCode.
        FileSystemError,
        // ReportFileError(text(id), path, "", errorCode, layout).
        FileError,
        // "Sorry, but an error of write has occurred on the output file: " (522) + path + ".".
        WriteError,
        // text(id) alone.
        Plain,
    };
    Form form = Form::None;
    int id = 0;
    QString path;
    uint32_t errorCode = 0;
    int layout = 0;
    bool information = false; // information icon instead of the error icon

    bool isNone() const { return form == Form::None; }
};

// The messages the APE decoders and encoders build.
inline ApeMessage ApeFileText(int id, const QString& path)
{
    ApeMessage m;
    m.form = ApeMessage::Form::FileText;
    m.id = id;
    m.path = path;
    return m;
}

inline ApeMessage ApePlain(int id)
{
    ApeMessage m;
    m.form = ApeMessage::Form::Plain;
    m.id = id;
    return m;
}

inline ApeMessage ApeFileError(int id, const QString& path, uint32_t code, int layout)
{
    ApeMessage m;
    m.form = ApeMessage::Form::FileError;
    m.id = id;
    m.path = path;
    m.errorCode = code;
    m.layout = layout;
    return m;
}

// "Sorry, but an error of write has occurred on the output file: " + path + ".".
inline ApeMessage ApeWriteError(const QString& path, uint32_t code)
{
    ApeMessage m;
    m.form = ApeMessage::Form::WriteError;
    m.id = sid::kWriteErrorOnOutput;
    m.path = path;
    m.errorCode = code;
    return m;
}

} // namespace plenvo::codecs
