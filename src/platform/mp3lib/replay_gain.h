#pragma once
// ReplayGain 1.0 loudness of one channel: equal-loudness filter (10th-order
// Yule-Walker fit of the inverted equal-loudness curve, then a 2nd-order
// Butterworth high-pass at 150 Hz), mean square per 50 ms block, the block level
// reached by the loudest 5 % of blocks, against the pink-noise calibration.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace plenvo::mp3lib_detail {

// One or two channels filtered together: the two channels are the two lanes of
// one vector, so stereo costs what mono does, on one thread.
class ReplayGainChannels {
public:
    // Rates of MPEG audio (8000 … 48000 Hz) are supported; false otherwise.
    static bool supportsRate(long rate);

    // channels: 1 or 2.
    ReplayGainChannels(long rate, int channels);

    // Interleaved frames, full scale ±1.0.
    void process(const float* interleaved, std::size_t frames);

    // Gain in dB that brings the channel to the 89 dB reference.
    double gain(int channel) const;

    using Pair = double __attribute__((vector_size(16)));

private:
    void filterRun(const float* in, std::size_t frames);
    void addBlock(Pair meanSquare);

    static constexpr int kOrder = 10;
    int m_channels = 1;
    double m_a[kOrder + 1] {};
    double m_b[kOrder + 1] {};
    double m_ha[3] {};
    double m_hb[3] {};

    // Filter memories, newest first.
    Pair m_x[kOrder] {};
    Pair m_y[kOrder] {};
    Pair m_hx[2] {};
    Pair m_hy[2] {};

    std::size_t m_blockLength = 0;
    std::size_t m_inBlock = 0;
    Pair m_blockSum {};
    std::vector<std::uint32_t> m_histogram[2];
    std::uint64_t m_blocks = 0;
};

} // namespace plenvo::mp3lib_detail
