// The two level analyses, one measure: radio gain of an MP3 and of a PCM WAV.

#include "platform/mp3lib/mp3lib.h"
#include "platform/mp3lib/mp3lib_control.h"
#include "platform/mp3lib/mpg123_source.h"
#include "platform/mp3lib/replay_gain.h"
#include "platform/system/file_io.h"

#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <limits>
#include <cstring>
#include <optional>
#include <vector>

namespace plenvo {

using mp3lib_detail::checkpoint;
using mp3lib_detail::ReplayGainChannels;
using mp3lib_detail::StepPacer;

namespace {

// Gain reported for a silent channel by RMS(): the 89 dB reference minus a level of 0 dB.
constexpr double kReferenceLevel = 89.0;

// Turns a peak into dB relative to full scale: 1.0 gives 0, 0.5 gives about -6.02, and a float
// peak above 1.0 gives a positive value. A peak of zero would give minus infinity, so it is
// reported as 0.
float noClipValue(double peakFraction)
{
    return peakFraction > 0.0 ? static_cast<float>(20.0 * std::log10(peakFraction)) : 0.0f;
}

// --- Radio gain of a WAV -------------------------------------------------------

struct WavLayout {
    int formatTag = 0;     // 1 PCM, 3 float
    int channels = 0;
    long rate = 44100;     // a file without a fmt chunk is taken as CD audio
    int bits = 0;
    // Container size, derived as blockAlign / channels; it may be larger than bits need, such as
    // 24 bits in 4 bytes.
    int bytesPerSample = 0;
    int blockAlign = 0;
    // Stays -1 until a data chunk is found, which is how readLayout() knows there was none.
    qint64 dataOffset = -1;
    qint64 dataSize = 0;
};

// Reads at a byte offset with no bounds check of its own: the caller must have made sure that at +
// 2 bytes exist (at + 4 for le32).
quint16 le16(const QByteArray& b, int at)
{
    return qFromLittleEndian<quint16>(reinterpret_cast<const uchar*>(b.constData()) + at);
}
quint32 le32(const QByteArray& b, int at)
{
    return qFromLittleEndian<quint32>(reinterpret_cast<const uchar*>(b.constData()) + at);
}

// Walks the RIFF chunks for "fmt " and "data"; without a fmt chunk the caller's
// description stands in.
std::optional<WavLayout> readLayout(QFile& f, int channels, int bits, int formatTag)
{
    const qint64 fileSize = f.size();
    const QByteArray riff = f.read(12);
    if (riff.size() != 12 || !riff.startsWith("RIFF") || riff.mid(8, 4) != "WAVE")
        return std::nullopt;
    WavLayout w;
    bool haveFmt = false;
    qint64 pos = 12;
    // A chunk header takes 8 bytes, so fewer left over at the end of the file cannot start another
    // chunk.
    while (pos + 8 <= fileSize) {
        if (!f.seek(pos))
            return std::nullopt;
        const QByteArray head = f.read(8);
        if (head.size() != 8)
            break;
        // Widened to 64 bits, so that adding a size near 4 GB to pos cannot wrap.
        const qint64 size = le32(head, 4);
        const QByteArray id = head.left(4);
        // A fmt chunk under 16 bytes lacks the basic fields; it is passed over like an unknown
        // chunk, and the caller's description applies.
        if (id == "fmt " && size >= 16) {
            const QByteArray fmt = f.read(std::min<qint64>(size, 40));
            if (fmt.size() < 16)
                return std::nullopt;
            w.formatTag = le16(fmt, 0);
            w.channels = le16(fmt, 2);
            w.rate = static_cast<long>(le32(fmt, 4));
            w.blockAlign = le16(fmt, 12);
            w.bits = le16(fmt, 14);
            // 0xFFFE marks the extensible format, whose sub-format GUID starts at byte 24 with the
            // real tag in its first two bytes; hence the 26 bytes needed.
            if (w.formatTag == 0xFFFE && fmt.size() >= 26)
                w.formatTag = le16(fmt, 24);   // the sub-format's tag
            haveFmt = true;
        } else if (id == "data") {
            w.dataOffset = pos + 8;
            const qint64 rest = fileSize - w.dataOffset;
            // 0 or an oversized value (an unfinished or huge file): up to the end.
            w.dataSize = (size == 0 || size > rest) ? rest : size;
            // The walk ends at the data chunk, so a fmt chunk counts only when it stands before
            // the data.
            break;
        }
        // RIFF pads chunks to an even length and leaves the pad byte out of the size: a 5-byte
        // chunk moves pos by 8 + 5 + 1 = 14.
        pos += 8 + size + (size & 1);
    }
    if (w.dataOffset < 0)
        return std::nullopt;
    if (!haveFmt) {
        w.formatTag = formatTag;
        w.channels = channels;
        w.bits = bits;
        // Bits are rounded up to whole bytes: 12 bits in stereo give 2 * ((12 + 7) / 8) = 4 bytes.
        // The rate keeps its default, as the caller passes none.
        w.blockAlign = channels * ((bits + 7) / 8);
    }
    // The channel test comes first because it guards the modulo here and the division below
    // against zero.
    if (w.channels < 1 || w.blockAlign < w.channels || w.blockAlign % w.channels)
        return std::nullopt;
    w.bytesPerSample = w.blockAlign / w.channels;
    // PCM is accepted from 8 to 32 bits in a container of 1 to 4 bytes that holds all the bits.
    // sampleFraction() relies on this when it picks its case by container size alone.
    const bool pcm = w.formatTag == 1 && w.bits >= 8 && w.bits <= 32 && w.bytesPerSample <= 4
                  && w.bytesPerSample * 8 >= w.bits;
    const bool flt = w.formatTag == 3 && ((w.bits == 32 && w.bytesPerSample == 4)
                                          || (w.bits == 64 && w.bytesPerSample == 8));
    if (!pcm && !flt)
        return std::nullopt;
    // Drops a trailing partial frame: 1003 bytes at 4 bytes a frame become 1000. A file with less
    // than one frame ends at 0, which RMS() refuses.
    w.dataSize -= w.dataSize % w.blockAlign;
    return w;
}

// One sample as a fraction of full scale.
double sampleFraction(const uchar* p, const WavLayout& w)
{
    // The bytes go through an integer to get the byte order right, then memcpy moves the bits into
    // the floating-point type without breaking the aliasing rules.
    if (w.formatTag == 3) {
        if (w.bytesPerSample == 4) {
            const quint32 u = qFromLittleEndian<quint32>(p);
            float f;
            std::memcpy(&f, &u, 4);
            return f;
        }
        const quint64 u = qFromLittleEndian<quint64>(p);
        double d;
        std::memcpy(&d, &u, 8);
        return d;
    }
    switch (w.bytesPerSample) {
    // 8-bit WAV samples are unsigned around 128: 0 gives -1.0, 128 gives 0 and 255 gives about
    // 0.992.
    case 1: return (static_cast<int>(p[0]) - 128) / 128.0;
    case 2: return static_cast<qint16>(qFromLittleEndian<quint16>(p)) / 32768.0;
    case 3: {
        // The three bytes fill the upper 24 bits, so their sign bit lands in bit 31 and the shift
        // back by 8 extends it: FF FF FF becomes 0xFFFFFF00, then -1.
        const std::int32_t v = static_cast<std::int32_t>((quint32(p[0]) << 8) | (quint32(p[1]) << 16)
                                                         | (quint32(p[2]) << 24)) >> 8;
        return v / 8388608.0;
    }
    default: return static_cast<qint32>(qFromLittleEndian<quint32>(p)) / 2147483648.0;
    }
}

// Widens peak[c] to the largest magnitude of each channel of interleaved
// samples; four at a time, the two channels alternating in the lanes.
void widenPeaks(const float* s, std::size_t count, int channels, double peak[2])
{
    using Lanes = float __attribute__((vector_size(16)));
    // Starting at zero keeps lo at or below 0 and hi at or above 0, so silence yields a peak of 0.
    Lanes lo {}, hi {};
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        Lanes v;
        std::memcpy(&v, s + i, sizeof v);
        // The choice is made lane by lane. A NaN compares as false, so that lane keeps its running
        // value.
        lo = v < lo ? v : lo;
        hi = hi < v ? v : hi;
    }
    float low[2] = {0.0f, 0.0f}, high[2] = {0.0f, 0.0f};
    for (int k = 0; k < 4; ++k) {
        // Works for 1 or 2 channels only: i moves by 4, a multiple of both, so lane k holds
        // channel k % channels in every group.
        const int c = k % channels;
        low[c] = std::min(low[c], lo[k]);
        high[c] = std::max(high[c], hi[k]);
    }
    // The last one to three samples; i goes on from the groups, so i % channels still names the
    // right channel.
    for (; i < count; ++i) {
        const int c = static_cast<int>(i % static_cast<std::size_t>(channels));
        low[c] = std::min(low[c], s[i]);
        high[c] = std::max(high[c], s[i]);
    }
    // Negative and positive extremes were kept apart to avoid an absolute value per sample; -low
    // is the size of the negative one. The old peak takes part, so the result grows from block to
    // block.
    for (int c = 0; c < channels; ++c)
        peak[c] = std::max(peak[c], static_cast<double>(std::max(-low[c], high[c])));
}

} // namespace

// Decodes the MP3 to floats and feeds each block to both the peak search and the gain analysis.
// The result pointers may be null, and they are written only after the whole file was measured; a
// failure or a stop leaves them untouched.
int beGetRadioGain(const QString& mp3Path, JobHost* notify, JobHost* batchProgress,
                   float* gainLeft, float* gainRight, float* noClipLeft, float* noClipRight,
                   int* progressSteps, int batch, std::uint16_t /*driveType*/)
{
    // Clears a stop or pause left from an earlier run, which would otherwise end or hold this one
    // at its first check point.
    mp3lib_detail::resetSwitches();
    mp3lib_detail::Mpg123Source source;
    if (!source.open(mp3Path, MPG123_ENC_FLOAT_32, /*gapless=*/false) || !ReplayGainChannels::supportsRate(source.rate()))
        return kMp3LibFailed;
    // Progress is measured as position in the source against the file size. An unknown (negative)
    // size becomes 0, for which advance() sends nothing and finish() sends all steps at the end.
    StepPacer pacer(notify, batchProgress, progressSteps, batch,
                    static_cast<std::uint64_t>(std::max<std::int64_t>(source.fileSize(), 0)));
    if (!checkpoint(notify))
        return kMp3LibStopped;

    // Every frame as stored, encoder delay and padding included, like the other
    // ReplayGain tools: the 50 ms blocks then fall where theirs do.
    const int channels = source.channels();
    // About 0.2 s of audio between check points.
    const std::size_t blockFrames = std::max<std::size_t>(1152, static_cast<std::size_t>(source.rate() / 5));
    std::vector<float> interleaved(blockFrames * static_cast<std::size_t>(channels));
    ReplayGainChannels gain(source.rate(), channels);
    double peak[2] = {0.0, 0.0};
    std::uint64_t frames = 0;

    for (;;) {
        const long got = source.read(interleaved.data(), interleaved.size() * sizeof(float));
        if (got < 0)
            return kMp3LibFailed;
        // Converts bytes to frames: at 44100 Hz in stereo a full block is 8820 frames, or 8820 * 2
        // * 4 = 70560 bytes.
        const std::size_t n = static_cast<std::size_t>(got) / (sizeof(float) * static_cast<std::size_t>(channels));
        if (n == 0)
            break;
        frames += n;
        widenPeaks(interleaved.data(), n * static_cast<std::size_t>(channels), channels, peak);
        gain.process(interleaved.data(), n);
        pacer.advance(static_cast<std::uint64_t>(source.position()));
        if (!checkpoint(notify))
            return kMp3LibStopped;
    }
    // A source that opened but gave no audio has nothing to measure, so it fails instead of
    // reporting a gain.
    if (frames == 0)
        return kMp3LibFailed;
    pacer.finish();

    const double gl = gain.gain(0);
    const double gr = gain.gain(1);
    const double pl = peak[0];
    // A mono file fills only peak[0], so its right-hand peak repeats the left one.
    const double pr = channels > 1 ? peak[1] : pl;
    if (gainLeft)
        *gainLeft = static_cast<float>(gl);
    if (gainRight)
        *gainRight = static_cast<float>(gr);
    if (noClipLeft)
        *noClipLeft = noClipValue(pl);
    if (noClipRight)
        *noClipRight = noClipValue(pr);
    return kMp3LibOk;
}

// Measures the WAV's data chunk block by block, reading raw samples itself. channels,
// bitsPerSample and formatTag count only when the file has no usable fmt chunk. As in
// beGetRadioGain(), results are written only on success.
int RMS(const QString& wavPath, int /*windowedMapping*/, JobHost* notify,
        JobHost* batchProgress, std::uint16_t channels, std::uint16_t bitsPerSample,
        float* gainLeft, float* gainRight, float* noClipLeft, float* noClipRight,
        int* progressSteps, std::uint16_t formatTag, int batch)
{
    mp3lib_detail::resetSwitches();
    QFile f;
    if (!plenvo::OpenReadQFile(f, wavPath))
        return kMp3LibFailed;
    const std::optional<WavLayout> layout = readLayout(f, channels, bitsPerSample, formatTag);
    if (!layout || layout->dataSize <= 0 || !f.seek(layout->dataOffset))
        return kMp3LibFailed;
    const WavLayout& w = *layout;

    StepPacer pacer(notify, batchProgress, progressSteps, batch, static_cast<std::uint64_t>(w.dataSize));
    if (!checkpoint(notify))
        return kMp3LibStopped;

    // At most the first two channels are measured; the others are stepped over through blockAlign.
    const int measured = std::min(w.channels, 2);
    // The file's own scale: full scale is 2^(bits−1) units (float: 2^31), and
    // the radio gain's reference is 16 bits.
    const int unitBits = w.formatTag == 3 ? 32 : w.bits;
    // The scale in dB against 16 bits: 16-bit files give 0, 24-bit ones 20 * log10(256), about
    // 48.16, and 8-bit ones about -48.16.
    ReplayGainChannels analysis(w.rate, measured, 20.0 * std::log10(std::ldexp(1.0, unitBits - 16)));
    double peak[2] = {0.0, 0.0};
    constexpr qint64 kBlockFrames = 16384;
    std::vector<float> samples(static_cast<std::size_t>(kBlockFrames * measured));
    QByteArray buffer;
    qint64 done = 0;
    while (done < w.dataSize) {
        const qint64 want = std::min<qint64>(kBlockFrames * w.blockAlign, w.dataSize - done);
        buffer = f.read(want);
        if (buffer.size() < w.blockAlign)
            break;   // the file ended early: measure what it holds
        const qint64 frames = buffer.size() / w.blockAlign;
        const auto* p = reinterpret_cast<const uchar*>(buffer.constData());
        for (int c = 0; c < measured; ++c) {
            double pk = peak[c];
            // Input advances by whole file frames, output by measured channels, so samples ends up
            // tightly interleaved even when the file has more channels.
            const uchar* s = p + c * w.bytesPerSample;
            float* out = samples.data() + c;
            for (qint64 i = 0; i < frames; ++i, s += w.blockAlign, out += measured) {
                const double v = sampleFraction(s, w);
                // A float NaN or infinity is a broken sample, not a level: it counts
                // as silence. A double beyond the float range is as broken.
                if (!std::isfinite(v) || std::fabs(v) > std::numeric_limits<float>::max()) {
                    *out = 0.0f;
                    // The loop header still advances both pointers, so the channels stay aligned;
                    // only the peak update is skipped.
                    continue;
                }
                *out = static_cast<float>(v);
                pk = std::max(pk, std::fabs(v));
            }
            peak[c] = pk;
        }
        analysis.process(samples.data(), static_cast<std::size_t>(frames));
        // Counts whole frames only, so the division after the loop is exact.
        done += frames * w.blockAlign;
        pacer.advance(static_cast<std::uint64_t>(done));
        if (!checkpoint(notify))
            return kMp3LibStopped;
    }
    const qint64 frameCount = done / w.blockAlign;
    if (frameCount == 0)
        return kMp3LibFailed;
    analysis.finish();
    pacer.finish();

    float gain[2], noClip[2];
    for (int c = 0; c < 2; ++c) {
        // With one measured channel both outputs take index 0: for c = 1, min(1, 0) = 0.
        const int src = std::min(c, measured - 1);
        // Silence has no level: it counts as level 0 dB.
        gain[c] = static_cast<float>(analysis.silent(src) ? kReferenceLevel : analysis.gain(src));
        noClip[c] = noClipValue(peak[src]);
    }
    if (gainLeft)
        *gainLeft = gain[0];
    if (gainRight)
        *gainRight = gain[1];
    if (noClipLeft)
        *noClipLeft = noClip[0];
    if (noClipRight)
        *noClipRight = noClip[1];
    return kMp3LibOk;
}

} // namespace plenvo
