#pragma once
// The PCM WAV an encoder reads: its format and data chunk, checked before any
// output exists, with 32-bit sources replaced by their 16-bit copy.
#include "codecs/common/flac_ogg_codec.h"
#include "base/user_message.h"

#include <QByteArray>
#include <QString>

namespace plenvo::codecs {

struct PcmWavSource {
    ScopedFile file;       // the file read (the 16-bit copy for 32-bit sources)
    QString readPath;
    QString copyPath;      // the 16-bit copy, removed by the destructor
    QByteArray fmtBody;    // of the original source (m_pWaveFormat)
    int sourceFormatTag = 0;
    int sourceBits = 0;
    int channels = 0;
    int bitsPerSample = 0; // of the data read: 8, 16 or 24
    quint32 sampleRate = 0;
    qint64 dataOffset = 0;
    qint64 dataSize = 0;   // whole frames only, bounded by the file
    int frameBytes = 0;
    qint64 frames() const { return frameBytes ? dataSize / frameBytes : 0; }

    PcmWavSource() = default;
    ~PcmWavSource();
    PcmWavSource(const PcmWavSource&) = delete;
    PcmWavSource& operator=(const PcmWavSource&) = delete;
};

enum class SourceOpen { Ok, Failed, Stopped };

// Opens path and checks it: PCM of 1 or 2 channels with 8, 16 or 24 bits, or
// 32-bit integer/float data, which is first copied to 16 bits (at copyWantedPath,
// or "32_24.wav" beside the source when empty). Anything else, and a file without
// samples, is refused with a message.
SourceOpen OpenPcmWavSource(const QString& path, const QString& copyWantedPath,
                            JobHost* host, PcmWavSource* source, UserMessage* message);

// OpenPcmWavSource for an encoder: the source's format goes into the encoder's
// result (fmtBody, formatTag, channels, sampleRate). False when the result is
// final: stopped, or failed with the message.
template <class EncodeResult>
bool OpenEncoderSource(const QString& path, const QString& copyWantedPath, JobHost* host,
                       PcmWavSource* source, EncodeResult* result)
{
    UserMessage message;
    switch (OpenPcmWavSource(path, copyWantedPath, host, source, &message)) {
    case SourceOpen::Ok:
        break;
    case SourceOpen::Stopped:
        result->outcome = CodecOutcome::Stopped;
        return false;
    case SourceOpen::Failed:
        result->outcome = CodecOutcome::Failed;
        result->message = message;
        return false;
    }
    result->fmtBody = source->fmtBody;
    result->formatTag = source->sourceFormatTag;
    result->channels = source->channels;
    result->sampleRate = source->sampleRate;
    return true;
}

// Converts frames of interleaved 8/16/24-bit little-endian PCM to 32-bit
// integers (8-bit: byte - 128; others sign-extended).
void PcmToInt32(const uchar* in, qint64 samples, int bitsPerSample, int32_t* out);

} // namespace plenvo::codecs
