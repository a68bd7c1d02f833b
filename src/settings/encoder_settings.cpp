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
        be.sampleRate = std::uint32_t(*v.sampleRate);
        be.mpegVersion = std::uint32_t(MpegVersionForRate(*v.sampleRate));
        be.reSampleRate = 0;
        Write(p, kLame, "SampleRate", *v.sampleRate);
    }
    if (v.sampleRate && v.mode) {
        be.mode = *v.mode;
        Write(p, kLame, "Mode", *v.mode);

        be.bitrate = be.preset == -1 ? std::uint32_t(v.bitrate) : 0u;
        Write(p, kLame, "Bitrate", int(be.bitrate));
        be.psyModel = 0;
        be.emphasis = 0;
        Write(p, kLame, "MpegVersion", int(be.mpegVersion));
    }
    if (v.sampleRate && v.mode && v.vbrMethod) {
        if (*v.vbrMethod == -1) {
            // CBR: the profile keeps 0 for the maximum, which the next start reads as 128.
            be.maxBitrate = 128;
            be.enableVbr = 0;
            be.vbrQuality = 4;
            be.vbrAbrBps = 0;
            be.vbrMethod = -1;
            be.writeVbrHeader = 0;
            be.vbrHardMin = 0;
            Write(p, kLame, "MaxBitrate", 0);
            Write(p, kLame, "EnableVBR", 0);
            Write(p, kLame, "VBRQuality", 4);
            Write(p, kLame, "VbrAbr_bps", 0);
            Write(p, kLame, "VbrMethod", kProfileVbrMethodNone);
            Write(p, kLame, "WriteVBRHeader", 0);
            Write(p, kLame, "VBR_hard_min", 0);
        } else {
            be.maxBitrate = std::max(std::uint32_t(v.maxBitrate), be.bitrate);
            be.enableVbr = 1;
            be.vbrQuality = v.vbrQuality;
            Write(p, kLame, "VBRQuality", v.vbrQuality);
            be.vbrAbrBps = std::uint32_t(v.abrKbps) * 1000u;
            Write(p, kLame, "VbrAbr_bps", int(be.vbrAbrBps));
            be.vbrMethod = *v.vbrMethod;
            be.writeVbrHeader = v.writeVbrHeader ? 1 : 0;
            be.vbrHardMin = v.vbrHardMin ? 1 : 0;
            Write(p, kLame, "MaxBitrate", int(be.maxBitrate));
            Write(p, kLame, "EnableVBR", 1);
            Write(p, kLame, "VbrMethod", VbrMethodToProfile(be.vbrMethod));
            Write(p, kLame, "WriteVBRHeader", be.writeVbrHeader);
            Write(p, kLame, "VBR_hard_min", be.vbrHardMin);
        }

        const int q = v.qualityPosition;
        be.quality = q >= 0 && q <= 9 ? Mp3QualityWord(q) : kQualityWordDefault;
        Write(p, kLame, "Quality", be.quality);
        be.enableLowpass = v.lowpass ? 1 : 0;
        be.enableHighpass = v.highpass ? 1 : 0;
        Write(p, kLame, "EnableLowpassfreq", be.enableLowpass);
        Write(p, kLame, "EnableHighpassfreq", be.enableHighpass);
        be.highpassFreq = v.highpassFreq;
        be.highpassWidth = v.highpassWidth;
        be.lowpassFreq = v.lowpassFreq;
        be.lowpassWidth = v.lowpassWidth;
        Write(p, kLame, "Highpassfreq", v.highpassFreq);
        Write(p, kLame, "Highpasswidth", v.highpassWidth);
        Write(p, kLame, "Lowpassfreq", v.lowpassFreq);
        Write(p, kLame, "Lowpasswidth", v.lowpassWidth);
    }
    p.Sync();
}

void RestoreMp3Defaults(EncoderSettings& s, Profile& p, const QDateTime& now)
{
    BE_CONFIG& be = s.m_beConfig;
    be.sampleRate = 44100;
    Write(p, kLame, "SampleRate", 44100);
    be.mode = kBeModeAuto;
    Write(p, kLame, "Mode", kBeModeAuto);
    be.bitrate = 128;
    Write(p, kLame, "Bitrate", 128);
    be.maxBitrate = 128;
    Write(p, kLame, "MaxBitrate", 0);
    be.preset = -1;
    Write(p, kLame, "Preset", kProfilePresetNone);
    be.mpegVersion = 1;
    Write(p, kLame, "MpegVersion", 1);
    be.privateBit = 0;
    be.crc = 0;
    be.copyright = 0;
    be.original = 1;
    Write(p, kLame, "Private", 0);
    Write(p, kLame, "CRC", 0);
    Write(p, kLame, "Copyright", 0);
    Write(p, kLame, "Original", 1);
    be.vbrQuality = 4;
    Write(p, kLame, "VBRQuality", 4);
    be.vbrAbrBps = 0;
    Write(p, kLame, "VbrAbr_bps", 0);
    be.enableVbr = 0;
    Write(p, kLame, "EnableVBR", 0);
    be.vbrMethod = -1;
    Write(p, kLame, "VbrMethod", kProfileVbrMethodNone);
    be.noRes = 0;
    be.strictIso = 0;
    Write(p, kLame, "NoRes", 0);
    Write(p, kLame, "StrictIso", 0);
    be.quality = kQualityWordDefault;
    Write(p, kLame, "Quality", kQualityWordDefault);
    be.writeVbrHeader = 0;
    be.vbrHardMin = 0;
    Write(p, kLame, "WriteVBRHeader", 0);
    Write(p, kLame, "VBR_hard_min", 0);
    be.enableLowpass = 0;
    be.enableHighpass = 0;
    Write(p, kLame, "EnableLowpassfreq", 0);
    Write(p, kLame, "EnableHighpassfreq", 0);
    be.lowpassFreq = 15160;
    be.lowpassWidth = 760;
    be.highpassFreq = 30;
    be.highpassWidth = 10;
    Write(p, kLame, "Lowpassfreq", 15160);
    Write(p, kLame, "Lowpasswidth", 760);
    Write(p, kLame, "Highpassfreq", 30);
    Write(p, kLame, "Highpasswidth", 10);
    be.shortBlocks = 1;
    be.diffChannels = 0;
    be.athControl = 0;
    be.deEmphasis = 0;
    Write(p, kLame, "ShortBlocks", 1);
    Write(p, kLame, "DiffChannels", 0);
    Write(p, kLame, "ATHcontrol", 0);
    Write(p, kLame, "DeEmphasis", 0);
    SetId3Defaults(be, YearText(now));
    be.addId3Tag = kAddTagDefault;
    Write(p, kLame, "AddTag", kAddTagDefault);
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
    be.crc = v.crc;
    Write(p, kLame, "CRC", be.crc);
    be.strictIso = v.strictIso;
    Write(p, kLame, "StrictIso", be.strictIso);
    be.diffChannels = v.diffChannels;
    Write(p, kLame, "DiffChannels", be.diffChannels);
    be.shortBlocks = v.shortBlocks;
    Write(p, kLame, "ShortBlocks", be.shortBlocks);
    be.noRes = v.bitReservoir ? 0 : 1;
    Write(p, kLame, "NoRes", be.noRes);
    be.original = v.original;
    Write(p, kLame, "Original", be.original);
    be.privateBit = v.privateBit;
    Write(p, kLame, "Private", be.privateBit);
    be.copyright = v.copyright;
    Write(p, kLame, "Copyright", be.copyright);
    p.Sync();
}

void StoreAthControl(EncoderSettings& s, Profile& p, int index)
{
    if (index < 0 || index > 3)
        return;
    s.m_beConfig.athControl = index;
    Write(p, kLame, "ATHcontrol", index);
    p.Sync();
}

void StoreDeEmphasis(EncoderSettings& s, Profile& p, int index)
{
    if (index < 0 || index > 2)
        return;
    s.m_beConfig.deEmphasis = index;
    Write(p, kLame, "DeEmphasis", index);
    p.Sync();
}

void RestoreMp3ExpertDefaults(EncoderSettings& s, Profile& p)
{
    BE_CONFIG& be = s.m_beConfig;
    be.privateBit = 0;
    Write(p, kLame, "Private", 0);
    be.crc = 0;
    Write(p, kLame, "CRC", 0);
    be.copyright = 0;
    Write(p, kLame, "Copyright", 0);
    be.original = 1;
    Write(p, kLame, "Original", 1);
    be.noRes = 0;
    Write(p, kLame, "NoRes", 0);
    be.strictIso = 0;
    Write(p, kLame, "StrictIso", 0);
    be.shortBlocks = 1;
    Write(p, kLame, "ShortBlocks", 1);
    be.diffChannels = 0;
    Write(p, kLame, "DiffChannels", 0);
    be.athControl = 0;
    Write(p, kLame, "ATHcontrol", 0);
    be.deEmphasis = 0;
    Write(p, kLame, "DeEmphasis", 0);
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
    be.addId3Tag = addTag ? 1 : 0;
    Write(p, kLame, "AddTag", be.addId3Tag);
    p.Sync();
}

void RestoreId3Defaults(EncoderSettings& s, Profile& p, const QString& year)
{
    SetId3Defaults(s.m_beConfig, year);
    s.m_beConfig.addId3Tag = kAddTagDefault;
    Write(p, kLame, "AddTag", kAddTagDefault);
    p.Sync();
}

// ---- Ogg Vorbis page ----

void StoreOggPage(EncoderSettings& s, Profile& p, const OggPageValues& v)
{
    OggSettings& o = s.m_ogg;
    p.WriteProfileString(kOgg, QStringLiteral("Base Quality"), FormatBaseQuality(o.m_fQuality));
    if (v.vbrMethod) {
        o.m_nVbrMethod = *v.vbrMethod;
        Write(p, kOgg, "VbrMethod", o.m_nVbrMethod);
        // VBR leaves the bit rates as they were; they belong to CBR and ABR.
        if (o.m_nVbrMethod == 1 || o.m_nVbrMethod == 2) {
            o.m_nNominalBitrate = v.nominal;
            Write(p, kOgg, "Nominal Bitrate", v.nominal);
            o.m_nMaxBitrate = v.maximum;
            Write(p, kOgg, "Max Bitrate", v.maximum);
            o.m_nMinBitrate = v.minimum;
            Write(p, kOgg, "Min Bitrate", v.minimum);
        }
        if (v.channels)
            o.m_nChannels = *v.channels;
        Write(p, kOgg, "Channels", o.m_nChannels);
        if (v.sampleRate)
            o.m_nSampleRate = *v.sampleRate;
        Write(p, kOgg, "SampleRate", o.m_nSampleRate);
    }
    p.Sync();
}

void RestoreOggDefaults(EncoderSettings& s, Profile& p)
{
    OggSettings& o = s.m_ogg;
    o.m_fQuality = 0.4f;
    p.WriteProfileString(kOgg, QStringLiteral("Base Quality"), QStringLiteral("0.4"));
    o.m_nSampleRate = 0;
    Write(p, kOgg, "SampleRate", 0);
    o.m_nChannels = 0;
    Write(p, kOgg, "Channels", 0);
    o.m_nVbrMethod = 0;
    Write(p, kOgg, "VbrMethod", 0);
    p.Sync();
}

// ---- FLAC page ----

void StoreFlacPage(EncoderSettings& s, Profile& p, const FlacPageValues& v)
{
    FlacSettings& f = s.m_flac;
    f.m_bVerify = v.verify ? 1 : 0;
    Write(p, kFlac, "Verify", f.m_bVerify);
    f.m_bMidSide = v.midSide ? 1 : 0;
    f.m_bAdaptiveMidSide = v.adaptiveMidSide ? 1 : 0;
    f.m_nLevel = v.level;
    Write(p, kFlac, "Level", v.level);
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
    a.m_nAacBitrate = v.bitrate;
    Write(p, kAac, "Bitrate", v.bitrate);
    a.m_nAacExtensionCode = v.extension;
    Write(p, kAac, "Extension", v.extension);
    a.m_nAacProfile = v.profile.value_or(2);
    Write(p, kAac, "Profile", a.m_nAacProfile);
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
    s.m_nApeLevel = std::uint16_t(level);
    Write(p, kApe, "Level", s.m_nApeLevel);
    p.Sync();
}

void RestoreApeDefault(EncoderSettings& s)
{
    s.m_nApeLevel = 3000;
}

void StoreAlacFastMode(EncoderSettings& s, Profile& p, bool fast)
{
    s.m_bAlacFastMode = fast ? 1 : 0;
    Write(p, kAlac, "Fast_Mode", s.m_bAlacFastMode);
    p.Sync();
}

WavOutputValues WavOutputFromSettings(const EncoderSettings& s)
{
    return {s.m_bWaveRiffInfo != 0, s.m_nWaveSampleRate, s.m_nWaveChannels, s.m_nWaveBits};
}

void StoreWavOutput(EncoderSettings& s, Profile& p, const WavOutputValues& v)
{
    s.m_bWaveRiffInfo = v.riffInfo ? 1 : 0;
    Write(p, kWave, "RIFF_INFO", s.m_bWaveRiffInfo);
    s.m_nWaveSampleRate = v.sampleRate;
    Write(p, kWave, "SampleRate", v.sampleRate);
    s.m_nWaveChannels = short(v.channels);
    Write(p, kWave, "Channels", s.m_nWaveChannels);
    s.m_nWaveBits = short(v.bits);
    Write(p, kWave, "Bits", s.m_nWaveBits);
    p.Sync();
}

} // namespace plenvo
