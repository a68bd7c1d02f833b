#pragma once
// The working copy of a compressed WAV opened in the single-file view: the WAV
// open prepares the whole conversion (codec checks, stream, the PCM working copy
// with its 44-byte header, a read-only view of the source) and a worker thread
// runs the blocks, completes the header and releases everything.
#include "codecs/common/acm_block_stream.h"
#include "platform/system/mapped_file.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <memory>
#include <optional>

namespace plenvo::codecs {

struct AcmWorkingCopyInput {
    QByteArray sourceFormat; // the source's "fmt " body
    qint64 dataOffset = 0;   // m_nDataOffset
    qint64 dataSize = 0;     // m_nDataSize
    QString workingPath;     // g_pszWorkingPath: the PCM working copy to write
    QString openPath;        // m_strOpenPath (named by the "cannot be opened" message)
    QString fileName;        // m_strFileName (named by the header write error)
};

enum class AcmPrepareStatus {
    Ok,
    NoCodec,          // the ACM knows no such tag: FileText 340 (information icon)
    Refused,          // details, suggestion, stream size, buffer, prepare: no message
    StreamOpenFailed, // 547 (warning icon)
    CannotCreate,     // FileText 524 with the working-copy path
    HeaderWriteFailed,// 522 + m_strFileName; the working copy was removed
};

struct AcmPrepareResult {
    AcmPrepareStatus status = AcmPrepareStatus::Refused;
    QString formatTagName;       // m_acmFormatTagDetails.szFormatTag
    acm::WAVEFORMATEX pcmFormat; // g_wfxPcmOut; its bits are m_nBitsPerSample
    UserMessage message;
};

struct AcmWorkingCopyOutcome {
    bool ok = false;
    quint64 bytesWritten = 0;
    qint64 durationMs = 0;   // m_nDurationMs
    UserMessage message;      // 522 or 431 + 521, naming the working copy
};

class AcmWorkingCopyJob {
public:
    // Steps 1 to 7 of the compressed branch; null unless the result is Ok.
    static std::unique_ptr<AcmWorkingCopyJob> Prepare(const AcmWorkingCopyInput& input,
                                                      AcmPrepareResult& result);
    ~AcmWorkingCopyJob();
    AcmWorkingCopyJob(const AcmWorkingCopyJob&) = delete;
    AcmWorkingCopyJob& operator=(const AcmWorkingCopyJob&) = delete;

    // Maps the open source whole and read-only for the worker (the mapping keeps
    // its own handle, so the caller may close its own) and reads its fact count,
    // which tells how much of the last codec block is sound. None on success; else
    // the file-error report of the mapping object (349, kind 1) or of the view
    // (24 + 25, `fileName`, kind 5).
    UserMessage MapSource(FileHandle source, const QString& fileName);
    const uchar* SourceView() const { return m_view.data(); }

    // The worker's body: converts the data chunk into the working copy and
    // completes its header; releases the stream, the view and the output on
    // every way out and removes the working copy after a failure.
    AcmWorkingCopyOutcome Run();
    // Gives the job up before it ran: everything released, the working copy removed.
    void Abandon();

    const QString& WorkingPath() const { return m_workingPath; }
    const acm::WAVEFORMATEX& PcmFormat() const { return m_pcm; }

private:
    AcmWorkingCopyJob() = default;
    void Release();

    AcmBlockStream m_stream;
    ScopedFile m_out; // g_hAcmOutFile
    FileMapping m_mapping;
    MappedView m_view;
    acm::WAVEFORMATEX m_pcm;
    std::optional<quint64> m_sourceFrames; // the source's fact count
    qint64 m_dataOffset = 0;
    qint64 m_dataSize = 0;
    QString m_workingPath;
};

} // namespace plenvo::codecs
