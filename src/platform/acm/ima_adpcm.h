// IMA ADPCM (4-bit, WAV blocks) exactly as the IMA reference algorithm decodes
// it. libavcodec rounds the step difference its own way, so its decode drifts
// from what other programs make of the same file; the encoder tracks this
// decoder's state, so any reference decoder reproduces what was written.
#pragma once

#include <cstdint>

namespace plenvo::acm::ima {

struct ChannelState {
    int predictor = 0;
    int index = 0;
};

// Samples per channel that `bytes` of a block hold (a short last block keeps
// its whole 4-byte groups); 0 when the bytes do not even hold the headers.
int BlockSamples(int bytes, int channels, int samplesPerBlock);

// Decodes one block (at most samplesPerBlock samples per channel) into
// interleaved 16-bit samples; returns the samples per channel written.
int DecodeBlock(const uint8_t* block, int bytes, int channels, int samplesPerBlock, int16_t* out);

// Encodes samplesPerBlock interleaved samples per channel into one block of
// blockAlign bytes; states carry the step index from block to block.
void EncodeBlock(const int16_t* in, int channels, int samplesPerBlock, int blockAlign,
                 ChannelState* states, uint8_t* out);

} // namespace plenvo::acm::ima
