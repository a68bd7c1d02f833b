#pragma once
// What every conversion through the ACM shares: the messages its procedures
// report, the host that lets their loops pump, pause and report progress, the
// block stream (one prepared header over a 204800-byte source block), the WAV
// headers they write and how those headers are completed.
#include "codecs/codec_strings.h"
#include "platform/acm/acm.h"
#include "platform/system/file_io.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

namespace plenvo::codecs {

// A message of these procedures; the dialog builds the text from string-table
// ids and shows it (error icon unless stated).
struct AcmMessage {
    enum class Form {
        None,
        // "Sorry, but " (34) + "the file " (546) + path + text(id).
        FileText,
        // 34 + 546 + path + " : " + the system's text for errorCode.
        FileSystemError,
        // ReportFileError(text(id), path (empty: no name), text(tailId), errorCode, layout).
        FileError,
        // 522 + path + ".".
        WriteError,
        // 431 + path + 521.
        SeekError,
        // text(id) alone.
        Plain,
    };
    Form form = Form::None;
    int id = 0;
    int tailId = 0;
    QString path;
    uint32_t errorCode = 0;
    int layout = 0;
    bool warning = false;     // exclamation icon
    bool information = false; // information icon

    bool isNone() const { return form == Form::None; }
};

AcmMessage AcmFileText(int id, const QString& path);
AcmMessage AcmWriteError(const QString& path);
AcmMessage AcmSeekError(const QString& path);
AcmMessage AcmFileError(int id, const QString& path, int tailId, uint32_t code, int layout);
AcmMessage AcmStreamOpenMessage();
// "Sorry, but " + "the file " + path + " cannot be created."
AcmMessage AcmCannotCreate(const QString& path);

// What the conversions need from whoever runs them (the main dialog, a test).
class AcmHost {
public:
    virtual ~AcmHost() = default;
    // PumpMessagesAndCheckCancel; false when it reported a stop (consumed) or an
    // exit is pending.
    virtual bool Pump() { return true; }
    // The pause point: when a pause was requested, waits until Continue or Cancel.
    virtual void PausePoint() {}
    // Batch bar: WM_BATCH_SAVE_PERCENT, then, while m_nPendingSteps < 99,
    // WM_BATCH_STEP (wParam 1) and m_nPendingSteps + 1.
    virtual void BatchStep() {}
    // Converting dialog: WM_CONV_SAVE_POS (the dialog stores its percent).
    virtual void ConverterSavePosition() {}
    // m_nConvertPercent as it is now.
    virtual int ConvertPercent() { return 0; }
    // While m_nConvertPercent < 99: WM_CONV_STEP and m_nConvertPercent + 1.
    virtual void ConverterStep() {}
};

inline constexpr uint32_t kAcmSourceBlock = 204800; // 0x32000
// The destination part is kept below this unless one source unit needs more.
inline constexpr uint32_t kAcmMaxDestinationBlock = 16u << 20;

// Progress of one conversion: one step each time `stepBytes` more source bytes
// were offered (every block counts as a whole block, as the program always did).
struct AcmProgressPlan {
    enum class Target { None, Batch, Converter };
    Target target = Target::None;
    quint64 stepBytes = 0; // 0: no step
};

// The batch plan: S = m_dAcmFileSteps, F = m_dAcmStepFraction (carried, updated).
AcmProgressPlan PlanAcmBatchProgress(double fileSteps, double& stepFraction, quint64 dataSize);
// The converter plan: step bytes = data size / (100 - percent) (none at 100 or above).
AcmProgressPlan PlanAcmConverterProgress(int convertPercent, quint64 dataSize);

enum class AcmSetupStatus {
    Ok,
    StreamOpenFailed,
    StreamSizeFailed,
    AllocFailed,
    PrepareFailed,
};

enum class AcmLoopStatus {
    Done,
    ConvertFailed, // acmStreamConvert failed
    WriteFailed,   // a short write of a block's output
    Stalled,       // the codec took nothing and gave nothing with data left
};

struct AcmLoopResult {
    AcmLoopStatus status = AcmLoopStatus::Done;
    quint64 bytesWritten = 0; // exact count written after the header
    bool stopSeen = false;    // the pump reported a stop or exit (remembered only)
};

struct AcmLoopOptions {
    // Pump (and remember a stop) before every block.
    bool pump = false;
    // Honour a pause before every block (after the pump).
    bool pause = false;
    // The destination is MPEG Layer-3: the last block is zero-filled to a whole
    // source block and converted with that length.
    bool padLastBlock = false;
    AcmProgressPlan progress;
};

// One conversion stream with its prepared header and its buffer: a source part
// of at most 204800 bytes (no more than the data, and less when its output would
// pass kAcmMaxDestinationBlock) followed by the destination part that
// acmStreamSize gives for it. Released (unprepared, closed, freed) by Close() or the destructor.
class AcmBlockStream {
public:
    AcmBlockStream() = default;
    ~AcmBlockStream() { Close(); }
    AcmBlockStream(const AcmBlockStream&) = delete;
    AcmBlockStream& operator=(const AcmBlockStream&) = delete;

    // dataSize: the most source bytes Run() will be given (sizes the buffers).
    AcmSetupStatus Open(const acm::WAVEFORMATEX& source, const acm::WAVEFORMATEX& destination,
                        quint64 dataSize = kAcmSourceBlock);
    void Close();
    bool IsOpen() const { return m_stream != nullptr; }
    uint32_t DestinationBlockSize() const { return m_dstSize; }

    // Converts data[0, size) block by block into `out` at its file position.
    // First block START | BLOCKALIGN, later ones BLOCKALIGN, the one reaching
    // the end END alone; bytes the codec leaves are offered again at the start of
    // the next block.
    AcmLoopResult Run(const uint8_t* data, quint64 size, FileHandle out,
                      const AcmLoopOptions& options, AcmHost* host);

private:
    acm::HACMSTREAM m_stream = nullptr;
    acm::ACMSTREAMHEADER m_header;
    std::vector<uint8_t> m_buffer;
    uint32_t m_srcSize = 0;
    uint32_t m_dstSize = 0;
};

// The 44-byte PCM header with both sizes 0 (completed at the end).
QByteArray MakeAcmPcmHeader(const acm::WAVEFORMATEX& pcm);
// "RIFF", 0, "WAVE", "fmt ", n, the n bytes of the format record, "data", 0.
// The data size field is at n + 24.
QByteArray MakeAcmCodecHeader(const QByteArray& formatRecord);

// Completes the header after `bytesWritten` data bytes: RIFF size at offset 4 =
// dataSizeOffset + 4 + data + pad - 8, data size at dataSizeOffset; both clamped
// to 0xFFFFFF00. With padOddData an odd data chunk gets its pad byte (written at
// the end of the file, counted in the RIFF size). False when a field cannot be
// written.
bool CompleteAcmWavHeader(FileHandle fd, qint64 dataSizeOffset, quint64 bytesWritten,
                          bool padOddData = false);

// Milliseconds of `pcmBytes` bytes of the PCM format (0 when it has no rate).
qint64 AcmDurationMs(quint64 pcmBytes, const acm::WAVEFORMATEX& pcm);

} // namespace plenvo::codecs
