#pragma once
// Configuration record of the MP3 encoder (beInitStream). The fields and their
// order match the stored record; the byte layout does not matter here, so plain
// typed members are used and the ID3 strings are owned QStrings.

#include <QString>
#include <cstdint>

namespace plenvo {

// Channel modes accepted in BeConfig::mode.
enum BeMode : std::int32_t {
    kBeModeStereo = 0,
    kBeModeJointStereo = 1,
    kBeModeDualChannel = 2,
    kBeModeMono = 3,
    kBeModeAuto = 4,
};

// Preset numbers accepted in BE_CONFIG::preset.
enum BePreset : std::int32_t {
    kBePresetNone = -1,
    kBePresetNormalQuality = 0,
    kBePresetLowQuality = 1,
    kBePresetHighQuality = 2,
    kBePresetVoiceQuality = 3,
    kBePresetR3Mix = 4,
    kBePresetVeryHighQuality = 5,
    kBePresetStandard = 6,
    kBePresetFastStandard = 7,
    kBePresetExtreme = 8,
    kBePresetFastExtreme = 9,
    kBePresetInsane = 10,
    kBePresetAbr = 11,
    kBePresetCbr = 12,
    kBePresetMedium = 13,
    kBePresetFastMedium = 14,
    kBePresetPhone = 1000,
    kBePresetSw = 2000,
    kBePresetAm = 3000,
    kBePresetFm = 4000,
    kBePresetVoice = 5000,
    kBePresetRadio = 6000,
    kBePresetTape = 7000,
    kBePresetHifi = 8000,
    kBePresetCd = 9000,
    kBePresetStudio = 10000,
};

// VBR methods accepted in BE_CONFIG::vbrMethod.
enum BeVbrMethod : std::int32_t {
    kBeVbrMethodNone = -1,
    kBeVbrMethodDefault = 0,
    kBeVbrMethodOld = 1,
    kBeVbrMethodNew = 2,
    kBeVbrMethodMtrh = 3,
    kBeVbrMethodAbr = 4,
};

inline constexpr std::uint32_t kBeConfigRecordType = 256;
inline constexpr std::uint32_t kBeConfigVersion = 1;
inline constexpr std::uint32_t kBeConfigSize = 331;   // size of the stored record

struct BE_CONFIG {
    std::uint32_t recordType = kBeConfigRecordType;
    std::uint32_t structVersion = kBeConfigVersion;
    std::uint32_t structSize = kBeConfigSize;
    std::uint32_t sampleRate = 44100;       // "SampleRate": rate of the PCM handed to the encoder, Hz
    std::uint32_t reSampleRate = 0;         // rate of the MP3 when it differs from sampleRate; 0: the same
    std::int32_t mode = kBeModeAuto;        // "Mode" (BeMode); 3 means the PCM is mono, else stereo
    std::uint32_t bitrate = 128;            // "Bitrate", kbit/s (CBR; VBR minimum)
    std::uint32_t maxBitrate = 128;         // "MaxBitrate", kbit/s (VBR maximum)
    std::int32_t preset = -1;               // "Preset": BePreset number; -1 none
    std::uint32_t mpegVersion = 1;          // "MpegVersion" 1, 0 MPEG-2, 2 MPEG-2.5 (the rate decides)
    std::uint32_t psyModel = 0;
    std::uint32_t emphasis = 0;
    std::int32_t privateBit = 0;            // "Private"
    std::int32_t crc = 0;                   // "CRC"
    std::int32_t copyright = 0;             // "Copyright"
    std::int32_t original = 1;              // "Original"
    std::int32_t writeVbrHeader = 0;        // "WriteVBRHeader": beWriteInfoTag completes the tag, else beWriteVBRHeader
    std::int32_t enableVbr = 0;             // "EnableVBR"
    std::int32_t vbrQuality = 4;            // "VBRQuality" 0 (best) .. 9
    std::uint32_t vbrAbrBps = 0;            // "VbrAbr_bps": ABR target, bit/s (values up to 1000 read as kbit/s)
    std::int32_t vbrMethod = -1;            // "VbrMethod": -1 none, 0 default, 1 old, 2 new, 3 MTRH, 4 ABR
    std::int32_t noRes = 0;                 // "NoRes": no bit reservoir
    std::int32_t strictIso = 0;             // "StrictIso"
    std::uint16_t quality = 0xFA05;         // "Quality": low byte quality, high byte its complement

    // ID3 defaults copied into the tag store by the WAV-to-MP3 conversion (the
    // encoder itself writes no tags).
    QString id3Title;
    QString id3Artist;
    QString id3Album;
    QString id3Year;
    QString id3Comment;
    QString id3Track = QStringLiteral("1");
    std::uint16_t id3Genre = 95;

    std::int32_t addId3Tag = 0;             // "AddTag"
    std::int32_t vbrHardMin = 0;            // "VBR_hard_min": enforce the minimum bit rate
    std::int32_t enableLowpass = 0;         // "EnableLowpassfreq"
    std::int32_t lowpassFreq = 15160;       // "Lowpassfreq", Hz
    std::int32_t lowpassWidth = 760;        // "Lowpasswidth", Hz
    std::int32_t enableHighpass = 0;        // "EnableHighpassfreq"
    std::int32_t highpassFreq = 30;         // "Highpassfreq", Hz
    std::int32_t highpassWidth = 10;        // "Highpasswidth", Hz
    std::int32_t shortBlocks = 1;           // "ShortBlocks": allow short blocks
    std::int32_t diffChannels = 0;          // "DiffChannels": block types may differ per channel
    std::int32_t athControl = 0;            // "ATHcontrol" 0..3
    std::int32_t deEmphasis = 0;            // "DeEmphasis" 0..2

    // The quality byte as stored: the low byte counts only when the high byte is
    // its complement; otherwise -1 (library default).
    int effectiveQuality() const
    {
        const int lo = quality & 0xFF;
        const int hi = (quality >> 8) & 0xFF;
        return ((lo ^ 0xFF) == hi) ? lo : -1;
    }
};

} // namespace plenvo
