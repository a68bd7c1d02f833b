// The encoder settings model against a private INI: the start-up read of fresh and
// hand-edited profiles, and what the page stores write, each read back by Python's
// configparser rather than by our own profile class.
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "platform/system/profile.h"
#include "settings/encoder_settings.h"
#include "support/tools.h"

using namespace plenvo;

namespace {

// Python's reading of an INI file: {"Section": {"Key": "text"}}, with the percent
// escapes QSettings puts into keys ("Base%20Quality") undone.
const char kReadIni[] = R"(
import configparser, json, sys, urllib.parse
cp = configparser.ConfigParser(interpolation=None, strict=False)
cp.optionxform = str
cp.read(sys.argv[1], encoding='utf-8')
print(json.dumps({s: {urllib.parse.unquote(k): v for k, v in cp[s].items()} for s in cp.sections()}))
)";

using IniMap = std::map<std::string, std::string>; // "Section/Key" -> text

// Runs the script above with the path as its argument and flattens the JSON it prints into
// "Section/Key" entries. Python's parser skips a file it cannot open, so a profile that was not
// written gives an empty map, not a failed run.
IniMap ReadIniWithPython(const QString& path)
{
    const test::ToolResult r = test::RunTool(QStringLiteral("python3"),
                                             {QStringLiteral("-c"), QString::fromLatin1(kReadIni), path});
    EXPECT_TRUE(r.ok()) << r.err.constData();
    IniMap out;
    const QJsonObject root = QJsonDocument::fromJson(r.out).object();
    for (auto s = root.begin(); s != root.end(); ++s) {
        const QJsonObject keys = s.value().toObject();
        for (auto k = keys.begin(); k != keys.end(); ++k)
            out[(s.key() + "/" + k.key()).toStdString()] = k.value().toString().toStdString();
    }
    return out;
}

// Gives a marker for a missing key, so that a removed key can be told from one stored with empty
// text.
std::string Stored(const IniMap& ini, const std::string& key)
{
    const auto it = ini.find(key);
    return it == ini.end() ? std::string("<absent>") : it->second;
}

// Gives each test a folder of its own, so the profile does not exist until start() or handEdit()
// makes it. The helpers are linked only through that file: start() reads and completes it, ini()
// reads it back from outside, and a second start() stands for the next launch.
class SettingsModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        PLENVO_REQUIRE_TOOLS(QStringLiteral("python3"));
    }
    QString iniPath() const { return m_dir.path() + "/plenvo.ini"; }
    // The profile as a user left it, written as text.
    void handEdit(const char* text) { ASSERT_TRUE(test::WriteAll(iniPath(), QByteArray(text))); }
    // One start: a fresh model read from the file, the file written back.
    EncoderSettings start(const QDateTime& now = QDateTime::currentDateTime())
    {
        // The profile lives only as long as this call. Callers read the file directly after it
        // with no Sync, so the writes have to be out once the object is gone; a test that keeps a
        // Profile open calls Sync before it reads.
        Profile profile(iniPath());
        EncoderSettings s;
        s.LoadFromProfile(profile, now);
        return s;
    }
    IniMap ini() const { return ReadIniWithPython(iniPath()); }

    QTemporaryDir m_dir;
};

} // namespace

// A start on a missing file has to write a complete profile. The whole map is compared, so a key
// too many fails as well as a missing one; the ID3 track and genre must not appear in it, although
// the record holds defaults for them.
TEST_F(SettingsModelTest, EmptyProfileGetsEveryKeyWithItsDefault)
{
    const EncoderSettings s = start();
    const IniMap expected = {
        {"Lame/SampleRate", "44100"}, {"Lame/Mode", "4"}, {"Lame/Bitrate", "128"},
        {"Lame/MaxBitrate", "128"}, {"Lame/Preset", "25"}, {"Lame/MpegVersion", "1"},
        {"Lame/Private", "0"}, {"Lame/CRC", "0"}, {"Lame/Copyright", "0"}, {"Lame/Original", "1"},
        {"Lame/WriteVBRHeader", "0"}, {"Lame/EnableVBR", "0"}, {"Lame/VBRQuality", "4"},
        {"Lame/VbrAbr_bps", "0"}, {"Lame/VbrMethod", "5"}, {"Lame/NoRes", "0"},
        {"Lame/StrictIso", "0"}, {"Lame/Quality", "64005"}, {"Lame/VBR_hard_min", "0"},
        {"Lame/AddTag", "0"}, {"Lame/EnableLowpassfreq", "0"}, {"Lame/EnableHighpassfreq", "0"},
        {"Lame/Lowpassfreq", "15160"}, {"Lame/Lowpasswidth", "760"}, {"Lame/Highpassfreq", "30"},
        {"Lame/Highpasswidth", "10"}, {"Lame/ShortBlocks", "1"}, {"Lame/DiffChannels", "0"},
        {"Lame/ATHcontrol", "0"}, {"Lame/DeEmphasis", "0"},
        {"FLAC/Level", "5"}, {"FLAC/Verify", "1"},
        {"APE/Level", "3000"},
        {"WAVE/RIFF_INFO", "0"}, {"WAVE/SampleRate", "0"}, {"WAVE/Channels", "0"}, {"WAVE/Bits", "0"},
        {"ALAC/Fast_Mode", "0"},
        {"OGG/Base Quality", "0.4"}, {"OGG/VbrMethod", "0"}, {"OGG/Nominal Bitrate", "128000"},
        {"OGG/Max Bitrate", "128000"}, {"OGG/Min Bitrate", "128000"}, {"OGG/Channels", "0"},
        {"OGG/SampleRate", "0"},
        {"AAC/Extension", "0"}, {"AAC/Profile", "2"}, {"AAC/Bitrate", "128000"},
    };
    EXPECT_EQ(ini(), expected);

    // File and memory differ for some values: stored as 25 and 5, preset and vbrMethod are both -1
    // in the record. Quality is the same number in both, 64005 = 0xFA05, with 5 in the low byte
    // and 255 - 5 = 250 in the high one.
    const BE_CONFIG& be = s.m_beConfig;
    EXPECT_EQ(be.preset, -1);
    EXPECT_EQ(be.vbrMethod, -1);
    EXPECT_EQ(be.quality, 0xFA05);
    EXPECT_EQ(be.structSize, kBeConfigSize);
    EXPECT_EQ(be.id3Track, QStringLiteral("1"));
    EXPECT_EQ(be.id3Genre, 95);
    EXPECT_EQ(be.addId3Tag, 0);
    EXPECT_FLOAT_EQ(s.m_ogg.m_fQuality, 0.4f);
    EXPECT_EQ(s.m_nAacProfileForEncoder, 2);
    EXPECT_EQ(s.m_flac.m_nBlockSize, 0);
}

namespace {

// One row: a profile with a single hand-edited key, the value the model must hold after a start,
// and the text the file must hold. The two are given apart because a start may correct the value
// in memory and leave the user's text alone.
struct StartCase {
    const char* name;
    const char* ini;                                  // the profile before the start
    // Returns double so that integer and float members fit one column. A float is widened without
    // change, which is why the float rows expect double(0.7f) and not 0.7: the two differ by about
    // 1e-8, too much for EXPECT_DOUBLE_EQ.
    std::function<double(const EncoderSettings&)> member;
    double memory;                                    // what the model holds
    const char* key;                                  // "Section/Key" after the start
    const char* stored;
    bool german = false;                              // start under LC_ALL=de_DE.UTF-8
};

void PrintTo(const StartCase& c, std::ostream* os)
{
    *os << c.name;
}

class StartCaseTest : public SettingsModelTest, public ::testing::WithParamInterface<StartCase> {};

// Reads a member through a pointer, which fits only fields of type std::int32_t. The rows for
// quality and maxBitrate convert in their own lambdas.
double Be(const EncoderSettings& s, std::int32_t BE_CONFIG::*field)
{
    return s.m_beConfig.*field;
}

} // namespace

TEST_P(StartCaseTest, ReadsAndWritesBackAsTheRulesSay)
{
    const StartCase& c = GetParam();
    handEdit(c.ini);
    // Declared outside the if so that the locale set inside it lasts through start(). It is given
    // back before the checks, so of the model's work only the read and the write-back run under
    // it.
    std::optional<test::ScopedGermanLocale> german;
    if (c.german) {
        german.emplace();
        ASSERT_TRUE(german->ok()) << "locale de_DE.UTF-8 is missing (scripts/install-deps makes it)";
    }
    const EncoderSettings s = start();
    german.reset();
    EXPECT_DOUBLE_EQ(c.member(s), c.memory);
    EXPECT_EQ(Stored(ini(), c.key), c.stored);
}

// The rows show two outcomes for a value the model cannot use. Some keys are corrected in the file
// too: Lowpassfreq=50000 becomes 15160 in both places. Others keep the user's text and fall back
// only in memory: VbrMethod=7 stays 7 while the record holds -1, though the non-number "fast" is
// replaced by 5. Narrow fields keep their low bits: 130816 is 0x1FF00, so quality becomes 0xFF00,
// and an APE level of -1 becomes 65535. The last argument makes the test names, which must be
// unique and free of blanks and punctuation.
INSTANTIATE_TEST_SUITE_P(
    HandEdited, StartCaseTest,
    ::testing::Values(
        StartCase{"Preset25IsNoneAndStays", "[Lame]\nPreset=25\n",
                  [](auto& s) { return Be(s, &BE_CONFIG::preset); }, -1, "Lame/Preset", "25"},
        StartCase{"Preset26IsRewritten", "[Lame]\nPreset=26\n",
                  [](auto& s) { return Be(s, &BE_CONFIG::preset); }, -1, "Lame/Preset", "25"},
        StartCase{"PresetOutsideTheListIsKept", "[Lame]\nPreset=12345\n",
                  [](auto& s) { return Be(s, &BE_CONFIG::preset); }, 12345, "Lame/Preset", "12345"},
        StartCase{"VbrMethod7", "[Lame]\nVbrMethod=7\n",
                  [](auto& s) { return Be(s, &BE_CONFIG::vbrMethod); }, -1, "Lame/VbrMethod", "7"},
        StartCase{"VbrMethodMinus3", "[Lame]\nVbrMethod=-3\n",
                  [](auto& s) { return Be(s, &BE_CONFIG::vbrMethod); }, -1, "Lame/VbrMethod", "-3"},
        StartCase{"VbrMethod4IsAbr", "[Lame]\nVbrMethod=4\n",
                  [](auto& s) { return Be(s, &BE_CONFIG::vbrMethod); }, 4, "Lame/VbrMethod", "4"},
        StartCase{"VbrMethodNotANumber", "[Lame]\nVbrMethod=fast\n",
                  [](auto& s) { return Be(s, &BE_CONFIG::vbrMethod); }, -1, "Lame/VbrMethod", "5"},
        StartCase{"Quality0IsRewritten", "[Lame]\nQuality=0\n",
                  [](auto& s) { return double(s.m_beConfig.quality); }, 0xFA05, "Lame/Quality", "64005"},
        StartCase{"Quality0x1FF00KeepsItsLow16Bits", "[Lame]\nQuality=130816\n",
                  [](auto& s) { return double(s.m_beConfig.quality); }, 0xFF00, "Lame/Quality", "130816"},
        StartCase{"ATHcontrol9", "[Lame]\nATHcontrol=9\n",
                  [](auto& s) { return Be(s, &BE_CONFIG::athControl); }, 0, "Lame/ATHcontrol", "9"},
        StartCase{"DeEmphasis5", "[Lame]\nDeEmphasis=5\n",
                  [](auto& s) { return Be(s, &BE_CONFIG::deEmphasis); }, 0, "Lame/DeEmphasis", "5"},
        StartCase{"MaxBitrate0FromCbr", "[Lame]\nMaxBitrate=0\n",
                  [](auto& s) { return double(s.m_beConfig.maxBitrate); }, 128, "Lame/MaxBitrate", "128"},
        StartCase{"Lowpass50000IsMissing", "[Lame]\nLowpassfreq=50000\n",
                  [](auto& s) { return Be(s, &BE_CONFIG::lowpassFreq); }, 15160, "Lame/Lowpassfreq", "15160"},
        StartCase{"BaseQualityNotANumber", "[OGG]\nBase%20Quality=abc\n",
                  [](auto& s) { return double(s.m_ogg.m_fQuality); }, 0.0, "OGG/Base Quality", "abc"},
        StartCase{"BaseQualityNan", "[OGG]\nBase%20Quality=nan\n",
                  [](auto& s) { return double(s.m_ogg.m_fQuality); }, 0.0, "OGG/Base Quality", "nan"},
        StartCase{"BaseQualityPointSevenUnderGermanLocale", "[OGG]\nBase%20Quality=0.7\n",
                  [](auto& s) { return double(s.m_ogg.m_fQuality); }, double(0.7f), "OGG/Base Quality",
                  "0.7", true},
        StartCase{"BaseQualityLeadingNumber", "[OGG]\nBase%20Quality=-0.1dB\n",
                  [](auto& s) { return double(s.m_ogg.m_fQuality); }, double(-0.1f), "OGG/Base Quality",
                  "-0.1dB"},
        StartCase{"OggVbrMethod9LeavesVbr", "[OGG]\nVbrMethod=9\n",
                  [](auto& s) { return double(s.m_ogg.m_nVbrMethod); }, 0, "OGG/VbrMethod", "9"},
        StartCase{"ApeLevelNegativeKeeps16Bits", "[APE]\nLevel=-1\n",
                  [](auto& s) { return double(s.m_nApeLevel); }, 65535, "APE/Level", "-1"},
        StartCase{"AacProfileReachesTheEncoder", "[AAC]\nProfile=3\n",
                  [](auto& s) { return double(s.m_nAacProfileForEncoder); }, 3, "AAC/Profile", "3"},
        StartCase{"FlacLevelOutOfRangeIsKept", "[FLAC]\nLevel=12\n",
                  [](auto& s) { return double(s.m_flac.m_nLevel); }, 12, "FLAC/Level", "12"}),
    [](const auto& info) { return std::string(info.param.name); });

// Tokyo is nine hours ahead, so this moment is 15:30 on 31 December 2026 in UTC. A year taken from
// UTC would be 2026; both ways of setting it, the start and RestoreMp3Defaults, must give 2027.
TEST_F(SettingsModelTest, Id3YearIsTheLocalYearJustAfterMidnight)
{
    // 00:30 on 1 January in Tokyo is still the last day of the old year in UTC.
    const QDateTime now(QDate(2027, 1, 1), QTime(0, 30), QTimeZone("Asia/Tokyo"));
    ASSERT_EQ(now.toUTC().date().year(), 2026);
    EncoderSettings s = start(now);
    EXPECT_EQ(s.m_beConfig.id3Year, QStringLiteral("2027"));

    Profile profile(iniPath());
    // A stale year, so that the next check can pass only if RestoreMp3Defaults sets it again from
    // now.
    s.m_beConfig.id3Year = QStringLiteral("1999");
    RestoreMp3Defaults(s, profile, now);
    EXPECT_EQ(s.m_beConfig.id3Year, QStringLiteral("2027"));
}

// Each case stores a page over a fresh profile, checks the text of the keys, then starts again and
// checks the record. Text and record may differ: in CBR the maximum is stored as 0 and read back
// as 128, and with a preset the same happens to the bit rate.
TEST_F(SettingsModelTest, Mp3PageStoresAsTheNextStartReadsThem)
{
    struct Case {
        const char* name;
        int preset;
        Mp3PageValues values;
        IniMap stored;           // keys the store writes
        std::function<void(const BE_CONFIG&)> afterRestart;
    };
    // The base the other cases are copied from. 22050 Hz gives MpegVersion 0, and quality position
    // 2 gives 0xFD02 = 64770, from 255 - 2 = 253 in the high byte and 2 in the low one. The
    // maximum of 160 shows that CBR stores 0 in its place.
    Mp3PageValues cbr;
    cbr.sampleRate = 22050;
    cbr.mode = 3;
    cbr.bitrate = 64;
    cbr.vbrMethod = -1;
    cbr.maxBitrate = 160;
    cbr.qualityPosition = 2;
    Mp3PageValues abr = cbr;
    abr.sampleRate = 44100;
    abr.bitrate = 192;
    abr.maxBitrate = 128; // lower than the bit rate: raised to it
    abr.vbrMethod = 4;
    // Given in kbit/s and stored in bit/s: 128 becomes VbrAbr_bps=128000.
    abr.abrKbps = 128;
    abr.writeVbrHeader = true;
    Mp3PageValues noMode = cbr;
    noMode.mode.reset();

    const Case cases[] = {
        {"cbr", -1, cbr,
         {{"Lame/SampleRate", "22050"}, {"Lame/Mode", "3"}, {"Lame/Bitrate", "64"}, {"Lame/MpegVersion", "0"},
          {"Lame/MaxBitrate", "0"}, {"Lame/VbrMethod", "5"}, {"Lame/EnableVBR", "0"}, {"Lame/Quality", "64770"}},
         [](const BE_CONFIG& be) {
             EXPECT_EQ(be.maxBitrate, 128u);
             EXPECT_EQ(be.vbrMethod, -1);
             EXPECT_EQ(be.mpegVersion, 0u);
             EXPECT_EQ(be.quality, 0xFD02);
         }},
        {"abr", -1, abr,
         {{"Lame/MaxBitrate", "192"}, {"Lame/VbrMethod", "4"}, {"Lame/EnableVBR", "1"},
          {"Lame/VbrAbr_bps", "128000"}, {"Lame/WriteVBRHeader", "1"}, {"Lame/MpegVersion", "1"}},
         [](const BE_CONFIG& be) {
             EXPECT_EQ(be.maxBitrate, 192u);
             EXPECT_EQ(be.vbrAbrBps, 128000u);
             EXPECT_EQ(be.vbrMethod, 4);
         }},
        {"preset", 7, cbr, {{"Lame/Bitrate", "0"}, {"Lame/Preset", "7"}},
         [](const BE_CONFIG& be) {
             EXPECT_EQ(be.bitrate, 128u);
             EXPECT_EQ(be.preset, 7);
         }},
        // An empty mode list ends the store after the sample rate.
        {"noMode", -1, noMode, {{"Lame/SampleRate", "22050"}, {"Lame/Mode", "4"}, {"Lame/Quality", "64005"}},
         [](const BE_CONFIG& be) { EXPECT_EQ(be.mode, 4); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a missing file, so that keys its store leaves alone show the defaults
        // and not the values of the case before.
        QFile::remove(iniPath());
        EncoderSettings s = start();
        {
            Profile profile(iniPath());
            // The preset goes in before the page: with preset 7 set, the values that store
            // Bitrate=64 in the cbr case leave 0.
            StorePreset(s, profile, c.preset);
            StoreMp3Page(s, profile, c.values);
        }
        // Read before the next start, because that start writes to the file as well: it would turn
        // MaxBitrate=0 into 128 and hide what the page stored.
        const IniMap now = ini();
        for (const auto& [key, text] : c.stored)
            EXPECT_EQ(Stored(now, key), text) << key;
        c.afterRestart(start().m_beConfig);
    }
}

namespace {
// Every value of the MP3 record, as text, to compare two records whole.
std::string Describe(const BE_CONFIG& b)
{
    QStringList v;
    // The casts give the list one element type, which the loop needs because the fields differ in
    // type. A field added to BE_CONFIG is compared only once it is listed here.
    for (long long n : {(long long)b.recordType, (long long)b.structVersion, (long long)b.structSize,
                        (long long)b.sampleRate, (long long)b.reSampleRate, (long long)b.mode,
                        (long long)b.bitrate, (long long)b.maxBitrate, (long long)b.preset,
                        (long long)b.mpegVersion, (long long)b.psyModel, (long long)b.emphasis,
                        (long long)b.privateBit, (long long)b.crc, (long long)b.copyright,
                        (long long)b.original, (long long)b.writeVbrHeader, (long long)b.enableVbr,
                        (long long)b.vbrQuality, (long long)b.vbrAbrBps, (long long)b.vbrMethod,
                        (long long)b.noRes, (long long)b.strictIso, (long long)b.quality,
                        (long long)b.id3Genre, (long long)b.addId3Tag, (long long)b.vbrHardMin,
                        (long long)b.enableLowpass, (long long)b.lowpassFreq, (long long)b.lowpassWidth,
                        (long long)b.enableHighpass, (long long)b.highpassFreq, (long long)b.highpassWidth,
                        (long long)b.shortBlocks, (long long)b.diffChannels, (long long)b.athControl,
                        (long long)b.deEmphasis})
        v << QString::number(n);
    v << b.id3Title << b.id3Artist << b.id3Album << b.id3Year << b.id3Comment << b.id3Track;
    return v.join(',').toStdString();
}
} // namespace

// Restoring from a record and a profile with changed values must lead to the same record as a
// first start. In the Lame section of the file only the one key set below may differ.
TEST_F(SettingsModelTest, Mp3DefaultGivesWhatAFreshStartGives)
{
    // One fixed moment for both starts and the restore, so the ID3 year cannot differ between the
    // two records.
    const QDateTime now(QDate(2031, 6, 1), QTime(12, 0));
    const EncoderSettings fresh = start(now);
    const IniMap freshIni = ini();

    // Every value away from its default, in the record and in the profile.
    handEdit("[Lame]\nSampleRate=8000\nMode=3\nBitrate=64\nMaxBitrate=64\nPreset=7\nMpegVersion=2\n"
             "Private=1\nCRC=1\nCopyright=1\nOriginal=0\nWriteVBRHeader=1\nEnableVBR=1\nVBRQuality=1\n"
             "VbrAbr_bps=64000\nVbrMethod=4\nNoRes=1\nStrictIso=1\nQuality=65280\nVBR_hard_min=1\n"
             "AddTag=1\nEnableLowpassfreq=1\nEnableHighpassfreq=1\nLowpassfreq=1\nLowpasswidth=2\n"
             "Highpassfreq=3\nHighpasswidth=4\nShortBlocks=0\nDiffChannels=1\nATHcontrol=3\nDeEmphasis=2\n");
    EncoderSettings s = start(now);
    s.m_beConfig.id3Title = QStringLiteral("x");
    s.m_beConfig.id3Genre = 3;
    {
        Profile profile(iniPath());
        RestoreMp3Defaults(s, profile, now);
    }
    EXPECT_EQ(Describe(s.m_beConfig), Describe(fresh.m_beConfig));
    IniMap expected = freshIni;
    // The fresh start wrote 128 here, and a later start reads this 0 as 128 again.
    expected["Lame/MaxBitrate"] = "0"; // as the page's OK leaves it in CBR
    IniMap lame;
    for (const auto& [key, text] : ini())
        if (key.rfind("Lame/", 0) == 0)
            lame[key] = text;
    // erase returns the entry after the removed one, so the loop steps forward by hand; an
    // increment after erase would use a dead iterator.
    for (auto it = expected.begin(); it != expected.end();)
        it = it->first.rfind("Lame/", 0) == 0 ? std::next(it) : expected.erase(it);
    EXPECT_EQ(lame, expected);
}

// Runs the stores and Defaults of the remaining pages through one model and one open profile,
// which needs Sync before each read of the file. The Defaults fall into two kinds: those given the
// profile write to it as well, while RestoreFlacDefaults and RestoreApeDefault get no profile and
// change memory alone.
TEST_F(SettingsModelTest, DefaultsAndStoresOfTheOtherPages)
{
    EncoderSettings s = start();
    Profile profile(iniPath());
    s.m_beConfig.addId3Tag = 1;
    RestoreMp3Defaults(s, profile);
    EXPECT_EQ(s.m_beConfig.addId3Tag, kAddTagDefault);
    StoreId3Defaults(s, profile, {"T", "A", "B", "2001", "C", "3"}, true);
    EXPECT_EQ(s.m_beConfig.id3Artist, QStringLiteral("A"));
    profile.Sync();
    EXPECT_EQ(Stored(ini(), "Lame/Id3Artist"), "A");
    EXPECT_EQ(Stored(ini(), "Lame/Id3Genre"), "95");
    s.m_beConfig.id3Genre = 12;
    RestoreId3Defaults(s, profile, QStringLiteral("2001"));
    EXPECT_EQ(s.m_beConfig.id3Genre, 95);
    EXPECT_EQ(s.m_beConfig.id3Artist, QString());
    EXPECT_EQ(s.m_beConfig.addId3Tag, 0);

    // Starts from the record as it is, so just the two members changed here differ when it is
    // stored. bitReservoir is the reverse of its key: false is stored as NoRes=1.
    Mp3ExpertValues expert = Mp3ExpertFromConfig(s.m_beConfig);
    expert.bitReservoir = false;
    expert.crc = true;
    StoreMp3Expert(s, profile, expert);
    StoreAthControl(s, profile, 7); // no selection: nothing changes
    StoreAthControl(s, profile, 1);

    // The page values carry no quality, so StoreOggPage takes it from the model; it has to be set
    // before the call.
    s.m_ogg.m_fQuality = 0.6f; // the quality slider
    // The bit rates differ from the stored 128000 so that the check can tell they were not written
    // with method 0.
    StoreOggPage(s, profile, {0, 320000, 320000, 8000, std::nullopt, 44100}); // VBR
    s.m_flac.m_nLevel = 1;
    RestoreFlacDefaults(s);
    StoreAacPage(s, profile, {64000, 2, 0});
    StoreApeLevel(s, profile, 5000);
    RestoreApeDefault(s);
    StoreAlacFastMode(s, profile, true);
    StoreWavOutput(s, profile, {true, 22050, 1, 8});
    profile.Sync();

    const IniMap now = ini();
    const IniMap expected = {
        {"Lame/AddTag", "0"}, {"Lame/NoRes", "1"}, {"Lame/CRC", "1"}, {"Lame/ATHcontrol", "1"},
        {"OGG/Base Quality", "0.6"}, {"OGG/VbrMethod", "0"}, {"OGG/SampleRate", "44100"},
        {"OGG/Nominal Bitrate", "128000"}, // VBR keeps the bit rates
        {"FLAC/Level", "5"},                // Default is memory only
        {"AAC/Profile", "0"}, {"AAC/Extension", "2"}, {"AAC/Bitrate", "64000"},
        {"APE/Level", "5000"},              // Default is memory only
        {"ALAC/Fast_Mode", "1"},
        {"WAVE/RIFF_INFO", "1"}, {"WAVE/SampleRate", "22050"}, {"WAVE/Channels", "1"}, {"WAVE/Bits", "8"},
    };
    for (const auto& [key, text] : expected)
        EXPECT_EQ(Stored(now, key), text) << key;
    // The ID3 defaults' Default takes their stored texts and genre away again.
    for (const char* key : {"Lame/Id3Title", "Lame/Id3Artist", "Lame/Id3Year", "Lame/Id3Track", "Lame/Id3Genre"})
        EXPECT_EQ(Stored(now, key), "<absent>") << key;
    EXPECT_EQ(s.m_beConfig.athControl, 1);
    EXPECT_EQ(s.m_flac.m_nLevel, 5);
    EXPECT_EQ(s.m_nApeLevel, 3000);
    // The AAC profile reaches the next encode without a restart.
    EXPECT_EQ(s.m_nAacProfileForEncoder, 0);

    // Unlike the FLAC and APE ones, these two write the defaults to the profile, and the AAC
    // profile held for the encoder follows too.
    RestoreAacDefaults(s, profile);
    RestoreOggDefaults(s, profile);
    profile.Sync();
    const IniMap after = ini();
    EXPECT_EQ(Stored(after, "AAC/Profile"), "2");
    EXPECT_EQ(Stored(after, "OGG/Base Quality"), "0.4");
    EXPECT_EQ(s.m_nAacProfileForEncoder, 2);
}

// The decimal mark of this locale is a comma, so a number formatted by it would be stored as 0,7.
// The text has to keep the point, so that a profile reads the same under another locale.
TEST_F(SettingsModelTest, BaseQualityIsWrittenWithAPointUnderAGermanLocale)
{
    EncoderSettings s = start();
    {
        PLENVO_GERMAN_LOCALE(german);
        Profile profile(iniPath());
        s.m_ogg.m_fQuality = 0.7f;
        StoreOggPage(s, profile, {});
        EXPECT_EQ(FormatBaseQuality(-0.1f), QStringLiteral("-0.1"));
        EXPECT_FLOAT_EQ(ParseBaseQuality(QStringLiteral("0.7")), 0.7f);
        // Leading blanks are skipped and reading stops at the first character that is not part of
        // the number, so 0.75xyz gives 0.75 and 0,7 stops at the comma with 0. The text for
        // infinity and a number too large to hold give 0 as well, not infinity.
        EXPECT_FLOAT_EQ(ParseBaseQuality(QStringLiteral(" \t0.75xyz")), 0.75f);
        EXPECT_FLOAT_EQ(ParseBaseQuality(QStringLiteral("0,7")), 0.0f);
        EXPECT_FLOAT_EQ(ParseBaseQuality(QStringLiteral("inf")), 0.0f);
        EXPECT_FLOAT_EQ(ParseBaseQuality(QStringLiteral("1e400")), 0.0f);
    }
    EXPECT_EQ(Stored(ini(), "OGG/Base Quality"), "0.7");
}
