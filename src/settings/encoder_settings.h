#pragma once
// The one set of encoder options the program shares: the MP3 record with the ID3
// defaults of WAV to MP3, and the FLAC, Ogg Vorbis, AAC, Monkey's Audio, ALAC and
// WAV options. Filled once from the profile at start; the settings pages change
// it in place through the Store/Restore functions below, which also write the
// profile keys at the moments the pages need. Encoders take their values from
// here when they start, so a stored change applies to the next encode.
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>

#include "platform/mp3lib/be_config.h"

namespace plenvo {

class Profile;

// FLAC: level and verify are stored; the other four live in memory only.
struct FlacSettings {
    int m_nLevel = 0;           // "Level" 0..8
    int m_bVerify = 0;          // "Verify"
    int m_bMidSide = 0;
    int m_bAdaptiveMidSide = 0;
    int m_nBlockSize = 0;       // 0: the encoder's own choice
    int m_bExhaustiveSearch = 0;
};

// Ogg Vorbis. Bit rates in bit/s; sample rate 0 and channels 0 mean "as the source".
struct OggSettings {
    float m_fQuality = 0.0f;    // "Base Quality", -0.1..1.0
    int m_nVbrMethod = 0;       // 0 VBR (quality), 1 CBR, 2 ABR
    int m_nNominalBitrate = 0;
    int m_nMaxBitrate = 0;
    int m_nMinBitrate = 0;
    int m_nChannels = 0;
    int m_nSampleRate = 0;
};

// AAC: bit rate per channel in bit/s, the page's profile index (0..7, see
// encoder_tables.h) and the output extension code (0 .m4a, 1 .mp4, 2 .aac, 3 .m4b).
struct AacSettings {
    int m_nAacBitrate = 0;
    int m_nAacProfile = 0;
    int m_nAacExtensionCode = 0;
};

struct EncoderSettings {
    BE_CONFIG m_beConfig;       // MP3 record, ID3 defaults included
    FlacSettings m_flac;
    std::uint16_t m_nApeLevel = 0;  // "APE" "Level": 1000..5000
    int m_bWaveRiffInfo = 0;
    int m_nWaveSampleRate = 0;  // 0: as the source
    short m_nWaveChannels = 0;
    short m_nWaveBits = 0;
    int m_bAlacFastMode = 0;
    OggSettings m_ogg;
    AacSettings m_aac;
    // The AAC profile index the AAC encoder uses (kept beside the page's value so
    // that a page's OK reaches the next encode at once).
    int m_nAacProfileForEncoder = 2;
    int m_nId3TagVersion = 1;   // 0 ID3v1, 1 ID3v2; never stored

    // The start-up read: every key read with its sentinel; a missing one is written
    // back with its default. `now` is the local clock (the ID3 default year).
    // Hand-edited values never fail: see the rules per key in the source.
    void LoadFromProfile(Profile& profile, const QDateTime& now = QDateTime::currentDateTime());
};

// ---- profile keys and their encodings ----

inline constexpr int kProfilePresetNone = 25;     // "Preset" for none (-1 in memory)
inline constexpr int kProfileVbrMethodNone = 5;   // "Lame" "VbrMethod" for CBR (-1 in memory)
inline constexpr int kAddTagDefault = 0;          // "AddTag" of a fresh profile and of both Default buttons

int PresetToProfile(int preset);       // -1 -> 25
int PresetFromProfile(int stored);     // 25 -> -1
int VbrMethodToProfile(int method);    // -1 -> 5
int VbrMethodFromProfile(int stored);  // 0..4 kept, anything else -> -1

// "Base Quality" is text in the C locale whatever the user's: "%.1f" out, and in
// the longest leading decimal number (blanks skipped; 0 when there is none).
QString FormatBaseQuality(float quality);
float ParseBaseQuality(const QString& text);

// ---- MP3 page (OK, Default) ----

struct Mp3PageValues {
    // Empty when the page's list has no selection: OK then stops at that step.
    std::optional<int> sampleRate;     // Hz
    std::optional<int> mode;           // list index 0..4
    int bitrate = 128;                 // kbit/s shown; ignored (0 stored) with a preset
    std::optional<int> vbrMethod;      // -1 CBR, 0..3 VBR, 4 ABR
    int maxBitrate = 128;              // kbit/s
    int vbrQuality = 4;                // 0..9
    int abrKbps = 0;                   // kbit/s
    bool writeVbrHeader = false;
    bool vbrHardMin = false;
    int qualityPosition = 5;           // 0 better .. 9 faster
    bool lowpass = false;
    bool highpass = false;
    int highpassFreq = 30, highpassWidth = 10;
    int lowpassFreq = 15160, lowpassWidth = 760;
};

// OK: into the record and section "Lame", in the page's order.
void StoreMp3Page(EncoderSettings& s, Profile& profile, const Mp3PageValues& v);
// Default: every value of the record and its key at once; the ID3 defaults too,
// their stored texts and genre removed (`now`: local clock for the year).
void RestoreMp3Defaults(EncoderSettings& s, Profile& profile,
                        const QDateTime& now = QDateTime::currentDateTime());

// ---- MP3 expert options, presets, ID3 defaults ----

struct Mp3ExpertValues {
    bool crc = false, strictIso = false, diffChannels = false, shortBlocks = true;
    bool bitReservoir = true;          // stored inverted as "NoRes"
    bool original = true, privateBit = false, copyright = false;
};
Mp3ExpertValues Mp3ExpertFromConfig(const BE_CONFIG& be);
// OK, and Cancel with the values remembered at opening.
void StoreMp3Expert(EncoderSettings& s, Profile& profile, const Mp3ExpertValues& v);
void StoreAthControl(EncoderSettings& s, Profile& profile, int index);   // at once
void StoreDeEmphasis(EncoderSettings& s, Profile& profile, int index);   // at once
// Default: the eight switches, ATH control and de-emphasis, each with its key.
void RestoreMp3ExpertDefaults(EncoderSettings& s, Profile& profile);
// A preset chosen (-1 none): record and "Preset" at once.
void StorePreset(EncoderSettings& s, Profile& profile, int preset);

struct Id3DefaultTexts {
    QString title, artist, album, year, comment, track;
};
// ID3 dialog OK: the texts and AddTag, and with them the genre chosen, into the
// record and section "Lame" ("Id3Title", "Id3Artist", "Id3Album", "Id3Year",
// "Id3Comment", "Id3Track", "Id3Genre", "AddTag"), so the next start has them.
void StoreId3Defaults(EncoderSettings& s, Profile& profile, const Id3DefaultTexts& t, bool addTag);
// ID3 dialog Default: texts emptied, the year kept as given, track "1", genre 95,
// AddTag the default in record and profile; the stored texts and genre removed.
void RestoreId3Defaults(EncoderSettings& s, Profile& profile, const QString& year);

// ---- Ogg Vorbis page ----

struct OggPageValues {
    std::optional<int> vbrMethod;      // empty: OK stops after "Base Quality"
    int nominal = 128000, maximum = 128000, minimum = 128000; // bit/s; stored in CBR/ABR only
    std::optional<int> channels;       // empty: keep
    std::optional<int> sampleRate;     // empty: keep
};
void StoreOggPage(EncoderSettings& s, Profile& profile, const OggPageValues& v);
// Default: quality 0.4, sample rate 0, channels 0, VBR, written at once; the bit rates stay.
void RestoreOggDefaults(EncoderSettings& s, Profile& profile);

// ---- FLAC page ----

struct FlacPageValues {
    int level = 5;
    bool verify = true, midSide = false, adaptiveMidSide = false, exhaustiveSearch = false;
    std::optional<int> blockSize;      // empty: keep
};
void StoreFlacPage(EncoderSettings& s, Profile& profile, const FlacPageValues& v);
// Default: memory only (level 5, verify, the rest 0).
void RestoreFlacDefaults(EncoderSettings& s);

// ---- AAC page ----

struct AacPageValues {
    int bitrate = 128000;              // bit/s per channel
    int extension = 0;
    std::optional<int> profile;        // empty: Low Complexity
};
// OK: the three keys; the encoder's profile follows at once.
void StoreAacPage(EncoderSettings& s, Profile& profile, const AacPageValues& v);
// Default: 128000, ".m4a", Low Complexity, in memory and profile at once.
void RestoreAacDefaults(EncoderSettings& s, Profile& profile);

// ---- Monkey's Audio, ALAC, WAV pages ----

void StoreApeLevel(EncoderSettings& s, Profile& profile, int level);  // OK
void RestoreApeDefault(EncoderSettings& s);                           // Default: 3000, memory only
void StoreAlacFastMode(EncoderSettings& s, Profile& profile, bool fast); // OK; Default stores false

struct WavOutputValues {
    bool riffInfo = false;
    int sampleRate = 0;                // 0 as the source
    int channels = 0;
    int bits = 0;
};
WavOutputValues WavOutputFromSettings(const EncoderSettings& s);
// OK with the page's values; Default with {}. The format chosen with "Advanced..."
// is not the model's: it is codecs::AcmState().chosenFormat, which the WAV
// conversions already read.
void StoreWavOutput(EncoderSettings& s, Profile& profile, const WavOutputValues& v);

} // namespace plenvo
