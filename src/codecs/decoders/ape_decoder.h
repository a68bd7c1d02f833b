#pragma once
// Decoding Monkey's Audio (APE) files into PCM WAV files with the canonical
// 44-byte header, for the single-file open (a worker thread), the converter and
// the batch steps. Nothing here shows anything: results carry a UserMessage.
#include "base/job_host.h"
#include "platform/system/file_io.h"

#include <QString>

#include <atomic>

namespace plenvo::codecs {

// The stream information of an APE file (the library's info ids).
struct ApeStreamInfo {
    int compressionLevel = 0; // 1001: 1000..5000
    quint32 sampleRate = 0;   // 1003
    int bitsPerSample = 0;    // 1004
    int channels = 0;         // 1006
    int blockAlign = 0;       // 1007
    quint64 dataBytes = 0;    // 1013: the decoded WAV's data size
    qint64 durationMs = 0;    // 1017

    // What the program handles: 1 or 2 channels of 8, 16 or 24 bits.
    bool IsSupported() const;
};

enum class ApeOpenStatus {
    Ok,
    CannotOpen,  // message: FileError " cannot be opened. " (layout 1) naming the file
    Unsupported, // the info is filled; the caller asks for another file (435)
};

struct ApeOpenResult {
    ApeOpenStatus status = ApeOpenStatus::CannotOpen;
    ApeStreamInfo info;
    UserMessage message;
};

// Reads the stream information of an APE file (the open procedure's first part).
ApeOpenResult ReadApeStreamInfo(const QString& path);

// Result codes of every decode: 0 done, 1 failed (message set), 2 stopped.
inline constexpr int kApeDecodeDone = 0;
inline constexpr int kApeDecodeFailed = 1;
inline constexpr int kApeDecodeStopped = 2;

struct ApeDecodeResult {
    int code = kApeDecodeFailed;
    ApeStreamInfo info;
    quint64 bytesWritten = 0; // PCM bytes written after the header
    UserMessage message;
};

// The decode worker of the single-file open: decodes sourcePath into workingPath
// (created or emptied), closing it at the end. cancel (may be null) is checked once
// per block; a cancelled decode returns 2. A failed or cancelled decode removes
// its partial output: nothing may take it for the whole file.
ApeDecodeResult RunApeDecodeWorker(const QString& sourcePath, const QString& workingPath,
                                   const std::atomic<bool>* cancel = nullptr);

struct ApeConverterDecodeInput {
    QString sourcePath;       // m_strFilePath
    QString outputPath;       // m_strOutWav
    bool wavFormatChosen = false; // g_pChosenWavFormat set: the ACM conversion follows
    bool encoderFollows = false;  // g_bDecodeBeforeEncode
};

// The format read back from the finished output (the converter tail).
struct ApeDecodedFormat {
    quint32 sampleRate = 0;
    int channels = 0;
    int bitsPerSample = 0;
    QByteArray fmtBody; // the 16-byte fmt body as now in the file
};

struct ApeConverterDecodeResult : ApeDecodeResult {
    ApeDecodedFormat format; // valid when code is 0
};

// The converter's decoder: creates outputPath, decodes with converter progress,
// completes the sizes and reads the format back. A failed decode removes its
// partial output; a stopped one leaves it for the driver.
ApeConverterDecodeResult DecodeApeForConverter(const ApeConverterDecodeInput& input, JobHost* host);

struct ApeBatchDecodeInput {
    QString sourcePath;
    double stepsPerFile = 0;  // the file's share of batch steps
    double stepCarry = 0;     // the carried fraction (read only)
};

// The batch decoder: writes into the caller's empty output. On 0 the handle stays
// open, positioned after the last byte; on 1 and 2 it has been closed (output is
// then kInvalidFile) and the caller removes the file. Pause is honoured.
ApeDecodeResult DecodeApeToOpenFile(FileHandle& output, const ApeBatchDecodeInput& input,
                                    JobHost* host);

} // namespace plenvo::codecs
