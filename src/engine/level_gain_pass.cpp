#include "engine/level_gain_pass.h"

#include "engine/engine_host.h"
#include "engine/level_tables.h"
#include "engine/pass_progress.h"
#include "engine/pcm_extremes.h"
#include "engine/pcm_windows.h"
#include "platform/system/mapped_file.h"
#include "platform/system/win_error.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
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
    // 0.0, -0.0 and NaN are passed over.
    static int Sign(Value v) { return (v > 0.0f) - (v < 0.0f); }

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

#if defined(__SSE2__)
// 16-bit runs four samples at a time; the result is the scalar one, sample for
// sample (near-halves take the exact expression).
template <>
void ApplyRun<S16Format>(uchar* p, qint64 count, int stride, const uchar* limit,
                         const S16Format::Scale& scale)
{
    const __m128d ratio = _mm_set1_pd(scale.ratio);
    const __m128d lo = _mm_set1_pd(-32768.0), hi = _mm_set1_pd(32767.0);
    const __m128d half = _mm_set1_pd(0.5), one = _mm_set1_pd(1.0);
    const __m128d absMask = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFFll));
    const __m128d tolerance = _mm_set1_pd(S16Format::Scale::kTieTolerance);
    auto round2 = [&](__m128d x, int& ties) {
        __m128d v = _mm_min_pd(_mm_max_pd(_mm_mul_pd(x, ratio), lo), hi);
        const __m128d t = _mm_cvtepi32_pd(_mm_cvttpd_epi32(v));
        const __m128d f = _mm_sub_pd(v, t);
        const __m128d distance = _mm_and_pd(_mm_sub_pd(_mm_and_pd(f, absMask), half), absMask);
        ties |= _mm_movemask_pd(_mm_cmple_pd(distance, tolerance));
        const __m128d up = _mm_and_pd(_mm_cmpge_pd(f, half), one);
        const __m128d down = _mm_and_pd(_mm_cmple_pd(f, _mm_sub_pd(_mm_setzero_pd(), half)), one);
        return _mm_cvttpd_epi32(_mm_sub_pd(_mm_add_pd(t, up), down));
    };
    qint64 i = 0;
    if (stride == 4) {
        // Stereo: the run's samples are the low halves of four 32-bit frames (the
        // other halves are written back as they are). A 16-byte load from the
        // right channel reaches 2 bytes into the frame after the run.
        const __m128i keepOther = _mm_set1_epi32(int(0xFFFF0000u));
        for (; i + 4 <= count && p + 16 <= limit; i += 4, p += 16) {
            const __m128i frames = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const __m128i x = _mm_srai_epi32(_mm_slli_epi32(frames, 16), 16);
            int ties = 0;
            const __m128i a = round2(_mm_cvtepi32_pd(x), ties);
            const __m128i b = round2(_mm_cvtepi32_pd(_mm_shuffle_epi32(x, 0xEE)), ties);
            const __m128i y = _mm_unpacklo_epi64(a, b);
            const __m128i out = _mm_or_si128(_mm_and_si128(frames, keepOther),
                                             _mm_and_si128(y, _mm_set1_epi32(0xFFFF)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p), out);
            if (ties) {
                alignas(16) int32_t xs[4];
                _mm_store_si128(reinterpret_cast<__m128i*>(xs), x);
                for (int k = 0; k < 4; ++k)
                    samples::WriteS16(p + 4 * k, scale.exact(double(xs[k])));
            }
        }
    } else if (stride == 2) {
        for (; i + 4 <= count; i += 4, p += 8) {
            const __m128i s16 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
            const __m128i x = _mm_srai_epi32(_mm_unpacklo_epi16(s16, s16), 16);
            int ties = 0;
            const __m128i a = round2(_mm_cvtepi32_pd(x), ties);
            const __m128i b = round2(_mm_cvtepi32_pd(_mm_shuffle_epi32(x, 0xEE)), ties);
            const __m128i y = _mm_unpacklo_epi64(a, b);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packs_epi32(y, y));
            if (ties) {
                alignas(16) int32_t xs[4];
                _mm_store_si128(reinterpret_cast<__m128i*>(xs), x);
                for (int k = 0; k < 4; ++k)
                    samples::WriteS16(p + 2 * k, scale.exact(double(xs[k])));
            }
        }
    }
    for (; i < count; ++i, p += stride)
        scale.apply(p);
}
#endif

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

    Rescaler(FileHandle fd, qint64 dataOffset, qint64 granularity, const double (&plus)[2],
             const double (&minus)[2], const double (&target)[2])
        : m_fd(fd), m_dataOffset(dataOffset),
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

class PassRunner {
public:
    PassRunner(const NormalizeInput& input, EngineHost& host, NormalizeResult& result)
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
    template <class Format, int Channels>
    bool pass2();
    bool pass1();
    bool stopAtCheck();
    void fail(PassOutcome outcome, EngineMessage message);
    void restoreIfSingle();

    const NormalizeInput& m_in;
    EngineHost& m_host;
    NormalizeResult& m_result;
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

void PassRunner::fail(PassOutcome outcome, EngineMessage message)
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
    return !m_host.Checkpoint();
}

bool PassRunner::pass1()
{
    m_result.pass = 1;
    if (!m_mapping.Create(m_in.file, false, 0)) {
        fail(PassOutcome::MappingFailed, MappingObjectMessage(GetLastError()));
        return false;
    }
    const WindowPlan plan(m_fileSize, m_in.granularity);
    PassProgress progress(m_host, m_in.batchProgress, m_batch, WidthBits(m_kind), m_channels,
                          plan.count());
    PcmExtremes acc;
    acc.reset(m_kind);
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
        const uchar* base = m_view.data() + (m_in.dataOffset - span.viewOffset);
        for (qint64 j = span.firstFrame; j < span.endFrame; j += kFramesPerCheck) {
            if (stopAtCheck()) {
                fail(PassOutcome::Stopped, {});
                return false;
            }
            const qint64 n = std::min(kFramesPerCheck, span.endFrame - j);
            ScanFrames(m_kind, m_channels, base + j * m_frameBytes, n, acc);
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

template <class Format, int Channels>
bool PassRunner::pass2()
{
    m_result.pass = 2;
    // The mapping is made no larger than the file: reads past the data are
    // bounded instead, so the file never grows.
    if (!m_mapping.Create(m_in.file, true, 0)) {
        fail(PassOutcome::MappingFailed, MappingObjectMessage(GetLastError()));
        return false;
    }
    const WindowPlan plan(m_fileSize, m_in.granularity);
    PassProgress progress(m_host, m_in.batchProgress, m_batch, WidthBits(m_kind), m_channels,
                          plan.count());
    Rescaler<Format, Channels> rescaler(m_in.file, m_in.dataOffset, plan.granularity(), m_plus, m_minus,
                                        m_result.target);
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
    auto abandon = [&](PassOutcome outcome) {
        fail(outcome, {});
        restoreIfSingle();
        return false;
    };

    qint64 next = 0;
    for (int k = 0; k < plan.count() && next < m_totalFrames; ++k) {
        const WindowSpan span = plan.span(k, next, m_in.dataOffset, m_frameBytes, m_totalFrames);
        if (span.empty)
            continue;
        m_view = m_mapping.MapView(span.viewOffset, span.viewLength);
        m_result.lastMappingReadWrite = true;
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
                return abandon(PassOutcome::ViewFailed);
        }
        next = span.endFrame;
        if (next >= m_totalFrames) {
            rescaler.finishAll(m_totalFrames);
            if (rescaler.ioFailed())
                return abandon(PassOutcome::ViewFailed);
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
        m_result.message = FileTextMessage(sid::kUnsupportedSelectOther, true);
        m_result.endOperation = true;
        return;
    }
    m_fileSize = GetFileSize64(m_in.file);
    if (m_fileSize < 0) {
        fail(PassOutcome::MappingFailed, MappingObjectMessage(GetLastError()));
        return;
    }
    m_result.fileSizeBefore = m_fileSize;
    m_frameBytes = qint64(BytesPerSample(m_kind)) * m_channels;
    if (m_in.dataOffset < 0 || m_in.dataSize < 0 || m_in.dataOffset > m_fileSize
        || m_in.dataSize > m_fileSize - m_in.dataOffset) {
        m_result.outcome = PassOutcome::BadInput;
        m_result.message = FileTextMessage(sid::kHasErrors);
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

    bool ok = false;
    const bool stereo = m_channels == 2;
    switch (m_kind) {
    case SampleKind::U8: ok = stereo ? pass2<U8Format, 2>() : pass2<U8Format, 1>(); break;
    case SampleKind::S16: ok = stereo ? pass2<S16Format, 2>() : pass2<S16Format, 1>(); break;
    case SampleKind::S24: ok = stereo ? pass2<S24Format, 2>() : pass2<S24Format, 1>(); break;
    case SampleKind::S32: ok = stereo ? pass2<S32Format, 2>() : pass2<S32Format, 1>(); break;
    case SampleKind::F32: ok = stereo ? pass2<F32Format, 2>() : pass2<F32Format, 1>(); break;
    default: break;
    }
    if (!ok)
        return;
    m_result.code = 1;
    m_result.outcome = PassOutcome::Done;
}

} // namespace

NormalizeResult NormalizePcmData(const NormalizeInput& input, EngineHost& host)
{
    NormalizeResult result;
    PassRunner runner(input, host, result);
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
            result.restored = host.RestoreWorkingCopy();
        }
    }
    return result;
}

} // namespace plenvo::engine
