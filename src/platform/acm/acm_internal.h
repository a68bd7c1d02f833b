// Shared between the format queries and the conversion streams.
#pragma once

#include "platform/acm/acm.h"

extern "C" {
#include <libavcodec/codec_id.h>
#include <libavutil/samplefmt.h>
}

namespace plenvo::acm::detail {

inline constexpr int kMaxChannels = 8;
inline constexpr int kGsmBlockAlign = 65;
inline constexpr int kGsmSamplesPerBlock = 320;

// What a format record means to the codecs.
struct Resolved {
    uint16_t tag = 0;            // effective tag: extensible is 1 or 3
    int channels = 0;
    int rate = 0;
    int bits = 0;                // container bits for PCM/float
    int blockAlign = 0;          // bytes of one source unit (frame or codec block)
    AVCodecID codec = AV_CODEC_ID_NONE;
    int samplesPerBlock = 0;     // codec blocks: samples per channel in one block
};

bool isPcmLike(uint16_t tag);  // 1, 3, 6, 7: one unit per sample frame

// Lenient: what a file may hold and libavcodec reads.
std::optional<Resolved> resolveSource(const WAVEFORMATEX& wfx);
// Strict: what the encoders write, with the extra bytes they need.
std::optional<Resolved> resolveDestination(const WAVEFORMATEX& wfx);

// Standard record of a tag for the given layout (block align, rate, extras).
std::optional<WAVEFORMATEX> makeFormat(uint16_t tag, int channels, uint32_t rate, int bits);

int msAdpcmSamplesPerBlock(int blockAlign, int channels);
int imaAdpcmSamplesPerBlock(int blockAlign, int channels, int bits);

QString formatTagName(uint16_t tag);
QString formatDescription(const WAVEFORMATEX& wfx);

} // namespace plenvo::acm::detail
