#pragma once
// One MPEG-audio frame header (MPEG-1, 2 and 2.5, Layers I to III). The
// constructor searches the stream for a header and parses it.
#include "codecs/info/mpa_stream.h"

#include <optional>

// The raw 2-bit version field (1 is reserved).
enum MPAVersion { MPEG25 = 0, MPEGReserved = 1, MPEG2 = 2, MPEG1 = 3 };
enum MPALayer { Layer1 = 0, Layer2 = 1, Layer3 = 2, LayerReserved = 3 };
enum MPAChannelMode { Stereo = 0, JointStereo = 1, DualChannel = 2, SingleChannel = 3 };

class CMPAHeader {
public:
    // Searches from offset and leaves offset on the header found.
    //  exact:   try only offset, +1, -1, +2, -2, +3, -3 (else code 5); a header
    //           that fails to parse or to match ends the search at once;
    //  reverse: a non-exact search that steps backwards;
    //  reference: the header must have its format (IsSameFormat), else code 9.
    // Throws CMPAException 5, 7, 8 or 9, or CMPAEndOfFileException when the
    // data ends first.
    CMPAHeader(const CMPAStream* pStream, quint32& dwOffset, bool bExactOffset, bool bReverse,
               const CMPAHeader* pCompareHeader);

    quint32 GetByteRate() const { return m_dwBitrate / 8; }
    quint32 GetBytesPerSecond() const { return GetByteRate(); }
    quint32 GetChannels() const { return IsMono() ? 1 : 2; }
    bool IsMono() const { return m_ChannelMode == SingleChannel; }
    quint32 GetSideInfoSize() const;
    // Frame length in bytes (0 when the sample rate is 0).
    quint32 CalcFrameSize() const;
    // The length of the shortest frame of this format: the lowest bit rate, no padding.
    quint32 CalcSmallestFrameSize() const;
    // frames * samples per frame / sample rate in whole seconds.
    quint32 GetLengthSecs(quint32 dwFrames) const;
    quint32 GetAverageByteRate(quint32 dwFrames, quint32 dwBytes) const;
    // Same version, layer, sample rate, emphasis and mono-ness.
    bool IsSameFormat(const CMPAHeader& other) const;

    quint8 m_bLSF = 0;
    MPAVersion m_Version = MPEG1;
    MPALayer m_Layer = Layer3;
    int m_Emphasis = 0;
    MPAChannelMode m_ChannelMode = Stereo;
    quint32 m_dwSamplesPerSec = 0;
    quint32 m_dwSamplesPerFrame = 0;
    quint32 m_dwBitrate = 0;
    quint32 m_dwPaddingSize = 0;
    quint8 m_bCopyright = 0;
    quint8 m_bPrivate = 0;
    quint8 m_bOriginal = 0;
    quint8 m_bCRC = 0;
    quint8 m_ModeExt = 0;

    // True when the 4 bytes can start a frame header (sync and a bit-rate
    // index other than 15).
    static bool IsSyncCandidate(const uchar* pHeader);

    // The header of a free-format frame (bit-rate index 0, every other field
    // valid; m_dwBitrate 0), which the search never takes: only the distance to
    // the next frame tells its size. None for any other 4 bytes.
    static std::optional<CMPAHeader> ParseFreeFormat(const uchar* pHeader);

private:
    CMPAHeader() = default;
    // Fills the fields from 4 header bytes; throws code 7, or 8 for a free
    // format unless it is allowed.
    void Init(const uchar* pHeader, bool bAllowFreeFormat = false);
};
