#include "codecs/info/mpa_tags.h"

#include <cstring>

namespace {

// The n bytes at offset, or null when they cannot be read.
const uchar* Peek(const CMPAStream* stream, quint32 offset, quint32 n)
{
    return stream->GetBytes(n, offset, false);
}

bool Matches(const CMPAStream* stream, quint32 offset, const char* text)
{
    const quint32 n = quint32(std::strlen(text));
    const uchar* p = Peek(stream, offset, n);
    return p && std::memcmp(p, text, n) == 0;
}

quint32 LE32(const uchar* p)
{
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

// A tag of size bytes fits the open range [begin, end).
bool Fits(quint64 size, quint32 begin, quint32 end)
{
    return end >= begin && size > 0 && size <= quint64(end - begin);
}

} // namespace

CTag::CTag(const CMPAStream* pStream, const QString& szName, bool bAppended, quint32 dwOffset,
           quint32 dwSize)
    : m_pStream(pStream), m_dwOffset(dwOffset), m_dwSize(dwSize), m_bAppended(bAppended),
      m_szName(szName)
{
}

CTag::~CTag() = default;

// ID3v1 -----------------------------------------------------------------------

std::unique_ptr<CTag> CID3V1Tag::Find(const CMPAStream* pStream, bool bAppended, quint32 dwBegin,
                                      quint32 dwEnd)
{
    if (!bAppended || !Fits(128, dwBegin, dwEnd))
        return nullptr;
    if (!Matches(pStream, dwEnd - 128, "TAG"))
        return nullptr;
    return std::make_unique<CID3V1Tag>(pStream, QStringLiteral("ID3"), true, dwEnd - 128, 128);
}

// MusicMatch ------------------------------------------------------------------

std::unique_ptr<CTag> CMusicMatchTag::Find(const CMPAStream*, bool, quint32, quint32)
{
    return nullptr;
}

// ID3v2 -----------------------------------------------------------------------

std::unique_ptr<CTag> CID3V2Tag::Find(const CMPAStream* pStream, bool bAppended, quint32 dwBegin,
                                      quint32 dwEnd)
{
    if (!Fits(10, dwBegin, dwEnd))
        return nullptr;
    const quint32 at = bAppended ? dwEnd - 10 : dwBegin;
    const uchar* p = Peek(pStream, at, 10);
    if (!p || std::memcmp(p, bAppended ? "3DI" : "ID3", 3) != 0)
        return nullptr;
    quint64 size = 0;
    for (int i = 6; i < 10; ++i)
        size = size * 128 + (p[i] & 0x7F);
    size += 10;
    if (p[5] & 0x10)
        size += 10; // footer present
    // A size reaching beyond the open range is no tag.
    if (!Fits(size, dwBegin, dwEnd))
        return nullptr;
    const quint32 offset = bAppended ? dwEnd - quint32(size) : dwBegin;
    return std::make_unique<CID3V2Tag>(pStream, QStringLiteral("ID3"), bAppended, offset,
                                       quint32(size));
}

// Lyrics3 ---------------------------------------------------------------------

std::unique_ptr<CTag> CLyrics3Tag::Find(const CMPAStream* pStream, bool bAppended,
                                        quint32 dwBegin, quint32 dwEnd)
{
    if (!bAppended || !Fits(9, dwBegin, dwEnd))
        return nullptr;
    const quint32 marker = dwEnd - 9;
    if (Matches(pStream, marker, "LYRICS200")) {
        if (!Fits(15, dwBegin, dwEnd))
            return nullptr;
        const uchar* digits = Peek(pStream, dwEnd - 15, 6);
        if (!digits)
            return nullptr;
        quint64 n = 0;
        for (int i = 0; i < 6; ++i) {
            if (digits[i] < '0' || digits[i] > '9')
                return nullptr; // a length that is no number: no tag
            n = n * 10 + (digits[i] - '0');
        }
        const quint64 size = n + 15;
        if (!Fits(size, dwBegin, dwEnd))
            return nullptr;
        return std::make_unique<CLyrics3Tag>(pStream, QStringLiteral("Lyrics3"), true,
                                             dwEnd - quint32(size), quint32(size));
    }
    if (Matches(pStream, marker, "LYRICSEND")) {
        // Version 1 has no length: its start is searched within 5100 bytes.
        quint32 p = marker > 5100 ? marker - 5100 : 1;
        if (p < dwBegin)
            p = dwBegin;
        for (; p < marker; ++p) {
            if (Matches(pStream, p, "LYRICSBEGIN"))
                return std::make_unique<CLyrics3Tag>(pStream, QStringLiteral("Lyrics3"), true, p,
                                                     dwEnd - p);
        }
        throw CMPAException(MPA_CORRUPT_LYRICS3_TAG);
    }
    return nullptr;
}

// APE -------------------------------------------------------------------------

std::unique_ptr<CTag> CAPETag::Find(const CMPAStream* pStream, bool bAppended, quint32 dwBegin,
                                    quint32 dwEnd)
{
    if (!Fits(32, dwBegin, dwEnd))
        return nullptr;
    const quint32 at = bAppended ? dwEnd - 32 : dwBegin;
    const uchar* p = Peek(pStream, at, 32);
    if (!p || std::memcmp(p, "APETAGEX", 8) != 0)
        return nullptr;
    const double version = LE32(p + 8) / 1000.0;
    quint64 size = LE32(p + 12);
    const quint32 flags = LE32(p + 20);
    if (version > 1.0 && (flags & 0x80000000u))
        size += 32; // the header in front of the items
    // At the end the size must at least cover the footer it was read from;
    // anything that does not fit the open range is no tag.
    if ((bAppended && size < 32) || !Fits(size, dwBegin, dwEnd))
        return nullptr;
    const quint32 offset = bAppended ? dwEnd - quint32(size) : dwBegin;
    return std::make_unique<CAPETag>(pStream, QStringLiteral("APE"), bAppended, offset,
                                     quint32(size));
}

// LAME ------------------------------------------------------------------------

std::unique_ptr<CLAMETag> CLAMETag::Find(const CMPAStream* pStream, bool bAppended,
                                         quint32 dwOffset)
{
    const uchar* p = Peek(pStream, dwOffset, 9);
    if (!p || std::memcmp(p, "LAME", 4) != 0)
        return nullptr;
    return std::make_unique<CLAMETag>(pStream, QStringLiteral("LAME"), bAppended, dwOffset, 0);
}

// The list --------------------------------------------------------------------

namespace {

using Finder = std::unique_ptr<CTag> (*)(const CMPAStream*, bool, quint32, quint32);

// One pass: the first finder that returns a tag, or null.
std::unique_ptr<CTag> RunPass(const CMPAStream* stream, const Finder* finders, int count,
                              bool appended, quint32 begin, quint32 end)
{
    for (int i = 0; i < count; ++i) {
        try {
            std::unique_ptr<CTag> tag = finders[i](stream, appended, begin, end);
            // Only a tag that moves the bound ends the pass; any other would
            // be found again in every pass.
            if (tag && tag->GetSize() > 0)
                return tag;
        } catch (const CMPAException&) {
            // A damaged tag counts as none from this finder.
        }
    }
    return nullptr;
}

} // namespace

CMPATagList::CMPATagList(const CMPAStream* pStream)
    : m_dwBegin(0), m_dwEnd(pStream->GetLength())
{
    static const Finder endFinders[] = {&CID3V1Tag::Find, &CMusicMatchTag::Find,
                                        &CID3V2Tag::Find, &CLyrics3Tag::Find, &CAPETag::Find};
    static const Finder startFinders[] = {&CID3V2Tag::Find, &CAPETag::Find};

    while (auto tag = RunPass(pStream, endFinders, 5, true, m_dwBegin, m_dwEnd)) {
        m_dwEnd = tag->GetOffset();
        m_Tags.push_back(std::move(tag));
    }
    while (auto tag = RunPass(pStream, startFinders, 2, false, m_dwBegin, m_dwEnd)) {
        m_dwBegin = tag->GetEnd();
        m_Tags.push_back(std::move(tag));
    }
}

CMPATagList::~CMPATagList() = default;

const CTag* CMPATagList::GetNextTag(quint32& nIndex) const
{
    const quint32 index = nIndex++;
    return index < m_Tags.size() ? m_Tags[index].get() : nullptr;
}
