#include "codecs/info/mpa_audio_file.h"

CMPAAudioFile::CMPAAudioFile(const QString& szFile)
{
    m_pStream = std::make_unique<CMPAFileStream>(szFile);
    m_pTags = std::make_unique<CMPATagList>(m_pStream.get());
    m_dwEnd = m_pTags->GetEnd();
    // The reference frame is searched where the audio begins: bytes inside a
    // leading tag (a picture, say) can look like a frame header.
    m_pFirstFrame = std::make_unique<CMPAAudioFrame>(m_pStream.get(), GetAudioBegin(), true,
                                                     false, false, nullptr);
    m_pVBRHeader = m_pFirstFrame->FindVBRHeader();
    CalcByteRate();
}

CMPAAudioFile::~CMPAAudioFile()
{
    m_pVBRHeader.reset();
    m_pFirstFrame.reset();
    m_pTags.reset();
    m_pStream.reset();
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
