// Pass 2 runs block by block through SIMD kernels that hand near-halves back.
// These tests hold the fast paths to the plain per-sample rule, round(x / x_a *
// y_a) limited to the width (8-bit: the unrounded anchor value; float: no
// rounding): the kernels lane by lane (every processor form this machine runs),
// and the whole pass over many half-wave shapes in every layout, mapped whole and
// in windows, against the plain model.
#include "engine/level_gain_int_simd.h"
#include "engine/level_gain_pass.h"
#include "engine/pcm_background_io.h"
#include "engine/level_gain_s16_simd.h"
#include "engine/pcm_extremes.h"
#include "engine/wav_file.h"
#include "engine_test_support.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <limits>
#include <random>

using namespace plenvo;
using namespace plenvo::engine;
using namespace enginetest;

namespace {

#if defined(PLENVO_S16_BLOCK_KERNELS)

std::vector<const s16simd::Kernels*> KernelsOfThisMachine()
{
    std::vector<const s16simd::Kernels*> all{&s16simd::Sse2Kernels()};
    if (s16simd::Avx2Kernels() && s16simd::ProcessorHasAvx2())
        all.push_back(s16simd::Avx2Kernels());
    return all;
}

TEST(PassKernels, SplitTakesFramesApartAtAnyAlignment)
{
    std::mt19937 rng(3);
    for (const s16simd::Kernels* k : KernelsOfThisMachine()) {
        for (int channels : {1, 2}) {
            for (int offset : {0, 1, 2, 3}) {
                const qint64 frames = 77;
                std::vector<uchar> bytes(size_t(frames * channels * 2 + offset));
                for (uchar& b : bytes)
                    b = uchar(rng());
                std::vector<int16_t> left(frames + 16), right(frames + 16);
                k->split(bytes.data() + offset, frames, channels, left.data(), right.data());
                for (qint64 i = 0; i < frames; ++i) {
                    const uchar* f = bytes.data() + offset + i * channels * 2;
                    ASSERT_EQ(left[size_t(i)], int16_t(samples::ReadS16(f))) << k->name;
                    if (channels == 2)
                        ASSERT_EQ(right[size_t(i)], int16_t(samples::ReadS16(f + 2))) << k->name;
                }
            }
        }
    }
}

std::vector<const intsimd::Kernels*> IntKernelsOfThisMachine()
{
    std::vector<const intsimd::Kernels*> all{&intsimd::Sse2Kernels()};
    if (intsimd::Avx2Kernels() && s16simd::ProcessorHasAvx2())
        all.push_back(intsimd::Avx2Kernels());
    if (intsimd::Avx512Kernels() && s16simd::ProcessorHasAvx512())
        all.push_back(intsimd::Avx512Kernels());
    return all;
}

// The rule as written for a lane of an integer width: y_a = round(x_a / P * T),
// y = round(x / x_a * y_a), limited to the width; anchor 0 keeps the sample.
int32_t PlainAnchored(int32_t x, int32_t xa, double plus, double minus, double target, double lo, double hi)
{
    if (xa == 0)
        return x;
    const double ya = RoundHalfAway(double(xa) / (xa > 0 ? plus : minus) * target);
    return int32_t(std::clamp(RoundHalfAway(double(x) / double(xa) * ya), lo, hi));
}

template <class Lane>
void CheckAnchoredKernels(int bits)
{
    std::mt19937 rng(bits);
    const double fs = std::ldexp(1.0, bits - 1);
    const double lo = -fs, hi = fs - 1;
    for (const intsimd::Kernels* k : IntKernelsOfThisMachine()) {
        for (int round = 0; round < 60; ++round) {
            // Peaks and targets: full scale, small (exact halves: x_a / P * T and
            // x / x_a * y_a on k + 1/2), targets beyond full scale, and targets
            // too large for the kernels' rounding (the scalar way).
            const int shape = round % 5;
            const auto upTo = [&](double top) { return double(std::uniform_int_distribution<int64_t>(1, int64_t(top))(rng)); };
            const double plus = shape == 1 ? 2 : upTo(hi);
            const double minus = shape == 1 ? 4 : upTo(fs);
            const double target = shape == 1 ? 3
                                  : shape == 2 ? hi * 1.5
                                  : shape == 4 ? 4e15
                                               : std::uniform_real_distribution<double>(1, hi)(rng);
            const intsimd::AnchoredScale scale = intsimd::MakeAnchoredScale(target, plus, minus, lo, hi);
            for (qint64 n : {0, 1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 1000}) {
                std::vector<Lane> x(size_t(n) + 8), a(size_t(n) + 8);
                for (qint64 i = 0; i < n; ++i) {
                    const int sign = rng() & 1 ? 1 : -1;
                    const double limit = sign > 0 ? plus : minus;
                    int32_t xa = int32_t(sign * std::uniform_int_distribution<int64_t>(1, int64_t(limit))(rng));
                    if (rng() % 8 == 0)
                        xa = 0; // zeros and samples passed through
                    const int64_t m = xa == 0 ? std::uniform_int_distribution<int64_t>(-int64_t(fs), int64_t(hi))(rng)
                                              : rng() % 4 == 0 ? std::max<int64_t>(1, std::abs(int64_t(xa)) / 2)
                                                               : std::uniform_int_distribution<int64_t>(1, std::abs(int64_t(xa)))(rng);
                    x[size_t(i)] = Lane(xa == 0 ? m : sign * m);
                    a[size_t(i)] = Lane(xa);
                }
                std::vector<int32_t> y(size_t(n) + 8, 0x5A5A5A5A);
                std::vector<uint32_t> ties(size_t(n) + 8);
                qint64 count;
                if constexpr (sizeof(Lane) == 2)
                    count = k->rescale16(x.data(), a.data(), n, scale, y.data(), ties.data());
                else
                    count = k->rescale32(x.data(), a.data(), n, scale, y.data(), ties.data());
                std::vector<bool> handedBack(static_cast<size_t>(n));
                for (qint64 t = 0; t < count; ++t) {
                    ASSERT_LT(ties[size_t(t)], uint32_t(n)) << k->name;
                    handedBack[ties[size_t(t)]] = true;
                }
                for (qint64 i = 0; i < n; ++i) {
                    int32_t one = 0;
                    const bool stored = intsimd::RescaleAnchored(x[size_t(i)], a[size_t(i)], scale, one);
                    const int32_t plain = PlainAnchored(x[size_t(i)], a[size_t(i)], plus, minus, target, lo, hi);
                    if (stored)
                        ASSERT_EQ(one, plain) << "x " << x[size_t(i)] << " xa " << a[size_t(i)];
                    if (!handedBack[size_t(i)])
                        ASSERT_EQ(y[size_t(i)], plain) << k->name << " bits " << bits << " x " << x[size_t(i)]
                                                       << " xa " << a[size_t(i)] << " T " << target;
                }
            }
        }
    }
}

TEST(PassKernels, AnchoredLanesFollowThePlainRuleOrAreHandedBack)
{
    CheckAnchoredKernels<int16_t>(16);
    CheckAnchoredKernels<int32_t>(24);
    CheckAnchoredKernels<int32_t>(32);
}

TEST(PassKernels, EverySixteenBitSampleOfAnAnchorFollowsThePlainRule)
{
    // Every x of an anchor's half-wave, for anchors at the extremes and small
    // ones, with targets whose results come close to halves; the 16-bit kernels
    // round in a narrower type and must hand back whatever that could change.
    std::mt19937 rng(7);
    const double targets[] = {32767, 32766.5, 16384.25, 1000.5, 3, 24575.999, 40000};
    const int32_t anchors[] = {32767, -32768, 32766, -32767, 12345, -9999, 257, 3, -2, 1};
    for (const intsimd::Kernels* k : IntKernelsOfThisMachine()) {
        for (const double target : targets) {
            const double plus = std::uniform_int_distribution<int>(12345, 32767)(rng);
            const double minus = std::uniform_int_distribution<int>(12345, 32768)(rng);
            const intsimd::AnchoredScale scale = intsimd::MakeAnchoredScale(target, plus, minus, -32768, 32767);
            for (const int32_t xa : anchors) {
                const int32_t sign = xa > 0 ? 1 : -1;
                const qint64 n = std::abs(xa);
                std::vector<int16_t> x(size_t(n) + 8), a(size_t(n) + 8, int16_t(xa));
                for (qint64 i = 0; i < n; ++i)
                    x[size_t(i)] = int16_t(sign * (i + 1));
                std::vector<int32_t> y(size_t(n) + 8);
                std::vector<uint32_t> ties(size_t(n) + 8);
                const qint64 count = k->rescale16(x.data(), a.data(), n, scale, y.data(), ties.data());
                std::vector<bool> back(static_cast<size_t>(n));
                for (qint64 t = 0; t < count; ++t)
                    back[ties[size_t(t)]] = true;
                // Handing back is for near-halves only, not a way out.
                EXPECT_LE(count, n / 16 + 2) << k->name << " xa " << xa << " T " << target;
                for (qint64 i = 0; i < n; ++i)
                    if (!back[size_t(i)])
                        ASSERT_EQ(y[size_t(i)], PlainAnchored(x[size_t(i)], xa, plus, minus, target, -32768, 32767))
                            << k->name << " x " << x[size_t(i)] << " xa " << xa << " T " << target;
            }
        }
    }
}

TEST(PassKernels, TwentyFourAndThirtyTwoBitExtremesMatchAPlainLoopAtAnyLength)
{
    // The scans go by slices of 1024 frames and vectors of 4 or 8 samples; the
    // extremes sit in the vector part, the tail, or the next slice's first frame.
    std::mt19937 rng(24);
    for (const int bits : {24, 32})
    for (const int channels : {1, 2}) {
        const int32_t low = bits == 24 ? -8388608 : INT32_MIN, high = bits == 24 ? 8388607 : INT32_MAX;
        const SampleKind kind = bits == 24 ? SampleKind::S24 : SampleKind::S32;
        for (const qint64 frames : {1, 3, 4, 5, 1023, 1024, 1025, 2051}) {
            for (const qint64 where : {qint64(0), frames / 2, frames - 1}) {
                std::vector<int32_t> v(size_t(frames * channels));
                for (int32_t& s : v)
                    s = std::uniform_int_distribution<int32_t>(-1000, 1000)(rng);
                v[size_t(where * channels)] = low;
                v[size_t(where * channels + channels - 1)] = channels == 2 ? high : v[size_t(where)];
                if (channels == 1 && where != frames - 1)
                    v[size_t(frames - 1)] = high;
                std::vector<uchar> bytes(v.size() * size_t(bits / 8));
                for (size_t i = 0; i < v.size(); ++i)
                    bits == 24 ? samples::WriteS24(bytes.data() + 3 * i, v[i])
                               : samples::WriteS32(bytes.data() + 4 * i, v[i]);
                PcmExtremes acc;
                acc.reset(kind);
                ScanFrames(kind, channels, bytes.data(), frames, acc);
                for (int c = 0; c < channels; ++c) {
                    int32_t mn = 0, mx = 0;
                    for (qint64 j = 0; j < frames; ++j) {
                        mn = std::min(mn, v[size_t(j * channels + c)]);
                        mx = std::max(mx, v[size_t(j * channels + c)]);
                    }
                    EXPECT_EQ(acc.minValue[c], mn) << bits << " " << channels << " " << frames << " " << where;
                    EXPECT_EQ(acc.maxValue[c], mx) << bits << " " << channels << " " << frames << " " << where;
                }
            }
        }
    }
}

// Runs of either sign and of zeros, 1 to `longest` lanes each, with the
// width's extremes among them.
template <class Lane>
std::vector<Lane> HalfWaves(std::mt19937& rng, size_t n, int longest)
{
    std::vector<Lane> x;
    while (x.size() < n) {
        const int len = std::uniform_int_distribution<int>(1, longest)(rng);
        const int sign = std::uniform_int_distribution<int>(-1, 1)(rng);
        for (int i = 0; i < len && x.size() < n; ++i) {
            const int pick = std::uniform_int_distribution<int>(0, 40)(rng);
            const Lane mag = pick == 0 ? std::numeric_limits<Lane>::max()
                                       : Lane(std::uniform_int_distribution<int>(1, 30000)(rng));
            const Lane low = pick == 0 ? std::numeric_limits<Lane>::min() : Lane(-mag);
            x.push_back(sign > 0 ? mag : sign < 0 ? low : Lane(0));
        }
    }
    return x;
}

// The anchors of every lane as the pass finds them block by block: the forward
// sweep over each block, the backward one over the half-waves it closed.
template <class Lane, class Prefix, class Settle>
std::vector<Lane> AnchorsByBlocks(const std::vector<Lane>& x, const std::vector<qint64>& cuts, Prefix prefix,
                                  Settle settle)
{
    const qint64 n = qint64(x.size());
    std::vector<Lane> xs(x), f(size_t(n) + 64, Lane(0x5A5A));
    xs.resize(size_t(n) + 64, Lane(7));
    qint64 start = 0;
    int sign = 0;
    qint64 from = 0;
    for (const qint64 to : cuts) {
        const Lane carry = from > 0 ? f[size_t(from - 1)] : Lane(0);
        const intsimd::RunStarts r = prefix(xs.data(), from, to, sign, carry, f.data());
        if (r.first >= 0) {
            settle(xs.data(), start, r.last, f.data());
            start = r.last;
        }
        sign = (xs[size_t(to - 1)] > 0) - (xs[size_t(to - 1)] < 0);
        if (sign == 0)
            start = to;
        from = to;
    }
    settle(xs.data(), start, n, f.data());
    f.resize(size_t(n));
    return f;
}

template <class Lane>
void ExpectAnchorsOfTheirHalfWaves(const intsimd::Kernels& k)
{
    auto prefix = [&](auto... a) {
        if constexpr (sizeof(Lane) == 2)
            return k.prefix16(a...);
        else
            return k.prefix32(a...);
    };
    auto settle = [&](auto... a) {
        if constexpr (sizeof(Lane) == 2)
            k.settle16(a...);
        else
            k.settle32(a...);
    };
    std::mt19937 rng(sizeof(Lane));
    for (const int longest : {1, 3, 12, 90}) {
        for (int round = 0; round < 20; ++round) {
            const size_t n = std::uniform_int_distribution<size_t>(1, 700)(rng);
            const std::vector<Lane> x = HalfWaves<Lane>(rng, n, longest);
            // The plain rule: the run's largest sample, smallest when negative.
            std::vector<Lane> want(n);
            for (size_t i = 0; i < n;) {
                size_t j = i;
                Lane e = x[i];
                const auto sgn = [](Lane v) { return (v > 0) - (v < 0); };
                for (; j < n && sgn(x[j]) == sgn(x[i]); ++j)
                    e = sgn(x[i]) > 0 ? std::max(e, x[j]) : std::min(e, x[j]);
                std::fill(want.begin() + qint64(i), want.begin() + qint64(j), e);
                i = j;
            }
            // Blocks of 1 lane to longer than a vector, cut anywhere.
            std::vector<qint64> cuts;
            for (qint64 at = 0; at < qint64(n);) {
                const qint64 step = std::uniform_int_distribution<qint64>(1, round % 2 ? 5 : 80)(rng);
                at = std::min<qint64>(qint64(n), at + step);
                cuts.push_back(at);
            }
            EXPECT_EQ(AnchorsByBlocks(x, cuts, prefix, settle), want)
                << k.name << " lanes of " << sizeof(Lane) << " bytes, runs up to " << longest;
        }
    }
}

TEST(PassKernels, EveryLaneTakesItsHalfWavesExtremeWhereverTheBlocksEnd)
{
    for (const intsimd::Kernels* k : IntKernelsOfThisMachine()) {
        ExpectAnchorsOfTheirHalfWaves<int16_t>(*k);
        ExpectAnchorsOfTheirHalfWaves<int32_t>(*k);
    }
}

TEST(PassKernels, ExactHalvesOfTheAnchoredRuleAreHandedBack)
{
    // T / P = 1/2: odd anchors give y_a on a half; x_a = 2, y_a = 3 (T / P =
    // 3/2) puts x = 1 on 1.5.
    struct Case {
        int32_t x, xa;
        double plus, target;
    } const cases[] = {{1, 1, 2, 1}, {-3, -3, 2, 1}, {1, 2, 2, 3}, {-1, -2, 2, 3}, {5, 10, 10, 3}};
    for (const intsimd::Kernels* k : IntKernelsOfThisMachine()) {
        for (const Case& c : cases) {
            const intsimd::AnchoredScale s = intsimd::MakeAnchoredScale(c.target, c.plus, c.plus, -32768, 32767);
            int32_t x[8] = {c.x}, a[8] = {c.xa}, y[8];
            uint32_t ties[8];
            EXPECT_EQ(k->rescale32(x, a, 1, s, y, ties), 1) << k->name << " x " << c.x << " xa " << c.xa;
        }
    }
}

TEST(PassKernels, TwentyFourAndThirtyTwoBitFramesSplitAndPackAtAnyLength)
{
    std::mt19937 rng(24);
    for (const intsimd::Kernels* k : IntKernelsOfThisMachine()) {
        for (int channels : {1, 2}) {
            for (qint64 frames : {0, 1, 3, 4, 5, 8, 9, 10, 11, 17, 77}) {
                for (int bytes : {3, 4}) {
                    const size_t size = size_t(frames * channels * bytes);
                    std::vector<uchar> src(size + 1);
                    for (uchar& b : src)
                        b = uchar(rng());
                    // Exactly the frames: a read past them would be caught by
                    // the sanitizers.
                    std::vector<uchar> exact(src.begin(), src.begin() + qint64(size));
                    std::vector<int32_t> l(size_t(frames) + 8), r(size_t(frames) + 8);
                    (bytes == 3 ? k->split24 : k->split32)(exact.data(), frames, channels, l.data(), r.data());
                    for (qint64 i = 0; i < frames; ++i) {
                        const uchar* f = exact.data() + i * channels * bytes;
                        const auto read = [&](const uchar* p) {
                            return bytes == 3 ? samples::ReadS24(p) : samples::ReadS32(p);
                        };
                        ASSERT_EQ(l[size_t(i)], read(f)) << k->name << " bytes " << bytes;
                        if (channels == 2)
                            ASSERT_EQ(r[size_t(i)], read(f + bytes)) << k->name << " bytes " << bytes;
                    }
                    if (bytes == 3) {
                        std::vector<uchar> out(size + 16, 0xEE);
                        k->pack24(l.data(), r.data(), channels, frames, out.data());
                        ASSERT_TRUE(std::equal(exact.begin(), exact.end(), out.begin())) << k->name;
                    }
                }
            }
        }
    }
}

#endif

// Half-wave shapes: runs of one sign whose lengths sit on and next to the
// boundaries the block path cares about (the kernels' strides, the 64-sample
// sign words, the 4096-frame blocks, runs longer than what is held), with equal
// extremes, full-scale extremes, small values (many exact halves) and zeros.
std::vector<double> ShapedChannel(std::mt19937& rng, qint64 frames)
{
    static const qint64 lengths[] = {1, 1, 2, 3, 4, 5, 7, 8, 9, 12, 15, 16, 17, 31, 32, 33,
                                     63, 64, 65, 127, 200, 1000, 4095, 4096, 4097, 9000};
    std::vector<double> v;
    v.reserve(size_t(frames));
    int sign = rng() & 1 ? 1 : -1;
    while (qint64(v.size()) < frames) {
        qint64 len = lengths[std::uniform_int_distribution<size_t>(0, std::size(lengths) - 1)(rng)];
        // Short runs are the common case of music.
        if (rng() % 3)
            len = std::min<qint64>(len, 17);
        const int kind = int(rng() % 8);
        int cap;
        switch (kind) {
        case 0: cap = 8; break;        // tiny values: exact halves
        case 1: cap = 32768; break;    // full scale
        default: cap = std::uniform_int_distribution<int>(1, 30000)(rng); break;
        }
        const int s = kind == 7 ? 0 : sign;
        const int constant = std::uniform_int_distribution<int>(1, std::max(1, cap - 1))(rng);
        for (qint64 i = 0; i < len && qint64(v.size()) < frames; ++i) {
            int m;
            if (kind == 2)
                m = constant; // every sample an extreme
            else if (kind == 1 && i == len / 2)
                m = s > 0 ? 32767 : 32768;
            else
                m = std::uniform_int_distribution<int>(1, s > 0 ? std::min(cap, 32767) : cap)(rng);
            v.push_back(double(s * m));
        }
        if (s != 0)
            sign = -sign;
    }
    return v;
}


class PassEquivalence : public ::testing::Test {
public:
    QTemporaryDir dir;
    int serial = 0;
    // Shared by the runs that take the run's buffers: each gets those the
    // previous runs left, with their bytes.
    PcmBufferPool pool;

    enum class Into {
        Place,       // rescaled in place, the pass's own buffers
        PlacePooled, // in place, the shared buffers
        Copy,        // read from the file, written into another one (shared buffers)
        Threaded,    // in place, the shared buffers, reads and writes on the I/O thread
    };

    // Runs the pass over a WAV of these samples; returns the data afterwards.
    QByteArray Normalize(const WavSpec& wav, const QByteArray& data, const LevelSettings& levels,
                         qint64 granularity, NormalizeResult& result, Into into = Into::Place)
    {
        const QString path = dir.filePath(QStringLiteral("e%1.wav").arg(++serial));
        const QByteArray bytes = BuildWav(wav, data);
        EXPECT_TRUE(WriteWholeFile(path, bytes));
        ScopedFile fd(OpenReadWrite(path));
        const WavOpenInfo info = AnalyzeWavFile(fd.get());
        // The copy holds the bytes around the data; its data is garbage that
        // every frame must overwrite.
        const QString copyPath = path + ".out";
        QByteArray around = bytes;
        for (qint64 i = 0; i < info.dataSize; ++i)
            around[int(info.dataOffset + i)] = char(0xA5 ^ (i * 7));
        ScopedFile out;
        if (into == Into::Copy) {
            EXPECT_TRUE(WriteWholeFile(copyPath, around));
            out.reset(OpenReadWrite(copyPath));
        }
        NormalizeInput in;
        in.file = into == Into::Copy ? out.get() : fd.get();
        in.source = into == Into::Copy ? fd.get() : kInvalidFile;
        in.buffers = into == Into::Place ? nullptr : &pool;
        // Short data is read and written on the caller's thread unless told.
        IoThread::SetThreadFromForTests(into == Into::Threaded ? 1 : 0);
        in.dataOffset = info.dataOffset;
        in.dataSize = info.dataSize;
        in.format = {info.channels, info.bitsPerSample, info.formatTag};
        in.levels = levels;
        in.granularity = granularity;
        ScriptedJobHost host;
        {
            GranularityScope g(granularity > 0 ? granularity : kAllocationGranularity);
            result = NormalizePcmData(in, &host);
        }
        IoThread::SetThreadFromForTests(0);
        fd.reset();
        out.reset();
        if (into != Into::Copy)
            return ReadWholeFile(path).mid(int(info.dataOffset), int(info.dataSize));
        // The source is as it was; the copy's bytes around the whole frames too.
        EXPECT_TRUE(ReadWholeFile(path) == bytes);
        const QByteArray written = ReadWholeFile(copyPath);
        const qint64 frame = qint64(info.bitsPerSample / 8) * info.channels;
        const qint64 end = info.dataOffset + info.dataSize / frame * frame;
        EXPECT_TRUE(written.left(int(info.dataOffset)) == around.left(int(info.dataOffset)));
        EXPECT_TRUE(written.mid(int(end)) == around.mid(int(end)));
        return written.mid(int(info.dataOffset), int(info.dataSize));
    }
};

// The shapes in another layout: 8-bit keeps the sign of small values, 24 and
// 32-bit fill the low bits, float adds a few NaNs and infinities (no level, left
// as they are).
double InLayout(SampleKind k, double v, std::mt19937& rng)
{
    const int sign = (v > 0) - (v < 0);
    switch (k) {
    case SampleKind::U8: {
        double b = std::round(v / 256);
        if (b == 0)
            b = sign;
        return std::clamp(128 + b, 0.0, 255.0);
    }
    case SampleKind::S24:
        return std::clamp(v * 256 + sign * double(rng() % 256), -8388608.0, 8388607.0);
    case SampleKind::S32:
        return std::clamp(v * 65536 + sign * double(rng() % 65536), -2147483648.0, 2147483647.0);
    case SampleKind::F32:
        switch (rng() % 1000) {
        case 0: return std::nan("");
        case 1: return HUGE_VAL;
        case 2: return -HUGE_VAL;
        default: return v / 32768.0;
        }
    default:
        return v;
    }
}

// A target on the 16-bit scale in the layout's units (float: 2147483647 for 1.0).
double TargetIn(SampleKind k, double t)
{
    switch (k) {
    case SampleKind::U8: return t / 32767 * 127;
    case SampleKind::S24: return t * 256;
    case SampleKind::S32: return t * 65536;
    case SampleKind::F32: return t / 32767 * 2147483647.0;
    default: return t;
    }
}

std::string LayoutName(const ::testing::TestParamInfo<SampleKind>& i)
{
    static const char* const names[] = {"none", "u8", "s16", "s24", "s32", "f32"};
    return names[int(i.param)];
}

class PassEquivalenceLayouts : public PassEquivalence, public ::testing::WithParamInterface<SampleKind> {};

TEST_P(PassEquivalenceLayouts, PassFollowsThePlainModelForManyShapes)
{
    const SampleKind kind = GetParam();
    std::mt19937 rng(2024 + int(kind));
    // Targets: below and at full scale, fractional, and above it (saturation).
    const double targets[][2] = {{32767, 32767}, {20000.5, 9999.25}, {45000, 31000.75},
                                 {3, 1}, {32766.5, 40000}};
    for (int channels : {1, 2}) {
        for (const auto& t : targets) {
            for (int variant = 0; variant < 3; ++variant) {
                const qint64 frames = std::uniform_int_distribution<qint64>(20000, 45000)(rng);
                std::vector<double> ch[2] = {ShapedChannel(rng, frames), ShapedChannel(rng, frames)};
                std::vector<double> interleaved(size_t(frames * channels));
                for (qint64 i = 0; i < frames; ++i)
                    for (int c = 0; c < channels; ++c)
                        interleaved[size_t(i * channels + c)] = InLayout(kind, ch[c][size_t(i)], rng);
                const QByteArray data = Encode(kind, interleaved);
                WavSpec wav = WavLayoutFor(kind, channels);
                // Variant 1: odd data offset; variant 2: a chunk after the data.
                if (variant == 1)
                    wav.before = Chunk("junk", QByteArray(3, 'j'), false);
                if (variant == 2)
                    wav.after = Chunk("LIST", QByteArray(10, 'x'));
                const LevelSettings levels = TargetsAsGiven(TargetIn(kind, t[0]), TargetIn(kind, t[1]));

                NormalizeResult whole, windowed, copied, pooled, threaded;
                const QByteArray wholeData = Normalize(wav, data, levels, 0, whole);
                // A granularity of 4 bytes: windows of 6400 bytes, and half-waves
                // beyond a few dozen frames outgrow what the pass holds.
                const QByteArray windowData = Normalize(wav, data, levels, 4, windowed, Into::PlacePooled);
                // Into another file, in buffers earlier runs have used.
                const QByteArray copiedData = Normalize(wav, data, levels, variant == 0 ? 0 : 4, copied, Into::Copy);
                const QByteArray pooledData = Normalize(wav, data, levels, 0, pooled, Into::PlacePooled);
                const QByteArray threadedData = Normalize(wav, data, levels, 4, threaded, Into::Threaded);
                ASSERT_EQ(whole.code, 1);
                ASSERT_EQ(windowed.code, 1);
                ASSERT_EQ(copied.code, 1);
                ASSERT_EQ(pooled.code, 1);
                ASSERT_EQ(threaded.code, 1);
                ASSERT_TRUE(copiedData == wholeData && pooledData == wholeData && threadedData == wholeData)
                    << "into a copy, in used buffers or with the I/O thread, channels " << channels << " variant "
                    << variant;
                const QByteArray model = ModelRescale(kind, channels, data, whole.target);
                ASSERT_TRUE(wholeData == model) << "whole, channels " << channels << " targets "
                                                << t[0] << " " << t[1] << " variant " << variant;
                ASSERT_TRUE(windowData == model) << "windowed, channels " << channels << " targets "
                                                 << t[0] << " " << t[1] << " variant " << variant;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, PassEquivalenceLayouts,
                         ::testing::Values(SampleKind::U8, SampleKind::S16, SampleKind::S24, SampleKind::S32,
                                           SampleKind::F32),
                         LayoutName);

} // namespace

namespace {

// Frames of the channels' samples (as many as the shorter channel holds).
std::vector<double> Interleave(const std::vector<double> (&ch)[2], int channels)
{
    const size_t frames = std::min(ch[0].size(), ch[channels - 1].size());
    std::vector<double> out;
    for (size_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            out.push_back(ch[c][i]);
    return out;
}

// The first byte where a and b differ, -1 when they are equal.
qint64 FirstDifference(const QByteArray& a, const QByteArray& b)
{
    if (a.size() != b.size())
        return std::min(a.size(), b.size());
    for (qint64 i = 0; i < a.size(); ++i)
        if (a[int(i)] != b[int(i)])
            return i;
    return -1;
}

// 8-bit data goes byte by byte through a table, but with T / P = 127 / 120 the
// bytes 60 away from 128 land on 63.5 and their result depends on their
// half-wave's anchor. Runs of such bytes, short and long (longer than a window
// and than what the pass holds), with the anchor before them, after them, or far
// away in another window, against the plain model.
TEST_F(PassEquivalence, EightBitBytesSettledByTheirHalfWavesAnchor)
{
    std::mt19937 rng(120);
    const qint64 lengths[] = {1, 2, 3, 15, 16, 17, 63, 64, 65, 700, 5000};
    for (int channels : {1, 2}) {
        std::vector<double> ch[2];
        for (int c = 0; c < channels; ++c) {
            int side = c == 0 ? 1 : -1;
            // The peaks: 120 on both sides.
            ch[c] = {128.0 + 120, 128.0 - 120};
            for (int k = 0; k < 300; ++k) {
                const qint64 len = lengths[rng() % std::size(lengths)];
                // The anchor's place in the run: first, last, or anywhere.
                const qint64 anchorAt = rng() % 3 == 0 ? 0 : rng() % 2 ? len - 1 : qint64(rng() % len);
                const int anchor = std::uniform_int_distribution<int>(60, 120)(rng);
                for (qint64 i = 0; i < len; ++i) {
                    const int m = i == anchorAt ? anchor : rng() % 2 ? 60 : std::uniform_int_distribution<int>(1, 60)(rng);
                    ch[c].push_back(128.0 + side * m);
                }
                if (rng() % 4 == 0)
                    ch[c].push_back(128); // a zero between runs
                side = -side;
            }
        }
        const QByteArray data = Encode(SampleKind::U8, Interleave(ch, channels));
        const LevelSettings levels = TargetsAsGiven(127, 127);
        const QByteArray model = ModelRescale(SampleKind::U8, channels, data, std::array<double, 2>{127, 127}.data());
        ASSERT_NE(model, data);
        for (qint64 granularity : {qint64(0), qint64(4), qint64(64)}) {
            for (Into into : {Into::Place, Into::Copy}) {
                NormalizeResult result;
                const QByteArray out =
                    Normalize(WavLayoutFor(SampleKind::U8, channels), data, levels, granularity, result, into);
                ASSERT_EQ(result.code, 1);
                ASSERT_EQ(result.target[0], 127);
                EXPECT_EQ(FirstDifference(out, model), -1)
                    << "channels " << channels << " granularity " << granularity << " into " << int(into);
            }
        }
    }
}

} // namespace

namespace {

#if defined(PLENVO_S16_BLOCK_KERNELS)
// Float samples are scaled by T / P without their half-waves; what the kernel
// stores must be float(x / x_a * y_a) for any anchor of the sample's side, and
// what it cannot decide (float midpoints, subnormal results) is handed back.
TEST(PassKernels, FloatSamplesScaledOrHandedBack)
{
    std::mt19937 rng(33);
    for (const intsimd::Kernels* k : IntKernelsOfThisMachine()) {
        for (int channels : {1, 2}) {
            const double plus[2] = {0.8 / 0.97, 1.0 + 0x1p-24}, minus[2] = {0.75, 1.0 / 3};
            const qint64 n = 4099;
            std::vector<float> x(size_t(n) + 8), y(size_t(n) + 8);
            for (qint64 i = 0; i < n; ++i) {
                switch (rng() % 6) {
                case 0: x[size_t(i)] = std::uniform_real_distribution<float>(-1e-38f, 1e-38f)(rng); break; // subnormal results
                case 1: x[size_t(i)] = float(std::uniform_int_distribution<int>(-1 << 24, 1 << 24)(rng)) * 0x1p-24f; break;
                case 2: x[size_t(i)] = (rng() & 1 ? 1 : -1) * std::nanf(""); break;
                default: x[size_t(i)] = std::uniform_real_distribution<float>(-1.2f, 1.2f)(rng); break;
                }
            }
            std::vector<uint32_t> ties(size_t(n) + 8);
            const qint64 count = k->scaleF32(x.data(), n, channels, plus, minus, y.data(), ties.data());
            std::vector<bool> handedBack(static_cast<size_t>(n));
            for (qint64 t = 0; t < count; ++t) {
                ASSERT_LT(ties[size_t(t)], uint32_t(n));
                handedBack[ties[size_t(t)]] = true;
            }
            qint64 handed = 0;
            for (qint64 i = 0; i < n; ++i) {
                const int c = int(i % channels);
                float one = 0;
                ASSERT_EQ(intsimd::ScaleFloat(x[size_t(i)], plus[c], minus[c], one), !handedBack[size_t(i)])
                    << k->name << " x " << x[size_t(i)];
                if (handedBack[size_t(i)]) {
                    ++handed;
                    continue;
                }
                const int side = FloatSign(x[size_t(i)]);
                // Anchors of the sample's side from the sample itself outward.
                for (const float grow : {1.0f, 1.5f, 7.25f}) {
                    const double xa = double(x[size_t(i)]) * grow;
                    const float plain = side == 0 ? x[size_t(i)]
                                                  : float(double(x[size_t(i)]) / xa * (xa * (side > 0 ? plus[c] : minus[c])));
                    ASSERT_EQ(std::memcmp(&y[size_t(i)], &plain, 4), 0) << k->name << " x " << x[size_t(i)];
                }
            }
            EXPECT_GT(handed, 0) << k->name;
        }
    }
}
#endif

// Float half-waves whose samples the kernel hands back (subnormal results),
// short and long, crossing windows and what the pass holds, against the model.
TEST_F(PassEquivalence, FloatSamplesSettledByTheirHalfWavesAnchor)
{
    std::mt19937 rng(34);
    const qint64 lengths[] = {1, 2, 3, 5, 16, 17, 700, 3000};
    for (int channels : {1, 2}) {
        std::vector<double> ch[2];
        for (int c = 0; c < channels; ++c) {
            int side = c == 0 ? 1 : -1;
            ch[c] = {1.0, -1.0};
            for (int k = 0; k < 200; ++k) {
                const qint64 len = lengths[rng() % std::size(lengths)];
                const qint64 anchorAt = rng() % 2 ? len - 1 : qint64(rng() % len);
                const double anchor = std::uniform_real_distribution<double>(0.01, 0.99)(rng);
                for (qint64 i = 0; i < len; ++i) {
                    const double m = i == anchorAt ? anchor
                                     : rng() % 2 ? std::uniform_real_distribution<double>(1e-45, 1e-38)(rng)
                                                 : std::uniform_real_distribution<double>(0, anchor)(rng);
                    ch[c].push_back(double(float(side * m)));
                }
                side = -side;
            }
        }
        const QByteArray data = Encode(SampleKind::F32, Interleave(ch, channels));
        const LevelSettings levels = TargetsAsGiven(0.7 * 2147483647.0, 0.3 * 2147483647.0);
        for (qint64 granularity : {qint64(0), qint64(4), qint64(64)}) {
            for (Into into : {Into::Place, Into::Copy}) {
                NormalizeResult result;
                const QByteArray out =
                    Normalize(WavLayoutFor(SampleKind::F32, channels), data, levels, granularity, result, into);
                ASSERT_EQ(result.code, 1);
                const QByteArray model = ModelRescale(SampleKind::F32, channels, data, result.target);
                ASSERT_NE(model, data);
                EXPECT_EQ(FirstDifference(out, model), -1)
                    << "channels " << channels << " granularity " << granularity << " into " << int(into);
            }
        }
    }
}

} // namespace
