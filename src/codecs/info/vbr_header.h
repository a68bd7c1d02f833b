#pragma once
// VBR headers inside the first frame of an MP3 stream: Xing (or "Info" for
// constant bit rate) with an optional LAME tag, and VBRI. They give the frame
// and byte counts of the whole stream and a seek table.
#include "codecs/info/mpa_stream.h"

#include <memory>
#include <vector>

class CMPAAudioFrame;
class CMPAHeader;
class CLAMETag;

class CVBRHeader {
public:
    virtual ~CVBRHeader();
    CVBRHeader(const CVBRHeader&) = delete;
    CVBRHeader& operator=(const CVBRHeader&) = delete;

    // Byte position, counted from the stream's first frame, of the playback
    // position fPercent (clamped to 0..100). 0 when there is no seek table.
    virtual quint32 PercentToOffset(float fPercent) const = 0;

    // True when the 4 bytes at dwOffset read szID.
    static bool CheckID(const CMPAStream* pStream, quint32 dwOffset, const char szID[4]);

    quint32 m_dwBytes = 0;   // 0 when not given
    quint32 m_dwFrames = 0;  // 0 when not given
    const CMPAStream* m_pStream;
    quint32 m_dwOffset;      // offset of the identifier
    quint32 m_dwQuality = 0;
    std::vector<quint32> m_pnToc; // seek table; empty when there is none
    quint32 m_dwTableSize = 0;

protected:
    CVBRHeader(const CMPAStream* pStream, quint32 dwOffset);
};

class CXINGHeader : public CVBRHeader {
public:
    // The "Xing" or "Info" header of the frame, or null.
    static std::unique_ptr<CXINGHeader> Find(const CMPAAudioFrame& frame);
    // Where that header stands in a frame at frameOffset: right after the side
    // information.
    static quint32 OffsetIn(quint32 frameOffset, const CMPAHeader& header);
    CXINGHeader(const CMPAStream* pStream, quint32 dwOffset);
    ~CXINGHeader() override;

    quint32 PercentToOffset(float fPercent) const override;

    std::unique_ptr<CLAMETag> m_pLAMETag; // null when there is none
};

class CVBRIHeader : public CVBRHeader {
public:
    // The "VBRI" header of the frame, or null (also when its table layout is
    // unusable: entry width 0 or above 4 bytes, or 0 frames per entry).
    static std::unique_ptr<CVBRIHeader> Find(const CMPAAudioFrame& frame);
    // Where that header stands, from the frame's first byte.
    static constexpr quint32 kOffsetInFrame = 36;
    CVBRIHeader(const CMPAStream* pStream, quint32 dwOffset, const CMPAAudioFrame& frame);

    quint32 PercentToOffset(float fPercent) const override;
    bool IsUsable() const;

    float m_fDelay = 0;
    quint32 m_dwScaleFactor = 0;
    quint32 m_dwBytesPerEntry = 0;
    quint32 m_dwFramesPerEntry = 0;
    quint32 m_dwVersion = 0;
    quint32 m_dwLengthSec = 0;
};

// A new Xing header, else a new VBRI header, else null.
std::unique_ptr<CVBRHeader> FindVbrHeader(const CMPAAudioFrame& frame);
