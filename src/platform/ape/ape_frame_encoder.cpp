#include "platform/ape/ape_frame_encoder.h"

extern "C" {
#include <libavutil/crc.h>
}

#include <algorithm>
#include <climits>
#include <cstring>

namespace plenvo::ape {

namespace {

// All arithmetic that feeds a prediction wraps at 32 bits exactly as the
// decoder's does; these keep it defined in C++.
inline int32_t add32(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
inline int32_t sub32(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }
inline int32_t mul32(int32_t a, int32_t b) { return int32_t(uint32_t(a) * uint32_t(b)); }
// x * 31 / 32 with the decoder's rounding (arithmetic shift) and wrap.
inline int32_t decay31(int32_t x) { return int32_t(uint32_t(x) * 31u) >> 5; }
// The format's sign: -1 for positive values, 1 for negative, 0 for zero.
inline int32_t invSign(int32_t x) { return (x < 0) - (x > 0); }

inline int16_t clip16(int32_t x)
{
    return int16_t(std::clamp<int32_t>(x, INT16_MIN, INT16_MAX));
}

constexpr int kHistory = 512;  // samples between history-buffer rewinds

struct FilterSpec {
    int order;
    int shift;
};
// NN filters per level (1000..5000), in the order the decoder applies them.
constexpr FilterSpec kLevelFilters[5][3] = {
    {{0, 0}, {0, 0}, {0, 0}},
    {{16, 11}, {0, 0}, {0, 0}},
    {{64, 11}, {0, 0}, {0, 0}},
    {{32, 10}, {256, 13}, {0, 0}},
    {{16, 11}, {256, 13}, {1280, 15}},
};

// --- stage-2 predictor ------------------------------------------------------

// Offsets into the shared sliding history of the predictor (format constants).
constexpr int kWindow = 50;
constexpr int kYDelayA = 50, kYDelayB = 42, kXDelayA = 34, kXDelayB = 26;
constexpr int kYAdaptA = 18, kXAdaptA = 14, kYAdaptB = 10, kXAdaptB = 5;
constexpr int32_t kInitialCoeffsA[4] = {360, 317, -109, 98};

struct Predictor {
    int32_t history[kHistory + kWindow + 1];
    int32_t* buf;
    int32_t lastA[2];
    int32_t filterA[2];
    int32_t filterB[2];
    int32_t coeffsA[2][4];
    int32_t coeffsB[2][5];

    void reset()
    {
        std::memset(history, 0, sizeof history);
        buf = history;
        for (int f = 0; f < 2; ++f) {
            lastA[f] = filterA[f] = filterB[f] = 0;
            std::copy(kInitialCoeffsA, kInitialCoeffsA + 4, coeffsA[f]);
            std::fill(coeffsB[f], coeffsB[f] + 5, 0);
        }
    }

    void advance()
    {
        if (++buf == history + kHistory) {
            std::memmove(history, buf, kWindow * sizeof(int32_t));
            buf = history;
        }
    }

    // One channel of one stereo sample: returns the residual the decoder turns
    // back into `value`. Channel 0 must run before channel 1 (1 reads the
    // output 0 has just produced).
    int32_t stereoStage(int32_t value, int f, int delayA, int delayB, int adaptA, int adaptB)
    {
        int32_t* b = buf;
        b[delayA] = lastA[f];
        b[adaptA] = invSign(b[delayA]);
        b[delayA - 1] = sub32(b[delayA], b[delayA - 1]);
        b[adaptA - 1] = invSign(b[delayA - 1]);
        int32_t predA = 0;
        for (int j = 0; j < 4; ++j)
            predA = add32(predA, mul32(b[delayA - j], coeffsA[f][j]));

        b[delayB] = sub32(filterA[f ^ 1], decay31(filterB[f]));
        b[adaptB] = invSign(b[delayB]);
        b[delayB - 1] = sub32(b[delayB], b[delayB - 1]);
        b[adaptB - 1] = invSign(b[delayB - 1]);
        filterB[f] = filterA[f ^ 1];
        int32_t predB = 0;
        for (int j = 0; j < 5; ++j)
            predB = add32(predB, mul32(b[delayB - j], coeffsB[f][j]));

        const int32_t newLastA = sub32(value, decay31(filterA[f]));
        const int32_t residual = sub32(newLastA, add32(predA, predB >> 1) >> 10);
        lastA[f] = newLastA;
        filterA[f] = value;

        const int32_t sign = invSign(residual);
        for (int j = 0; j < 4; ++j)
            coeffsA[f][j] = add32(coeffsA[f][j], b[adaptA - j] * sign);
        for (int j = 0; j < 5; ++j)
            coeffsB[f][j] = add32(coeffsB[f][j], b[adaptB - j] * sign);
        return residual;
    }
};

// --- range coder -------------------------------------------------------------

constexpr uint32_t kTop = 1u << 31;
constexpr uint32_t kBottom = kTop >> 8;
constexpr int kShiftBits = 23;

// Cumulative frequencies (of 65536) of the first 21 overflow symbols; the
// symbols 21..63 have frequency 1 each at 65472 + symbol.
constexpr uint16_t kSymbolStart[22] = {
    0, 19578, 36160, 48417, 56323, 60899, 63265, 64435, 64971, 65232, 65351,
    65416, 65447, 65466, 65476, 65482, 65485, 65488, 65490, 65491, 65492, 65493,
};
constexpr uint32_t kEscapeSymbol = 63;

// Carry-propagating range coder whose intervals match the decoder's division
// exactly (the width of a symbol is always (range / total) * frequency).
class RangeEncoder {
public:
    explicit RangeEncoder(std::vector<uint8_t>& out) : out_(out) {}

    void encodeShift(uint32_t frequency, uint32_t start, int shift)
    {
        normalize();
        const uint32_t r = range_ >> shift;
        low_ += r * start;
        range_ = r * frequency;
    }

    void encodeFreq(uint32_t frequency, uint32_t start, uint32_t total)
    {
        normalize();
        const uint32_t r = range_ / total;
        low_ += r * start;
        range_ = r * frequency;
    }

    // Flushes so that the decoder, reading ahead, stays inside the frame.
    void finish()
    {
        normalize();
        const uint32_t last = (low_ >> kShiftBits) + 1;
        flushPending(last > 0xFF);
        out_.push_back(uint8_t(last));
        out_.insert(out_.end(), 3, 0);
    }

private:
    void normalize()
    {
        while (range_ <= kBottom) {
            if (low_ < (0xFFu << kShiftBits)) {
                flushPending(false);
                buffer_ = low_ >> kShiftBits;
            } else if (low_ & kTop) {
                flushPending(true);
                buffer_ = (low_ >> kShiftBits) & 0xFF;
            } else {
                ++pending_;  // 0xFF bytes that a later carry may still turn into 0x00
            }
            range_ <<= 8;
            low_ = (low_ << 8) & (kTop - 1);
        }
    }

    void flushPending(bool carry)
    {
        out_.push_back(uint8_t(buffer_ + (carry ? 1 : 0)));
        out_.insert(out_.end(), pending_, carry ? 0x00 : 0xFF);
        pending_ = 0;
    }

    std::vector<uint8_t>& out_;
    uint32_t low_ = 0;
    uint32_t range_ = kTop;
    uint32_t buffer_ = 0;  // the first byte out is the one the decoder skips
    uint32_t pending_ = 0;
};

// Adaptive split of each value into an overflow symbol and a uniform base.
struct Rice {
    uint32_t ksum = (1u << 10) * 16;
};

void encodeSymbol(RangeEncoder& rc, uint32_t symbol)
{
    if (symbol < 21)
        rc.encodeShift(kSymbolStart[symbol + 1] - kSymbolStart[symbol], kSymbolStart[symbol], 16);
    else
        rc.encodeShift(1, 65472 + symbol, 16);
}

void encodeValue(RangeEncoder& rc, Rice& rice, int32_t value)
{
    // Zig-zag as the decoder undoes it: odd codes are positive (INT32_MIN maps
    // to 0xFFFFFFFF, the one code above INT32_MAX).
    const uint32_t x = (value > 0 || value == INT32_MIN) ? (uint32_t(value) << 1) - 1u
                                                         : uint32_t(-value) << 1;
    uint32_t pivot = rice.ksum >> 5;
    if (pivot == 0)
        pivot = 1;
    const uint32_t overflow = x / pivot;
    const uint32_t base = x - overflow * pivot;

    if (overflow < kEscapeSymbol) {
        encodeSymbol(rc, overflow);
    } else {
        encodeSymbol(rc, kEscapeSymbol);
        rc.encodeShift(1, overflow >> 16, 16);
        rc.encodeShift(1, overflow & 0xFFFF, 16);
    }

    if (pivot < 0x10000) {
        rc.encodeFreq(1, base, pivot);
    } else {
        int bits = 0;
        uint32_t high = pivot;
        while (high & ~0xFFFFu) {
            high >>= 1;
            ++bits;
        }
        rc.encodeFreq(1, base >> bits, high + 1);
        rc.encodeFreq(1, base & ((1u << bits) - 1), 1u << bits);
    }

    rice.ksum += (x + 1) / 2 - ((rice.ksum + 16) >> 5);
}

// --- NN filter kernels ---------------------------------------------------------
// Most of the encoding time at the higher levels goes here; let wider vector
// units take them where the processor has them.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define APE_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define APE_VECTOR_CLONES
#endif

// Wrapping 32-bit dot product of 16-bit vectors (n is a multiple of 16).
APE_VECTOR_CLONES int32_t dotProduct(const int16_t* a, const int16_t* b, int n)
{
    uint32_t sum = 0;
    for (int i = 0; i < n; ++i)
        sum += uint32_t(int32_t(a[i]) * int32_t(b[i]));
    return int32_t(sum);
}

// c += a, or c -= a when `negate` is all ones ((a ^ m) - m is -a for m = -1).
APE_VECTOR_CLONES void adaptVector(int16_t* c, const int16_t* a, int n, int16_t negate)
{
    for (int i = 0; i < n; ++i)
        c[i] = int16_t(uint16_t(c[i]) + uint16_t(int16_t(a[i] ^ negate) - negate));
}

} // namespace

// Sign-LMS filter over the last `order` outputs (clipped to 16 bits). The
// history holds, side by side, the adaptation steps of the last `order`
// samples and then their clipped values; the slot of the oldest value is
// reused for the newest step.
class NNFilter {
public:
    NNFilter(int order, int shift)
        : order_(order), shift_(shift), coeffs_(size_t(order)), history_(size_t(kHistory + 2 * order))
    {
    }

    void reset()
    {
        std::fill(coeffs_.begin(), coeffs_.end(), 0);
        std::fill(history_.begin(), history_.begin() + 2 * order_, 0);
        pos_ = 0;
        avg_ = 0;
    }

    // Input: what the decoder's filter outputs; returns what it takes in.
    int32_t analyse(int32_t input)
    {
        int16_t* adapt = history_.data() + pos_;
        int16_t* delay = adapt + order_;

        const int32_t dot = dotProduct(coeffs_.data(), delay, order_);
        // Rounded in 64 bits, as libavcodec does.
        const int32_t prediction = int32_t((int64_t(dot) + (int64_t(1) << (shift_ - 1))) >> shift_);
        const int32_t output = sub32(input, prediction);

        // The decoder adds the steps times its sign of the residual: -1 for positive.
        if (output != 0)
            adaptVector(coeffs_.data(), adapt, order_, output > 0 ? int16_t(-1) : int16_t(0));

        delay[order_] = clip16(input);

        const uint32_t magnitude = input < 0 ? 0u - uint32_t(input) : uint32_t(input);
        int16_t step = 0;
        if (magnitude) {
            const int boost = (int64_t(magnitude) > int64_t(avg_) * 3)
                + (magnitude > uint32_t(add32(avg_, avg_ / 3)));
            step = int16_t(invSign(input) * (8 << boost));
        }
        delay[0] = step;  // the slot of the oldest value, no longer needed
        avg_ += int32_t(magnitude - uint32_t(avg_)) / 16;
        delay[-1] >>= 1;
        delay[-2] >>= 1;
        delay[-8] >>= 1;

        if (++pos_ == kHistory) {
            std::memmove(history_.data(), history_.data() + kHistory, size_t(2 * order_) * sizeof(int16_t));
            pos_ = 0;
        }
        return output;
    }

private:
    int order_;
    int shift_;
    std::vector<int16_t> coeffs_;
    std::vector<int16_t> history_;
    int pos_ = 0;
    int32_t avg_ = 0;
};

FrameEncoder::FrameEncoder(int channels, int bitsPerSample, int level)
    : channels_(channels), bits_(bitsPerSample)
{
    const int set = std::clamp(level / 1000 - 1, 0, 4);
    for (int c = 0; c < channels_; ++c)
        for (const FilterSpec& layout : kLevelFilters[set])
            if (layout.order)
                filters_[c].push_back(std::make_unique<NNFilter>(layout.order, layout.shift));
}

FrameEncoder::~FrameEncoder() = default;

void FrameEncoder::encode(const uint8_t* pcm, uint32_t blocks, std::vector<uint8_t>& out)
{
    const size_t bytes = size_t(blocks) * size_t(channels_) * size_t(bits_ / 8);
    const AVCRC* table = av_crc_get_table(AV_CRC_32_IEEE_LE);
    const uint32_t crc = ~av_crc(table, UINT32_MAX, pcm, bytes) >> 1;

    unpack(pcm, blocks);
    if (channels_ == 2)
        predictStereo(blocks);
    else
        predictMono(blocks);
    for (int c = 0; c < channels_; ++c)
        runFilters(c, blocks);
    entropyCode(crc, blocks, out);
}

void FrameEncoder::unpack(const uint8_t* pcm, uint32_t blocks)
{
    for (int c = 0; c < channels_; ++c)
        signal_[c].resize(blocks);
    const int bytesPerSample = bits_ / 8;
    for (uint32_t i = 0; i < blocks; ++i) {
        int32_t sample[2] = {0, 0};
        for (int c = 0; c < channels_; ++c, pcm += bytesPerSample) {
            switch (bits_) {
            case 8: sample[c] = int32_t(pcm[0]) - 128; break;
            case 16: sample[c] = int16_t(uint16_t(pcm[0] | (pcm[1] << 8))); break;
            default:
                sample[c] = int32_t(uint32_t(pcm[0] | (pcm[1] << 8) | (pcm[2] << 16)) << 8) >> 8;
                break;
            }
        }
        if (channels_ == 2) {
            // side and mid as the decoder recombines them
            const int32_t side = sample[1] - sample[0];
            signal_[0][i] = side;
            signal_[1][i] = sample[0] + side / 2;
        } else {
            signal_[0][i] = sample[0];
        }
    }
}

void FrameEncoder::predictStereo(uint32_t blocks)
{
    Predictor p;
    p.reset();
    int32_t* y = signal_[0].data();
    int32_t* x = signal_[1].data();
    for (uint32_t i = 0; i < blocks; ++i) {
        y[i] = p.stereoStage(y[i], 0, kYDelayA, kYDelayB, kYAdaptA, kYAdaptB);
        x[i] = p.stereoStage(x[i], 1, kXDelayA, kXDelayB, kXAdaptA, kXAdaptB);
        p.advance();
    }
}

void FrameEncoder::predictMono(uint32_t blocks)
{
    Predictor p;
    p.reset();
    int32_t* s = signal_[0].data();
    int32_t currentA = 0;
    int32_t* coeffs = p.coeffsA[0];
    for (uint32_t i = 0; i < blocks; ++i) {
        int32_t* b = p.buf;
        b[kYDelayA] = currentA;
        b[kYDelayA - 1] = sub32(b[kYDelayA], b[kYDelayA - 1]);
        int32_t predA = 0;
        for (int j = 0; j < 4; ++j)
            predA = add32(predA, mul32(b[kYDelayA - j], coeffs[j]));
        const int32_t value = s[i];
        const int32_t newCurrent = sub32(value, decay31(p.filterA[0]));
        const int32_t residual = sub32(newCurrent, predA >> 10);
        b[kYAdaptA] = invSign(b[kYDelayA]);
        b[kYAdaptA - 1] = invSign(b[kYDelayA - 1]);
        const int32_t sign = invSign(residual);
        for (int j = 0; j < 4; ++j)
            coeffs[j] = add32(coeffs[j], b[kYAdaptA - j] * sign);
        p.advance();
        p.filterA[0] = value;
        currentA = newCurrent;
        s[i] = residual;
    }
}

void FrameEncoder::runFilters(int channel, uint32_t blocks)
{
    int32_t* s = signal_[channel].data();
    // The decoder runs the filters first to last; undo them last to first.
    for (auto it = filters_[channel].rbegin(); it != filters_[channel].rend(); ++it) {
        NNFilter& filter = **it;
        filter.reset();
        for (uint32_t i = 0; i < blocks; ++i)
            s[i] = filter.analyse(s[i]);
    }
}

void FrameEncoder::entropyCode(uint32_t crc, uint32_t blocks, std::vector<uint8_t>& out)
{
    stream_.clear();
    stream_.reserve(size_t(blocks) * size_t(channels_) * size_t(bits_ / 8) / 2 + 64);
    for (int i = 3; i >= 0; --i)
        stream_.push_back(uint8_t(crc >> (8 * i)));

    RangeEncoder rc(stream_);
    Rice riceY, riceX;
    if (channels_ == 2) {
        const int32_t* y = signal_[0].data();
        const int32_t* x = signal_[1].data();
        for (uint32_t i = 0; i < blocks; ++i) {
            encodeValue(rc, riceY, y[i]);
            encodeValue(rc, riceX, x[i]);
        }
    } else {
        const int32_t* y = signal_[0].data();
        for (uint32_t i = 0; i < blocks; ++i)
            encodeValue(rc, riceY, y[i]);
    }
    rc.finish();

    // The file stores the byte stream as little-endian 32-bit words.
    stream_.resize((stream_.size() + 3) & ~size_t(3), 0);
    const size_t start = out.size();
    out.resize(start + stream_.size());
    for (size_t i = 0; i < stream_.size(); i += 4) {
        out[start + i] = stream_[i + 3];
        out[start + i + 1] = stream_[i + 2];
        out[start + i + 2] = stream_[i + 1];
        out[start + i + 3] = stream_[i];
    }
}

} // namespace plenvo::ape
