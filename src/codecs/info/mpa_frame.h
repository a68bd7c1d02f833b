#pragma once
// One MPEG-audio frame found in a stream.
#include "codecs/info/mpa_header.h"

#include <memory>

class CVBRHeader;

class CMPAAudioFrame {
public:
    // Searches for a header from dwOffset (see CMPAHeader) and, with
    // bProbeNext, looks whether the following frame can be found: when the data
    // ends first, m_bIsLast is set; when a compatible frame follows, m_bNextFound. Throws what the header search throws.
    CMPAAudioFrame(const CMPAStream* pStream, quint32 dwOffset, bool bProbeNext,
                   bool bExactOffset, bool bReverse, const CMPAHeader* pCompareHeader);
    ~CMPAAudioFrame();
    CMPAAudioFrame(const CMPAAudioFrame&) = delete;
    CMPAAudioFrame& operator=(const CMPAAudioFrame&) = delete;

    // Offset behind the frame (capped at 0xFFFFFFFF).
    quint32 GetEnd() const;
    // The Xing/Info or VBRI header inside this frame, or null.
    std::unique_ptr<CVBRHeader> FindVBRHeader() const;

    std::unique_ptr<CMPAHeader> m_pHeader;
    const CMPAStream* m_pStream;
    quint32 m_dwOffset;
    quint32 m_dwFrameSize = 0;
    bool m_bIsLast = false;
    bool m_bNextFound = false;
};
