#include "codecs/info/mp3_stream_summary.h"

#include "codecs/info/mpa_audio_file.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>

namespace plenvo::codecs {

namespace {

// Whole milliseconds, held to what the summary carries: a VBR header may claim
// any frame count.
int WholeMs(double ms)
{
    return ms >= double(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max() : int(ms);
}

// Whole kbit/s times 1000, as the information line counts them.
int FrameBitRate(const CMPAHeader& header)
{
    return int(header.GetByteRate() / 125 * 1000);
}

int FrameBitRate(const CMPAAudioFrame& frame)
{
    return FrameBitRate(*frame.m_pHeader);
}

// The header of the frame after the one ending at `start`, found as
// CMPAAudioFile::GetFrame(Next) finds it: within three bytes and of the
// reference's format, else the first header of any format from there on; none
// from the end of the audio on. Only the header is read.
std::optional<CMPAHeader> NextFrameHeader(const CMPAStream& stream, quint32 start, quint32 audioEnd,
                                          const CMPAHeader* reference, quint32& offset)
{
    if (start >= audioEnd)
        return std::nullopt;
    std::optional<CMPAHeader> header;
    try {
        offset = start;
        header.emplace(&stream, offset, true, false, reference);
    } catch (const CMPAException&) {
        try {
            offset = start;
            header.emplace(&stream, offset, false, false, nullptr);
        } catch (const CMPAException&) {
            return std::nullopt;
        }
    }
    return header;
}

struct FrameDeleter {
    void operator()(CMPAAudioFrame* f) const { delete f; }
};
using FramePtr = std::unique_ptr<CMPAAudioFrame, FrameDeleter>;

// The next frame after `frame` (which the file object deletes), or null.
FramePtr NextFrame(const CMPAAudioFile& file, FramePtr& frame)
{
    return FramePtr(file.GetFrame(CMPAAudioFile::Next, frame.release(), true));
}

// What a walk over every frame header of the audio found.
struct FrameCount {
    qint64 frames = 0;
    qint64 kbpsSum = 0;       // whole kbit/s of each frame
    int bitRate = 0;          // of the first frame counted, whole kbit/s times 1000
    bool ratesDiffer = false;
    quint32 largestFrame = 0; // bytes
    bool stopped = false;
};

// Every frame header from the first frame to the end of the audio, read through
// a moving window of the file; skipFirst leaves out the first frame (one that
// holds a VBR header and no sound). The host is pumped after each frame (the
// window stays alive); only a stoppable walk ends on a stop.
FrameCount CountFrames(const CMPAAudioFile& file, const QString& path, JobHost* host, bool stoppable,
                       bool skipFirst)
{
    FrameCount c;
    const CMPAWindowStream window(path, file.m_pStream->GetHandle(), file.m_pStream->GetLength());
    const CMPAHeader* reference = file.m_pFirstFrame ? file.m_pFirstFrame->m_pHeader.get() : nullptr;
    std::optional<CMPAHeader> header;
    quint32 offset = 0;
    if (const FramePtr first{file.GetFrame(CMPAAudioFile::First)}) {
        header = *first->m_pHeader;
        offset = first->m_dwOffset;
    }
    bool skip = skipFirst;
    while (header) {
        const quint32 size = header->CalcFrameSize();
        c.largestFrame = std::max(c.largestFrame, size);
        if (!skip) {
            const int rate = FrameBitRate(*header);
            if (c.frames == 0)
                c.bitRate = rate;
            c.ratesDiffer = c.ratesDiffer || rate != c.bitRate;
            c.kbpsSum += rate / 1000;
            ++c.frames;
        }
        skip = false;
        const quint64 end = quint64(offset) + size;
        header = NextFrameHeader(window, quint32(std::min<quint64>(end, 0xFFFFFFFFu)), file.m_dwEnd,
                                 reference, offset);
        if (host && !host->Pump() && stoppable) {
            c.stopped = true;
            return c;
        }
    }
    return c;
}

// Whether the audio holds a frame whose end is where a whole frame of its
// format begins (within the three bytes a frame search allows), or that ends
// the audio: what a decoder syncs on and decodes. Random bytes hold sync-like
// words here and there, but almost never two frames in a row; a file cut
// inside its second frame holds no sound to decode.
bool HoldsFramesInARow(const CMPAAudioFile& file, const QString& path)
{
    const CMPAWindowStream window(path, file.m_pStream->GetHandle(), file.m_pStream->GetLength());
    const quint32 end = std::min(file.m_dwEnd, window.GetLength());
    quint32 at = file.GetAudioBegin();
    while (at < end) {
        std::optional<CMPAHeader> header;
        try {
            header.emplace(&window, at, false, false, nullptr);
        } catch (const CMPAException&) {
            return false;
        }
        if (at >= end)
            return false;
        const quint32 size = header->CalcFrameSize();
        const quint64 next = quint64(at) + size;
        if (size >= 4 && next == end)
            return true;
        if (size >= 4 && next + 4 <= end) {
            try {
                quint32 offset = quint32(next);
                const CMPAHeader following(&window, offset, true, false, &*header);
                if (quint64(offset) + following.CalcFrameSize() <= end)
                    return true;
            } catch (const CMPAException&) {
            }
        }
        ++at;
    }
    return false;
}

// A VBR header serves only when it counts the frames and bytes the stream holds:
// its own frame may be counted or not, and the last frame may be cut short. A
// count of 0 is one that was not given (bytes) or a wrong one (frames).
bool VbrHeaderAgrees(const CVBRHeader& header, const FrameCount& walk, quint64 audioBytes)
{
    constexpr qint64 kFrameSlack = 2;
    if (std::abs(qint64(header.m_dwFrames) - walk.frames) > kFrameSlack)
        return false;
    if (header.m_dwBytes == 0)
        return true;
    const qint64 byteSlack = kFrameSlack * qint64(walk.largestFrame);
    return std::abs(qint64(header.m_dwBytes) - qint64(audioBytes)) <= byteSlack;
}

// The bytes of every tag found around the audio.
quint64 TagBytes(const CMPATagList& tags)
{
    quint64 bytes = 0;
    quint32 index = 0;
    while (const CTag* tag = tags.GetNextTag(index))
        bytes += tag->GetSize();
    return bytes;
}

quint32 ClampedSize(quint64 n) { return quint32(std::min<quint64>(n, 0xFFFFFFFFu)); }

// Another frame of the free-format stream whose first header is ref: the same
// in all but padding, the private bit and the mode extension.
bool SameFreeFormat(const uchar* b, const uchar* ref)
{
    return b[0] == 0xFF && b[1] == ref[1] && (b[2] & 0xFC) == (ref[2] & 0xFC)
           && (b[3] & 0xCF) == (ref[3] & 0xCF);
}

struct FreeFormatWalk {
    std::array<uchar, 4> header{}; // the first frame's bytes
    std::optional<CMPAHeader> parsed; // and fields
    quint32 first = 0;             // its offset
    quint32 baseSize = 0;          // frame length without the padding slot
    qint64 frames = 0;             // every frame header found, the first one's included
    bool stopped = false;
};

// The free-format stream that begins within the first bytes of the audio: a
// header whose like follows it at one distance, frame after frame (three in a
// row, or two that end the audio), so that a pattern inside other data is not
// taken for one. Its frames are then counted to the end of the audio; bytes
// that are no frame of it are searched through to the next one.
std::optional<FreeFormatWalk> WalkFreeFormatStream(const CMPAStream& stream, quint32 begin, quint32 end,
                                                   JobHost* host, bool stoppable)
{
    constexpr quint32 kSearch = 64 * 1024;
    constexpr quint32 kSmallestFrame = 24;
    constexpr quint32 kLargestFrame = 8192;
    constexpr qint64 kInARow = 3;
    auto headerAt = [&](quint32 at) -> const uchar* {
        return at <= end - std::min<quint32>(end, 4) ? stream.GetBytes(4, at, false) : nullptr;
    };
    FreeFormatWalk walk;
    const auto slot = [&] { return ((walk.header[1] >> 1) & 3) == 3 ? 4u : 1u; };
    const auto sizeAt = [&](const uchar* b) { return walk.baseSize + ((b[2] >> 1) & 1) * slot(); };
    // Frames in a row from at; at moves past the last one.
    const auto chain = [&](quint32& at, qint64 limit) {
        qint64 n = 0;
        while (n < limit) {
            const uchar* b = headerAt(at);
            if (!b || !SameFreeFormat(b, walk.header.data()))
                break;
            ++n;
            at += sizeAt(b);
        }
        return n;
    };
    bool found = false;
    for (quint32 at = begin; !found && at < end && at - begin < kSearch; ++at) {
        const uchar* b = headerAt(at);
        if (!b)
            break;
        walk.parsed = CMPAHeader::ParseFreeFormat(b);
        if (!walk.parsed)
            continue;
        std::copy(b, b + 4, walk.header.begin());
        const quint32 padding = ((walk.header[2] >> 1) & 1) * slot();
        for (quint32 distance = kSmallestFrame; !found && distance <= kLargestFrame; ++distance) {
            const uchar* next = headerAt(at + distance);
            if (!next)
                break;
            if (!SameFreeFormat(next, walk.header.data()))
                continue;
            walk.baseSize = distance - padding;
            quint32 to = at;
            const qint64 n = chain(to, kInARow);
            found = n >= kInARow || (n >= 2 && to == end);
        }
        if (found)
            walk.first = at;
    }
    if (!found)
        return std::nullopt;
    // The host is pumped between runs of frames, as the other walks pump it.
    constexpr qint64 kRun = 64;
    quint32 at = walk.first;
    while (at < end) {
        const qint64 n = chain(at, kRun);
        walk.frames += n;
        if (host && !host->Pump() && stoppable) {
            walk.stopped = true;
            return walk;
        }
        if (n == 0) {
            ++at;
            while (at < end) {
                const uchar* b = headerAt(at);
                if (!b || SameFreeFormat(b, walk.header.data()))
                    break;
                ++at;
            }
            if (!headerAt(at))
                break;
        }
    }
    return walk;
}

// A free-format stream's summary, or none where the audio holds none.
std::optional<Mp3StreamSummary> SummarizeFreeFormatStream(const QString& path, JobHost* host, bool stoppable)
{
    const CMPAFileStream file(path);
    const CMPATagList tags(&file);
    const quint32 begin = tags.GetBegin();
    const quint32 end = std::min(tags.GetEnd(), file.GetLength());
    if (begin >= end)
        return std::nullopt;
    const CMPAWindowStream window(path, file.GetHandle(), file.GetLength());
    const std::optional<FreeFormatWalk> walk = WalkFreeFormatStream(window, begin, end, host, stoppable);
    if (!walk)
        return std::nullopt;
    Mp3StreamSummary s;
    if (walk->stopped) {
        s.status = Mp3StreamSummary::Status::Stopped;
        return s;
    }
    const CMPAHeader& h = *walk->parsed;
    s.freeFormat = true;
    s.versionCode = int(h.m_Version);
    s.layerCode = int(h.m_Layer);
    s.channelMode = int(h.m_ChannelMode);
    s.sampleRate = h.m_dwSamplesPerSec;
    // The rate the frame length gives: Layer I slots of 4 bytes per 12 samples'
    // worth, Layer II and III bytes per 144 (72 for Layer III at the lower rates).
    const double perRate = h.m_Layer == Layer1 ? 48.0 : h.m_Layer == Layer3 && h.m_bLSF ? 72.0 : 144.0;
    s.bitRate = int(std::lround(double(walk->baseSize) * s.sampleRate / perRate / 1000.0));
    // An encoder's Xing, Info or VBRI header in the first Layer III frame holds
    // no sound. The reader looks for it right after the side information; a
    // frame with a CRC may also have it 2 bytes on.
    qint64 frames = walk->frames;
    if (h.m_Layer == Layer3) {
        const quint32 tag = CXINGHeader::OffsetIn(walk->first, h);
        const auto holdsId = [&](quint32 at) {
            return CVBRHeader::CheckID(&file, at, "Xing") || CVBRHeader::CheckID(&file, at, "Info");
        };
        if (holdsId(tag) || (h.m_bCRC && holdsId(tag + 2))
            || CVBRHeader::CheckID(&file, walk->first + CVBRIHeader::kOffsetInFrame, "VBRI"))
            frames = std::max<qint64>(frames - 1, 0);
    }
    s.durationMs = WholeMs(double(frames) * h.m_dwSamplesPerFrame * 1000.0 / s.sampleRate);
    s.sizeWithTags = ClampedSize(quint64(tags.GetEnd() - begin) + TagBytes(tags));
    s.status = Mp3StreamSummary::Status::Ok;
    return s;
}

} // namespace

int Mp3SamplesPerFrame(int versionCode, int layerCode)
{
    if (layerCode == 0 && versionCode != 1)
        return 384;
    if (layerCode == 1 || versionCode == 3 || versionCode == 1)
        return 1152;
    return 576;
}

Mp3StreamSummary SummarizeMp3Stream(const QString& path, JobHost* host, bool stoppable)
{
    Mp3StreamSummary s;
    Mp3StreamSummary stopped;
    stopped.status = Mp3StreamSummary::Status::Stopped;
    try {
        // Read before the frames of fixed rates: its data may hold a few
        // patterns that look like such frames.
        if (const std::optional<Mp3StreamSummary> free = SummarizeFreeFormatStream(path, host, stoppable))
            return *free;
        const CMPAAudioFile file(path);
        if (!HoldsFramesInARow(file, path)) {
            s.status = Mp3StreamSummary::Status::NoUsableFrame;
            return s;
        }
        const quint64 tags = TagBytes(*file.m_pTags);
        const quint64 audio = file.GetAudioSize();
        // The length and rate of the frames counted one by one; the coding
        // method by whether their rates differ.
        auto fromFrames = [&](const FrameCount& walk, int version, int layer) {
            s.vbr = walk.ratesDiffer;
            s.bitRate = !walk.ratesDiffer ? walk.bitRate : walk.frames ? int(walk.kbpsSum / walk.frames) : 0;
            if (s.sampleRate)
                s.durationMs = WholeMs(double(walk.frames) * Mp3SamplesPerFrame(version, layer) * 1000.0
                                       / s.sampleRate);
            s.sizeWithTags = ClampedSize(audio + tags);
            s.status = Mp3StreamSummary::Status::Ok;
        };

        if (file.m_bFirstFrameHoldsVbrHeader) {
            FramePtr first(file.GetFrame(CMPAAudioFile::First));
            if (!first) {
                s = Mp3StreamSummary{};
                s.status = Mp3StreamSummary::Status::NoUsableFrame;
                return s;
            }
            const CMPAHeader& h = *first->m_pHeader;
            s.channelMode = int(h.m_ChannelMode);
            s.versionCode = int(h.m_Version);
            s.layerCode = int(h.m_Layer);
            s.sampleRate = h.m_dwSamplesPerSec;
            const FrameCount walk = CountFrames(file, path, host, stoppable, true);
            if (walk.stopped)
                return stopped;
            if (file.m_pVBRHeader && VbrHeaderAgrees(*file.m_pVBRHeader, walk, audio)) {
                // An encoder marks a constant-rate stream's header "Info": its
                // frame count serves as a VBR header's, but the stream is CBR.
                const CVBRHeader& vbr = *file.m_pVBRHeader;
                s.vbr = !CVBRHeader::CheckID(vbr.m_pStream, vbr.m_dwOffset, "Info");
                s.bitRate = FrameBitRate(*first);
                if (s.sampleRate)
                    s.durationMs = WholeMs(double(vbr.m_dwFrames) * Mp3SamplesPerFrame(h.m_Version, h.m_Layer)
                                           * 1000.0 / s.sampleRate);
                s.sizeWithTags = ClampedSize(audio + tags);
                s.status = Mp3StreamSummary::Status::Ok;
                return s;
            }
            // A header that miscounts the stream (damaged, the file cut or
            // joined, or a writer that never came back to fill it in) says
            // nothing about it.
            if (walk.frames == 0) {
                s = Mp3StreamSummary{};
                s.status = Mp3StreamSummary::Status::NoUsableFrame;
                return s;
            }
            fromFrames(walk, h.m_Version, h.m_Layer);
            return s;
        }

        FramePtr frame(file.GetFrame(CMPAAudioFile::First));
        if (frame)
            s.bitRate = FrameBitRate(*frame);
        FramePtr second = frame ? NextFrame(file, frame) : FramePtr();
        if (!second) {
            s.status = Mp3StreamSummary::Status::NoUsableFrame;
            return s;
        }
        const int version = second->m_pHeader->m_Version;
        const int layer = second->m_pHeader->m_Layer;
        s.channelMode = int(second->m_pHeader->m_ChannelMode);
        s.versionCode = version;
        s.layerCode = layer;
        s.sampleRate = second->m_pHeader->m_dwSamplesPerSec;
        if (!s.bitRate)
            s.bitRate = FrameBitRate(*second);

        // Frames 3 to 5 decide between constant and averaged bit rate.
        bool averaged = false;
        frame = std::move(second);
        for (int i = 0; i < 3 && !averaged; ++i) {
            frame = NextFrame(file, frame);
            if (!frame)
                break;
            averaged = FrameBitRate(*frame) != s.bitRate;
        }
        frame.reset();

        if (!averaged) {
            if (s.bitRate)
                s.durationMs = WholeMs(double(audio) / (s.bitRate / 8.0) * 1000.0);
            s.sizeWithTags = ClampedSize(audio + tags);
            s.status = Mp3StreamSummary::Status::Ok;
            return s;
        }

        const FrameCount walk = CountFrames(file, path, host, stoppable, false);
        if (walk.stopped)
            return stopped;
        fromFrames(walk, version, layer);
        // Averaged: the line shows the mean in kbit/s even when the walk found
        // one rate only (the frames 3 to 5 were read past damage).
        s.vbr = true;
        s.bitRate = walk.frames ? int(walk.kbpsSum / walk.frames) : 0;
        return s;
    } catch (const CMPAException&) {
        s = Mp3StreamSummary{};
        s.status = Mp3StreamSummary::Status::Damaged;
        return s;
    }
}

} // namespace plenvo::codecs
