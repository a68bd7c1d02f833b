#include "engine/level_tables.h"

#include "base/string_ids.h"
#include "engine/pcm_format.h"
#include "platform/system/mapped_file.h"

namespace plenvo::engine {

namespace {

constexpr ReferenceLevel kLevels[] = {
    {8, 127.0, 42.07607441911914, 112.0, 41.0, 0.41},
    {16, 32767.0, 90.30873362283398, 28184.0, 89.0, 0.89},
    {24, 8388607.0, 138.47379696999255, 7079458.0, 137.0, 1.37},
    {32, 2147483647.0, 186.63859730762366, 1778279410.0, 185.0, 1.85},
};

constexpr int kTableA8[15] = {6, 11, 17, 22, 27, 31, 36, 40, 44, 48, 51, 54, 58, 61, 64};
constexpr int kTableA16[15] = {3191,  6072,  8672,  11018, 13136, 15048, 16774, 18331,
                               19737, 21006, 22152, 23185, 24119, 24960, 25721};
constexpr int kTableA24[15] = {1224042, 2269475, 3162361, 3924960, 4576283,
                               5132566, 5607678, 6013464, 6360038, 6656041,
                               6908852, 7124774, 7309189, 7466694, 7601217};
constexpr int kTableA32[15] = {411962552,  744896409,  1013961869, 1231411100, 1407145922,
                               1549168674, 1663946474, 1756705861, 1831670745, 1892254734,
                               1941216592, 1980785841, 2012764325, 2038608220, 2059494344};

constexpr double kTableB8[15] = {14, 26, 37, 47, 56, 63, 70, 76, 82, 87, 91, 95, 99, 102, 104};
constexpr double kTableB16[15] = {3563,  6739,  9570,  12092, 14341, 16345, 18130, 19722,
                                  21141, 22405, 23532, 24536, 25431, 26229, 26940};
constexpr double kTableB24[15] = {912253,  1725300, 2449928, 3095754, 3671347,
                                  4184344, 4641554, 5049042, 5412217, 5735897,
                                  6024376, 6281484, 6510632, 6714860, 6896878};
constexpr double kTableB32[15] = {233536739,  441676737,  627181604,  792512989,  939864840,
                                  1071192251, 1188237921, 1292554998, 1425977511, 1468389678,
                                  1542240506, 1608060143, 1666721941, 1719004325, 1765601048};

template <typename T>
T lookup(const T* table, int step)
{
    if (!table || step == 0 || step < -15 || step > 15)
        return T(0);
    return step > 0 ? table[step - 1] : T(-table[-step - 1]);
}

} // namespace

const ReferenceLevel* ReferenceLevelFor(int bits)
{
    for (const ReferenceLevel& level : kLevels)
        if (level.bits == bits)
            return &level;
    return nullptr;
}

int LevelOffsetA(int bits, int step)
{
    const int* table = bits == 8 ? kTableA8 : bits == 16 ? kTableA16 : bits == 24 ? kTableA24
                     : bits == 32 ? kTableA32 : nullptr;
    return lookup(table, step);
}

double LevelOffsetB(int bits, int step)
{
    const double* table = bits == 8 ? kTableB8 : bits == 16 ? kTableB16 : bits == 24 ? kTableB24
                        : bits == 32 ? kTableB32 : nullptr;
    return lookup(table, step);
}

qint64 EffectiveGranularity(qint64 granularity)
{
    return granularity > 0 ? granularity : AllocationGranularity();
}

qint64 PcmMapWindow(qint64 granularity)
{
    return EffectiveGranularity(granularity) * kPcmMapWindowFactor;
}

int FullScaleCaptionId(int bits)
{
    switch (bits) {
    case 8: return sid::kFullScale8;
    case 16: return sid::kFullScale16;
    case 24: return sid::kFullScale24;
    case 32: return sid::kFullScale32;
    default: return 0;
    }
}

int BitsLabelId(int bits)
{
    switch (bits) {
    case 8: return sid::kBits8;
    case 16: return sid::kBits16;
    case 24: return sid::kBits24;
    case 32: return sid::kBits32;
    default: return 0;
    }
}

int ChannelsLabelId(int channels)
{
    return channels == 1 ? sid::kChannels1 : channels == 2 ? sid::kChannels2 : 0;
}

int FormatLabelId(int formatTag)
{
    return formatTag == kWaveFormatPcm ? sid::kAudioFormatPcm
           : formatTag == kWaveFormatIeeeFloat ? sid::kAudioFormatFloat
                                               : 0;
}

} // namespace plenvo::engine
