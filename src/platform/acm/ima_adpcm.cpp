/*
 * Converts between interleaved 16-bit PCM and blocks of 4-bit IMA ADPCM codes. A block opens with
 * a 4-byte header per channel, holding the first sample and a step index; the codes follow in
 * 4-byte groups that alternate between channels. Decoding and encoding both move a channel's state
 * through Expand, so the encoder knows the value a decoder will arrive at. Blocks decode
 * independently, while in encoding the caller's states carry the index on to the next block.
 */
#include "platform/acm/ima_adpcm.h"

#include <algorithm>
#include <cstring>

namespace plenvo::acm::ima {

namespace {

constexpr int kMaxIndex = 88;

constexpr int16_t kStepTable[kMaxIndex + 1] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,
    25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,
    88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,   253,   279,
    307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,   876,   963,
    1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749,  3024,  3327,
    3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493,  10442, 11487,
    12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

constexpr int kIndexTable[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

// The reference expansion of one code: step>>3 plus step, step>>1, step>>2 by bit.
int Expand(ChannelState& s, int code)
{
    const int step = kStepTable[s.index];
    // At index 0 the step is 7, so code 7 gives 0 + 7 + 3 + 1 = 11. Each shift truncates
    // separately; merging them into one multiplication would change the result.
    int diff = step >> 3;
    if (code & 4)
        diff += step;
    if (code & 2)
        diff += step >> 1;
    if (code & 1)
        diff += step >> 2;
    s.predictor = std::clamp(code & 8 ? s.predictor - diff : s.predictor + diff, -32768, 32767);
    // The moved index counts from the next code on; this one used the step read above.
    s.index = std::clamp(s.index + kIndexTable[code], 0, kMaxIndex);
    return s.predictor;
}

// Finds the code by successive subtraction and leaves the state for Expand to move. With predictor
// 0 and step 7, sample 10 takes 7, then 3, giving code 6, which Expand turns back into 10.
int Quantize(const ChannelState& s, int sample)
{
    int diff = sample - s.predictor;
    int code = 0;
    if (diff < 0) {
        code = 8;
        diff = -diff;
    }
    int step = kStepTable[s.index];
    if (diff >= step) {
        code |= 4;
        diff -= step;
    }
    step >>= 1;
    if (diff >= step) {
        code |= 2;
        diff -= step;
    }
    step >>= 1;
    if (diff >= step)
        code |= 1;
    return code;
}

} // namespace

int BlockSamples(int bytes, int channels, int samplesPerBlock)
{
    if (channels < 1 || bytes < 4 * channels)
        return 0;
    // Only whole groups count: 11 mono bytes are a header, one group and 3 stray bytes, so 1 + 8 =
    // 9 samples.
    return std::min(samplesPerBlock, 1 + (bytes - 4 * channels) / (4 * channels) * 8);
}

int DecodeBlock(const uint8_t* block, int bytes, int channels, int samplesPerBlock, int16_t* out)
{
    const int samples = BlockSamples(bytes, channels, samplesPerBlock);
    if (samples == 0)
        return 0;
    ChannelState states[2];
    for (int c = 0; c < channels; ++c) {
        const uint8_t* h = block + 4 * c;
        states[c].predictor = int16_t(uint16_t(h[0] | (h[1] << 8)));
        // A damaged step index starts the channel over, as the reference decoder does.
        states[c].index = h[2] <= kMaxIndex ? h[2] : 0;
        out[c] = int16_t(states[c].predictor);
    }
    const uint8_t* p = block + 4 * channels;
    // Groups of 4 bytes per channel hold 8 samples of that channel, low nibble first.
    for (int first = 1; first < samples; first += 8) {
        for (int c = 0; c < channels; ++c) {
            for (int k = 0; k < 8; ++k) {
                const int code = (p[k / 2] >> ((k & 1) * 4)) & 15;
                const int at = first + k;
                const int value = Expand(states[c], code);
                // The last group may run past the block's sample count; its surplus values are
                // dropped.
                if (at < samples)
                    out[at * channels + c] = int16_t(value);
            }
            p += 4;
        }
    }
    return samples;
}

void EncodeBlock(const int16_t* in, int channels, int samplesPerBlock, int blockAlign,
                 ChannelState* states, uint8_t* out)
{
    // Codes are ORed in below, so the bytes must start at zero.
    std::memset(out, 0, size_t(blockAlign));
    for (int c = 0; c < channels; ++c) {
        ChannelState& s = states[c];
        // The first sample is stored exactly, so prediction errors end with each block.
        s.predictor = in[c];
        uint8_t* h = out + 4 * c;
        h[0] = uint8_t(s.predictor & 0xFF);
        h[1] = uint8_t((s.predictor >> 8) & 0xFF);
        h[2] = uint8_t(s.index);
        h[3] = 0;
    }
    uint8_t* p = out + 4 * channels;
    const uint8_t* end = out + blockAlign;
    for (int first = 1; first < samplesPerBlock && p + 4 * channels <= end; first += 8) {
        for (int c = 0; c < channels; ++c) {
            for (int k = 0; k < 8; ++k) {
                const int at = first + k;
                // Past the block's samples the last one is held (never read back).
                const int sample = in[std::min(at, samplesPerBlock - 1) * channels + c];
                const int code = Quantize(states[c], sample);
                // Tracks the decoder's value, not the true sample, so that rounding errors do not
                // pile up.
                Expand(states[c], code);
                p[k / 2] |= uint8_t(code << ((k & 1) * 4));
            }
            p += 4;
        }
    }
}

} // namespace plenvo::acm::ima
