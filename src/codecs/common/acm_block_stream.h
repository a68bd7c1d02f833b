#pragma once
// What every conversion through the ACM shares: the message of a stream that
// does not open, the block stream (one prepared header over a 204800-byte source block), the WAV
// headers they write and how those headers are completed.
#include "base/job_host.h"
#include "base/user_message.h"
#include "platform/acm/acm.h"
#include "platform/system/file_io.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace plenvo::codecs {

// "A stream of data conversion did not succeed in opening" (547), warning icon.
UserMessage AcmStreamOpenMessage();

// The PCM format (same channels) the ACM suggests for a compressed source whose
// format record of recordSize bytes a codec accepts; nullopt when none does.
std::optional<acm::WAVEFORMATEX> SuggestAcmPcmFormat(const acm::WAVEFORMATEX& source,
                                                     uint32_t recordSize);

inline constexpr uint32_t kAcmSourceBlock = 204800; // 0x32000
// The destination part is kept below this unless one source unit needs more.
inline constexpr uint32_t kAcmMaxDestinationBlock = 16u << 20;

// Progress of one conversion: one step each time `stepBytes` more source bytes
// were offered (every block counts as a whole block, as the program always did).
struct AcmProgressPlan {
    ProgressTarget target = ProgressTarget::None; // None, Batch or Converter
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
    uint32_t writeError = 0;  // with WriteFailed: why (a full disk)
    quint64 bytesWritten = 0; // exact count written after the header
    quint64 frames = 0;       // sample frames per channel made (acmStreamFrames)
    bool stopSeen = false;    // a check reported a stop or exit (remembered only)
};

struct AcmLoopOptions {
    // Check(host, policy) before every block (none when empty); a stop it
    // reports is remembered in stopSeen and the loop goes on.
    std::optional<CheckPolicy> check;
    // The destination is MPEG Layer-3: the last block is zero-filled to a whole
    // source block and converted with that length.
    bool padLastBlock = false;
    // The source's own count of sample frames per channel (its "fact" chunk):
    // the fill of its last codec block is not decoded as sound.
    std::optional<quint64> sourceFrames;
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
                      const AcmLoopOptions& options, JobHost* host);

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

// The header of a new WAV in `format`: PCM in the 44 canonical bytes; any other
// tag, IEEE float included, with its record (float: 18 bytes, cbSize 0) and a
// "fact" chunk, whose count of sample frames per channel is what tells a reader
// the length where the last codec block is filled up with silence.
struct AcmWavHeader {
    QByteArray bytes;
    qint64 dataSizeOffset = 40;
    qint64 factOffset = -1;    // the fact count to fill in; -1: none of ours
    bool padOddData = false;
};
AcmWavHeader MakeAcmWavHeader(const acm::WAVEFORMATEX& format);
// The same for a compressed format given as its "fmt " body, written byte for
// byte, with chunksBeforeData (whole chunks, each padded) between it and the
// data; the fact chunk is ours only when those chunks hold none. Either way its
// count becomes the sample frames the encode made.
AcmWavHeader MakeAcmWavHeader(const QByteArray& formatRecord, const QByteArray& chunksBeforeData);
// Completes such a header after the loop: sizes, pad byte, and fact.
bool CompleteAcmWavHeader(FileHandle fd, const AcmWavHeader& header, const AcmLoopResult& loop);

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
