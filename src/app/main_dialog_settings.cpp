// What the main dialog reads from the profile at start: program options, the
// interface language, the results database check and the encoder settings.
#include "app/main_dialog.h"

#include <QDateTime>

#include <charconv>

#include "batch/test_database.h"
#include "platform/system/paths.h"
#include "platform/system/profile.h"
#include "base/string_table.h"

using namespace plenvo;

namespace {

const QString kSettings = QStringLiteral("Settings");

// The interface languages that come as files of their own. Only these fixed names
// are ever loaded; the stored code only selects among them.
struct LanguageFile {
    const char* code;
    const char* name;
};
constexpr LanguageFile kLanguageFiles[] = {
    {"ru", "russian"},  {"de", "german"},  {"es", "spanish"},    {"fr", "french"},
    {"it", "italian"},  {"nl", "netherlands"}, {"pt", "portuguese"}, {"no", "norwegian"},
    {"da", "danish"},   {"tr", "turkish"}, {"pl", "polish"},     {"cs", "czech"},
    {"sl", "slovenian"}, {"cn", "chinese"}, {"cr", "croatian"},
};

// Text to float like the C library's conversion of the narrow text (leading
// blanks skipped, the longest number prefix taken, 0 when none), but independent
// of the user's locale.
float TextToFloat(const QString& text)
{
    const QByteArray bytes = text.toLatin1();
    const char* first = bytes.constData();
    const char* last = first + bytes.size();
    while (first < last && (*first == ' ' || *first == '\t' || *first == '\n' || *first == '\r'))
        ++first;
    bool negative = false;
    if (first < last && (*first == '+' || *first == '-')) {
        negative = *first == '-';
        ++first;
    }
    float value = 0.0f;
    const auto result = std::from_chars(first, last, value);
    if (result.ec != std::errc())
        return 0.0f;
    return negative ? -value : value;
}

} // namespace

int CPlenvov10Dlg::ReadIntWithSentinel(const QString& section, const QString& entry,
                                       int sentinel, int defaultValue)
{
    const int value = m_pApp->GetProfileInt(section, entry, sentinel);
    if (value != sentinel)
        return value;
    m_pApp->WriteProfileInt(section, entry, defaultValue);
    return defaultValue;
}

void CPlenvov10Dlg::ReadLanguage()
{
    m_strLanguage = m_pApp->GetProfileString(kSettings, QStringLiteral("Language"));
    for (const LanguageFile& lf : kLanguageFiles) {
        if (m_strLanguage == QLatin1String(lf.code)) {
            LoadLanguageFile(QString::fromLatin1(lf.name));
            break;
        }
    }
    if (m_strLanguage == QLatin1String("ko"))
        LoadLanguageFile(QStringLiteral("korean"));
}

void CPlenvov10Dlg::ReadStartupSettings(const QString& dataFolder)
{
    // The installation folder is the program's resource folder; it is recorded at
    // the first start so that other parts (help, associations) find it.
    if (m_pApp->GetProfileString(kSettings, QStringLiteral("InstallPath")).isEmpty())
        m_pApp->WriteProfileString(kSettings, QStringLiteral("InstallPath"), InstallFolder());

    // Results database: "PatchLog" defaulted, the file created with its header when
    // missing, emptied to the header when larger than "DataBaseSize" megabytes.
    const QString folder = dataFolder.isEmpty() ? UserDataFolder() : dataFolder;
    m_bDatabaseReady = TestDatabase::StartupCheck(*m_pApp, folder) ? 1 : 0;

    int size = m_pApp->GetProfileInt(kSettings, QStringLiteral("DataBaseSize"), 0);
    if (size == 0) {
        m_pApp->WriteProfileInt(kSettings, QStringLiteral("DataBaseSize"), 1);
        size = 1;
    }
    m_nDatabaseSize = size;

    const int volume = m_pApp->GetProfileInt(kSettings, QStringLiteral("LevelVolume"), 1000);
    if (volume == 1000) {
        m_pApp->WriteProfileInt(kSettings, QStringLiteral("LevelVolume"), -1);
        m_nLevelVolume = -1;
    } else {
        m_nLevelVolume = static_cast<short>(volume);
    }

    m_bShowDb = m_pApp->GetProfileInt(kSettings, QStringLiteral("ShowDb"), 0) != 0 ? 1 : 0;
    const int convType = m_pApp->GetProfileInt(kSettings, QStringLiteral("BatchConvType"), 10);
    m_nBatchConvType = convType == 10 ? 0 : convType;
    const int looping = m_pApp->GetProfileInt(kSettings, QStringLiteral("Looping"), 10);
    m_bRepeatAll = looping == 10 ? 1 : looping;
    const int beep = m_pApp->GetProfileInt(kSettings, QStringLiteral("Beep"), 10);
    m_bBeep = beep == 10 ? 0 : beep;
    m_strPatchFolder = m_pApp->GetProfileString(kSettings, QStringLiteral("PatchFolder"));
    m_pApp->Sync();
}

void CPlenvov10Dlg::ReadEncoderSettings()
{
    // "Lame": the MP3 encoder record, reset before it is filled.
    BE_CONFIG& be = m_encoder.m_beConfig;
    be = BE_CONFIG{};
    be.recordType = kBeConfigRecordType;
    be.structVersion = kBeConfigVersion;
    be.structSize = kBeConfigSize;
    const QString lame = QStringLiteral("Lame");
    be.sampleRate = static_cast<std::uint32_t>(ReadIntWithSentinel(lame, QStringLiteral("SampleRate"), 0, 44100));
    be.mode = ReadIntWithSentinel(lame, QStringLiteral("Mode"), 5, 4);
    be.bitrate = static_cast<std::uint32_t>(ReadIntWithSentinel(lame, QStringLiteral("Bitrate"), 0, 128));
    be.maxBitrate = static_cast<std::uint32_t>(ReadIntWithSentinel(lame, QStringLiteral("MaxBitrate"), 0, 128));
    const int preset = ReadIntWithSentinel(lame, QStringLiteral("Preset"), 26, 25);
    be.preset = preset == 25 ? -1 : preset;
    be.mpegVersion = static_cast<std::uint32_t>(ReadIntWithSentinel(lame, QStringLiteral("MpegVersion"), 3, 1));
    be.privateBit = ReadIntWithSentinel(lame, QStringLiteral("Private"), 2, 0);
    be.crc = ReadIntWithSentinel(lame, QStringLiteral("CRC"), 2, 0);
    be.copyright = ReadIntWithSentinel(lame, QStringLiteral("Copyright"), 2, 0);
    be.original = ReadIntWithSentinel(lame, QStringLiteral("Original"), 2, 1);
    be.writeVbrHeader = ReadIntWithSentinel(lame, QStringLiteral("WriteVBRHeader"), 2, 0);
    be.enableVbr = ReadIntWithSentinel(lame, QStringLiteral("EnableVBR"), 2, 0);
    be.vbrQuality = ReadIntWithSentinel(lame, QStringLiteral("VBRQuality"), 10, 4);
    be.vbrAbrBps = static_cast<std::uint32_t>(ReadIntWithSentinel(lame, QStringLiteral("VbrAbr_bps"), 0, 0));
    const int vbrMethod = ReadIntWithSentinel(lame, QStringLiteral("VbrMethod"), 6, 5);
    be.vbrMethod = (vbrMethod >= 0 && vbrMethod <= 4) ? vbrMethod : -1;
    be.noRes = ReadIntWithSentinel(lame, QStringLiteral("NoRes"), 2, 0);
    be.strictIso = ReadIntWithSentinel(lame, QStringLiteral("StrictIso"), 2, 0);
    be.quality = static_cast<std::uint16_t>(ReadIntWithSentinel(lame, QStringLiteral("Quality"), 0, 64005));
    be.vbrHardMin = ReadIntWithSentinel(lame, QStringLiteral("VBR_hard_min"), 2, 0);
    be.addId3Tag = ReadIntWithSentinel(lame, QStringLiteral("AddTag"), 2, 0);
    be.enableLowpass = ReadIntWithSentinel(lame, QStringLiteral("EnableLowpassfreq"), 2, 0);
    be.enableHighpass = ReadIntWithSentinel(lame, QStringLiteral("EnableHighpassfreq"), 2, 0);
    be.lowpassFreq = ReadIntWithSentinel(lame, QStringLiteral("Lowpassfreq"), 50000, 15160);
    be.lowpassWidth = ReadIntWithSentinel(lame, QStringLiteral("Lowpasswidth"), 50000, 760);
    be.highpassFreq = ReadIntWithSentinel(lame, QStringLiteral("Highpassfreq"), 50000, 30);
    be.highpassWidth = ReadIntWithSentinel(lame, QStringLiteral("Highpasswidth"), 50000, 10);
    be.shortBlocks = ReadIntWithSentinel(lame, QStringLiteral("ShortBlocks"), 2, 1);
    be.diffChannels = ReadIntWithSentinel(lame, QStringLiteral("DiffChannels"), 2, 0);
    const int ath = ReadIntWithSentinel(lame, QStringLiteral("ATHcontrol"), 4, 0);
    be.athControl = (ath >= 0 && ath <= 3) ? ath : 0;
    const int deEmphasis = ReadIntWithSentinel(lame, QStringLiteral("DeEmphasis"), 3, 0);
    be.deEmphasis = (deEmphasis >= 0 && deEmphasis <= 2) ? deEmphasis : 0;
    be.reSampleRate = 0;
    be.psyModel = 0;
    be.emphasis = 0;
    // ID3 defaults of WAV to MP3: empty texts, this year, track 1, genre 95.
    be.id3Title.clear();
    be.id3Artist.clear();
    be.id3Album.clear();
    be.id3Comment.clear();
    be.id3Year = QString::number(QDateTime::currentDateTimeUtc().date().year());
    be.id3Track = QStringLiteral("1");
    be.id3Genre = 95;

    const QString flac = QStringLiteral("FLAC");
    m_encoder.m_flac = FlacSettings{};
    m_encoder.m_flac.m_nLevel = ReadIntWithSentinel(flac, QStringLiteral("Level"), 10, 5);
    m_encoder.m_flac.m_bVerify = ReadIntWithSentinel(flac, QStringLiteral("Verify"), 2, 1);

    m_encoder.m_nApeLevel =
        static_cast<short>(ReadIntWithSentinel(QStringLiteral("APE"), QStringLiteral("Level"), 10, 3000));

    const QString wave = QStringLiteral("WAVE");
    m_encoder.m_bWaveRiffInfo = ReadIntWithSentinel(wave, QStringLiteral("RIFF_INFO"), 10, 0);
    m_encoder.m_nWaveSampleRate = ReadIntWithSentinel(wave, QStringLiteral("SampleRate"), 10, 0);
    m_encoder.m_nWaveChannels = static_cast<short>(ReadIntWithSentinel(wave, QStringLiteral("Channels"), 10, 0));
    m_encoder.m_nWaveBits = static_cast<short>(ReadIntWithSentinel(wave, QStringLiteral("Bits"), 10, 0));

    m_encoder.m_bAlacFastMode =
        ReadIntWithSentinel(QStringLiteral("ALAC"), QStringLiteral("Fast_Mode"), 10, 0);

    const QString ogg = QStringLiteral("OGG");
    m_encoder.m_ogg = OggSettings{};
    const QString quality = m_pApp->GetProfileString(ogg, QStringLiteral("Base Quality"),
                                                      QStringLiteral("Empty"));
    if (quality == QLatin1String("Empty")) {
        m_encoder.m_ogg.m_fQuality = 0.4f;
        m_pApp->WriteProfileString(ogg, QStringLiteral("Base Quality"), QStringLiteral("0.4"));
    } else {
        m_encoder.m_ogg.m_fQuality = TextToFloat(quality);
    }
    const int oggMethod = ReadIntWithSentinel(ogg, QStringLiteral("VbrMethod"), 10, 0);
    m_encoder.m_ogg.m_nVbrMethod = (oggMethod >= 0 && oggMethod <= 2) ? oggMethod : 0;
    m_encoder.m_ogg.m_nNominalBitrate = ReadIntWithSentinel(ogg, QStringLiteral("Nominal Bitrate"), 10, 128000);
    m_encoder.m_ogg.m_nMaxBitrate = ReadIntWithSentinel(ogg, QStringLiteral("Max Bitrate"), 10, 128000);
    m_encoder.m_ogg.m_nMinBitrate = ReadIntWithSentinel(ogg, QStringLiteral("Min Bitrate"), 10, 128000);
    m_encoder.m_ogg.m_nChannels = ReadIntWithSentinel(ogg, QStringLiteral("Channels"), 10, 0);
    m_encoder.m_ogg.m_nSampleRate = ReadIntWithSentinel(ogg, QStringLiteral("SampleRate"), 10, 0);

    const QString aac = QStringLiteral("AAC");
    m_encoder.m_aac = AacSettings{};
    m_encoder.m_aac.m_nAacExtensionCode = ReadIntWithSentinel(aac, QStringLiteral("Extension"), 10, 0);
    m_encoder.m_aac.m_nAacProfile = ReadIntWithSentinel(aac, QStringLiteral("Profile"), 10, 2);
    m_encoder.m_nAacProfileForEncoder = m_encoder.m_aac.m_nAacProfile;
    m_encoder.m_aac.m_nAacBitrate = ReadIntWithSentinel(aac, QStringLiteral("Bitrate"), 10, 128000);
    m_pApp->Sync();
}

void CPlenvov10Dlg::ReadTestLevel()
{
    m_nTestLevelMode = m_pApp->GetProfileInt(kSettings, QStringLiteral("Test Level"), 0) != 0 ? 1 : 0;
}
