/*
 * Finds a four-byte MPEG-audio header in a stream, decodes its fields and derives frame size and
 * playing time from them. The searching constructor filters positions with IsSyncCandidate, lets
 * Init decode and reject, then compares the format with a reference header if one is given.
 * Failures travel as CMPAException objects, which the search either swallows to move on or passes
 * to the caller. The size and length methods rest on the fields Init has set.
 */
#include "codecs/info/mpa_header.h"

namespace {

// kbit/s by [LSF][layer][index]; index 0 is free format.
const quint32 kBitrates[2][3][15] = {
    {   // MPEG-1
        {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
    },
    {   // MPEG-2 and MPEG-2.5
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
    },
};

// Hz by [version][index].
const quint32 kSampleRates[4][3] = {
    {11025, 12000, 8000},  // MPEG-2.5
    {0, 0, 0},             // reserved
    {22050, 24000, 16000}, // MPEG-2
    {44100, 48000, 32000}, // MPEG-1
};

const quint32 kSamplesPerFrame[2][3] = {
    {384, 1152, 1152}, // MPEG-1
    {384, 1152, 576},  // MPEG-2 and MPEG-2.5
};

// Layer III side information by [LSF][mono].
const quint32 kSideInfoSize[2][2] = {
    {32, 17},
    {17, 9},
};

} // namespace

bool CMPAHeader::IsSyncCandidate(const uchar* p)
{
    // Eleven set bits mark the sync; a bit-rate index of 15 is refused here already, which drops
    // runs of 0xFF bytes.
    return p[0] == 0xFF && (p[1] & 0xE0) == 0xE0 && (p[2] & 0xF0) != 0xF0;
}

void CMPAHeader::Init(const uchar* p, bool bAllowFreeFormat)
{
    const int version = (p[1] >> 3) & 3;
    if (version == MPEGReserved)
        throw CMPAException(MPA_HEADER_CORRUPT);
    m_Version = MPAVersion(version);
    m_bLSF = version != MPEG1 ? 1 : 0;

    // The layer bits count downwards: 3 gives 0 (Layer I), 1 gives 2 (Layer III), and 0 gives 3,
    // which must be refused before it indexes the three-row tables.
    const int layer = 3 - ((p[1] >> 1) & 3);
    if (layer == LayerReserved)
        throw CMPAException(MPA_HEADER_CORRUPT);
    m_Layer = MPALayer(layer);
    m_bCRC = (p[1] & 1) ? 0 : 1;

    const int bitrateIndex = p[2] >> 4;
    if (bitrateIndex == 15)
        throw CMPAException(MPA_HEADER_CORRUPT);
    // Bytes FF FB 90 mean MPEG-1 Layer III with index 9, so 128 * 1000 bit/s.
    m_dwBitrate = kBitrates[m_bLSF][m_Layer][bitrateIndex] * 1000;
    if (m_dwBitrate == 0 && !bAllowFreeFormat)
        throw CMPAException(MPA_FREE_BITRATE);

    const int rateIndex = (p[2] >> 2) & 3;
    if (rateIndex == 3)
        throw CMPAException(MPA_HEADER_CORRUPT);
    m_dwSamplesPerSec = kSampleRates[m_Version][rateIndex];
    m_dwPaddingSize = (p[2] >> 1) & 1;
    m_dwSamplesPerFrame = kSamplesPerFrame[m_bLSF][m_Layer];
    m_bPrivate = p[2] & 1;

    m_ChannelMode = MPAChannelMode(p[3] >> 6);
    m_ModeExt = (p[3] >> 4) & 3;
    m_bCopyright = (p[3] >> 3) & 1;
    m_bOriginal = (p[3] >> 2) & 1;
    m_Emphasis = p[3] & 3;
    if (m_Emphasis == 2)
        throw CMPAException(MPA_HEADER_CORRUPT);

    // MPEG-1 Layer II allows some bit rates only in some modes.
    if (m_Version == MPEG1 && m_Layer == Layer2) {
        const quint32 kbps = m_dwBitrate / 1000;
        const bool mono = m_ChannelMode == SingleChannel;
        const bool monoOnly = kbps == 32 || kbps == 48 || kbps == 56 || kbps == 80;
        const bool stereoOnly = kbps == 224 || kbps == 256 || kbps == 320 || kbps == 384;
        if ((monoOnly && !mono) || (stereoOnly && mono))
            throw CMPAException(MPA_HEADER_CORRUPT);
    }
}

std::optional<CMPAHeader> CMPAHeader::ParseFreeFormat(const uchar* p)
{
    // Headers with a bit rate of their own are turned away, so a result means index 0.
    // CalcFrameSize cannot size such a frame, because its rate is 0.
    if (!IsSyncCandidate(p) || (p[2] >> 4) != 0)
        return std::nullopt;
    try {
        CMPAHeader parsed;
        parsed.Init(p, true);
        return parsed;
    } catch (const CMPAException&) {
        return std::nullopt;
    }
}

CMPAHeader::CMPAHeader(const CMPAStream* pStream, quint32& dwOffset, bool bExactOffset,
                       bool bReverse, const CMPAHeader* pCompareHeader)
{
    // Used with an exact offset only: growing steps of alternating sign visit both sides of the
    // start, and the seventh miss ends the search.
    int step = 1;
    for (;;) {
        const uchar* p = pStream->GetBytes(4, dwOffset, false);
        if (!p)
            break;
        if (IsSyncCandidate(p)) {
            try {
                Init(p);
                if (pCompareHeader && !IsSameFormat(*pCompareHeader))
                    throw CMPAException(MPA_INCOMPATIBLE_HEADER);
                return;
            } catch (const CMPAException&) {
                // A sync candidate that fails to decode or match ends an exact search at once; the
                // tolerance steps pass only over bytes without a sync. A free search goes on to
                // the neighbouring byte.
                if (bExactOffset)
                    throw;
            }
        }
        if (!bExactOffset) {
            if (bReverse) {
                if (dwOffset == 0)
                    break; // the start of the file: nothing before it
                --dwOffset;
            } else {
                ++dwOffset;
            }
        } else {
            if (step > 6)
                throw CMPAException(MPA_NO_FRAME_IN_TOLERANCE);
            // o, o+1, o-1, o+2, o-2, o+3, o-3
            if (step % 2 == 1)
                dwOffset += quint32(step);
            else
                dwOffset -= quint32(step);
            ++step;
        }
    }
    throw CMPAEndOfFileException();
}

quint32 CMPAHeader::GetSideInfoSize() const
{
    return kSideInfoSize[m_bLSF ? 1 : 0][IsMono() ? 1 : 0];
}

quint32 CMPAHeader::CalcFrameSize() const
{
    if (m_dwSamplesPerSec == 0)
        return 0;
    const quint64 bitrate = m_dwBitrate;
    const quint64 rate = m_dwSamplesPerSec;
    switch (m_Layer) {
    case Layer1:
        return quint32((12 * bitrate / rate + m_dwPaddingSize) * 4);
    case Layer2:
        return quint32(144 * bitrate / rate + m_dwPaddingSize);
    default:
        // 128000 bit/s at 44100 Hz gives 417 bytes, or 418 with padding. The factor is samples per
        // frame divided by 8, hence 72 for the 576 samples of LSF Layer III.
        return quint32((m_bLSF ? 72 : 144) * bitrate / rate + m_dwPaddingSize);
    }
}

quint32 CMPAHeader::CalcSmallestFrameSize() const
{
    CMPAHeader smallest = *this;
    // Index 1 is the lowest rate of each table row. MPEG-1 Layer III at 44100 Hz gives 104 bytes,
    // a lower bound for checking a claimed frame count.
    smallest.m_dwBitrate = kBitrates[m_bLSF ? 1 : 0][m_Layer == LayerReserved ? Layer3 : m_Layer][1] * 1000;
    smallest.m_dwPaddingSize = 0;
    return smallest.CalcFrameSize();
}

quint32 CMPAHeader::GetLengthSecs(quint32 dwFrames) const
{
    if (m_dwSamplesPerSec == 0)
        return 0;
    // Cut to whole seconds: 1000 frames of 1152 samples at 44100 Hz give 26.
    return quint32(quint64(dwFrames) * m_dwSamplesPerFrame / m_dwSamplesPerSec);
}

quint32 CMPAHeader::GetAverageByteRate(quint32 dwFrames, quint32 dwBytes) const
{
    const quint32 secs = GetLengthSecs(dwFrames);
    // Streams shorter than one second have length 0 and get rate 0 instead of a division by zero.
    return secs == 0 ? 0 : dwBytes / secs;
}

bool CMPAHeader::IsSameFormat(const CMPAHeader& other) const
{
    // Bit rate, padding and the kind of two-channel mode may differ, as they can change between
    // frames of one stream.
    return m_Version == other.m_Version && m_Layer == other.m_Layer
        && m_dwSamplesPerSec == other.m_dwSamplesPerSec && IsMono() == other.IsMono()
        && m_Emphasis == other.m_Emphasis;
}
