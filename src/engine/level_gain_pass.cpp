#include "engine/level_gain_pass.h"

#include "base/string_ids.h"
#include "engine/level_gain_int_simd.h"
#include "engine/level_gain_s16_simd.h"
#include "engine/level_tables.h"
#include "engine/pass_progress.h"
#include "engine/pcm_extremes.h"
#include "engine/pcm_background_io.h"
#include "engine/pcm_windows.h"
#include "platform/system/mapped_file.h"
#include "base/win_error.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

#if defined(PLENVO_S16_BLOCK_KERNELS)
#include <emmintrin.h>
#endif

namespace plenvo::engine {

namespace {

// Sample formats of pass 2. A half-wave is a run of samples of one sign in one
// channel; its anchor is its most extreme sample (the first of equal ones). The
// anchor's value y_a comes from the peak ratio, every other sample of the run is
// x / x_a * y_a, so the whole run keeps one factor.

template <int Bytes, int32_t (*ReadFn)(const uchar*), void (*WriteFn)(uchar*, int32_t), int32_t Lo,
          int32_t Hi>
struct IntFormat {
    using Value = int32_t;
    static constexpr int kBytes = Bytes;
    static Value Read(const uchar* p) { return ReadFn(p); }
    static int Sign(Value v) { return (v > 0) - (v < 0); }

    struct Scale {
        double anchor = 1;
        double anchorTarget = 0;
        double ratio = 0;
        void init(Value extreme, int, double divisor, double target, double targetOverDivisor)
        {
            anchor = double(extreme);
            // x_a / P * T, rounded; the product with T / P rounds the same away
            // from halves.
            const double approx = anchor * targetOverDivisor;
            const double f = std::fabs(approx) < 4.0e18 ? approx - double(static_cast<long long>(approx)) : 0.0;
            if (std::fabs(std::fabs(f) - 0.5) <= (std::fabs(approx) + 2.0) * 0x1p-46)
                anchorTarget = RoundHalfAway(anchor / divisor * target);
            else
                anchorTarget = RoundHalfAway(approx);
            ratio = anchorTarget / anchor;
        }
        // y = x / x_a * y_a, rounded. One product with the run's ratio gives the
        // same integer unless it lies within a hair of a half: only then is the
        // exact expression needed. A target above full scale saturates instead of
        // wrapping; bounding the value to the width before rounding gives the same.
        static constexpr double kTieTolerance = 0x1p-46 * (double(Hi) + 2.0);
        int32_t value(double x) const
        {
            double v = std::min(std::max(x * ratio, double(Lo)), double(Hi));
            long long t = static_cast<long long>(v);
            double f = v - double(t);
            if (std::fabs(std::fabs(f) - 0.5) <= kTieTolerance)
                return exact(x);
            return int32_t(t + (f >= 0.5) - (f <= -0.5));
        }
        int32_t exact(double x) const
        {
            const double v = std::min(std::max(x / anchor * anchorTarget, double(Lo)), double(Hi));
            return int32_t(RoundHalfAwayToInt(v));
        }
        void apply(uchar* p) const { WriteFn(p, value(double(ReadFn(p)))); }
    };

    // Held lanes of the block path (BlockRescaler): the samples themselves and
    // their half-wave's anchor.
    using Lane = std::conditional_t<Bytes == 2, int16_t, int32_t>;
    static constexpr double kLaneLo = Lo, kLaneHi = Hi;
};

struct U8Format {
    using Value = int32_t;
    static constexpr int kBytes = 1;
    static Value Read(const uchar* p) { return *p; }
    static int Sign(Value v) { return (v > 128) - (v < 128); }

    // 8-bit runs use the anchor's unrounded value, so every byte of a run gets
    // exactly the factor T / P.
    struct Scale {
        int sign = 1;
        double anchor = 1;
        double anchorTarget = 0;
        void init(Value extreme, int runSign, double divisor, double target, double)
        {
            sign = runSign;
            anchor = double(runSign * (extreme - 128));
            anchorTarget = anchor / divisor * target;
        }
        void apply(uchar* p) const
        {
            const double magnitude = double(sign * (int32_t(*p) - 128));
            const double v = std::min(std::max(magnitude / anchor * anchorTarget, -1024.0), 1024.0);
            const long long y = RoundHalfAwayToInt(v);
            *p = uchar(std::min<long long>(std::max<long long>(128 + sign * y, 0), 255));
        }
    };
};

struct F32Format {
    using Value = float;
    static constexpr int kBytes = 4;
    static Value Read(const uchar* p) { return samples::ReadF32(p); }
    // 0.0, -0.0, NaN and infinities are passed over.
    static int Sign(Value v) { return FloatSign(v); }

    struct Scale {
        double anchor = 1;
        double anchorTarget = 0;
        void init(Value extreme, int, double divisor, double target, double)
        {
            anchor = double(extreme);
            anchorTarget = double(extreme) / divisor * target;
        }
        void apply(uchar* p) const
        {
            samples::WriteF32(p, float(double(samples::ReadF32(p)) / anchor * anchorTarget));
        }
    };
};

using S16Format = IntFormat<2, samples::ReadS16, samples::WriteS16, -32768, 32767>;

// Applies a run's scale to count samples at p, p + stride, ...; the bytes up to
// limit belong to the caller's buffer.
template <class Format>
void ApplyRun(uchar* p, qint64 count, int stride, const uchar* limit, const typename Format::Scale& scale)
{
    (void)limit;
    for (qint64 i = 0; i < count; ++i, p += stride)
        scale.apply(p);
}


using S24Format = IntFormat<3, samples::ReadS24, samples::WriteS24, -8388608, 8388607>;
using S32Format = IntFormat<4, samples::ReadS32, samples::WriteS32, INT32_MIN, INT32_MAX>;

// Pass 2 of one variant: the half-wave state machine, fed block by block in file
// order, channel by channel (the channels' half-waves are independent). The
// samples are read from the mapped view; the rescaled frames gather in a
// write-behind buffer that goes to the file as soon as no open half-wave reaches
// back into it (writing through a shared mapping costs a fault per page and is
// several times slower on Linux). A half-wave still open at a window's end is
// carried to the next window; one that outgrows the buffer is finished through
// positional I/O on the samples already written back (still their old values).
template <class Format, int Channels>
class Rescaler {
public:
    using Value = typename Format::Value;
    static constexpr int kFrame = Format::kBytes * Channels;

    // Reads the view; writes (and reads back what it wrote) in out.
    Rescaler(FileHandle /*in*/, FileHandle out, qint64 dataOffset, qint64 /*dataEnd*/, qint64 granularity,
             PcmBufferPool&, const double (&plus)[2], const double (&minus)[2], const double (&target)[2])
        : m_fd(out), m_dataOffset(dataOffset),
          // 8 MB with the usual granularity.
          m_maxPending(granularity * 128), m_pendingStart(dataOffset)
    {
        for (int c = 0; c < Channels; ++c) {
            // A silent channel's divisor becomes 1 (its samples stay 0 anyway).
            m_plus[c] = plus[c] == 0 ? 1.0 : plus[c];
            m_minus[c] = minus[c] == 0 ? 1.0 : minus[c];
            m_target[c] = target[c];
            m_targetOverPlus[c] = m_target[c] / m_plus[c];
            m_targetOverMinus[c] = m_target[c] / m_minus[c];
        }
    }

    void setView(const uchar* data, qint64 offset)
    {
        m_view = data;
        m_viewOffset = offset;
    }

    // Frames [first, end) of the current view.
    void process(qint64 first, qint64 end)
    {
        const size_t old = m_pending.size();
        const qint64 bytes = (end - first) * kFrame;
        m_pending.resize(old + size_t(bytes));
        std::memcpy(m_pending.data() + old, m_view + (frameByte(first) - m_viewOffset), size_t(bytes));
        processChannel<0>(first, end);
        if constexpr (Channels == 2)
            processChannel<1>(first, end);
        // Frames before the earliest open half-wave are final.
        qint64 frontier = end;
        for (int c = 0; c < Channels; ++c)
            if (m_runs[c].sign != 0)
                frontier = std::min(frontier, m_runs[c].start);
        if (qint64(m_pending.size()) > m_maxPending)
            frontier = end;
        writeBack(frameByte(frontier));
    }

    // The data ends: every open run ends with it.
    void finishAll(qint64 totalFrames)
    {
        for (int c = 0; c < Channels; ++c) {
            if (m_runs[c].sign != 0)
                finish(c, m_runs[c].start, m_runs[c].sign, m_runs[c].extreme, totalFrames);
            m_runs[c].sign = 0;
        }
        writeBack(frameByte(totalFrames));
    }

    bool ioFailed() const { return m_ioFailed; }
    void stopIo() {}

private:
    struct Run {
        qint64 start = 0;
        int sign = 0;
        Value extreme{};
    };

    template <int C>
    void processChannel(qint64 first, qint64 end)
    {
        Run r = m_runs[C];
        const uchar* p = m_pending.data() + (sampleByte(C, first) - m_pendingStart);
        for (qint64 j = first; j < end; ++j, p += kFrame) {
            const Value v = Format::Read(p);
            const int s = Format::Sign(v);
            if (s == r.sign) {
                // Which of equal extremes is the anchor does not change the result.
                r.extreme = s > 0 ? std::max(r.extreme, v) : std::min(r.extreme, v);
                continue;
            }
            if (r.sign != 0)
                finish(C, r.start, r.sign, r.extreme, j);
            r.sign = s;
            r.start = j;
            r.extreme = v;
        }
        m_runs[C] = r;
    }

    qint64 frameByte(qint64 j) const { return m_dataOffset + j * kFrame; }
    qint64 sampleByte(int c, qint64 j) const { return frameByte(j) + c * Format::kBytes; }

    // Kept out of the per-sample loop, which stays small.
    [[gnu::noinline]] void finish(int c, qint64 start, int sign, Value extreme, qint64 end)
    {
        typename Format::Scale scale;
        if (sign > 0)
            scale.init(extreme, sign, m_plus[c], m_target[c], m_targetOverPlus[c]);
        else
            scale.init(extreme, sign, m_minus[c], m_target[c], m_targetOverMinus[c]);
        qint64 j = start;
        if (sampleByte(c, j) < m_pendingStart) {
            // Frames already written back hold this run's samples unchanged.
            const qint64 firstPending = std::min((m_pendingStart - m_dataOffset) / kFrame, end);
            rescaleWritten(c, j, firstPending, scale);
            j = firstPending;
        }
        if (j < end)
            ApplyRun<Format>(m_pending.data() + (sampleByte(c, j) - m_pendingStart), end - j, kFrame,
                             m_pending.data() + m_pending.size(), scale);
    }

    void writeBack(qint64 upTo)
    {
        const qint64 length = upTo - m_pendingStart;
        if (length <= 0)
            return;
        if (!WriteAll(m_fd, m_pending.data(), length, m_pendingStart))
            m_ioFailed = true;
        m_pending.erase(m_pending.begin(), m_pending.begin() + length);
        m_pendingStart = upTo;
    }

    void rescaleWritten(int c, qint64 first, qint64 end, const typename Format::Scale& scale)
    {
        constexpr qint64 kBlockFrames = 16384;
        std::vector<uchar> buffer;
        for (qint64 j = first; j < end && !m_ioFailed; j += kBlockFrames) {
            const qint64 last = std::min(end, j + kBlockFrames);
            const qint64 from = sampleByte(c, j);
            const qint64 length = sampleByte(c, last - 1) + Format::kBytes - from;
            buffer.resize(size_t(length));
            if (!ReadExact(m_fd, buffer.data(), length, from)) {
                m_ioFailed = true;
                break;
            }
            for (qint64 i = 0; i < last - j; ++i)
                scale.apply(buffer.data() + i * kFrame);
            if (!WriteAll(m_fd, buffer.data(), length, from))
                m_ioFailed = true;
        }
    }

    FileHandle m_fd;
    qint64 m_dataOffset;
    qint64 m_maxPending;
    double m_plus[2] = {1, 1};
    double m_minus[2] = {1, 1};
    double m_target[2] = {0, 0};
    double m_targetOverPlus[2] = {0, 0};
    double m_targetOverMinus[2] = {0, 0};
    Run m_runs[2];
    const uchar* m_view = nullptr;
    qint64 m_viewOffset = 0;
    // File bytes [m_pendingStart, m_pendingStart + m_pending.size()).
    std::vector<uchar> m_pending;
    qint64 m_pendingStart;
    bool m_ioFailed = false;
};

#if defined(PLENVO_S16_BLOCK_KERNELS)
// Pass 2 of the integer formats (16, 24, 32 bits) block by block instead of
// half-wave by half-wave (music changes sign every dozen samples or so, and a
// half-wave at a time spent most of its time starting and ending runs). Each
// channel's samples are held in their own array of lanes together with their
// half-wave's anchor x_a; a block is split, its sign changes are found 64
// samples at a time, each ended half-wave fills its samples' anchors, and every
// frame before the earliest open half-wave goes through the kernels of intsimd
// into the write-behind buffer. The result is that of Rescaler.
template <class Format, int Channels>
class BlockRescaler {
public:
    using Lane = typename Format::Lane;
    static constexpr bool kS16 = std::is_same_v<Format, S16Format>;
    static constexpr int kFrame = Format::kBytes * Channels;

    // Reads the samples from in, writes the results to out (and reads back
    // from out the samples it passed through unchanged).
    BlockRescaler(FileHandle in, FileHandle out, qint64 dataOffset, qint64 dataEnd, qint64 granularity,
                  PcmBufferPool& pool, const double (&plus)[2], const double (&minus)[2],
                  const double (&target)[2])
        : m_kernels(s16simd::BestKernels()), m_intKernels(intsimd::BestKernels()), m_fd(out),
          m_dataOffset(dataOffset), m_pool(pool), m_io(in, out, dataEnd - dataOffset),
          m_reader(m_io, in, dataOffset, dataEnd, pool), m_writer(m_io, pool),
          // Held frames cost 12 (16-bit) or 16 bytes per sample: 12 or 16 MB with
          // the usual granularity.
          m_maxFrames(std::max<qint64>(granularity * 16 / Channels, 1)), m_out(pool.take(kOutBytes))
    {
        for (int c = 0; c < Channels; ++c) {
            m_plus[c] = plus[c] == 0 ? 1.0 : plus[c];
            m_minus[c] = minus[c] == 0 ? 1.0 : minus[c];
            m_target[c] = target[c];
            m_targetOver[c][0] = m_target[c] / m_minus[c];
            m_targetOver[c][1] = m_target[c] / m_plus[c];
            m_anchored[c] = intsimd::MakeAnchoredScale(m_target[c], m_plus[c], m_minus[c], Format::kLaneLo,
                                                       Format::kLaneHi);
        }
    }

    ~BlockRescaler()
    {
        m_writer.drain();
        m_pool.give(std::move(m_out));
    }
    BlockRescaler(const BlockRescaler&) = delete;
    BlockRescaler& operator=(const BlockRescaler&) = delete;

    // The samples are read from the file, not from the view.
    void setView(const uchar*, qint64) {}

    // Frames [first, end) of the current view; they follow the frames before.
    void process(qint64 first, qint64 end)
    {
        const qint64 n = end - first;
        reserve(m_count + n);
        const uchar* src = m_reader.get(frameByte(first), n * kFrame);
        if (!src) {
            m_ioFailed = true;
            return;
        }
        Lane* dst[2] = {X(0) + m_count, Channels == 2 ? X(Channels - 1) + m_count : nullptr};
        if constexpr (kS16) {
            m_kernels.split(src, n, Channels, dst[0], dst[1]);
        } else if constexpr (Format::kBytes == 3) {
            m_intKernels.split24(src, n, Channels, dst[0], dst[1]);
        } else {
            m_intKernels.split32(src, n, Channels, dst[0], dst[1]);
        }
        const qint64 from = m_count;
        m_count += n;
        for (int c = 0; c < Channels; ++c)
            scan(c, from, m_count);
        qint64 frontier = end;
        for (int c = 0; c < Channels; ++c)
            if (m_runs[c].sign != 0)
                frontier = std::min(frontier, m_runs[c].start);
        const bool outgrown = m_count > m_maxFrames && frontier < end;
        if (outgrown) {
            // A half-wave too long to hold: its samples so far go out unchanged
            // and are rescaled in the file when it ends.
            for (int c = 0; c < Channels; ++c)
                if (m_runs[c].sign != 0)
                    passThrough(c);
            frontier = end;
        }
        rescaleUpTo(frontier);
        if (outgrown || m_outSize >= kWriteChunk)
            writeOut();
    }

    // The data ends: every open run ends with it.
    void finishAll(qint64 totalFrames)
    {
        (void)totalFrames;
        for (int c = 0; c < Channels; ++c) {
            Run& r = m_runs[c];
            if (r.sign != 0)
                finishRun(c, m_count);
            r.sign = 0;
            r.start = m_base + m_count;
        }
        rescaleUpTo(m_base + m_count);
        writeOut();
        if (!m_writer.drain())
            m_ioFailed = true;
    }

    bool ioFailed() const { return m_ioFailed || m_writer.failed(); }

    // Lets the reads and writes under way end (before the file is restored).
    void stopIo()
    {
        m_writer.drain();
        m_io.drain();
    }

private:
    struct Run {
        qint64 start = 0;  // first frame
        int sign = 0;      // 0: zero samples (never open)
        Lane carried = 0;  // extreme of the samples already passed through
    };

    // Lanes past the held frames that the scans may read and the fills write.
    static constexpr qint64 kPad = 64;
    static constexpr qint64 kWriteChunk = 1 << 20;
    // Lanes of a first allocation: many blocks, so that the held frames move to
    // the front of their arrays only now and then.
    static constexpr qint64 kFirstLanes = 1 << 16;
    // The write-behind buffers: a chunk, the frames of a block or two past it,
    // and the packing kernels' slack (16 bytes; mono 32-bit results rescaled in
    // place take up to 8 lanes).
    static constexpr qint64 kOutSlack = 32;
    static constexpr qint64 kOutBytes = kWriteChunk + 2 * kFramesPerCheck * kFrame + kOutSlack;

    qint64 frameByte(qint64 j) const { return m_dataOffset + j * kFrame; }

    // The held lanes: lane i = frame m_base + i.
    Lane* X(int c) const { return m_x[c].data() + m_off; }
    Lane* A(int c) const { return m_anchor[c].data() + m_off; }

    void reserve(qint64 frames)
    {
        if (m_off + frames + kPad <= m_capacity)
            return;
        if (frames + kPad <= m_capacity) {
            // Room at the front: the held lanes move there.
            for (int c = 0; c < Channels; ++c) {
                std::memmove(m_x[c].data(), X(c), size_t(m_count) * sizeof(Lane));
                std::memmove(m_anchor[c].data(), A(c), size_t(m_count) * sizeof(Lane));
            }
            m_off = 0;
            return;
        }
        const qint64 capacity = std::max({frames + kPad, 2 * m_capacity, kFirstLanes});
        for (int c = 0; c < Channels; ++c) {
            PooledArray<Lane> x, anchor;
            x.reset(m_pool, capacity);
            anchor.reset(m_pool, capacity);
            if (m_count > 0) {
                std::memcpy(x.data(), X(c), size_t(m_count) * sizeof(Lane));
                std::memcpy(anchor.data(), A(c), size_t(m_count) * sizeof(Lane));
            }
            m_x[c].swap(x);
            m_anchor[c].swap(anchor);
            m_y[c].reset(m_pool, capacity);
        }
        m_ties.reset(m_pool, capacity * Channels);
        m_capacity = capacity;
        m_off = 0;
    }

    // Finds the half-waves of channel c in lanes [from, to) and settles the
    // anchors of those that end there; the open one's lanes hold its largest
    // magnitude so far. A run of zeros ends at the block's end too (zeros stay
    // zeros, and their lanes already hold 0).
    void scan(int c, qint64 from, qint64 to)
    {
        if (from >= to)
            return;
        const Lane* x = X(c);
        Lane* anchor = A(c);
        // The open run: its first lane (below 0 when it began before the held
        // frames) and its sign.
        qint64 start = m_runs[c].start - m_base;
        int sign = m_runs[c].sign;
        const Lane carry = from > 0 ? anchor[from - 1] : Lane(0);
        intsimd::RunStarts starts;
        if constexpr (kS16)
            starts = m_intKernels.prefix16(x, from, to, sign, carry, anchor);
        else
            starts = m_intKernels.prefix32(x, from, to, sign, carry, anchor);
        if (starts.first >= 0) {
            if (start < 0) {
                finishPassedThrough(c, sign, starts.first);
                start = starts.first;
            }
            settle(c, start, starts.last);
            start = starts.last;
        }
        sign = Format::Sign(x[to - 1]);
        if (sign == 0)
            start = to;
        m_runs[c].start = m_base + start;
        m_runs[c].sign = sign;
    }

    // Whole runs in lanes [from, to) take their anchors.
    void settle(int c, qint64 from, qint64 to)
    {
        if (from >= to)
            return;
        if constexpr (kS16)
            m_intKernels.settle16(X(c), from, to, A(c));
        else
            m_intKernels.settle32(X(c), from, to, A(c));
    }

    // The extreme so far of the open run whose held lanes end with lane last
    // (its lanes hold their largest magnitude so far).
    Lane openExtreme(int c, qint64 last, int sign) const
    {
        return Lane(A(c)[last] ^ (sign < 0 ? -1 : 0));
    }

    // Lanes [from, to) take the anchor a; the lanes after them hold the next
    // runs' maxima so far.
    void fill(int c, qint64 from, qint64 to, Lane a)
    {
        if (from < to)
            std::fill(A(c) + from, A(c) + to, a);
    }

    typename Format::Scale scaleFor(int c, Lane extreme) const
    {
        typename Format::Scale s;
        if (extreme > 0)
            s.init(extreme, 1, m_plus[c], m_target[c], m_targetOver[c][1]);
        else
            s.init(extreme, -1, m_minus[c], m_target[c], m_targetOver[c][0]);
        return s;
    }

    // The open run of channel c ends before lane j.
    void finishRun(int c, qint64 j)
    {
        const Run& r = m_runs[c];
        if (r.start < m_base) {
            finishPassedThrough(c, r.sign, j);
        } else {
            settle(c, r.start - m_base, j);
        }
    }

    static Lane Outer(int sign, Lane a, Lane b) { return sign > 0 ? std::max(a, b) : std::min(a, b); }

    // The open run of channel c leaves its held samples unchanged (factor 1,
    // anchor 0).
    void passThrough(int c)
    {
        Run& r = m_runs[c];
        const qint64 s = std::max<qint64>(r.start - m_base, 0);
        if (s >= m_count)
            return;
        const Lane e = openExtreme(c, m_count - 1, r.sign);
        r.carried = r.start < m_base ? Outer(r.sign, e, r.carried) : e;
        fill(c, s, m_count, 0);
    }

    // Rescales frames [m_base, frontier) into the write-behind buffer and drops
    // them from the held lanes.
    void rescaleUpTo(qint64 frontier)
    {
        const qint64 n = frontier - m_base;
        if (n <= 0)
            return;
        const qint64 bytes = n * kFrame;
        if (m_outSize + bytes + kOutSlack > m_out.capacity) {
            // The buffer goes to the file rather than growing.
            writeOut();
            if (bytes + kOutSlack > m_out.capacity) {
                m_pool.give(std::move(m_out));
                m_out = m_pool.take(std::max(bytes + kOutSlack, kOutBytes));
            }
        }
        uchar* out = m_out.data.get() + m_outSize;
        RescaleAnchoredLanes(n, out);
        m_outSize += bytes;
        // The frames left start further on in the arrays (no copy); with none
        // left the arrays start over.
        m_count -= n;
        m_off = m_count > 0 ? m_off + n : 0;
        m_base = frontier;
    }

    // Anchored lanes (16, 24, 32 bits) of frames [0, n): each channel through
    // the kernel, handed-back lanes through the run's exact scale, then packed
    // into frames at out.
    void RescaleAnchoredLanes(qint64 n, uchar* out)
    {
        // Mono 32-bit results are the frames themselves (out is 4-byte aligned:
        // whole frames from an allocation's start).
        constexpr bool kInPlace = Channels == 1 && Format::kBytes == 4;
        for (int c = 0; c < Channels; ++c) {
            const Lane* x = X(c);
            const Lane* a = A(c);
            int32_t* y = kInPlace ? reinterpret_cast<int32_t*>(out) : m_y[c].data();
            qint64 ties;
            if constexpr (sizeof(Lane) == 2)
                ties = m_intKernels.rescale16(x, a, n, m_anchored[c], y, m_ties.data());
            else
                ties = m_intKernels.rescale32(x, a, n, m_anchored[c], y, m_ties.data());
            for (qint64 k = 0; k < ties; ++k) {
                const size_t i = m_ties[size_t(k)];
                y[i] = scaleFor(c, a[i]).exact(double(x[i]));
            }
        }
        if constexpr (!kInPlace)
            PackFrames(n, out);
    }

    // Results of frames [0, n) as the format's little-endian samples, channels
    // interleaved.
    void PackFrames(qint64 n, uchar* out) const
    {
        const int32_t* l = m_y[0].data();
        const int32_t* r = m_y[Channels - 1].data();
        qint64 i = 0;
        if constexpr (Format::kBytes == 3) {
            m_intKernels.pack24(l, r, Channels, n, out);
            i = n;
        } else if constexpr (Format::kBytes == 2) {
            for (; i + 4 <= n; i += 4) {
                const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(l + i));
                if constexpr (Channels == 2) {
                    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + i));
                    const __m128i p = _mm_packs_epi32(a, b); // l0..l3 r0..r3
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i * 4),
                                     _mm_unpacklo_epi16(p, _mm_unpackhi_epi64(p, p)));
                } else {
                    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i * 2), _mm_packs_epi32(a, a));
                }
            }
        } else if constexpr (Format::kBytes == 4) {
            if constexpr (Channels == 2) {
                for (; i + 4 <= n; i += 4) {
                    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(l + i));
                    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + i));
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i * 8), _mm_unpacklo_epi32(a, b));
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i * 8 + 16), _mm_unpackhi_epi32(a, b));
                }
            } else {
                std::memcpy(out, l, size_t(n) * 4);
                i = n;
            }
        }
        for (; i < n; ++i) {
            // Little-endian: the low bytes of the 32-bit result.
            std::memcpy(out + i * kFrame, l + i, Format::kBytes);
            if constexpr (Channels == 2)
                std::memcpy(out + i * kFrame + Format::kBytes, r + i, Format::kBytes);
        }
    }

    void writeOut()
    {
        if (m_outSize == 0)
            return;
        WriteBehind::Buffer next = m_writer.write(std::move(m_out), m_outSize, frameByte(m_outFrame));
        m_out = next.data ? std::move(next) : m_pool.take(kOutBytes);
        m_outFrame += m_outSize / kFrame;
        m_outSize = 0;
    }

    // The run of channel c that began before the held frames ends before lane
    // j: its samples already in the file (unchanged) are rescaled there.
    [[gnu::noinline]] void finishPassedThrough(int c, int sign, qint64 j)
    {
        Run& r = m_runs[c];
        const Lane extreme = Outer(sign, j > 0 ? openExtreme(c, j - 1, sign) : Lane(0), r.carried);
        r.carried = 0;
        // The samples are read back from the file: every write must be in.
        writeOut();
        if (!m_writer.drain())
            m_ioFailed = true;
        const typename Format::Scale scale = scaleFor(c, extreme);
        constexpr qint64 kBlockFrames = 16384;
        std::vector<uchar> buffer;
        for (qint64 f = r.start; f < m_base && !m_ioFailed; f += kBlockFrames) {
            const qint64 last = std::min(m_base, f + kBlockFrames);
            const qint64 from = frameByte(f) + Format::kBytes * c;
            const qint64 length = (last - f - 1) * kFrame + Format::kBytes;
            buffer.resize(size_t(length));
            if (!ReadExact(m_fd, buffer.data(), length, from)) {
                m_ioFailed = true;
                break;
            }
            for (qint64 i = 0; i < last - f; ++i)
                scale.apply(buffer.data() + i * kFrame);
            if (!WriteAll(m_fd, buffer.data(), length, from))
                m_ioFailed = true;
        }
        fill(c, 0, j, extreme);
    }

    const s16simd::Kernels& m_kernels; // the 16-bit split
    const intsimd::Kernels& m_intKernels;
    intsimd::AnchoredScale m_anchored[2];
    FileHandle m_fd;
    qint64 m_dataOffset;
    PcmBufferPool& m_pool;
    IoThread m_io;
    PrefetchReader m_reader;
    WriteBehind m_writer;
    qint64 m_maxFrames;
    double m_plus[2] = {1, 1};
    double m_minus[2] = {1, 1};
    double m_target[2] = {0, 0};
    double m_targetOver[2][2] = {{0, 0}, {0, 0}}; // [channel][positive]
    Run m_runs[Channels];
    // Held frames [m_base, m_base + m_count), lane i = frame m_base + i at
    // element m_off + i of the arrays.
    qint64 m_base = 0;
    qint64 m_count = 0;
    qint64 m_off = 0;
    qint64 m_capacity = 0;
    PooledArray<Lane> m_x[Channels];
    PooledArray<Lane> m_anchor[Channels];
    PooledArray<uint32_t> m_ties;
    PooledArray<int32_t> m_y[Channels]; // results before packing
    // Rescaled frames [m_outFrame, m_base) not yet written.
    PcmBuffer m_out;
    qint64 m_outSize = 0;
    qint64 m_outFrame = 0;
    bool m_ioFailed = false;
};
#endif

// 8-bit and float data need no half-waves for almost every sample. The anchor's
// value is not rounded there, so every sample of a half-wave gets the factor T /
// P whatever the anchor, and the anchor only shows in the last bits of x / x_a *
// y_a: it matters where they decide the rounding (8-bit: a byte whose result
// lies on a half, as d = 60 with T / P = 127 / 120; float: a result at a float's
// midpoint or outside the normal range). Those samples are marked and, before
// the buffer goes to the file, settled with their own half-wave's anchor, looked
// for in the samples held (as read), ahead in the file (not written yet), and
// behind the buffer through the extreme carried from the part already written.

// 8-bit: one table per channel, from the exact expression over every anchor a
// byte's half-wave can have; bytes whose result depends on it are marked.
class U8Direct {
public:
    using Sample = uchar;

    U8Direct(double plus, double minus, double target) : m_plus(plus), m_minus(minus), m_target(target)
    {
        m_table[128] = 128;
        for (int b = 0; b < 256; ++b) {
            const int side = Side(uchar(b));
            if (side == 0)
                continue;
            const int m = side * (b - 128);
            const uchar first = exact(uchar(b), side, uchar(b));
            bool same = true;
            for (int a = m + 1; a <= (side > 0 ? 127 : 128) && same; ++a)
                same = exact(uchar(b), side, uchar(128 + side * a)) == first;
            m_table[b] = first;
            m_marked[b] = !same;
            if (!same)
                m_markedValues.push_back(uchar(b));
        }
    }

    static int Side(uchar b) { return (b > 128) - (b < 128); }
    static uchar Outer(int side, uchar a, uchar b) { return side > 0 ? std::max(a, b) : std::min(a, b); }

    // The exact result of byte b in a half-wave whose anchor is the byte extreme.
    uchar exact(uchar b, int side, uchar extreme) const
    {
        U8Format::Scale s;
        s.init(extreme, side, side > 0 ? m_plus : m_minus, m_target, 0.0);
        uchar y = b;
        s.apply(&y);
        return y;
    }

    template <int Channels>
    static void Translate(const U8Direct* t, const uchar* src, qint64 n, uchar* out,
                          std::vector<uint32_t>& marked, qint64 base)
    {
        const uchar* t0 = t[0].m_table;
        const uchar* t1 = t[Channels - 1].m_table;
        qint64 i = 0;
        for (; i + 4 <= n; i += 4) {
            out[i] = t0[src[i]];
            out[i + 1] = t1[src[i + 1]];
            out[i + 2] = t0[src[i + 2]];
            out[i + 3] = t1[src[i + 3]];
        }
        for (; i < n; ++i)
            out[i] = t[i % Channels].m_table[src[i]];
        if (t[0].m_markedValues.empty() && t[Channels - 1].m_markedValues.empty())
            return;
        i = 0;
#if defined(PLENVO_S16_BLOCK_KERNELS)
        // Marked bytes are a handful of values: compared 16 bytes at a time
        // (stereo: each value in its channel's bytes only).
        struct Mark {
            __m128i value;
            __m128i lanes;
        };
        std::vector<Mark> marks;
        for (int c = 0; c < Channels; ++c) {
            const __m128i lanes = Channels == 1 ? _mm_set1_epi8(-1) : _mm_set1_epi16(c == 0 ? 0x00FF : int16_t(0xFF00));
            for (const uchar b : t[c].m_markedValues)
                marks.push_back({_mm_set1_epi8(char(b)), lanes});
        }
        // Beyond a few values the table below is cheaper.
        for (; marks.size() <= 4 && i + 16 <= n; i += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
            __m128i hits = _mm_setzero_si128();
            for (const Mark& m : marks)
                hits = _mm_or_si128(hits, _mm_and_si128(_mm_cmpeq_epi8(v, m.value), m.lanes));
            for (uint32_t bits = uint32_t(_mm_movemask_epi8(hits)); bits; bits &= bits - 1)
                marked.push_back(uint32_t(base + i + __builtin_ctz(bits)));
        }
#endif
        // Every index is written, the count only grows for a marked byte.
        const size_t old = marked.size();
        marked.resize(old + size_t(n - i));
        size_t count = old;
        for (; i < n; ++i) {
            marked[count] = uint32_t(base + i);
            count += t[i % Channels].m_marked[src[i]];
        }
        marked.resize(count);
    }

private:
    double m_plus, m_minus, m_target;
    uchar m_table[256] = {};
    bool m_marked[256] = {};
    std::vector<uchar> m_markedValues;
};

// Float: x * (T / P) through the kernel, which marks what it cannot decide.
class F32Direct {
public:
    using Sample = float;

    F32Direct(double plus, double minus, double target)
        : m_plus(plus), m_minus(minus), m_target(target), m_overPlus(target / plus), m_overMinus(target / minus)
    {
    }

    static int Side(float v) { return FloatSign(v); }
    static float Outer(int side, float a, float b) { return side > 0 ? std::max(a, b) : std::min(a, b); }

    float exact(float x, int side, float extreme) const
    {
        F32Format::Scale s;
        s.init(extreme, side, side > 0 ? m_plus : m_minus, m_target, 0.0);
        uchar bytes[4];
        samples::WriteF32(bytes, x);
        s.apply(bytes);
        return samples::ReadF32(bytes);
    }

    template <int Channels>
    static void Translate(const F32Direct* t, const float* src, qint64 n, float* out,
                          std::vector<uint32_t>& marked, qint64 base)
    {
        const double plus[2] = {t[0].m_overPlus, t[Channels - 1].m_overPlus};
        const double minus[2] = {t[0].m_overMinus, t[Channels - 1].m_overMinus};
        const size_t old = marked.size();
        marked.resize(old + size_t(n));
        qint64 count;
#if defined(PLENVO_S16_BLOCK_KERNELS)
        count = intsimd::BestKernels().scaleF32(src, n, Channels, plus, minus, out, marked.data() + old);
#else
        count = 0;
        for (qint64 i = 0; i < n; ++i)
            if (!intsimd::ScaleFloat(src[i], plus[i % Channels], minus[i % Channels], out[i]))
                marked[old + size_t(count++)] = uint32_t(i);
#endif
        for (qint64 k = 0; k < count; ++k)
            marked[old + size_t(k)] += uint32_t(base);
        marked.resize(old + size_t(count));
    }

private:
    double m_plus, m_minus, m_target, m_overPlus, m_overMinus;
};

template <class Traits, int Channels>
class DirectRescaler {
public:
    using Sample = typename Traits::Sample;
    static constexpr int kFrame = Channels; // samples
    static constexpr qint64 kBytes = qint64(sizeof(Sample));
    // Samples the kernels may touch past the buffer's end.
    static constexpr qint64 kSlack = 8;

    // Reads the samples from in, writes the results to out.
    DirectRescaler(FileHandle in, FileHandle out, qint64 dataOffset, qint64 dataEnd, qint64 granularity,
                   PcmBufferPool& pool, const double (&plus)[2], const double (&minus)[2],
                   const double (&target)[2])
        : m_in(in), m_fd(out), m_dataEnd(dataEnd), m_io(in, out, dataEnd - dataOffset),
          m_reader(m_io, in, dataOffset, dataEnd, pool), m_traits{Make(plus, minus, target, 0), Make(plus, minus, target, Channels - 1)},
          // 1 MB with the usual granularity.
          m_writeChunk(std::max<qint64>(granularity * 16 / kBytes, 1)), m_start(dataOffset)
    {
        m_out.reset(pool, m_writeChunk + kFramesPerCheck * kFrame + kSlack);
        m_raw.reset(pool, m_out.size());
    }

    void setView(const uchar*, qint64) {}

    void process(qint64 first, qint64 end)
    {
        const qint64 n = (end - first) * kFrame;
        if (m_size + n + kSlack > qint64(m_out.size()))
            writeOut();
        const uchar* src = m_reader.get(m_start + m_size * kBytes, n * kBytes);
        if (!src) {
            m_ioFailed = true;
            return;
        }
        std::memcpy(m_raw.data() + m_size, src, size_t(n * kBytes));
        Traits::template Translate<Channels>(m_traits, m_raw.data() + m_size, n, m_out.data() + m_size, m_marked,
                                             m_size);
        m_size += n;
        if (m_size >= m_writeChunk)
            writeOut();
    }

    void finishAll(qint64) { writeOut(); }

    bool ioFailed() const { return m_ioFailed; }
    void stopIo() { m_io.drain(); }

private:
    static Traits Make(const double (&plus)[2], const double (&minus)[2], const double (&target)[2], int c)
    {
        // A silent channel's divisor becomes 1 (its samples stay as they are).
        return Traits(plus[c] == 0 ? 1.0 : plus[c], minus[c] == 0 ? 1.0 : minus[c], target[c]);
    }

    // The extreme of the half-wave through sample pos of the buffer; runEnd
    // gets the index after its last sample held.
    Sample runExtreme(qint64 pos, int side, qint64& runEnd)
    {
        const int c = int(pos % kFrame);
        Sample e = m_raw[size_t(pos)];
        qint64 q = pos - kFrame;
        for (; q >= 0 && Traits::Side(m_raw[size_t(q)]) == side; q -= kFrame)
            e = Traits::Outer(side, e, m_raw[size_t(q)]);
        if (q < 0 && m_carrySide[c] == side)
            e = Traits::Outer(side, e, m_carryExtreme[c]);
        q = pos + kFrame;
        for (; q < m_size && Traits::Side(m_raw[size_t(q)]) == side; q += kFrame)
            e = Traits::Outer(side, e, m_raw[size_t(q)]);
        runEnd = q;
        if (q >= m_size) {
            // The half-wave goes on past the buffer: the file there still holds
            // the samples as they were.
            qint64 at = m_start + q * kBytes;
            Sample ahead[1024];
            for (bool open = true; open && at < m_dataEnd && !m_ioFailed;) {
                const qint64 count = std::min<qint64>(std::size(ahead), (m_dataEnd - at) / kBytes);
                if (count <= 0 || !ReadExact(m_in, ahead, count * kBytes, at)) {
                    m_ioFailed = count > 0;
                    break;
                }
                qint64 k = 0;
                for (; k < count && Traits::Side(ahead[k]) == side; k += kFrame)
                    e = Traits::Outer(side, e, ahead[k]);
                open = k >= count;
                at += k * kBytes;
            }
        }
        return e;
    }

    void writeOut()
    {
        if (m_size == 0)
            return;
        qint64 runEnd[2] = {-1, -1};
        Sample extreme[2] = {};
        for (const uint32_t pos : m_marked) {
            const int c = int(pos % kFrame);
            const Sample x = m_raw[pos];
            const int side = Traits::Side(x);
            // Marked samples of one half-wave share its extreme.
            if (qint64(pos) >= runEnd[c])
                extreme[c] = runExtreme(pos, side, runEnd[c]);
            m_out[pos] = m_traits[c].exact(x, side, extreme[c]);
        }
        m_marked.clear();
        // The half-wave open at the buffer's end, for the samples that follow.
        for (int c = 0; c < kFrame; ++c) {
            qint64 q = m_size - kFrame + c;
            const int side = Traits::Side(m_raw[size_t(q)]);
            Sample e = m_raw[size_t(q)];
            for (; q >= 0 && side != 0 && Traits::Side(m_raw[size_t(q)]) == side; q -= kFrame)
                e = Traits::Outer(side, e, m_raw[size_t(q)]);
            if (q < 0 && side != 0 && m_carrySide[c] == side)
                e = Traits::Outer(side, e, m_carryExtreme[c]);
            m_carrySide[c] = side;
            m_carryExtreme[c] = e;
        }
        if (!WriteAll(m_fd, m_out.data(), m_size * kBytes, m_start))
            m_ioFailed = true;
        m_start += m_size * kBytes;
        m_size = 0;
    }

    FileHandle m_in;
    FileHandle m_fd;
    qint64 m_dataEnd;
    IoThread m_io;
    PrefetchReader m_reader;
    Traits m_traits[2]; // the second used by stereo only
    qint64 m_writeChunk; // samples
    // Buffer: samples [m_start, m_start + m_size * kBytes) of the file,
    // rescaled and as read.
    PooledArray<Sample> m_out;
    PooledArray<Sample> m_raw;
    qint64 m_start; // bytes
    qint64 m_size = 0;
    std::vector<uint32_t> m_marked; // in file order
    int m_carrySide[2] = {0, 0};    // the half-wave open before the buffer (0: none)
    Sample m_carryExtreme[2] = {};
    bool m_ioFailed = false;
};

// The pass-2 engine of a format: block by block where the kernels exist.
template <class Format, int Channels>
struct RescalerOf {
#if defined(PLENVO_S16_BLOCK_KERNELS)
    using type = BlockRescaler<Format, Channels>;
#else
    using type = Rescaler<Format, Channels>;
#endif
};

class PassRunner {
public:
    PassRunner(const NormalizeInput& input, JobHost& host, NormalizeResult& result)
        : m_in(input), m_host(host), m_result(result)
    {
    }

    void run();
    // Unmaps the view and closes the mapping.
    void release()
    {
        m_view.reset();
        m_mapping.Close();
    }

private:
    template <class Format, int Channels, class Engine = typename RescalerOf<Format, Channels>::type>
    bool pass2();
    bool pass1();
    bool stopAtCheck();
    void fail(PassOutcome outcome, UserMessage message);
    void restoreIfSingle();
    // The file the samples are read from, and whether the results go elsewhere.
    FileHandle source() const { return separate() ? m_in.source : m_in.file; }
    bool separate() const { return m_in.source != kInvalidFile && m_in.source != m_in.file; }
    PcmBufferPool& buffers() { return m_in.buffers ? *m_in.buffers : m_ownBuffers; }

    const NormalizeInput& m_in;
    JobHost& m_host;
    NormalizeResult& m_result;
    PcmBufferPool m_ownBuffers;
    SampleKind m_kind = SampleKind::None;
    int m_channels = 0;
    qint64 m_frameBytes = 0;
    qint64 m_totalFrames = 0;
    qint64 m_fileSize = 0;
    bool m_batch = false;
    bool m_pendingStop = false;
    FileMapping m_mapping;
    MappedView m_view;
    double m_plus[2] = {0, 0};
    double m_minus[2] = {0, 0};
};

// Pass 2 gives a sample of a half-wave x_a / P * T (rounded for integers) where
// |x_a| <= P: with |T - P| below half a step every integer sample keeps its value;
// float samples only with T == P. A silent channel has nothing to change.
bool ChangesNoSample(SampleKind kind, int channels, const double (&plus)[2], const double (&minus)[2],
                     const double (&target)[2])
{
    for (int c = 0; c < channels; ++c) {
        if (plus[c] == 0 && minus[c] == 0)
            continue;
        for (const double divisor : {plus[c], minus[c]}) {
            const bool same = kind == SampleKind::F32 ? target[c] == divisor
                                                      : std::fabs(target[c] - divisor) < 0.5;
            if (!same)
                return false;
        }
    }
    return true;
}

void PassRunner::fail(PassOutcome outcome, UserMessage message)
{
    m_view.reset();
    m_mapping.Close();
    m_result.code = 0;
    m_result.outcome = outcome;
    m_result.message = message;
    m_result.endOperation = true;
}

void PassRunner::restoreIfSingle()
{
    // Nothing of a single file may stay half-gained.
    if (m_batch)
        return;
    m_view.reset();
    m_mapping.Close();
    m_result.restoreAttempted = true;
    m_result.restored = m_host.RestoreWorkingCopy();
}

bool PassRunner::stopAtCheck()
{
    if (m_pendingStop) {
        m_pendingStop = false;
        return true;
    }
    return !Check(&m_host);
}

bool PassRunner::pass1()
{
    m_result.pass = 1;
    if (!m_mapping.Create(source(), false, 0)) {
        fail(PassOutcome::MappingFailed, MappingObjectMessage(GetLastError()));
        return false;
    }
    const WindowPlan plan(m_fileSize, m_in.granularity);
    PassProgress progress(m_host, m_in.batchProgress, m_batch, WidthBits(m_kind), m_channels,
                          plan.count());
    PcmExtremes acc;
    acc.reset(m_kind);
    IoThread io(source(), m_totalFrames * m_frameBytes);
    PrefetchReader reader(io, source(), m_in.dataOffset, m_in.dataOffset + m_totalFrames * m_frameBytes,
                          buffers());
    qint64 next = 0;
    for (int k = 0; k < plan.count() && next < m_totalFrames; ++k) {
        const WindowSpan span = plan.span(k, next, m_in.dataOffset, m_frameBytes, m_totalFrames);
        if (span.empty)
            continue;
        m_view = m_mapping.MapView(span.viewOffset, span.viewLength);
        m_result.lastMappingReadWrite = false;
        if (!m_view) {
            fail(PassOutcome::ViewFailed, {});
            return false;
        }
        progress.beginPass1Window(k, span.endFrame - span.firstFrame);
        for (qint64 j = span.firstFrame; j < span.endFrame; j += kFramesPerCheck) {
            if (stopAtCheck()) {
                fail(PassOutcome::Stopped, {});
                return false;
            }
            const qint64 n = std::min(kFramesPerCheck, span.endFrame - j);
            const uchar* frames = reader.get(m_in.dataOffset + j * m_frameBytes, n * m_frameBytes);
            if (!frames) {
                fail(PassOutcome::ViewFailed, {});
                return false;
            }
            ScanFrames(m_kind, m_channels, frames, n, acc);
            progress.advancePass1(n);
        }
        next = span.endFrame;
        m_view.reset();
        if (stopAtCheck()) {
            fail(PassOutcome::Stopped, {});
            return false;
        }
    }
    m_mapping.Close();
    for (int c = 0; c < 2; ++c) {
        m_result.minValue[c] = acc.minValue[c];
        m_result.maxValue[c] = acc.maxValue[c];
        m_result.minFloat[c] = acc.minFloat[c];
        m_result.maxFloat[c] = acc.maxFloat[c];
    }
    return true;
}

template <class Format, int Channels, class Engine>
bool PassRunner::pass2()
{
    m_result.pass = 2;
    // The mapping is made no larger than the file: reads past the data are
    // bounded instead, so the file never grows. Results that go to another file
    // leave the source mapped read-only.
    if (!m_mapping.Create(source(), !separate(), 0)) {
        fail(PassOutcome::MappingFailed, MappingObjectMessage(GetLastError()));
        return false;
    }
    const WindowPlan plan(m_fileSize, m_in.granularity);
    PassProgress progress(m_host, m_in.batchProgress, m_batch, WidthBits(m_kind), m_channels,
                          plan.count());
    Engine rescaler(source(), m_in.file, m_in.dataOffset, m_in.dataOffset + m_totalFrames * m_frameBytes,
                    plan.granularity(), buffers(), m_plus, m_minus, m_result.target);
    bool stopSeen = false;

    // Returns true when the pass must abandon.
    auto check = [&] {
        if (!stopAtCheck())
            return false;
        if (!m_batch)
            return true;
        // A batch pass 2 reports the stop and finishes the file.
        m_host.BatchStopSeen();
        m_result.batchStopSeen = true;
        if (!stopSeen) {
            stopSeen = true;
            progress.stopSeen();
        }
        return false;
    };
    auto abandon = [&](PassOutcome outcome, UserMessage message = {}) {
        rescaler.stopIo();
        fail(outcome, message);
        restoreIfSingle();
        return false;
    };
    // A read or write of the data that failed (a full disk): said with its reason.
    auto abandonIo = [&] { return abandon(PassOutcome::ViewFailed, WriteErrorMessage(m_in.path, GetLastError())); };

    qint64 next = 0;
    for (int k = 0; k < plan.count() && next < m_totalFrames; ++k) {
        const WindowSpan span = plan.span(k, next, m_in.dataOffset, m_frameBytes, m_totalFrames);
        if (span.empty)
            continue;
        m_view = m_mapping.MapView(span.viewOffset, span.viewLength);
        m_result.lastMappingReadWrite = !separate();
        if (!m_view)
            return abandon(PassOutcome::ViewFailed);
        rescaler.setView(m_view.data(), span.viewOffset);
        progress.beginPass2Window(k, span.endFrame - span.firstFrame);
        for (qint64 j = span.firstFrame; j < span.endFrame; j += kFramesPerCheck) {
            if (check())
                return abandon(PassOutcome::Stopped);
            const qint64 n = std::min(kFramesPerCheck, span.endFrame - j);
            progress.advancePass2(n, span.endFrame - j);
            rescaler.process(j, j + n);
            if (rescaler.ioFailed())
                return abandonIo();
        }
        next = span.endFrame;
        if (next >= m_totalFrames) {
            rescaler.finishAll(m_totalFrames);
            if (rescaler.ioFailed())
                return abandonIo();
        }
        m_view.reset();
        // No check after the last window: nothing is left to abandon.
        if (next < m_totalFrames && check())
            return abandon(PassOutcome::Stopped);
    }
    m_mapping.Close();
    return true;
}

void PassRunner::run()
{
    m_kind = SampleKindFor(m_in.format);
    m_channels = m_in.format.channels;
    m_batch = m_in.levels.batchNormalizing;
    const int bits = WidthBits(m_kind);
    // Decoded Ogg Vorbis (3) and AAC (5) sources end 16-bit work with argument 1.
    m_result.restoreIdleArgument =
        bits == 16 && (m_in.fileType == 3 || m_in.fileType == 5) ? 1 : 0;
    m_result.code = 0;

    if (m_kind == SampleKind::None) {
        m_result.outcome = PassOutcome::Unsupported;
        m_result.message = AnotherFileMessage(sid::kUnsupportedSelectOther, m_in.path);
        m_result.endOperation = true;
        return;
    }
    m_fileSize = GetFileSize64(source());
    if (m_fileSize < 0) {
        fail(PassOutcome::MappingFailed, MappingObjectMessage(GetLastError()));
        return;
    }
    m_result.fileSizeBefore = separate() ? GetFileSize64(m_in.file) : m_fileSize;
    m_frameBytes = qint64(BytesPerSample(m_kind)) * m_channels;
    if (m_in.dataOffset < 0 || m_in.dataSize < 0 || m_in.dataOffset > m_fileSize
        || m_in.dataSize > m_fileSize - m_in.dataOffset) {
        m_result.outcome = PassOutcome::BadInput;
        m_result.message = FileTextMessage(sid::kHasErrors, m_in.path);
        m_result.endOperation = true;
        return;
    }
    m_totalFrames = m_in.dataSize / m_frameBytes;
    if (m_totalFrames == 0) {
        m_result.code = 1;
        m_result.outcome = PassOutcome::NothingToDo;
        return;
    }

    if (!pass1())
        return;

    ChannelPeaks peaks[2];
    for (int c = 0; c < m_channels; ++c) {
        peaks[c] = m_kind == SampleKind::F32
                       ? PeaksFromFloatExtremes(m_result.minFloat[c], m_result.maxFloat[c])
                       : PeaksFromIntExtremes(m_kind, m_result.minValue[c], m_result.maxValue[c]);
        m_plus[c] = peaks[c].plus;
        m_minus[c] = peaks[c].minus;
    }
    const Targets targets =
        ComputeTargets(m_kind, m_channels, m_in.levels, peaks[0], peaks[1], &m_host);
    m_result.target[0] = targets.left;
    m_result.target[1] = targets.right;
    // A stop the searches' pump reported is acted on at the first check of pass 2.
    m_pendingStop = targets.stopSeen;
    m_result.unchanged = ChangesNoSample(m_kind, m_channels, m_plus, m_minus, m_result.target);
    if (m_result.unchanged && !separate()) {
        // The working copy or the file stays byte for byte as it was.
        m_result.code = 1;
        m_result.outcome = PassOutcome::NothingToDo;
        return;
    }

    bool ok = false;
    const bool stereo = m_channels == 2;
    switch (m_kind) {
    case SampleKind::U8:
        ok = stereo ? pass2<U8Format, 2, DirectRescaler<U8Direct, 2>>()
                    : pass2<U8Format, 1, DirectRescaler<U8Direct, 1>>();
        break;
    case SampleKind::S16: ok = stereo ? pass2<S16Format, 2>() : pass2<S16Format, 1>(); break;
    case SampleKind::S24: ok = stereo ? pass2<S24Format, 2>() : pass2<S24Format, 1>(); break;
    case SampleKind::S32: ok = stereo ? pass2<S32Format, 2>() : pass2<S32Format, 1>(); break;
    case SampleKind::F32:
        ok = stereo ? pass2<F32Format, 2, DirectRescaler<F32Direct, 2>>()
                    : pass2<F32Format, 1, DirectRescaler<F32Direct, 1>>();
        break;
    default: break;
    }
    if (!ok)
        return;
    m_result.code = 1;
    m_result.outcome = PassOutcome::Done;
}

} // namespace

NormalizeResult NormalizePcmData(const NormalizeInput& input, JobHost* host)
{
    JobHost none;
    JobHost& h = host ? *host : none;
    NormalizeResult result;
    PassRunner runner(input, h, result);
    try {
        runner.run();
    } catch (...) {
        // A single file's pass 2 must not leave the working copy half-gained.
        runner.release();
        result.code = 2;
        result.outcome = PassOutcome::Exception;
        result.endOperation = false;
        if (result.pass == 2 && !input.levels.batchNormalizing) {
            result.restoreAttempted = true;
            result.restored = h.RestoreWorkingCopy();
        }
    }
    return result;
}

} // namespace plenvo::engine
