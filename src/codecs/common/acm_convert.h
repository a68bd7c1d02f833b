#pragma once
// Conversions of whole WAV files through the ACM, on the UI thread: a compressed
// WAV of a batch step decoded to a temporary PCM WAV (AcmDecodeToTemp), one WAV
// file converted into another (AcmConvertFile), and a conversion's WAV output
// put into the WAV output format in place (ConvertToPcmWav). Inputs are explicit;
// the dialog fills them from its members and the ACM state.
#include "codecs/common/acm_block_stream.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace plenvo::codecs {

// --- AcmDecodeToTemp -----------------------------------------------------------

struct AcmDecodeToTempRequest {
    QString sourcePath;       // m_strSourcePath
    QByteArray sourceFormat;  // the source's "fmt " body
    qint64 dataOffset = 0;    // m_nDataOffset
    qint64 dataSize = 0;      // m_nDataSize (bounded by the file here)
    // Batch bar: m_dAcmFileSteps and m_dAcmStepFraction (carried; see result).
    bool batchProgress = true;
    double fileSteps = 0.0;
    double stepFraction = 0.0;
};

inline constexpr int kAcmTempDone = 1;
inline constexpr int kAcmTempFailed = 2;

struct AcmDecodeToTempResult {
    int result = kAcmTempFailed;
    // m_nDriveType: 5 when the source is on a read-only filesystem ("CD-ROM").
    unsigned short driveType = 0;
    // m_strTempWav: the temporary PCM WAV (complete and closed on success; removed
    // on failure). On a CD-ROM it lies in the home folder under the source's name.
    QString tempPath;
    // The source's bare file name, set for a CD-ROM source (m_strFileName).
    QString bareFileName;
    acm::WAVEFORMATEX pcmFormat; // g_acmPcmFormat: the PCM written
    quint64 bytesWritten = 0;
    qint64 durationMs = 0;       // for WM_APP+0x36 to the batch window
    double stepFraction = 0.0;   // m_dAcmStepFraction after this file
    UserMessage message;
};

AcmDecodeToTempResult AcmDecodeWavToTemp(const AcmDecodeToTempRequest& request, JobHost* host);

// --- AcmConvertFile ------------------------------------------------------------

struct AcmConvertFileRequest {
    QString sourcePath;
    QString destinationPath;
    // destinationPath is a work file the caller made exclusively and removes
    // itself: written in place from its start, left to the caller on failure.
    // Else the destination is created anew.
    bool intoWorkFile = false;
    // m_bUseChosenAcmFormat with g_pAcmChosenFormat: convert to this record (any
    // format of the codec set, written with its extra bytes).
    bool useChosenFormat = false;
    std::optional<acm::WAVEFORMATEX> chosenFormat;
    // The WAVE settings (0: as the source) when no chosen format applies.
    int waveChannels = 0;
    int waveBits = 0;
    int waveSampleRate = 0;
    // Progress (the progress flag): the batch bar in a batch converting step, else
    // the converting dialog.
    ProgressTarget progress = ProgressTarget::None;
    double fileSteps = 0.0;
    double stepFraction = 0.0;
    // Inside a batch converting step: no message.
    bool silent = false;
};

inline constexpr int kAcmConvertNothing = 0;
inline constexpr int kAcmConvertDone = 1;
inline constexpr int kAcmConvertDoneAfterStop = 2;

struct AcmConvertFileResult {
    int result = kAcmConvertNothing;
    // The destination format equals the source's (with a chosen format:
    // m_bFormatUnchanged).
    bool formatUnchanged = false;
    // The source's "fmt " body (m_pSourceFormat) and tag (m_wFormatTag), when read.
    QByteArray sourceFormat;
    int sourceTag = 0;
    acm::WAVEFORMATEX destinationFormat; // g_acmPcmFormat
    quint64 bytesWritten = 0;
    double stepFraction = 0.0;
    UserMessage message;
};

// Converts the WAV file at sourcePath into a new WAV file at destinationPath.
// Nothing is left at the destination unless the result is 1 or 2 (but the
// caller's work file).
AcmConvertFileResult AcmConvertWavFile(const AcmConvertFileRequest& request, JobHost* host);

// --- ConvertToPcmWav -----------------------------------------------------------

struct ConvertToPcmWavRequest {
    QString outWav;               // m_strOutWav
    QString outMp3;               // m_strOutMp3 (target with moveToOutMp3)
    bool moveToOutMp3 = false;    // first flag
    bool keepTempName = false;    // second flag
    bool withTags = false;        // third flag: progress, and the RIFF INFO rewrite
    bool riffInfo = false;        // WAVE "RIFF_INFO" is 1
    // The destination: the chosen format when there is one, else the WAVE settings.
    std::optional<acm::WAVEFORMATEX> chosenFormat;
    int waveChannels = 0;
    int waveBits = 0;
    int waveSampleRate = 0;
    ProgressTarget progress = ProgressTarget::Converter; // used with withTags
    double fileSteps = 0.0;
    double stepFraction = 0.0;
    bool silent = false;
    // Rewrites a WAV file's RIFF INFO chunk from the tag store and fixes its RIFF
    // size; empty: no tag writer available.
    std::function<bool(const QString& wavPath)> rewriteRiffInfo;
};

inline constexpr int kConvertToPcmDone = 1;
inline constexpr int kConvertToPcmStoppedOrFailed = 2;

struct ConvertToPcmWavResult {
    // 1 done (or nothing to do); 2 a stop was requested during the conversion, or
    // the converted file could not be put in place (the old one is kept).
    int result = kConvertToPcmDone;
    QString outWav;          // m_strOutWav afterwards
    QString outputPath;      // where the converted WAV now is (empty: not converted)
    AcmConvertFileResult conversion;
    UserMessage message;     // of the conversion or of the final move
};

ConvertToPcmWavResult ConvertWavToOutputFormat(const ConvertToPcmWavRequest& request, JobHost* host);

// The ".wav_tmp" companion of a WAV path: the name's extension replaced (or the
// ending appended when the name has none).
QString AcmTempCompanionPath(const QString& path, const QString& ending);

} // namespace plenvo::codecs
