#include "engine/pcm_format.h"

namespace plenvo::engine {

SampleKind SampleKindFor(const PcmFormat& format)
{
    if (format.channels != 1 && format.channels != 2)
        return SampleKind::None;
    switch (format.bitsPerSample) {
    case 8: return SampleKind::U8;
    case 16: return SampleKind::S16;
    case 24: return SampleKind::S24;
    case 32:
        if (format.formatTag == kWaveFormatPcm)
            return SampleKind::S32;
        if (format.formatTag == kWaveFormatIeeeFloat)
            return SampleKind::F32;
        return SampleKind::None;
    default: return SampleKind::None;
    }
}

int BytesPerSample(SampleKind kind)
{
    switch (kind) {
    case SampleKind::U8: return 1;
    case SampleKind::S16: return 2;
    case SampleKind::S24: return 3;
    case SampleKind::S32:
    case SampleKind::F32: return 4;
    default: return 0;
    }
}

int WidthBits(SampleKind kind)
{
    return BytesPerSample(kind) * 8;
}

} // namespace plenvo::engine
