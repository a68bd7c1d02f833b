#pragma once
// What the FLAC and Ogg Vorbis decoders and encoders share: the host they report
// to, the messages they hand back for the caller to show, progress pacing, and the
// output file that only appears under its name once it is complete.
#include "codecs/common/codec_strings.h"
#include "base/job_host.h"
#include "platform/system/file_io.h"

#include <QString>
#include <QtGlobal>

#include <cstdint>

namespace plenvo::codecs {

// The engine's host (check points with the stop/pause/exit protocol, batch steps)
// plus the steps of the converting progress dialog.
class FlacOggHost : public JobHost {
public:
    // The whole check point (pump, stop rule, pause point).
    virtual bool Checkpoint() { return Check(this); }
    // WM_CONV_SAVE_POS, then WM_CONV_STEP while the dialog's percent is below 99.
    virtual void ConverterStep() {}
    // The batch progress window when a stop was accounted during an Ogg batch
    // normalization (the file is still finished): first the announcement, then
    // the count-down steps.
    virtual void BatchCancelAccounted() {}
    virtual void BatchStepAfterCancel() {}
};

// How a decode or encode ended.
enum class CodecOutcome {
    Done,    // the output is complete (and in place when a path was given)
    Failed,  // see the message; no partial output is left under the target's name
    Stopped, // the user's stop or exit; no partial output is left
};

// A message for the caller to show; the core shows nothing.
struct CodecMessage {
    enum class Form {
        None,
        FileText,        // 34 + 546 + path + text(id)
        Text,            // text(id) alone
        SorryText,       // 34 + text(id)
        FileError,       // ReportFileError(text(id), path or "" when !withPath, "", errorCode, layout)
        FileSystemError, // 34 + 546 + path + " : " + the system's text for errorCode
        WriteError,      // 522 + path + "."
        SeekError,       // 431 + path + 521 + 388
        FlacStreamError, // 210 + path + 214 + text(id): the FLAC error box
        EncoderFailed,   // text(id) + path + "." + the system's text for errorCode when any
    };
    Form form = Form::None;
    int id = 0;
    QString path;
    uint32_t errorCode = 0;
    int layout = 0;
    bool withPath = true;

    bool isNone() const { return form == Form::None; }
};

CodecMessage MakeCodecMessage(CodecMessage::Form form, int id, const QString& path,
                              uint32_t errorCode = 0, int layout = 0);

// Progress of a decoder or an encoder.
struct CodecProgress {
    enum class Kind { None, Converter, Batch };
    Kind kind = Kind::None;
    // Decoders in the converter: a WAV output format for the ACM is chosen, or an
    // encoder follows the decode (each takes a smaller share of the bar).
    bool wavFormatChosen = false;
    bool encoderFollows = false;
    // Encoders in the converter: the percent the bar already shows.
    int convertStepsSent = 0;
    // Batch: the file's share of steps (m_dStepsPerFile) and the carried fraction
    // (m_dStepCarry; encoders write the new carry back through it).
    double stepsPerFile = 0;
    double* stepCarry = nullptr;
};

// Encoders' step sizes (units = samples or frames over the whole data). The
// carry of batch progress is updated. Never 0 when steps are due: a tiny input
// sends at most one step per unit.
class EncodeProgressPacer {
public:
    EncodeProgressPacer(const CodecProgress& progress, quint64 units);
    bool enabled() const { return m_step > 0; }
    // Counts units; returns how many steps are due.
    int add(quint64 units);
    quint64 step() const { return m_step; }

    // After a stop in an Ogg batch normalization: spread the pending steps over
    // what is left.
    void respread(quint64 unitsLeft, int pendingSteps);

private:
    quint64 m_step = 0;
    quint64 m_counter = 0;
};

// An output written under a temporary name beside the target and renamed over
// the target only by commit(); destroyed without commit it removes the temporary.
class PendingOutput {
public:
    PendingOutput() = default;
    ~PendingOutput();
    PendingOutput(const PendingOutput&) = delete;
    PendingOutput& operator=(const PendingOutput&) = delete;

    // Creates the temporary (exclusively, in the target's folder). False with the
    // last error set when it cannot be made.
    bool create(const QString& targetPath);
    FileHandle handle() const { return m_fd; }
    // The descriptor passes to someone who closes it (a C stream); the temporary
    // is still removed or committed by this object.
    FileHandle releaseHandle();
    const QString& temporaryPath() const { return m_tempPath; }
    const QString& targetPath() const { return m_target; }

    // Flushes, closes and renames the temporary over the target.
    bool commit();
    // Closes and removes the temporary.
    void discard();

private:
    QString m_target;
    QString m_tempPath;
    FileHandle m_fd = kInvalidFile;
};

} // namespace plenvo::codecs
