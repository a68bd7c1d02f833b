#include "codecs/info/vbr_header.h"

#include "codecs/info/mpa_frame.h"
#include "codecs/info/mpa_tags.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

float ClampPercent(float percent)
{
    if (!(percent >= 0.0f)) // also NaN
        return 0.0f;
    return std::min(percent, 100.0f);
}

quint32 TruncateToOffset(double value)
{
    if (!(value > 0.0))
        return 0;
    if (value >= 4294967295.0)
        return 0xFFFFFFFFu;
    return quint32(value);
}

} // namespace

CVBRHeader::CVBRHeader(const CMPAStream* pStream, quint32 dwOffset)
    : m_pStream(pStream), m_dwOffset(dwOffset)
{
}

CVBRHeader::~CVBRHeader() = default;

bool CVBRHeader::CheckID(const CMPAStream* pStream, quint32 dwOffset, const char szID[4])
{
    const uchar* p = pStream->GetBytes(4, dwOffset, false);
    return p && std::memcmp(p, szID, 4) == 0;
}

// Xing ------------------------------------------------------------------------

std::unique_ptr<CXINGHeader> CXINGHeader::Find(const CMPAAudioFrame& frame)
{
    if (quint64(frame.m_dwOffset) + 4 + frame.m_pHeader->GetSideInfoSize() > 0xFFFFFFFFu)
        return nullptr;
    const quint32 offset = OffsetIn(frame.m_dwOffset, *frame.m_pHeader);
    if (CheckID(frame.m_pStream, offset, "Xing") || CheckID(frame.m_pStream, offset, "Info"))
        return std::make_unique<CXINGHeader>(frame.m_pStream, offset);
    return nullptr;
}

quint32 CXINGHeader::OffsetIn(quint32 frameOffset, const CMPAHeader& header)
{
    return frameOffset + 4 + header.GetSideInfoSize();
}

CXINGHeader::CXINGHeader(const CMPAStream* pStream, quint32 dwOffset)
    : CVBRHeader(pStream, dwOffset)
{
    quint32 offset = dwOffset + 4;
    const quint32 flags = pStream->GetBEInt(4, offset, true);
    if (flags & 0x1)
        m_dwFrames = pStream->GetBEInt(4, offset, true);
    if (flags & 0x2)
        m_dwBytes = pStream->GetBEInt(4, offset, true);
    if (flags & 0x4) {
        m_dwTableSize = 100;
        m_pnToc.assign(100, 0);
        for (quint32 i = 0; i < 100; ++i) {
            const uchar* p = pStream->GetBytes(1, offset, false);
            m_pnToc[i] = p ? *p : 0;
            ++offset;
        }
    }
    if (flags & 0x8)
        m_dwQuality = pStream->GetBEInt(4, offset, true);
    if (dwOffset <= 0xFFFFFFFFu - 120)
        m_pLAMETag = CLAMETag::Find(pStream, true, dwOffset + 120);
}

CXINGHeader::~CXINGHeader() = default;

quint32 CXINGHeader::PercentToOffset(float fPercent) const
{
    if (m_pnToc.size() < 100)
        return 0;
    const float percent = ClampPercent(fPercent);
    const int i = std::min(int(percent), 99);
    const double a = m_pnToc[size_t(i)];
    const double b = i >= 99 ? 256.0 : double(m_pnToc[size_t(i) + 1]);
    const double x = a + (b - a) * (double(percent) - i);
    return TruncateToOffset(x / 256.0 * m_dwBytes);
}

// VBRI ------------------------------------------------------------------------

std::unique_ptr<CVBRIHeader> CVBRIHeader::Find(const CMPAAudioFrame& frame)
{
    const quint64 at = quint64(frame.m_dwOffset) + kOffsetInFrame;
    if (at > 0xFFFFFFFFu || !CheckID(frame.m_pStream, quint32(at), "VBRI"))
        return nullptr;
    auto header = std::make_unique<CVBRIHeader>(frame.m_pStream, quint32(at), frame);
    if (!header->IsUsable())
        return nullptr;
    return header;
}

CVBRIHeader::CVBRIHeader(const CMPAStream* pStream, quint32 dwOffset,
                         const CMPAAudioFrame& frame)
    : CVBRHeader(pStream, dwOffset)
{
    quint32 offset = dwOffset + 4;
    m_dwVersion = pStream->GetBEInt(2, offset, true);
    m_fDelay = float(pStream->GetBEInt(2, offset, true));
    m_dwQuality = pStream->GetBEInt(2, offset, true);
    m_dwBytes = pStream->GetBEInt(4, offset, true);
    m_dwFrames = pStream->GetBEInt(4, offset, true);
    m_dwTableSize = pStream->GetBEInt(2, offset, true) + 1;
    m_dwScaleFactor = pStream->GetBEInt(2, offset, true);
    m_dwBytesPerEntry = pStream->GetBEInt(2, offset, true);
    m_dwFramesPerEntry = pStream->GetBEInt(2, offset, true);
    m_dwLengthSec = frame.m_pHeader->GetLengthSecs(m_dwFrames);
    if (!IsUsable())
        return;
    m_pnToc.assign(m_dwTableSize, 0);
    for (quint32 i = 0; i < m_dwTableSize; ++i) {
        // A value that cannot be read counts as 0; the offset still moves on.
        m_pnToc[i] = pStream->GetBEInt(m_dwBytesPerEntry, offset, false);
        offset += m_dwBytesPerEntry;
    }
}

bool CVBRIHeader::IsUsable() const
{
    return m_dwBytesPerEntry >= 1 && m_dwBytesPerEntry <= 4 && m_dwFramesPerEntry != 0;
}

quint32 CVBRIHeader::PercentToOffset(float fPercent) const
{
    if (m_pnToc.empty() || m_dwLengthSec == 0 || m_dwFramesPerEntry == 0)
        return 0;
    const float percent = ClampPercent(fPercent);
    const float length = float(m_dwLengthSec) * 1000.0f;
    float time = percent / 100.0f * length;
    const float step = length / float(m_pnToc.size());
    time = std::min(time, length);

    float t = 0.0f;
    double sum = 0.0;
    size_t i = 0;
    while (time >= t && i < m_pnToc.size()) {
        sum += m_pnToc[i];
        ++i;
        t += step;
    }
    const float fpe = float(m_dwFramesPerEntry);
    const int frames = std::max(0, int(((t - time) / step + 1.0f / (2.0f * fpe)) * fpe));
    return TruncateToOffset(sum - double(m_pnToc[i - 1]) * frames / fpe);
}

// Either ----------------------------------------------------------------------

std::unique_ptr<CVBRHeader> FindVbrHeader(const CMPAAudioFrame& frame)
{
    if (auto xing = CXINGHeader::Find(frame))
        return xing;
    if (auto vbri = CVBRIHeader::Find(frame))
        return vbri;
    return nullptr;
}
