#pragma once
// An MPEG-audio file: its tags, the range of its audio data, a reference first
// frame with its VBR header, and frames handed out by kind. Errors are
// CMPAException objects (see mpa_stream.h); callers catch the family around
// their whole use of the object.
#include "codecs/info/mpa_frame.h"
#include "codecs/info/mpa_stream.h"
#include "codecs/info/mpa_tags.h"
#include "codecs/info/vbr_header.h"

#include <memory>

class CMPAAudioFile {
public:
    enum FrameKind { First = 0, Last = 1, Next = 2, Previous = 3, Resync = 4 };

    // Throws CMPAEndOfFileException when no frame can be found (not MPEG audio,
    // an unreadable file) and the other errors of the first-frame search.
    explicit CMPAAudioFile(const QString& szFile);
    ~CMPAAudioFile();
    CMPAAudioFile(const CMPAAudioFile&) = delete;
    CMPAAudioFile& operator=(const CMPAAudioFile&) = delete;

    // A new frame owned by the caller, or null (no such frame, the end of the
    // audio data, or a search error). With bDeletePrev the previous frame is
    // deleted before returning, whatever the result. Never throws.
    //  First:    the first frame of the audio data;
    //  Last:     the last frame, searched backwards from 24 bytes before the end;
    //  Next:     the frame after pPrevFrame (±3 bytes), else a resync scan;
    //  Previous: searched backwards from 24 bytes before pPrevFrame;
    //  Resync:   the first header from dwOffset on, of any format.
    CMPAAudioFrame* GetFrame(FrameKind kind, CMPAAudioFrame* pPrevFrame = nullptr,
                             bool bDeletePrev = true, quint32 dwOffset = 0) const;

    quint32 GetAudioBegin() const { return m_pTags->GetBegin(); }
    quint32 GetAudioEnd() const { return m_pTags->GetEnd(); }
    quint32 GetAudioSize() const { return GetAudioEnd() - GetAudioBegin(); }

    std::unique_ptr<CMPAFileStream> m_pStream;
    quint32 m_dwBytesPerSec = 0;
    quint32 m_dwEnd = 0;
    std::unique_ptr<CMPATagList> m_pTags;
    std::unique_ptr<CMPAAudioFrame> m_pFirstFrame;
    // Null when the file has none, or when its frame count cannot fit in the
    // audio bytes (fewer bytes than that many frames of the smallest size) or
    // its byte count is more than the file holds.
    std::unique_ptr<CVBRHeader> m_pVBRHeader;
    // The first frame carries a Xing/Info or VBRI header, kept or left out: it
    // holds no sound.
    bool m_bFirstFrameHoldsVbrHeader = false;

private:
    bool VbrHeaderFits(const CVBRHeader& header) const;
    void CalcByteRate();
};
