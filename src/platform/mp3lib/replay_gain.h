#pragma once
// ReplayGain 1.0 loudness of one channel: equal-loudness filter (10th-order
// Yule-Walker fit of the inverted equal-loudness curve, then a 2nd-order
// Butterworth high-pass at 150 Hz), mean square per 50 ms block, the block level
// reached by the loudest 5 % of blocks, against the pink-noise calibration.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace plenvo::mp3lib_detail {

class ReplayGainChannel {
public:
    // Rates of MPEG audio (8000 … 48000 Hz) are supported; false otherwise.
    static bool supportsRate(long rate);

    explicit ReplayGainChannel(long rate);

    // Samples scaled so that full scale is ±32768.
    void process(const float* samples, std::size_t count);

    // Gain in dB that brings the channel to the 89 dB reference.
    double gain() const;

private:
    void filterRun(const float* in, std::size_t count);
    void addBlock(double meanSquare);

    static constexpr int kOrder = 10;
    double m_a[kOrder + 1] {};
    double m_b[kOrder + 1] {};
    double m_ha[3] {};
    double m_hb[3] {};

    // Filter memories, newest first.
    double m_x[kOrder] {};
    double m_y[kOrder] {};
    double m_hx[2] {};
    double m_hy[2] {};

    std::size_t m_blockLength = 0;
    std::size_t m_inBlock = 0;
    double m_blockSum = 0.0;
    std::vector<std::uint32_t> m_histogram;
    std::uint64_t m_blocks = 0;
};

} // namespace plenvo::mp3lib_detail
