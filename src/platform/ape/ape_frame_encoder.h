// Encodes one Monkey's Audio frame (file-format version 3990).
//
// The format leaves the encoder no choices: the decoder runs adaptive filters
// whose state depends only on the samples it has already produced, so the
// encoder runs the same filters and writes what the decoder will need to undo
// them. Each stage below is the exact inverse of one decoding stage, with the
// decoder's 32-bit wrap-around arithmetic:
//   PCM -> mid/side -> stage-2 predictor -> NN filters (longest first)
//       -> adaptive range coder.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace plenvo::ape {

class NNFilter;

class FrameEncoder {
public:
    // channels 1 or 2; bits 8, 16 or 24; level 1000..5000 (multiple of 1000).
    FrameEncoder(int channels, int bitsPerSample, int level);
    ~FrameEncoder();
    FrameEncoder(const FrameEncoder&) = delete;
    FrameEncoder& operator=(const FrameEncoder&) = delete;

    // pcm holds `blocks` interleaved blocks as WAV stores them. Appends the
    // frame's bytes as they go into the file (a multiple of 4 bytes).
    void encode(const uint8_t* pcm, uint32_t blocks, std::vector<uint8_t>& out);

private:
    void unpack(const uint8_t* pcm, uint32_t blocks);
    void predictStereo(uint32_t blocks);
    void predictMono(uint32_t blocks);
    void runFilters(int channel, uint32_t blocks);
    void entropyCode(uint32_t crc, uint32_t blocks, std::vector<uint8_t>& out);

    int channels_;
    int bits_;
    std::vector<int32_t> signal_[2];    // samples, then residuals in place
    std::vector<std::unique_ptr<NNFilter>> filters_[2];  // in the order the decoder applies them
    std::vector<uint8_t> stream_;       // big-endian byte stream of one frame
};

} // namespace plenvo::ape
