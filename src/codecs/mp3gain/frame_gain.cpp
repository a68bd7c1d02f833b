#include "codecs/mp3gain/frame_gain.h"

#include "base/crc16.h"
#include "base/string_ids.h"
#include "base/win_error.h"
#include "codecs/info/mpa_tags.h"
#include "platform/system/mapped_file.h"

#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace plenvo::codecs {

namespace {

// A read-only view of the image for the tag finders, every read bounded.
class ImageStream : public CMPAStream {
public:
    ImageStream(const uchar* data, quint32 size) : CMPAStream(QString()), m_data(data), m_size(size) {}
    quint32 GetLength() const override { return m_size; }
    const uchar* GetBytes(quint32 count, quint32& offset, bool advance) const override
    {
        if (offset > m_size || count > m_size - offset)
            return nullptr;
        const uchar* p = m_data + offset;
        if (advance)
            offset += count;
        return p;
    }

private:
    const uchar* m_data;
    quint32 m_size;
};

// Where the audio ends: the start of the tags at the end of the file.
qint64 AudioEnd(const uchar* data, qint64 size)
{
    if (size <= 0 || size > qint64(0xFFFFFFFEu))
        return size;
    try {
        const ImageStream stream(data, static_cast<quint32>(size));
        const CMPATagList tags(&stream);
        return std::min<qint64>(size, tags.GetEnd());
    } catch (const CMPAException&) {
        return size; // a damaged trailing tag bounds nothing
    }
}

bool IsLayer3Header(const uchar* b)
{
    return b[0] == 0xFF && (b[1] & 0xE0) == 0xE0 && (b[1] & 0x18) != 0x08 && (b[2] & 0xF0) != 0xF0
           && (b[2] & 0xF0) != 0x00 && (b[2] & 0x0C) != 0x0C && (b[1] & 0x06) == 0x02;
}

constexpr std::array<int, 16> kKbpsMpeg1 = {1, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 1};
constexpr std::array<int, 16> kKbpsMpeg2 = {1, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 1};

// Sample rate in Hz by version code (3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5) and index.
int SampleRateHz(int version, int index)
{
    static constexpr int kMpeg1[3] = {44100, 48000, 32000};
    const int base = kMpeg1[index];
    return version == 3 ? base : version == 2 ? base / 2 : base / 4;
}

class FrameWalk {
public:
    FrameWalk(uchar* data, qint64 size, const FrameGainInput& in, JobHost* host)
        : m_data(data), m_size(size), m_in(in), m_host(host)
    {
    }

    FrameGainResult run();

private:
    void skipId3v2Tag();
    bool loadFrameTable(bool first);
    void fillFrameTable(const uchar* b);
    bool sameFormat(const uchar* b) const;
    bool followedByFrame(qint64 at) const;
    qint64 frameLength(qint64 at) const
    {
        const uchar b2 = m_data[at + 2];
        return m_frameSize[(b2 >> 4) & 15] + ((b2 >> 1) & 1);
    }
    bool startsWithVbrTag(qint64 at) const;
    void changeFrame(qint64 at);
    void report();

    uchar* m_data;
    qint64 m_size;
    const FrameGainInput& m_in;
    JobHost* m_host;
    qint64 m_audioEnd = 0; // start of the trailing tags (or the end of the file)
    qint64 m_cursor = 0;
    int m_versionBits = -1;
    int m_rateBits = -1;
    std::array<qint64, 16> m_frameSize{};
    FrameGainResult m_result;
};

void FrameWalk::skipId3v2Tag()
{
    if (m_size - m_cursor < 10)
        return;
    const uchar* p = m_data + m_cursor;
    if (std::memcmp(p, "ID3", 3) != 0 || p[3] == 0xFF || p[4] == 0xFF)
        return;
    // The size bytes combined as they stand (no masking of their top bits).
    const qint64 size = (qint64(p[6]) << 21) | (qint64(p[7]) << 14) | (qint64(p[8]) << 7) | qint64(p[9]);
    m_cursor += size + 10;
}

void FrameWalk::fillFrameTable(const uchar* b)
{
    m_versionBits = b[1] & 0x18;
    m_rateBits = b[2] & 0x0C;
    const int version = (b[1] >> 3) & 3;
    const int rate = SampleRateHz(version, (b[2] >> 2) & 3);
    const bool mpeg1 = version == 3;
    const qint64 samples = mpeg1 ? 1152 : 576;
    const auto& kbps = mpeg1 ? kKbpsMpeg1 : kKbpsMpeg2;
    for (int i = 0; i < 16; ++i)
        m_frameSize[size_t(i)] = samples * kbps[size_t(i)] * 1000 / rate / 8;
}

bool FrameWalk::sameFormat(const uchar* b) const
{
    return (b[1] & 0x18) == m_versionBits && (b[2] & 0x0C) == m_rateBits;
}

bool FrameWalk::followedByFrame(qint64 at) const
{
    const qint64 next = at + frameLength(at);
    if (next == m_audioEnd)
        return true;
    return next + 4 <= m_audioEnd && IsLayer3Header(m_data + next) && sameFormat(m_data + next);
}

bool FrameWalk::loadFrameTable(bool first)
{
    // A header where the previous frame ends is taken as it is; one found by
    // searching (the first one, or after bytes that are no frame) must be followed
    // by another, so that a sync pattern inside other data (a Layer I/II stream,
    // damaged bytes) is never taken for a frame and written.
    const qint64 expected = m_cursor;
    while (m_cursor + 4 <= m_audioEnd) {
        const uchar* b = m_data + m_cursor;
        if (IsLayer3Header(b) && (first || sameFormat(b))) {
            if (first)
                fillFrameTable(b);
            if ((!first && m_cursor == expected) || followedByFrame(m_cursor))
                return true;
        }
        ++m_cursor;
    }
    return false;
}

bool FrameWalk::startsWithVbrTag(qint64 at) const
{
    const uchar* b = m_data + at;
    const bool mpeg1 = ((b[1] >> 3) & 3) == 3;
    const bool mono = ((b[3] >> 6) & 3) == 3;
    qint64 offset = mpeg1 ? (mono ? 21 : 36) : (mono ? 13 : 21);
    if ((b[1] & 1) == 0)
        offset += 2;
    if (at + offset + 4 > m_audioEnd)
        return false;
    return std::memcmp(b + offset, "Xing", 4) == 0 || std::memcmp(b + offset, "Info", 4) == 0;
}

void FrameWalk::changeFrame(qint64 at)
{
    uchar* frame = m_data + at;
    const bool mpeg1 = ((frame[1] >> 3) & 3) == 3;
    const int nch = ((frame[3] >> 6) & 3) == 3 ? 1 : 2;
    const bool crc = (frame[1] & 1) == 0;
    const int sideBytes = mpeg1 ? (nch == 1 ? 17 : 32) : (nch == 1 ? 9 : 17);
    const qint64 sideStart = 4 + (crc ? 2 : 0);
    // Only a whole frame is changed: a last frame cut short by the end of the file
    // (or of the audio before the trailing tags) is left as it is.
    if (at + std::max(frameLength(at), sideStart + sideBytes) > m_audioEnd)
        return;
    uchar* side = frame + sideStart;

    const int granules = mpeg1 ? 2 : 1;
    const int base = mpeg1 ? 9 + (nch == 1 ? 5 : 3) + 4 * nch : 8 + (nch == 1 ? 1 : 2);
    const int block = mpeg1 ? 59 : 63;
    // In a joint-stereo frame coded mid/side (or with intensity stereo) the two
    // global_gains scale mid and side, not left and right: different steps would
    // move both channels by some mix of them. Such a frame gets one step on both,
    // the lower one, so that neither channel ends above its target.
    int stepL = m_in.levelStepL;
    int stepR = m_in.levelStepR;
    const bool jointCoded = ((frame[3] >> 6) & 3) == 1 && ((frame[3] >> 4) & 3) != 0;
    if (nch == 2 && jointCoded)
        stepL = stepR = std::min(stepL, stepR);
    for (int gr = 0; gr < granules; ++gr) {
        for (int ch = 0; ch < nch; ++ch) {
            const int bit = base + (gr * nch + ch) * block + 21;
            const int i = bit / 8;
            const int k = bit % 8;
            const unsigned pair = (unsigned(side[i]) << 8) | side[i + 1];
            int gain = int((pair >> (8 - k)) & 0xFF);
            if (gain == 0)
                continue;
            gain = std::clamp(gain + (ch == 0 ? stepL : stepR), 0, 255);
            const unsigned mask = 0xFFu << (8 - k);
            const unsigned changed = (pair & ~mask) | (unsigned(gain) << (8 - k));
            side[i] = uchar(changed >> 8);
            side[i + 1] = uchar(changed & 0xFF);
        }
    }
    if (crc) {
        quint16 sum = Crc16(0xFFFF, frame + 2, 2);
        sum = Crc16(sum, side, sideBytes);
        frame[4] = uchar(sum >> 8);
        frame[5] = uchar(sum & 0xFF);
    }
    ++m_result.framesChanged;
}

void FrameWalk::report()
{
    Step(m_host, m_in.progress);
    ++m_result.stepsReported;
}

FrameGainResult FrameWalk::run()
{
    m_result = {};
    const bool nothingToDo = m_in.levelStepL == 0 && m_in.levelStepR == 0;
    if (!nothingToDo) {
        m_audioEnd = AudioEnd(m_data, m_size);
        skipId3v2Tag();
        if (!loadFrameTable(true)) {
            m_result.outcome = FrameGainOutcome::NoFrame;
            return m_result;
        }
        if (startsWithVbrTag(m_cursor)) {
            m_cursor += frameLength(m_cursor);
            if (!loadFrameTable(false))
                m_cursor = m_audioEnd;
        }
        qint64 counter = 1;
        qint64 interval = 0;
        while (m_cursor < m_audioEnd) {
            if (!Check(m_host)) {
                m_result.outcome = FrameGainOutcome::Stopped;
                return m_result;
            }
            const qint64 length = frameLength(m_cursor);
            if (m_in.steps != 0 && counter == 1)
                interval = length > 0 ? (m_size / length) / m_in.steps : 0;
            changeFrame(m_cursor);
            if (m_in.steps != 0) {
                ++counter;
                if (counter >= interval) {
                    report();
                    counter = 0;
                }
            }
            m_cursor += std::max<qint64>(length, 1);
            if (!loadFrameTable(false))
                break;
        }
    }
    // A batch window receives the file's whole share of steps.
    if (m_in.progress == ProgressTarget::Batch) {
        while (m_result.stepsReported < m_in.steps)
            report();
    }
    m_result.outcome = nothingToDo ? FrameGainOutcome::NothingToDo : FrameGainOutcome::Done;
    return m_result;
}

void PopulateForWriting(uchar* data, qint64 size)
{
#ifdef MADV_POPULATE_WRITE
    ::madvise(data, size_t(size), MADV_POPULATE_WRITE);
#else
    ::madvise(data, size_t(size), 23); // MADV_POPULATE_WRITE on older headers; EINVAL is harmless
#endif
}

} // namespace

FrameGainResult ApplyMp3FrameGain(uchar* data, qint64 size, const FrameGainInput& input,
                                  JobHost* host)
{
    if (!data || size <= 0) {
        FrameGainResult r;
        r.outcome = input.levelStepL == 0 && input.levelStepR == 0 ? FrameGainOutcome::NothingToDo
                                                                   : FrameGainOutcome::NoFrame;
        return r;
    }
    FrameWalk walk(data, size, input, host);
    return walk.run();
}

FrameGainResult ApplyMp3FrameGainToFile(FileHandle file, const QString& path,
                                        const FrameGainInput& input, JobHost* host)
{
    FrameGainResult r;
    FileMapping mapping;
    if (!mapping.Create(file, true)) {
        r.outcome = FrameGainOutcome::MappingFailed;
        r.message = MappingObjectMessage(GetLastError());
        return r;
    }
    MappedView view = mapping.MapView(0);
    if (!view) {
        r.outcome = FrameGainOutcome::ViewFailed;
        r.message = FileErrorMessage(sid::kMapIntoAddressSpace, path, sid::kNormalizationWillBeStopped,
                                     GetLastError(), 0);
        return r;
    }
    // One call faults the pages in writable instead of one fault per page.
    PopulateForWriting(view.data(), view.size());
    r = ApplyMp3FrameGain(view.data(), view.size(), input, host);
    view.reset();
    return r;
}

} // namespace plenvo::codecs
