#include "codecs/info/mpa_audio_file.h"

namespace {

// The reference first frame from `begin` on: the first candidate that a
// compatible frame follows, or that reaches the end of the audio. Junk before
// the audio often holds a header that parses although no frame follows it; it
// would set the rate, the duration and the start of every frame walk. When no
// candidate is confirmed, the first one found is taken, as before.
std::unique_ptr<CMPAAudioFrame> FindReferenceFrame(const CMPAStream* stream, quint32 begin,
                                                   quint32 audioEnd)
{
    std::unique_ptr<CMPAAudioFrame> first;
    quint32 offset = begin;
    for (;;) {
        std::unique_ptr<CMPAAudioFrame> frame;
        try {
            frame = std::make_unique<CMPAAudioFrame>(stream, offset, true, false, false, nullptr);
        } catch (const CMPAException&) {
            if (first)
                return first;
            throw;
        }
        if (frame->m_bNextFound || frame->m_bIsLast || frame->GetEnd() >= audioEnd)
            return frame;
        offset = frame->m_dwOffset + 1;
        if (!first)
            first = std::move(frame);
        if (offset >= audioEnd)
            return first;
    }
}

} // namespace

CMPAAudioFile::CMPAAudioFile(const QString& szFile)
{
    m_pStream = std::make_unique<CMPAFileStream>(szFile);
    m_pTags = std::make_unique<CMPATagList>(m_pStream.get());
    m_dwEnd = m_pTags->GetEnd();
    // The reference frame is searched where the audio begins: bytes inside a
    // leading tag (a picture, say) can look like a frame header.
    m_pFirstFrame = FindReferenceFrame(m_pStream.get(), GetAudioBegin(), GetAudioEnd());
    m_pVBRHeader = m_pFirstFrame->FindVBRHeader();
    m_bFirstFrameHoldsVbrHeader = m_pVBRHeader != nullptr;
    // A header that claims more than the file holds (damaged, or the file was
    // cut) says nothing about this stream: the frames themselves are counted.
    if (m_pVBRHeader && !VbrHeaderFits(*m_pVBRHeader))
        m_pVBRHeader.reset();
    CalcByteRate();
}

CMPAAudioFile::~CMPAAudioFile()
{
    m_pVBRHeader.reset();
    m_pFirstFrame.reset();
    m_pTags.reset();
    m_pStream.reset();
}

bool CMPAAudioFile::VbrHeaderFits(const CVBRHeader& header) const
{
    const quint64 smallest = m_pFirstFrame->m_pHeader->CalcSmallestFrameSize();
    if (quint64(header.m_dwFrames) * smallest > GetAudioSize())
        return false;
    return header.m_dwBytes <= m_pStream->GetLength();
}

void CMPAAudioFile::CalcByteRate()
{
    const CMPAHeader& first = *m_pFirstFrame->m_pHeader;
    if (m_pVBRHeader && m_pVBRHeader->m_dwFrames != 0) {
        if (m_pVBRHeader->m_dwBytes == 0)
            m_pVBRHeader->m_dwBytes = GetAudioSize();
        m_dwBytesPerSec = first.GetAverageByteRate(m_pVBRHeader->m_dwFrames,
                                                   m_pVBRHeader->m_dwBytes);
        return;
    }
    // Without a usable VBR header: skip a few low-rate (often silent) frames
    // at the start and take the rate of the first frame above 48 kbit/s.
    CMPAAudioFrame* frame = m_pFirstFrame.get();
    for (int step = 0; step < 27 && frame->m_pHeader->m_dwBitrate <= 48000; ++step) {
        CMPAAudioFrame* next = GetFrame(Next, frame, frame != m_pFirstFrame.get(), 0);
        frame = next ? next : m_pFirstFrame.get();
        if (!next)
            break;
    }
    m_dwBytesPerSec = frame->m_pHeader->GetByteRate();
    if (frame != m_pFirstFrame.get())
        delete frame;
}

CMPAAudioFrame* CMPAAudioFile::GetFrame(FrameKind kind, CMPAAudioFrame* pPrevFrame,
                                        bool bDeletePrev, quint32 dwOffset) const
{
    const CMPAHeader* reference = m_pFirstFrame ? m_pFirstFrame->m_pHeader.get() : nullptr;
    quint32 start = 0;
    bool reverse = false;
    bool exact = false;
    bool valid = true;
    switch (kind) {
    case First:
        start = GetAudioBegin();
        reference = nullptr;
        break;
    case Last:
        // Less than 24 bytes of audio hold no frame worth looking for.
        valid = GetAudioSize() >= 24;
        start = GetAudioEnd() - 24;
        reverse = true;
        break;
    case Next:
        valid = pPrevFrame != nullptr;
        start = valid ? pPrevFrame->GetEnd() : 0;
        exact = true;
        break;
    case Previous:
        valid = pPrevFrame != nullptr && pPrevFrame->m_dwOffset >= 24;
        start = valid ? pPrevFrame->m_dwOffset - 24 : 0;
        reverse = true;
        break;
    case Resync:
        start = dwOffset;
        reference = nullptr;
        break;
    default:
        valid = false;
        break;
    }

    CMPAAudioFrame* frame = nullptr;
    bool resync = false;
    if (valid && start < m_dwEnd) {
        try {
            if (kind == First)
                frame = FindReferenceFrame(m_pStream.get(), start, GetAudioEnd()).release();
            else
                frame = new CMPAAudioFrame(m_pStream.get(), start, true, exact, reverse, reference);
        } catch (const CMPAException&) {
            frame = nullptr;
            resync = kind == Next;
        }
    }
    if (resync)
        return GetFrame(Resync, pPrevFrame, bDeletePrev, start);
    if (bDeletePrev && pPrevFrame)
        delete pPrevFrame;
    return frame;
}
