#pragma once
// Reading WAV headers (the header part of OpenWavFile) and writing the canonical
// 44-byte header of every decoded PCM file.
#include "base/user_message.h"
#include "platform/player/audio_source.h"
#include "platform/system/file_io.h"

#include <QByteArray>

#include <optional>

namespace plenvo::engine {

// Where a chunk's body lies.
struct ChunkLocation {
    bool found = false;
    qint64 bodyOffset = 0;   // first byte after the 8-byte chunk header
    quint32 declaredSize = 0;
};

struct WavChunks {
    // True when the RIFF chunk list could be walked; false when the byte search
    // of the first header view stood in for it (a damaged chunk list).
    bool walked = false;
    // A chunk other than these two, met before both, claims more bytes than
    // the file holds (the walk gave up there).
    bool chunkPastEnd = false;
    ChunkLocation fmt;
    ChunkLocation data;
    // The count of a "fact" chunk before the data (sample frames per channel of
    // compressed data); only from a walked list.
    std::optional<quint32> factFrames;
};

// Finds the first "fmt " and the first "data" chunk (and a "fact" chunk before
// the data) by walking the RIFF chunks (4-byte id, 32-bit size, bodies padded to
// even sizes; an unpadded odd body is accepted) over the whole file. When the
// walk meets something that is not a chunk it falls back to the byte search of
// the first 10 x granularity bytes. Nothing is read past the end of the file.
WavChunks LocateWavChunks(FileHandle fd, qint64 fileSize, qint64 granularity = 0);

// The chunks between "WAVE" and the data chunk other than "fmt " (fact, LIST,
// bext, ...), as stored and in their order, each body padded to an even size.
// A fact chunk's sample count becomes at most `frames`, the sample frames of the
// data written after them. Empty when there are none or the chunk list cannot be
// walked up to the data chunk; a chunk larger than 16 MiB is left out.
QByteArray WavChunksBeforeData(FileHandle fd, qint64 fileSize, quint64 frames);

enum class WavOpenStatus {
    Ok,             // PCM (tag 1) or IEEE float (tag 3), 1 or 2 channels of 8/16/24/32 bits
    Compressed,     // another tag: the ACM branch
    MpegLayer3,     // tag 85: hand the file to the MP3 opener
    SizeUnreadable, // FileSystemError with <path> = m_strOpenPath
    Empty,          // size 0: FileText 430
    FirstByteZero,  // FileText 365, offering another file (status text 341)
    NotWave,        // FileText 400, offering another file (status text 341); m_bOpenFailed
    Damaged,        // FileText 214
    NoFormatChunk,  // no "fmt " chunk or its length 0: no message
    UnsupportedPcm, // FileText 435, offering another file (status text 341); m_bOpenFailed
    UnsupportedTag, // tag 0: FileText 435, offering another file
    TooLarge,       // more than a 32-bit RIFF size can describe: FileText 435
};

struct WavOpenInfo {
    WavOpenStatus status = WavOpenStatus::Damaged;
    UserMessage message;

    qint64 fileSize = 0;          // m_nFileSizeLow / m_nFileSizeHigh
    QByteArray fmtBody;           // m_pWaveFormat (as stored, at most what the file holds)
    int storedFormatTag = 0;      // tag of the fmt chunk (0xFFFE for extensible)
    int formatTag = 0;            // m_wFormatTag: extensible PCM/float becomes 1/3
    int channels = 0;             // m_nChannels, m_nSourceChannels
    quint32 sampleRate = 0;       // m_nSourceSampleRate
    quint32 bytesPerSecond = 0;
    int blockAlign = 0;
    int bitsPerSample = 0;        // m_nBitsPerSample (see formatFieldsSet)
    // Tags 0, 1, 2, 3, 6, 7, 17 set the bits and the duration; others leave the
    // members as they were.
    bool formatFieldsSet = false;
    qint64 durationMs = 0;        // m_nDurationMs

    quint32 declaredFmtSize = 0;  // the "fmt " size field as stored

    bool dataFound = false;
    qint64 dataOffset = 0;        // m_nDataOffset
    qint64 dataSize = 0;          // bounded by the end of the file (WavSoundBytes: m_nDataSize)
    quint32 declaredDataSize = 0; // the size field as stored
    bool dataSizeClamped = false;
    bool chunksWalked = false;
    // A chunk before the sound data claims more bytes than the file holds (the
    // chunks were then found by the byte search).
    bool chunkPastEnd = false;
};

// Reads and checks the header of an open WAV file (steps 2 to 12 of the opener);
// shows nothing and changes nothing.
// path (m_strOpenPath) is what the message names.
WavOpenInfo AnalyzeWavFile(FileHandle fd, const QString& path = QString(), qint64 granularity = 0);

// The bytes of one frame of PCM or float data (channels × bytes per sample,
// whatever the block align field says); 0 for other formats.
qint64 PcmFrameBytes(const WavOpenInfo& info);

// The bytes of sound of the data chunk (m_nDataSize): for PCM and float data
// its whole frames; a partial last frame is no sound, and every reader drops it.
qint64 WavSoundBytes(const WavOpenInfo& info);

// What a WAV file that AnalyzeWavFile took (Ok or Compressed) holds of what its
// header describes. The one judgement of the window's open and of every batch
// step.
enum class WavContent {
    // Every byte its chunks claim. A partial last frame of PCM or float data
    // is no damage: it is left out (WavSoundBytes), as every reader leaves it.
    Whole,
    // No data chunk: it is not a valid WAV file, and holds no sound at all.
    NoDataChunk,
    // The "fmt " chunk claims more bytes than the file holds.
    FormatCutShort,
    // The data chunk claims more bytes than the file holds (0 and 0xFFFFFFFF,
    // left by writers that could not come back to the field, mean "to the end").
    CutShort,
};
WavContent JudgeWavContent(const WavOpenInfo& info);

// Where the player finds the sound of the WAV at path (player::WavLayoutReader),
// by the reader above: the PCM or float data of one or two channels that the
// open takes, its whole frames (a cut file: what it holds); another codec or
// more channels for the coded reader. None for a file that is no WAV, or one
// without sound.
std::optional<player::WavLayout> PlayableWavLayout(const QString& path);

// Makes the RIFF and data size fields of an open WAV file describe what it holds:
// a field that claims more than the file holds (or a data size of 0 with bytes
// after it) gets what is there; true fields are left alone. PCM or float data
// whose true size field ends inside a frame loses that partial frame: the data
// size becomes whole frames and the chunks after the data follow them (pad byte
// and RIFF size as they must be); *removed (when given) gets the bytes the file
// lost. False with the last error set when a write fails; a file that is no RIFF
// WAVE is left untouched.
bool FitWavSizesToFile(FileHandle fd, qint64* removed = nullptr);

// Canonical 44-byte header ------------------------------------------------------

inline constexpr quint32 kMaxWavSizeField = 0xFFFFFF00u; // 4,294,967,040
inline constexpr int kCanonicalHeaderSize = 44;

quint32 ClampWavSizeField(quint64 value);

struct CanonicalHeaderFields {
    int formatTag = 1;
    int channels = 2;
    quint32 sampleRate = 44100;
    int bitsPerSample = 16;
    int blockAlign = 0; // 0 = channels x bytes per sample
};

// "RIFF", data size + 36, "WAVE", "fmt ", 16, tag, channels, rate, byte rate
// (rate x channels x bytes per sample), block align, bits, "data", data size; both
// sizes clamped to 0xFFFFFF00. sizesUnknown writes 0 in both size fields (the ACM
// working copy, the 16-bit copy).
QByteArray MakeCanonicalWavHeader(const CanonicalHeaderFields& fields, quint64 dataSize,
                                  bool sizesUnknown = false);

struct HeaderFinishResult {
    bool ok = true;
    bool rewritten = false;
    uint32_t errorCode = 0;
    UserMessage message; // WriteError naming path
};

// Completes the two size fields after bytesWritten data bytes: each is written
// only when it differs from what the header holds.
HeaderFinishResult FinishCanonicalWavHeader(FileHandle fd, quint64 bytesWritten,
                                            const QString& path = QString());

} // namespace plenvo::engine
