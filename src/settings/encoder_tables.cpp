#include "settings/encoder_tables.h"

#include "platform/aac/faac_encoder.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace plenvo {

namespace {

constexpr std::array kMp3Rates{8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
constexpr std::array kMpeg1Kbps{32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
constexpr std::array kMpeg2Kbps{8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
constexpr std::array kMpeg25Kbps{8, 16, 24, 32, 40, 48, 56, 64};
constexpr std::array kPresets{-1,   1000, 2000, 3000, 4000, 5000, 6000, 7000, 8000, 9000, 10000, 1,
                              2,    3,    4,    5,    6,    7,    8,    9,    10,   13,    14};

constexpr std::array kOggBps{8000,   16000,  24000,  32000,  40000,  48000,  56000,
                             64000,  80000,  96000,  112000, 128000, 160000, 192000,
                             224000, 256000, 320000, 360000, 500000};
// Approximate kbit/s of the quality positions -1..10.
constexpr std::array kOggQualityKbps{48, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 500};
constexpr std::array kOggRates{0,     6000,  8000,  11025, 12000, 16000, 22050,
                               24000, 32000, 44100, 48000, 88200, 96000};

constexpr std::array kFlacBlockSizes{0, 192, 256, 512, 576, 1024, 1152, 2048, 2304, 4096, 4608};

constexpr std::array kAacBps{4000,  8000,  16000,  20000,  24000,  28000,  32000,
                             40000, 48000, 56000,  64000,  80000,  96000,  112000,
                             128000, 160000, 180000, 210000, 250000};
constexpr const char* kAacProfiles[kAacProfileCount] = {
    "Main Profile (Main)",
    "Scalable Sample Rate (SSR)",
    "Low Complexity (LC)",
    "Long Term Predictor (LTP)",
    "High Efficiency AAC (HE-AAC)",
    "Error Resilient AAC Low-Complexity (ER ACC LC)",
    "Error Resilient AAC Long Term Predictor (ER ACC LTP)",
    "Low Delay (LD)",
};
// Object types of the encoder library.
constexpr int kObjectMain = 1;
constexpr int kObjectLc = 2;
constexpr int kObjectLtp = 4;

constexpr std::array kApeLevels{1000, 2000, 3000, 4000, 5000};
constexpr std::array kWavRates{0, 8000, 11025, 22050, 44100};
constexpr std::array kWavBits{0, 8, 16};

int Clamp(int value, int lo, int hi)
{
    return std::clamp(value, lo, hi);
}

} // namespace

int NearestIndex(std::span<const int> table, long long value)
{
    const auto it = std::lower_bound(table.begin(), table.end(), value,
                                     [](int a, long long v) { return a < v; });
    if (it == table.begin())
        return 0;
    if (it == table.end())
        return int(table.size()) - 1;
    const long long above = *it - value;
    const long long below = value - *(it - 1);
    const int index = int(it - table.begin());
    return below <= above ? index - 1 : index;
}

QString KbitLabel(int kbps)
{
    return QStringLiteral(" %1 Kbit").arg(kbps);
}

// ---- MP3 ----

std::span<const int> Mp3SampleRates()
{
    return kMp3Rates;
}

QString Mp3SampleRateText(int hz)
{
    return hz < 10000 ? QStringLiteral("%1  Hz").arg(hz) : QStringLiteral("%1 Hz").arg(hz);
}

int MpegVersionForRate(int hz)
{
    switch (hz) {
    case 32000:
    case 44100:
    case 48000:
        return 1;
    case 16000:
    case 22050:
    case 24000:
        return 0;
    default:
        return 2;
    }
}

std::span<const int> Mp3Bitrates(int mpegVersion)
{
    switch (mpegVersion) {
    case 0:
        return kMpeg2Kbps;
    case 2:
        return kMpeg25Kbps;
    default:
        return kMpeg1Kbps;
    }
}

KbpsRange Mp3AbrRange(int mpegVersion)
{
    const std::span<const int> t = Mp3Bitrates(mpegVersion);
    return {t.front(), t.back()};
}

int Mp3BitratePosition(int mpegVersion, long long kbps)
{
    return NearestIndex(Mp3Bitrates(mpegVersion), kbps);
}

Mp3RateDefaults Mp3RateChangeDefaults(int mpegVersion)
{
    switch (mpegVersion) {
    case 0:
        return {8, 13, 80};
    case 2:
        return {3, 7, 32};
    default:
        return {8, 13, 128};
    }
}

int Mp3ModeListIndex(int mode)
{
    const int m = Clamp(mode, 0, 4);
    return m == 2 ? 0 : m;
}

int Mp3CodingMethodIndex(int vbrMethod)
{
    return Clamp(vbrMethod, -1, 4) + 1;
}

std::uint16_t Mp3QualityWord(int q)
{
    const unsigned low = unsigned(Clamp(q, 0, 9));
    return std::uint16_t(((~low & 0xFFu) << 8) | low);
}

int Mp3QualityPosition(std::uint16_t word)
{
    return Clamp(word & 0xFF, 0, 9);
}

std::span<const int> Mp3Presets()
{
    return kPresets;
}

// ---- Ogg Vorbis ----

std::span<const int> OggBitrates()
{
    return kOggBps;
}

int OggBitratePosition(long long bps)
{
    return NearestIndex(kOggBps, bps);
}

QString OggBitrateLabel(int position)
{
    return KbitLabel(kOggBps[std::size_t(Clamp(position, 0, int(kOggBps.size()) - 1))] / 1000);
}

int OggQualityPosition(float quality)
{
    if (!std::isfinite(quality))
        return quality > 0 ? 10 : -1;
    const double scaled = std::round(double(quality) * 10.0);
    return int(std::clamp(scaled, -1.0, 10.0));
}

float OggQualityForPosition(int position)
{
    return float(Clamp(position, -1, 10)) / 10.0f;
}

QString OggQualityEditText(int position)
{
    const int p = Clamp(position, -1, 10);
    if (p < 0)
        return QStringLiteral("- 0.1");
    return QStringLiteral("%1.%2").arg(p / 10).arg(p % 10);
}

QString OggQualityLabel(int position)
{
    return QStringLiteral(" ~%1 Kbit").arg(kOggQualityKbps[std::size_t(Clamp(position, -1, 10) + 1)]);
}

std::span<const int> OggSampleRates()
{
    return kOggRates;
}

int OggSampleRateIndex(long long hz)
{
    return NearestIndex(kOggRates, hz);
}

OggControlStates OggStatesForMethod(int vbrMethod)
{
    switch (OggMethodIndex(vbrMethod)) {
    case 1:
        return {false, true, false, false};
    case 2:
        return {false, true, true, true};
    default:
        return {true, false, false, false};
    }
}

int OggMethodIndex(int vbrMethod)
{
    return Clamp(vbrMethod, 0, 2);
}

int OggChannelsIndex(int channels)
{
    return Clamp(channels, 0, 2);
}

// ---- FLAC ----

int FlacLevelPosition(int level)
{
    return Clamp(level, 0, 8);
}

std::span<const int> FlacBlockSizes()
{
    return kFlacBlockSizes;
}

int FlacBlockSizeIndex(long long size)
{
    return NearestIndex(kFlacBlockSizes, size);
}

// ---- AAC ----

std::span<const int> AacBitrates()
{
    return kAacBps;
}

int AacBitratePosition(long long bps)
{
    return NearestIndex(kAacBps, bps);
}

QString AacBitrateLabel(int position)
{
    const int asked = kAacBps[std::size_t(Clamp(position, 0, int(kAacBps.size()) - 1))];
    return KbitLabel(int(aac::faacEncStreamBitRate(static_cast<unsigned long>(asked), 44100, 2) / 1000));
}

QString AacProfileName(int index)
{
    return QString::fromLatin1(kAacProfiles[AacProfileIndex(index)]);
}

int AacProfileIndex(int stored)
{
    return Clamp(stored, 0, kAacProfileCount - 1);
}

int AacObjectTypeForProfile(int index)
{
    switch (index) {
    case 0:
        return kObjectMain;
    case 3:
        return kObjectLtp;
    default:
        return kObjectLc;
    }
}

int AacExtensionIndex(int code)
{
    return Clamp(code, 0, 3);
}

// ---- Monkey's Audio ----

std::span<const int> ApeLevels()
{
    return kApeLevels;
}

int ApeLevelIndex(long long level)
{
    return NearestIndex(kApeLevels, level);
}

// ---- WAV ----

std::span<const int> WavSampleRates()
{
    return kWavRates;
}

int WavSampleRateIndex(long long hz)
{
    return NearestIndex(kWavRates, hz);
}

std::span<const int> WavBitsList()
{
    return kWavBits;
}

int WavBitsIndex(long long bits)
{
    return NearestIndex(kWavBits, bits);
}

int WavChannelsIndex(int channels)
{
    return Clamp(channels, 0, 2);
}

} // namespace plenvo
