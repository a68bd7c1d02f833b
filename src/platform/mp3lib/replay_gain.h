#pragma once
// ReplayGain 1.0 loudness of one channel: equal-loudness filter (10th-order
// Yule-Walker fit of the inverted equal-loudness curve, then a 2nd-order
// Butterworth high-pass at 150 Hz), mean square per 50 ms block, the block level
// reached by the loudest 5 % of blocks, against the pink-noise calibration.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace plenvo::mp3lib_detail {

// One or two channels filtered together: the two channels are the two lanes of
// one vector, so stereo costs what mono does, on one thread.
class ReplayGainChannels {
public:
    // The filter has tables for the rates of MPEG audio (8000 … 48000 Hz); other
    // rates are resampled to the nearest of them at or above (48000 above that).
    static bool supportsRate(long rate);
    static long analysisRate(long rate);

    // channels: 1 or 2. scaleDb: how far the file's own full scale lies above that
    // of 16 bits (24 bits: 20·log10(256)), so its levels count on that scale and
    // blocks below one of its quantisation steps count as nothing.
    ReplayGainChannels(long rate, int channels, double scaleDb = 0.0);
    ~ReplayGainChannels();
    ReplayGainChannels(const ReplayGainChannels&) = delete;
    ReplayGainChannels& operator=(const ReplayGainChannels&) = delete;

    // Interleaved frames, full scale ±1.0.
    void process(const float* interleaved, std::size_t frames);
    // After the last frames: runs out what a resampler still holds.
    void finish();

    // Gain in dB that brings the channel to the 89 dB reference.
    double gain(int channel) const;
    // No block of the loudest 5 % rises above one quantisation step.
    bool silent(int channel) const;

    using Pair = double __attribute__((vector_size(16)));

private:
    class Resampler;

    void filter(const float* interleaved, std::size_t frames);
    void filterRun(const float* in, std::size_t frames);
    void addBlock(Pair meanSquare);
    int histogramBin(double meanSquare) const;
    int loudestBin(int channel) const;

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
    double m_scaleDb = 0.0;
    std::vector<std::uint32_t> m_histogram[2];
    std::uint64_t m_blocks = 0;
    std::unique_ptr<Resampler> m_resampler;
    std::size_t m_resampleChunk = 0;   // input frames per resampler call
};

} // namespace plenvo::mp3lib_detail
