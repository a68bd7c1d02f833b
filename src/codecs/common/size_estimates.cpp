#include "codecs/common/size_estimates.h"

namespace plenvo::codecs {

int OggQualityBitRate(float quality)
{
    const double q = quality;
    if (q < 0)
        return 48000;
    if (q < 0.1)
        return 64000;
    if (q < 0.2)
        return 80000;
    if (q < 0.3)
        return 96000;
    if (q < 0.4)
        return 112000;
    if (q < 0.5)
        return 128000;
    if (q < 0.6)
        return 160000;
    if (q < 0.69)
        return 192000;
    if (q >= 0.699 && q < 0.8)
        return 224000;
    if (q >= 0.8 && q < 0.89)
        return 256000;
    if (q >= 0.899 && q < 1)
        return 320000;
    if (q == 1)
        return 500000;
    return 0;
}

double FlacSizeRatio(int level)
{
    switch (level) {
    case 0: return 0.71;
    case 1:
    case 2: return 0.68;
    case 3: return 0.67;
    case 4:
    case 5:
    case 6:
    case 7: return 0.63;
    case 8: return 0.62;
    default: return 1.0;
    }
}

double ApeSizeRatio(int level)
{
    switch (level) {
    case 1000: return 0.6311;
    case 2000: return 0.5792;
    case 3000: return 0.5717;
    case 4000: return 0.5445;
    case 5000: return 0.547;
    default: return 1.0;
    }
}

bool IsRateOnlyFormatTag(quint32 tag)
{
    switch (tag) {
    case 0x674F: case 0x676F: case 0x6750: case 0x6770: case 0x6751: case 0x6771:
    case 0x0161: case 0x0160:
        return true;
    default:
        return false;
    }
}

} // namespace plenvo::codecs
