#include "settings/encoder_settings.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "platform/system/profile.h"
#include "settings/encoder_tables.h"

#include <algorithm>

namespace plenvo {

namespace {

const QString kLame = QStringLiteral("Lame");
const QString kFlac = QStringLiteral("FLAC");
const QString kOgg = QStringLiteral("OGG");
const QString kAac = QStringLiteral("AAC");
const QString kApe = QStringLiteral("APE");
const QString kAlac = QStringLiteral("ALAC");
const QString kWave = QStringLiteral("WAVE");

constexpr std::uint16_t kQualityWordDefault = 0xFA05;
constexpr int kGenreOther = 95;

// A key read with its sentinel as the read's default: the sentinel (missing,
// or not a number) writes the default back and gives it.
int ReadKey(Profile& p, const QString& section, const char* key, int sentinel, int defaultValue)
{
    const QString entry = QString::fromLatin1(key);
    const int value = p.GetProfileInt(section, entry, sentinel);
    if (value != sentinel)
        return value;
    p.WriteProfileInt(section, entry, defaultValue);
    return defaultValue;
}

void Write(Profile& p, const QString& section, const char* key, int value)
{
    p.WriteProfileInt(section, QString::fromLatin1(key), value);
}

// A value into the model and its key at once (the key holds what the field holds).
template <class Field, class Value>
void Put(Profile& p, const QString& section, const char* key, Field& field, Value value)
{
    field = Field(value);
    Write(p, section, key, int(field));
}

void SetId3Defaults(BE_CONFIG& be, const QString& year)
{
    be.id3Title.clear();
    be.id3Artist.clear();
    be.id3Album.clear();
    be.id3Year = year;
    be.id3Comment.clear();
    be.id3Track = QStringLiteral("1");
    be.id3Genre = kGenreOther;
}

QString YearText(const QDateTime& now)
{
    return QString::number(now.date().year());
}

// The ID3 defaults' texts and genre, kept beside "AddTag" once the ID3 defaults
// dialog stored them; absent keys give the start-up values (the year then
// follows the clock).
struct Id3Key {
    const char* key;
    QString BE_CONFIG::*text;
};
const Id3Key kId3Keys[] = {
    {"Id3Title", &BE_CONFIG::id3Title},     {"Id3Artist", &BE_CONFIG::id3Artist},
    {"Id3Album", &BE_CONFIG::id3Album},     {"Id3Year", &BE_CONFIG::id3Year},
    {"Id3Comment", &BE_CONFIG::id3Comment}, {"Id3Track", &BE_CONFIG::id3Track},
};
const char kId3GenreKey[] = "Id3Genre";

void ReadId3Defaults(Profile& p, BE_CONFIG& be)
{
    for (const Id3Key& k : kId3Keys) {
        const QString key = QString::fromLatin1(k.key);
        if (p.Contains(kLame, key))
            be.*k.text = p.GetProfileString(kLame, key);
    }
    // A number past the genre list is taken as "Other" where the genre is used.
    const int genre = p.GetProfileInt(kLame, QString::fromLatin1(kId3GenreKey), -1);
    if (genre >= 0 && genre <= 0xFFFF)
        be.id3Genre = std::uint16_t(genre);
}

void WriteId3Defaults(Profile& p, const BE_CONFIG& be)
{
    for (const Id3Key& k : kId3Keys)
        p.WriteProfileString(kLame, QString::fromLatin1(k.key), be.*k.text);
    Write(p, kLame, kId3GenreKey, be.id3Genre);
}

// Back to the start-up values: the keys go, so the next start has them too.
void ResetId3Defaults(Profile& p, BE_CONFIG& be, const QString& year)
{
    SetId3Defaults(be, year);
    for (const Id3Key& k : kId3Keys)
        p.Remove(kLame, QString::fromLatin1(k.key));
    p.Remove(kLame, QString::fromLatin1(kId3GenreKey));
}

} // namespace

int PresetToProfile(int preset)
{
    return preset == -1 ? kProfilePresetNone : preset;
}

int PresetFromProfile(int stored)
{
    return stored == kProfilePresetNone ? -1 : stored;
}

int VbrMethodToProfile(int method)
{
    return method == -1 ? kProfileVbrMethodNone : method;
}

int VbrMethodFromProfile(int stored)
{
    return stored >= 0 && stored <= 4 ? stored : -1;
}

QString FormatBaseQuality(float quality)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.1f", double(quality));
    // snprintf follows LC_NUMERIC; the stored form always has a point.
    for (char* c = text; *c; ++c)
        if (*c == ',')
            *c = '.';
    return QString::fromLatin1(text);
}

float ParseBaseQuality(const QString& text)
{
    const QByteArray bytes = text.toLatin1();
    const char* first = bytes.constData();
    const char* last = first + bytes.size();
    while (first < last && (*first == ' ' || *first == '\t' || *first == '\n' || *first == '\r'
                            || *first == '\f' || *first == '\v'))
        ++first;
    bool negative = false;
    if (first < last && (*first == '+' || *first == '-')) {
        negative = *first == '-';
        ++first;
    }
    // Only plain decimal numbers: no "inf", "nan" or hexadecimal forms.
    if (first == last || !((*first >= '0' && *first <= '9') || *first == '.'))
        return 0.0f;
    float value = 0.0f;
    const auto result = std::from_chars(first, last, value, std::chars_format::general);
    if (result.ec != std::errc() || !std::isfinite(value))
        return 0.0f;
    return negative ? -value : value;
}

void EncoderSettings::LoadFromProfile(Profile& p, const QDateTime& now)
{
    BE_CONFIG& be = m_beConfig;
    be = BE_CONFIG{};
    be.recordType = kBeConfigRecordType;
    be.structVersion = kBeConfigVersion;
    be.structSize = kBeConfigSize;

    be.sampleRate = std::uint32_t(ReadKey(p, kLame, "SampleRate", 0, 44100));
    be.reSampleRate = 0;
    be.mode = ReadKey(p, kLame, "Mode", 5, 4);
    be.bitrate = std::uint32_t(ReadKey(p, kLame, "Bitrate", 0, 128));
    be.maxBitrate = std::uint32_t(ReadKey(p, kLame, "MaxBitrate", 0, 128));
    be.preset = PresetFromProfile(ReadKey(p, kLame, "Preset", 26, kProfilePresetNone));
    be.mpegVersion = std::uint32_t(ReadKey(p, kLame, "MpegVersion", 3, 1));
    be.psyModel = 0;
    be.emphasis = 0;
    be.privateBit = ReadKey(p, kLame, "Private", 2, 0);
    be.crc = ReadKey(p, kLame, "CRC", 2, 0);
    be.copyright = ReadKey(p, kLame, "Copyright", 2, 0);
    be.original = ReadKey(p, kLame, "Original", 2, 1);
    be.writeVbrHeader = ReadKey(p, kLame, "WriteVBRHeader", 2, 0);
    be.enableVbr = ReadKey(p, kLame, "EnableVBR", 2, 0);
    be.vbrQuality = ReadKey(p, kLame, "VBRQuality", 10, 4);
    be.vbrAbrBps = std::uint32_t(ReadKey(p, kLame, "VbrAbr_bps", 0, 0));
    be.vbrMethod = VbrMethodFromProfile(ReadKey(p, kLame, "VbrMethod", 6, kProfileVbrMethodNone));
    be.noRes = ReadKey(p, kLame, "NoRes", 2, 0);
    be.strictIso = ReadKey(p, kLame, "StrictIso", 2, 0);
    be.quality = std::uint16_t(ReadKey(p, kLame, "Quality", 0, kQualityWordDefault));
    be.vbrHardMin = ReadKey(p, kLame, "VBR_hard_min", 2, 0);
    be.addId3Tag = ReadKey(p, kLame, "AddTag", 2, kAddTagDefault);

    SetId3Defaults(be, YearText(now));
    ReadId3Defaults(p, be);

    be.enableLowpass = ReadKey(p, kLame, "EnableLowpassfreq", 2, 0);
    be.enableHighpass = ReadKey(p, kLame, "EnableHighpassfreq", 2, 0);
    be.lowpassFreq = ReadKey(p, kLame, "Lowpassfreq", 50000, 15160);
    be.lowpassWidth = ReadKey(p, kLame, "Lowpasswidth", 50000, 760);
    be.highpassFreq = ReadKey(p, kLame, "Highpassfreq", 50000, 30);
    be.highpassWidth = ReadKey(p, kLame, "Highpasswidth", 50000, 10);
    be.shortBlocks = ReadKey(p, kLame, "ShortBlocks", 2, 1);
    be.diffChannels = ReadKey(p, kLame, "DiffChannels", 2, 0);
    const int ath = ReadKey(p, kLame, "ATHcontrol", 4, 0);
    be.athControl = ath >= 0 && ath <= 3 ? ath : 0;
    const int deEmphasis = ReadKey(p, kLame, "DeEmphasis", 3, 0);
    be.deEmphasis = deEmphasis >= 0 && deEmphasis <= 2 ? deEmphasis : 0;

    m_flac = FlacSettings{};
    m_flac.m_nLevel = ReadKey(p, kFlac, "Level", 10, 5);
    m_flac.m_bVerify = ReadKey(p, kFlac, "Verify", 2, 1);

    m_nApeLevel = std::uint16_t(ReadKey(p, kApe, "Level", 10, 3000));

    m_bWaveRiffInfo = ReadKey(p, kWave, "RIFF_INFO", 10, 0);
    m_nWaveSampleRate = ReadKey(p, kWave, "SampleRate", 10, 0);
    m_nWaveChannels = short(ReadKey(p, kWave, "Channels", 10, 0));
    m_nWaveBits = short(ReadKey(p, kWave, "Bits", 10, 0));

    m_bAlacFastMode = ReadKey(p, kAlac, "Fast_Mode", 10, 0);

    m_ogg = OggSettings{};
    const QString quality = p.GetProfileString(kOgg, QStringLiteral("Base Quality"), QStringLiteral("Empty"));
    if (quality == QLatin1String("Empty")) {
        m_ogg.m_fQuality = 0.4f;
        p.WriteProfileString(kOgg, QStringLiteral("Base Quality"), QStringLiteral("0.4"));
    } else {
        m_ogg.m_fQuality = ParseBaseQuality(quality);
    }
    const int oggMethod = ReadKey(p, kOgg, "VbrMethod", 10, 0);
    m_ogg.m_nVbrMethod = oggMethod >= 0 && oggMethod <= 2 ? oggMethod : 0;
    m_ogg.m_nNominalBitrate = ReadKey(p, kOgg, "Nominal Bitrate", 10, 128000);
    m_ogg.m_nMaxBitrate = ReadKey(p, kOgg, "Max Bitrate", 10, 128000);
    m_ogg.m_nMinBitrate = ReadKey(p, kOgg, "Min Bitrate", 10, 128000);
    m_ogg.m_nChannels = ReadKey(p, kOgg, "Channels", 10, 0);
    m_ogg.m_nSampleRate = ReadKey(p, kOgg, "SampleRate", 10, 0);

    m_aac = AacSettings{};
    m_aac.m_nAacExtensionCode = ReadKey(p, kAac, "Extension", 10, 0);
    m_aac.m_nAacProfile = ReadKey(p, kAac, "Profile", 10, 2);
    m_nAacProfileForEncoder = m_aac.m_nAacProfile;
    m_aac.m_nAacBitrate = ReadKey(p, kAac, "Bitrate", 10, 128000);
    p.Sync();
}

// ---- MP3 page ----

void StoreMp3Page(EncoderSettings& s, Profile& p, const Mp3PageValues& v)
{
    BE_CONFIG& be = s.m_beConfig;
    be.structVersion = kBeConfigVersion;
    be.structSize = kBeConfigSize;
    // An empty list ends the store there, as the page's OK does.
    if (v.sampleRate) {
        Put(p, kLame, "SampleRate", be.sampleRate, *v.sampleRate);
        be.mpegVersion = std::uint32_t(MpegVersionForRate(*v.sampleRate));
        be.reSampleRate = 0;
    }
    if (v.sampleRate && v.mode) {
        Put(p, kLame, "Mode", be.mode, *v.mode);

        Put(p, kLame, "Bitrate", be.bitrate, be.preset == -1 ? std::uint32_t(v.bitrate) : 0u);
        be.psyModel = 0;
        be.emphasis = 0;
        Write(p, kLame, "MpegVersion", int(be.mpegVersion));
    }
    if (v.sampleRate && v.mode && v.vbrMethod) {
        if (*v.vbrMethod == -1) {
            // CBR: the profile keeps 0 for the maximum, which the next start reads as 128.
            be.maxBitrate = 128;
            Write(p, kLame, "MaxBitrate", 0);
            Put(p, kLame, "EnableVBR", be.enableVbr, 0);
            Put(p, kLame, "VBRQuality", be.vbrQuality, 4);
            Put(p, kLame, "VbrAbr_bps", be.vbrAbrBps, 0);
            be.vbrMethod = -1;
            Write(p, kLame, "VbrMethod", kProfileVbrMethodNone);
            Put(p, kLame, "WriteVBRHeader", be.writeVbrHeader, 0);
            Put(p, kLame, "VBR_hard_min", be.vbrHardMin, 0);
        } else {
            Put(p, kLame, "VBRQuality", be.vbrQuality, v.vbrQuality);
            Put(p, kLame, "VbrAbr_bps", be.vbrAbrBps, std::uint32_t(v.abrKbps) * 1000u);
            Put(p, kLame, "MaxBitrate", be.maxBitrate, std::max(std::uint32_t(v.maxBitrate), be.bitrate));
            Put(p, kLame, "EnableVBR", be.enableVbr, 1);
            be.vbrMethod = *v.vbrMethod;
            Write(p, kLame, "VbrMethod", VbrMethodToProfile(be.vbrMethod));
            Put(p, kLame, "WriteVBRHeader", be.writeVbrHeader, v.writeVbrHeader ? 1 : 0);
            Put(p, kLame, "VBR_hard_min", be.vbrHardMin, v.vbrHardMin ? 1 : 0);
        }

        const int q = v.qualityPosition;
        Put(p, kLame, "Quality", be.quality, q >= 0 && q <= 9 ? Mp3QualityWord(q) : kQualityWordDefault);
        Put(p, kLame, "EnableLowpassfreq", be.enableLowpass, v.lowpass ? 1 : 0);
        Put(p, kLame, "EnableHighpassfreq", be.enableHighpass, v.highpass ? 1 : 0);
        Put(p, kLame, "Highpassfreq", be.highpassFreq, v.highpassFreq);
        Put(p, kLame, "Highpasswidth", be.highpassWidth, v.highpassWidth);
        Put(p, kLame, "Lowpassfreq", be.lowpassFreq, v.lowpassFreq);
        Put(p, kLame, "Lowpasswidth", be.lowpassWidth, v.lowpassWidth);
    }
    p.Sync();
}

void RestoreMp3Defaults(EncoderSettings& s, Profile& p, const QDateTime& now)
{
    BE_CONFIG& be = s.m_beConfig;
    Put(p, kLame, "SampleRate", be.sampleRate, 44100);
    Put(p, kLame, "Mode", be.mode, kBeModeAuto);
    Put(p, kLame, "Bitrate", be.bitrate, 128);
    be.maxBitrate = 128;
    Write(p, kLame, "MaxBitrate", 0);
    be.preset = -1;
    Write(p, kLame, "Preset", kProfilePresetNone);
    Put(p, kLame, "MpegVersion", be.mpegVersion, 1);
    Put(p, kLame, "VBRQuality", be.vbrQuality, 4);
    Put(p, kLame, "VbrAbr_bps", be.vbrAbrBps, 0);
    Put(p, kLame, "EnableVBR", be.enableVbr, 0);
    be.vbrMethod = -1;
    Write(p, kLame, "VbrMethod", kProfileVbrMethodNone);
    Put(p, kLame, "Quality", be.quality, kQualityWordDefault);
    Put(p, kLame, "WriteVBRHeader", be.writeVbrHeader, 0);
    Put(p, kLame, "VBR_hard_min", be.vbrHardMin, 0);
    Put(p, kLame, "EnableLowpassfreq", be.enableLowpass, 0);
    Put(p, kLame, "EnableHighpassfreq", be.enableHighpass, 0);
    Put(p, kLame, "Lowpassfreq", be.lowpassFreq, 15160);
    Put(p, kLame, "Lowpasswidth", be.lowpassWidth, 760);
    Put(p, kLame, "Highpassfreq", be.highpassFreq, 30);
    Put(p, kLame, "Highpasswidth", be.highpassWidth, 10);
    // The switches of the Expert dialog, ATH control and de-emphasis included.
    RestoreMp3ExpertDefaults(s, p);
    ResetId3Defaults(p, be, YearText(now));
    Put(p, kLame, "AddTag", be.addId3Tag, kAddTagDefault);
    p.Sync();
}

// ---- MP3 expert options, presets, ID3 defaults ----

Mp3ExpertValues Mp3ExpertFromConfig(const BE_CONFIG& be)
{
    Mp3ExpertValues v;
    v.crc = be.crc != 0;
    v.strictIso = be.strictIso != 0;
    v.diffChannels = be.diffChannels != 0;
    v.shortBlocks = be.shortBlocks != 0;
    v.bitReservoir = be.noRes == 0;
    v.original = be.original != 0;
    v.privateBit = be.privateBit != 0;
    v.copyright = be.copyright != 0;
    return v;
}

void StoreMp3Expert(EncoderSettings& s, Profile& p, const Mp3ExpertValues& v)
{
    BE_CONFIG& be = s.m_beConfig;
    Put(p, kLame, "CRC", be.crc, v.crc);
    Put(p, kLame, "StrictIso", be.strictIso, v.strictIso);
    Put(p, kLame, "DiffChannels", be.diffChannels, v.diffChannels);
    Put(p, kLame, "ShortBlocks", be.shortBlocks, v.shortBlocks);
    Put(p, kLame, "NoRes", be.noRes, v.bitReservoir ? 0 : 1);
    Put(p, kLame, "Original", be.original, v.original);
    Put(p, kLame, "Private", be.privateBit, v.privateBit);
    Put(p, kLame, "Copyright", be.copyright, v.copyright);
    p.Sync();
}

void StoreAthControl(EncoderSettings& s, Profile& p, int index)
{
    if (index < 0 || index > 3)
        return;
    Put(p, kLame, "ATHcontrol", s.m_beConfig.athControl, index);
    p.Sync();
}

void StoreDeEmphasis(EncoderSettings& s, Profile& p, int index)
{
    if (index < 0 || index > 2)
        return;
    Put(p, kLame, "DeEmphasis", s.m_beConfig.deEmphasis, index);
    p.Sync();
}

void RestoreMp3ExpertDefaults(EncoderSettings& s, Profile& p)
{
    BE_CONFIG& be = s.m_beConfig;
    Put(p, kLame, "Private", be.privateBit, 0);
    Put(p, kLame, "CRC", be.crc, 0);
    Put(p, kLame, "Copyright", be.copyright, 0);
    Put(p, kLame, "Original", be.original, 1);
    Put(p, kLame, "NoRes", be.noRes, 0);
    Put(p, kLame, "StrictIso", be.strictIso, 0);
    Put(p, kLame, "ShortBlocks", be.shortBlocks, 1);
    Put(p, kLame, "DiffChannels", be.diffChannels, 0);
    Put(p, kLame, "ATHcontrol", be.athControl, 0);
    Put(p, kLame, "DeEmphasis", be.deEmphasis, 0);
    p.Sync();
}

void StorePreset(EncoderSettings& s, Profile& p, int preset)
{
    s.m_beConfig.preset = preset;
    Write(p, kLame, "Preset", PresetToProfile(preset));
    p.Sync();
}

void StoreId3Defaults(EncoderSettings& s, Profile& p, const Id3DefaultTexts& t, bool addTag)
{
    BE_CONFIG& be = s.m_beConfig;
    be.id3Title = t.title;
    be.id3Artist = t.artist;
    be.id3Album = t.album;
    be.id3Year = t.year;
    be.id3Track = t.track;
    be.id3Comment = t.comment;
    WriteId3Defaults(p, be);
    Put(p, kLame, "AddTag", be.addId3Tag, addTag ? 1 : 0);
    p.Sync();
}

void RestoreId3Defaults(EncoderSettings& s, Profile& p, const QString& year)
{
    ResetId3Defaults(p, s.m_beConfig, year);
    Put(p, kLame, "AddTag", s.m_beConfig.addId3Tag, kAddTagDefault);
    p.Sync();
}

// ---- Ogg Vorbis page ----

void StoreOggPage(EncoderSettings& s, Profile& p, const OggPageValues& v)
{
    OggSettings& o = s.m_ogg;
    p.WriteProfileString(kOgg, QStringLiteral("Base Quality"), FormatBaseQuality(o.m_fQuality));
    if (v.vbrMethod) {
        Put(p, kOgg, "VbrMethod", o.m_nVbrMethod, *v.vbrMethod);
        // VBR leaves the bit rates as they were; they belong to CBR and ABR.
        if (o.m_nVbrMethod == 1 || o.m_nVbrMethod == 2) {
            Put(p, kOgg, "Nominal Bitrate", o.m_nNominalBitrate, v.nominal);
            Put(p, kOgg, "Max Bitrate", o.m_nMaxBitrate, v.maximum);
            Put(p, kOgg, "Min Bitrate", o.m_nMinBitrate, v.minimum);
        }
        Put(p, kOgg, "Channels", o.m_nChannels, v.channels.value_or(o.m_nChannels));
        Put(p, kOgg, "SampleRate", o.m_nSampleRate, v.sampleRate.value_or(o.m_nSampleRate));
    }
    p.Sync();
}

void RestoreOggDefaults(EncoderSettings& s, Profile& p)
{
    OggSettings& o = s.m_ogg;
    o.m_fQuality = 0.4f;
    p.WriteProfileString(kOgg, QStringLiteral("Base Quality"), QStringLiteral("0.4"));
    Put(p, kOgg, "SampleRate", o.m_nSampleRate, 0);
    Put(p, kOgg, "Channels", o.m_nChannels, 0);
    Put(p, kOgg, "VbrMethod", o.m_nVbrMethod, 0);
    p.Sync();
}

// ---- FLAC page ----

void StoreFlacPage(EncoderSettings& s, Profile& p, const FlacPageValues& v)
{
    FlacSettings& f = s.m_flac;
    Put(p, kFlac, "Verify", f.m_bVerify, v.verify ? 1 : 0);
    f.m_bMidSide = v.midSide ? 1 : 0;
    f.m_bAdaptiveMidSide = v.adaptiveMidSide ? 1 : 0;
    Put(p, kFlac, "Level", f.m_nLevel, v.level);
    f.m_bExhaustiveSearch = v.exhaustiveSearch ? 1 : 0;
    if (v.blockSize)
        f.m_nBlockSize = *v.blockSize;
    p.Sync();
}

void RestoreFlacDefaults(EncoderSettings& s)
{
    s.m_flac = FlacSettings{};
    s.m_flac.m_nLevel = 5;
    s.m_flac.m_bVerify = 1;
}

// ---- AAC page ----

void StoreAacPage(EncoderSettings& s, Profile& p, const AacPageValues& v)
{
    AacSettings& a = s.m_aac;
    Put(p, kAac, "Bitrate", a.m_nAacBitrate, v.bitrate);
    Put(p, kAac, "Extension", a.m_nAacExtensionCode, v.extension);
    Put(p, kAac, "Profile", a.m_nAacProfile, v.profile.value_or(2));
    s.m_nAacProfileForEncoder = a.m_nAacProfile;
    p.Sync();
}

void RestoreAacDefaults(EncoderSettings& s, Profile& p)
{
    StoreAacPage(s, p, AacPageValues{128000, 0, 2});
}

// ---- Monkey's Audio, ALAC, WAV pages ----

void StoreApeLevel(EncoderSettings& s, Profile& p, int level)
{
    Put(p, kApe, "Level", s.m_nApeLevel, std::uint16_t(level));
    p.Sync();
}

void RestoreApeDefault(EncoderSettings& s)
{
    s.m_nApeLevel = 3000;
}

void StoreAlacFastMode(EncoderSettings& s, Profile& p, bool fast)
{
    Put(p, kAlac, "Fast_Mode", s.m_bAlacFastMode, fast ? 1 : 0);
    p.Sync();
}

WavOutputValues WavOutputFromSettings(const EncoderSettings& s)
{
    return {s.m_bWaveRiffInfo != 0, s.m_nWaveSampleRate, s.m_nWaveChannels, s.m_nWaveBits};
}

void StoreWavOutput(EncoderSettings& s, Profile& p, const WavOutputValues& v)
{
    Put(p, kWave, "RIFF_INFO", s.m_bWaveRiffInfo, v.riffInfo ? 1 : 0);
    Put(p, kWave, "SampleRate", s.m_nWaveSampleRate, v.sampleRate);
    Put(p, kWave, "Channels", s.m_nWaveChannels, short(v.channels));
    Put(p, kWave, "Bits", s.m_nWaveBits, short(v.bits));
    p.Sync();
}

} // namespace plenvo
