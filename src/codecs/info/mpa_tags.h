#pragma once
// Metadata blocks before and after the audio of an MPEG-audio file (ID3v1,
// ID3v2, APE, Lyrics3): only their kind, place and size, which bound the audio.
#include "codecs/info/mpa_stream.h"

#include <memory>
#include <vector>

class CTag {
public:
    CTag(const CMPAStream* pStream, const QString& szName, bool bAppended, quint32 dwOffset,
         quint32 dwSize);
    virtual ~CTag();
    CTag(const CTag&) = delete;
    CTag& operator=(const CTag&) = delete;

    quint32 GetOffset() const { return m_dwOffset; }
    quint32 GetSize() const { return m_dwSize; }
    quint32 GetEnd() const { return m_dwOffset + m_dwSize; }

    const CMPAStream* m_pStream;
    quint32 m_dwOffset;
    quint32 m_dwSize;
    bool m_bAppended;
    QString m_szName; // "ID3", "APE", "Lyrics3" or "LAME"
};

// Every finder takes the audio range [dwBegin, dwEnd) still open and returns a
// tag that lies wholly inside it (at its end when bAppended, at its start
// otherwise), or null.
class CID3V1Tag : public CTag {
public:
    using CTag::CTag;
    static std::unique_ptr<CTag> Find(const CMPAStream* pStream, bool bAppended, quint32 dwBegin,
                                      quint32 dwEnd);
};

class CMusicMatchTag : public CTag {
public:
    using CTag::CTag;
    // Not detected: always null.
    static std::unique_ptr<CTag> Find(const CMPAStream* pStream, bool bAppended, quint32 dwBegin,
                                      quint32 dwEnd);
};

class CID3V2Tag : public CTag {
public:
    using CTag::CTag;
    static std::unique_ptr<CTag> Find(const CMPAStream* pStream, bool bAppended, quint32 dwBegin,
                                      quint32 dwEnd);
};

class CLyrics3Tag : public CTag {
public:
    using CTag::CTag;
    // Throws CMPAException 10 for a version 1 tag without "LYRICSBEGIN".
    static std::unique_ptr<CTag> Find(const CMPAStream* pStream, bool bAppended, quint32 dwBegin,
                                      quint32 dwEnd);
};

class CAPETag : public CTag {
public:
    using CTag::CTag;
    static std::unique_ptr<CTag> Find(const CMPAStream* pStream, bool bAppended, quint32 dwBegin,
                                      quint32 dwEnd);
};

// The LAME tag behind a Xing header (size 0, kept by the Xing header only).
class CLAMETag : public CTag {
public:
    using CTag::CTag;
    static std::unique_ptr<CLAMETag> Find(const CMPAStream* pStream, bool bAppended,
                                          quint32 dwOffset);
};

class CMPATagList {
public:
    // Finds the tags at the end, then at the start, of the stream.
    explicit CMPATagList(const CMPAStream* pStream);
    ~CMPATagList();
    CMPATagList(const CMPATagList&) = delete;
    CMPATagList& operator=(const CMPATagList&) = delete;

    // The tag at nIndex or null past the last one; nIndex grows by 1 either way.
    const CTag* GetNextTag(quint32& nIndex) const;

    quint32 GetBegin() const { return m_dwBegin; }
    quint32 GetEnd() const { return m_dwEnd; }

    std::vector<std::unique_ptr<CTag>> m_Tags; // in the order found
    quint32 m_dwBegin = 0;
    quint32 m_dwEnd = 0;
};
