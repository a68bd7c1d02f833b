/*
 * Ties a found header to its frame size and learns from a second, temporary frame whether another
 * follows. The header search moves m_dwOffset to where the header really lies, and GetEnd counts
 * from there.
 */
#include "codecs/info/mpa_frame.h"

#include "codecs/info/vbr_header.h"

CMPAAudioFrame::CMPAAudioFrame(const CMPAStream* pStream, quint32 dwOffset, bool bProbeNext,
                               bool bExactOffset, bool bReverse,
                               const CMPAHeader* pCompareHeader)
    : m_pStream(pStream), m_dwOffset(dwOffset)
{
    m_pHeader = std::make_unique<CMPAHeader>(pStream, m_dwOffset, bExactOffset, bReverse,
                                             pCompareHeader);
    m_dwFrameSize = m_pHeader->CalcFrameSize();
    if (bProbeNext) {
        try {
            // Probes without probing further, else each frame would build its successor down the
            // stream.
            CMPAAudioFrame next(pStream, GetEnd(), false, true, false, m_pHeader.get());
            m_bNextFound = true;
        } catch (const CMPAEndOfFileException&) {
            m_bIsLast = true;
        } catch (const CMPAException&) {
            // A damaged successor does not reject this frame.
        }
    }
}

CMPAAudioFrame::~CMPAAudioFrame() = default;

quint32 CMPAAudioFrame::GetEnd() const
{
    // Added in 64 bits, since a wrapped sum would point before the frame.
    const quint64 end = quint64(m_dwOffset) + m_dwFrameSize;
    return end > 0xFFFFFFFFu ? 0xFFFFFFFFu : quint32(end);
}

std::unique_ptr<CVBRHeader> CMPAAudioFrame::FindVBRHeader() const
{
    return FindVbrHeader(*this);
}
