#pragma once
// The value tables of the encoder settings pages as pure functions: what each
// control position stands for, its label, and where a stored value is shown.
// A stored value outside a table is shown at the nearest table value, so that
// what a page shows is what its OK stores.
#include <QString>

#include <cstdint>
#include <span>

namespace plenvo {

// Index of the table value nearest to `value` (the lower one on a tie); the
// table is sorted ascending and not empty.
int NearestIndex(std::span<const int> table, long long value);

// " 128 Kbit": a space, the number, a space and Kbit.
QString KbitLabel(int kbps);

// ---- MP3 ----

// The nine input rates of the sample-rate list, in list order.
std::span<const int> Mp3SampleRates();
// "8000  Hz" (two spaces for the four-digit rate), "11025 Hz", ...
QString Mp3SampleRateText(int hz);
// 1 MPEG-1 (32000, 44100, 48000), 0 MPEG-2 (16000, 22050, 24000), 2 MPEG-2.5 (any other).
int MpegVersionForRate(int hz);
// Bit rates in kbit/s of both bit-rate sliders by MPEG version (0, 1, 2; any
// other version gives the MPEG-1 table).
std::span<const int> Mp3Bitrates(int mpegVersion);
struct KbpsRange {
    int min, max;
};
KbpsRange Mp3AbrRange(int mpegVersion);          // the ABR spin's range, kbit/s
// Slider position of a stored bit rate: nearest table value.
int Mp3BitratePosition(int mpegVersion, long long kbps);
// Positions after a sample-rate change: bit rate, maximum, ABR spin value.
struct Mp3RateDefaults {
    int bitratePosition, maxPosition, abrKbps;
};
Mp3RateDefaults Mp3RateChangeDefaults(int mpegVersion);

// Mode list: "Stereo", "Joint Stereo", "Dual Channels not supported", "Mono", "Auto".
// Stored mode -> list index shown: 0 and 2 show "Stereo"; others the nearest of 0..4.
int Mp3ModeListIndex(int mode);
// Coding-method list ("CBR", "VBR Default", "VBR Old", "VBR New", "VBR MTRH", "ABR"):
// index = VBR method + 1.
int Mp3CodingMethodIndex(int vbrMethod);

// Quality word: low byte q (0 better .. 9 faster), high byte its complement.
std::uint16_t Mp3QualityWord(int q);
// Slider position of a stored word: its low byte, clamped to 0..9.
int Mp3QualityPosition(std::uint16_t word);

// Presets dialog rows in order, -1 "No Presets" first.
std::span<const int> Mp3Presets();

// ---- Ogg Vorbis ----

std::span<const int> OggBitrates();               // 19 rates in bit/s, position order
int OggBitratePosition(long long bps);            // nearest
QString OggBitrateLabel(int position);            // " 128 Kbit"
// Quality slider -1..10: position = round(q x 10), clamped.
int OggQualityPosition(float quality);
float OggQualityForPosition(int position);        // position / 10
QString OggQualityEditText(int position);         // "- 0.1", "0.0" .. "1.0"
QString OggQualityLabel(int position);            // " ~48 Kbit" .. " ~500 Kbit"
// The hidden sample-rate list: 0 (Auto) then 6000 .. 96000.
std::span<const int> OggSampleRates();
int OggSampleRateIndex(long long hz);             // nearest
// Which controls a coding method (0 VBR, 1 CBR, 2 ABR) makes active.
struct OggControlStates {
    bool quality, nominal, maximum, minimum;
};
OggControlStates OggStatesForMethod(int vbrMethod);
int OggMethodIndex(int vbrMethod);                // clamped 0..2
int OggChannelsIndex(int channels);               // clamped 0..2

// ---- FLAC ----

int FlacLevelPosition(int level);                 // clamped 0..8
std::span<const int> FlacBlockSizes();            // 0 ("by default"), 192 .. 4608
int FlacBlockSizeIndex(long long size);           // nearest

// ---- AAC ----

std::span<const int> AacBitrates();               // 19 per-channel rates in bit/s
int AacBitratePosition(long long bps);            // nearest
// What a 44.1 kHz stereo file gets at the position: both channels at the rate
// the encoder uses (its floor and ceiling applied), " 20 Kbit" .. " 220 Kbit".
QString AacBitrateLabel(int position);
inline constexpr int kAacProfileCount = 8;
QString AacProfileName(int index);                // "Main Profile (Main)" .. "Low Delay (LD)"
int AacProfileIndex(int stored);                  // clamped 0..7 (0 shows "Main")
// The object type the encoder makes for a profile index: Main, LC and LTP as
// named; the profiles the encoder library cannot make (SSR, HE, ER LC, ER LTP,
// LD) and values outside the list as LC.
int AacObjectTypeForProfile(int index);
int AacExtensionIndex(int code);                  // clamped 0..3

// ---- Monkey's Audio ----

std::span<const int> ApeLevels();                 // 1000 .. 5000
int ApeLevelIndex(long long level);               // nearest

// ---- WAV ----

std::span<const int> WavSampleRates();            // 0 (Auto), 8000, 11025, 22050, 44100
int WavSampleRateIndex(long long hz);             // nearest
std::span<const int> WavBitsList();               // 0 (Auto), 8, 16
int WavBitsIndex(long long bits);                 // nearest
int WavChannelsIndex(int channels);               // clamped 0..2

} // namespace plenvo
