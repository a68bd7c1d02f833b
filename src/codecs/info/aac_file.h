#pragma once
// Stream information of a file the program treats as AAC: raw ADTS or ADIF
// (possibly behind an ID3v2 tag) or an MP4 box structure with an AAC or ALAC
// track. All parsing happens in the constructor; nothing is read outside the
// file, whatever its bytes.
#include "base/user_message.h"

#include <QString>
#include <QtGlobal>

namespace plenvo::codecs {

enum AacCodecKind {
    kAacKindUnknown = -1,
    kAacKindAlac = 0,
    kAacKindAac = 1,
    kAacKindMp4Unreadable = 2,
    kAacKindMp4Incomplete = 3,
};

// The sampling-frequency table of ADTS and ADIF headers; 0 for indices 12 to 15.
quint32 AacSampleRateFromIndex(int index);

class AACFile {
public:
    // showErrors: the message of an incomplete MP4 is kept for the caller (the
    // Open command shows it; the batch probe passes false).
    AACFile(const QString& path, bool showErrors);
    virtual ~AACFile() = default;

    quint16 GetChannels() const { return m_nChannels; }
    quint32 GetSampleRate() const { return m_nSampleRate; }
    quint32 GetBitrate() const { return m_nBitrate; }
    quint16 GetBitsPerSample() const { return m_nBitsPerSample; }
    int GetDurationMs() const { return m_nDurationMs; }
    qint16 IsMpeg2() const { return m_bMpeg2; }
    int IsMp4() const { return m_bMp4; }
    int GetCodecKind() const { return m_nCodecKind; }
    quint32 GetTagSize() const { return m_nTagSize; }
    int GetObjectType() const { return m_nObjectType; }
    // A file that ends before its boxes say (MP4, kind kAacKindMp4Incomplete) or
    // inside a frame its header announces (raw ADTS, kind kAacKindUnknown).
    bool IsCutShort() const { return m_bCutShort; }
    // An MP4 file with a track beside its sound that writing the sound back would
    // lose (a second sound track, video, text): never rewritten, whatever its kind.
    bool HasOtherTracks() const { return m_bOtherTracks; }
    // An MP4 file whose sound lies (also) in movie fragments (moof boxes).
    bool IsFragmented() const { return m_bFragmented; }
    // The codec a sample entry of the file names (kAacKindAlac or kAacKindAac),
    // also when its tables cannot be used; kAacKindUnknown when the file names
    // none (no stream found, or a container too broken to reach its tracks).
    int NamedCodecKind() const { return m_nNamedKind; }

    // What the MP4 walk had to say (unreadable file, incomplete structure); none
    // when the file was read.
    const UserMessage& message() const { return m_message; }

private:
    void Parse(const uchar* data, qint64 size);
    void ParseAdts(const uchar* data, qint64 pos, qint64 size);
    void ParseAdif(const uchar* data, qint64 pos, qint64 size);
    void ParseMp4(qint64 start);

    QString m_pszPath;
    bool m_bShowErrors = false;
    quint32 m_nTagSize = 0;
    qint64 m_streamEnd = 0; // raw streams: the first byte of the tags behind
    int m_bMp4 = 0;
    qint16 m_bMpeg2 = 0;
    quint16 m_nChannels = 0;
    quint32 m_nSampleRate = 0;
    quint32 m_nBitrate = 0;
    quint16 m_nBitsPerSample = 0;
    int m_nObjectType = 0;
    quint32 m_nMediaDuration = 0;
    double m_dDurationSec = 0;
    int m_nDurationMs = 0;
    int m_nCodecKind = kAacKindUnknown;
    int m_nNamedKind = kAacKindUnknown;
    bool m_bCutShort = false;
    bool m_bOtherTracks = false;
    bool m_bFragmented = false;
    UserMessage m_message;
};

} // namespace plenvo::codecs
