// The settings pages' tables: values and labels by position, and where a stored
// value outside a table is shown (the nearest value, so OK stores what is shown).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "settings/encoder_tables.h"

using namespace plenvo;

namespace {
// Copies a span into a vector, since std::span has no == and GoogleTest can print both sides of a
// vector comparison.
std::vector<int> V(std::span<const int> s)
{
    return {s.begin(), s.end()};
}
} // namespace

// Goes from a sample rate to its MPEG version and from there to the bit rate list, so the list,
// the ABR range and the default positions are shown to fit one another.
TEST(SettingsTables, Mp3BitratesByMpegVersion)
{
    struct Case {
        int rate, version, first, last, count;
        // The bit rate at the default position, which is 8 in the two lists of 14 entries and 3 in
        // the list of 8. In the version 0 list, written out below, position 8 is 80.
        int bitrateAt8Or3;
    };
    // 96000 is not in the sample rate table; it falls to version 2 together with the lowest rates.
    for (const Case c : {Case{44100, 1, 32, 320, 14, 128}, Case{48000, 1, 32, 320, 14, 128},
                         Case{32000, 1, 32, 320, 14, 128}, Case{22050, 0, 8, 160, 14, 80},
                         Case{16000, 0, 8, 160, 14, 80}, Case{24000, 0, 8, 160, 14, 80},
                         Case{8000, 2, 8, 64, 8, 32}, Case{11025, 2, 8, 64, 8, 32},
                         Case{12000, 2, 8, 64, 8, 32}, Case{96000, 2, 8, 64, 8, 32}}) {
        SCOPED_TRACE(c.rate);
        EXPECT_EQ(MpegVersionForRate(c.rate), c.version);
        const auto t = Mp3Bitrates(c.version);
        EXPECT_EQ(int(t.size()), c.count);
        EXPECT_EQ(t.front(), c.first);
        EXPECT_EQ(t.back(), c.last);
        EXPECT_EQ(Mp3AbrRange(c.version).min, c.first);
        EXPECT_EQ(Mp3AbrRange(c.version).max, c.last);
        const Mp3RateDefaults d = Mp3RateChangeDefaults(c.version);
        EXPECT_EQ(t[size_t(d.bitratePosition)], c.bitrateAt8Or3);
        EXPECT_EQ(d.maxPosition, c.count - 1);
        // The ABR default is a rate in kbit/s, not a position, and equals the bit rate at the
        // default position.
        EXPECT_EQ(d.abrKbps, c.bitrateAt8Or3);
    }
    EXPECT_EQ(V(Mp3Bitrates(0)), (std::vector<int>{8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}));
    EXPECT_EQ(V(Mp3SampleRates()),
              (std::vector<int>{8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000}));
    // A four-digit rate gets a second blank, which makes its text as long as that of a five-digit
    // one.
    EXPECT_EQ(Mp3SampleRateText(8000), QStringLiteral("8000  Hz"));
    EXPECT_EQ(Mp3SampleRateText(44100), QStringLiteral("44100 Hz"));
    EXPECT_EQ(KbitLabel(128), QStringLiteral(" 128 Kbit"));
}

// Positions count from 0 and are worked out while the array is built; the loop only compares. A
// tie goes to the lower entry: 144 lies 16 from both 128 and 160 and gives position 8, which is
// 128. Numbers past an end of a list give that end, so 4294967295 goes to the last position, 13.
// The coding method list has its own mapping: -1 (CBR) is at 0 and 4 (ABR) at 5.
TEST(SettingsTables, StoredValuesOutsideATableGoToTheNearest)
{
    struct Case {
        const char* what;
        int position;
        int expected;
    };
    const Case cases[] = {
        {"mp3 64 in MPEG-2.5", Mp3BitratePosition(2, 64), 7},
        {"mp3 128 in MPEG-1", Mp3BitratePosition(1, 128), 8},
        {"mp3 130 in MPEG-1", Mp3BitratePosition(1, 130), 8},
        {"mp3 300 in MPEG-1", Mp3BitratePosition(1, 300), 13},
        {"mp3 0 (preset) in MPEG-1", Mp3BitratePosition(1, 0), 0},
        {"mp3 144 in MPEG-1, a tie 128|160", Mp3BitratePosition(1, 144), 8},
        {"mp3 huge", Mp3BitratePosition(1, 4294967295LL), 13},
        {"ogg 100000", OggBitratePosition(100000), 9},
        {"ogg 128000", OggBitratePosition(128000), 11},
        {"ogg negative", OggBitratePosition(-5), 0},
        {"ogg 10 Mbit", OggBitratePosition(10000000), 18},
        {"ogg rate 48000", OggSampleRateIndex(48000), 10},
        {"ogg rate 50000", OggSampleRateIndex(50000), 10},
        {"aac 100000", AacBitratePosition(100000), 12},
        {"aac 128000", AacBitratePosition(128000), 14},
        {"aac 12000, a tie 8000|16000", AacBitratePosition(12000), 1},
        {"ape 2500, a tie", ApeLevelIndex(2500), 1},
        {"ape 3000", ApeLevelIndex(3000), 2},
        {"ape 65535", ApeLevelIndex(65535), 4},
        {"wav rate 48000", WavSampleRateIndex(48000), 4},
        {"wav rate 9000", WavSampleRateIndex(9000), 1},
        {"wav bits 24", WavBitsIndex(24), 2},
        {"flac block 1000", FlacBlockSizeIndex(1000), 5},
        {"flac level 12", FlacLevelPosition(12), 8},
        {"flac level -1", FlacLevelPosition(-1), 0},
        {"aac profile 0 is Main", AacProfileIndex(0), 0},
        {"aac profile 9", AacProfileIndex(9), 7},
        {"aac extension 4", AacExtensionIndex(4), 3},
        {"mp3 mode 2 shows Stereo", Mp3ModeListIndex(2), 0},
        {"mp3 mode 7", Mp3ModeListIndex(7), 4},
        {"mp3 mode -3", Mp3ModeListIndex(-3), 0},
        {"mp3 method CBR", Mp3CodingMethodIndex(-1), 0},
        {"mp3 method ABR", Mp3CodingMethodIndex(4), 5},
        {"ogg method 9", OggMethodIndex(9), 2},
        {"ogg channels -1", OggChannelsIndex(-1), 0},
        {"wav channels 6", WavChannelsIndex(6), 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.position, c.expected) << c.what;
}

// The word holds the position in its low byte and 255 less the position in its high byte: 5 gives
// 250 * 256 + 5 = 64005, and 9 gives 246 * 256 + 9 = 62985. The way back takes the low byte and
// stops at 9, so 0x1234, with 0x34 = 52 there, gives 9 although its high byte does not match.
TEST(SettingsTables, Mp3QualityWord)
{
    for (int q = 0; q <= 9; ++q) {
        const std::uint16_t w = Mp3QualityWord(q);
        EXPECT_EQ(w & 0xFF, q);
        EXPECT_EQ((w >> 8) & 0xFF, 0xFF - q);
        EXPECT_EQ(Mp3QualityPosition(w), q);
    }
    EXPECT_EQ(Mp3QualityWord(5), 64005);
    EXPECT_EQ(Mp3QualityWord(0), 65280);
    EXPECT_EQ(Mp3QualityWord(9), 62985);
    EXPECT_EQ(Mp3QualityPosition(0xFF00), 0);
    EXPECT_EQ(Mp3QualityPosition(0x1234), 9); // low byte past 9: the faster end
    EXPECT_EQ(Mp3Presets().front(), -1);
    EXPECT_EQ(Mp3Presets().size(), 23u);
}

// The position is the quality times ten, rounded and held between -1 and 10: 0.695 gives 6.95 and
// so 7, 3.0 gives 10 and -5.0 gives -1. NaN compares false with every number, so it needs a
// defined place of its own; it goes to the bottom position.
TEST(SettingsTables, OggQualityBands)
{
    struct Case {
        float q;
        int position;
        const char* edit;
        const char* label;
    };
    for (const Case c : {Case{-0.1f, -1, "- 0.1", " ~48 Kbit"}, Case{-5.0f, -1, "- 0.1", " ~48 Kbit"},
                         Case{0.0f, 0, "0.0", " ~64 Kbit"}, Case{0.4f, 4, "0.4", " ~128 Kbit"},
                         Case{0.7f, 7, "0.7", " ~224 Kbit"}, Case{0.695f, 7, "0.7", " ~224 Kbit"},
                         Case{0.69f, 7, "0.7", " ~224 Kbit"}, Case{0.895f, 9, "0.9", " ~320 Kbit"},
                         Case{1.0f, 10, "1.0", " ~500 Kbit"}, Case{3.0f, 10, "1.0", " ~500 Kbit"},
                         Case{std::numeric_limits<float>::infinity(), 10, "1.0", " ~500 Kbit"},
                         Case{std::numeric_limits<float>::quiet_NaN(), -1, "- 0.1", " ~48 Kbit"}}) {
        SCOPED_TRACE(c.q);
        EXPECT_EQ(OggQualityPosition(c.q), c.position);
        EXPECT_EQ(OggQualityEditText(c.position), QString::fromLatin1(c.edit));
        EXPECT_EQ(OggQualityLabel(c.position), QString::fromLatin1(c.label));
    }
    EXPECT_FLOAT_EQ(OggQualityForPosition(6), 0.6f);
    EXPECT_FLOAT_EQ(OggQualityForPosition(-1), -0.1f);
    EXPECT_EQ(OggBitrateLabel(18), QStringLiteral(" 500 Kbit"));
    EXPECT_EQ(OggBitrates().size(), 19u);
}

// Methods 0 and 1 each leave one control enabled, method 2 leaves three. The states are compared
// one by one so that a failure shows which control is wrong.
TEST(SettingsTables, OggControlStatesByMethod)
{
    struct Case {
        int method;
        OggControlStates states;
    };
    for (const Case c : {Case{0, {true, false, false, false}}, Case{1, {false, true, false, false}},
                         Case{2, {false, true, true, true}}}) {
        const OggControlStates s = OggStatesForMethod(c.method);
        EXPECT_EQ(s.quality, c.states.quality) << c.method;
        EXPECT_EQ(s.nominal, c.states.nominal) << c.method;
        EXPECT_EQ(s.maximum, c.states.maximum) << c.method;
        EXPECT_EQ(s.minimum, c.states.minimum) << c.method;
    }
}

// Between the bounds a label shows double the stored rate: position 2 holds 16000 and shows 32.
// Position 1 holds 8000 and would show 16, but is raised to 28; position 14 holds 128000 and would
// show 256, but is held to 220.
TEST(SettingsTables, AacListsAndWhatTheEncoderMakes)
{
    // What a 44.1 kHz stereo file gets: the encoder's floor at the bottom, its
    // ceiling from position 13 up, the stored rates twice in between.
    EXPECT_EQ(AacBitrateLabel(0), QStringLiteral(" 28 Kbit"));
    EXPECT_EQ(AacBitrateLabel(1), QStringLiteral(" 28 Kbit"));
    EXPECT_EQ(AacBitrateLabel(2), QStringLiteral(" 32 Kbit"));
    EXPECT_EQ(AacBitrateLabel(12), QStringLiteral(" 192 Kbit"));
    EXPECT_EQ(AacBitrateLabel(13), QStringLiteral(" 220 Kbit"));
    EXPECT_EQ(AacBitrateLabel(14), QStringLiteral(" 220 Kbit"));
    EXPECT_EQ(AacBitrates()[2], 16000);
    EXPECT_EQ(AacProfileName(0), QStringLiteral("Main Profile (Main)"));
    EXPECT_EQ(AacProfileName(7), QStringLiteral("Low Delay (LD)"));
    // Main, LC and LTP as named; the rest (and values outside the list) as LC.
    const int expected[] = {1, 2, 2, 4, 2, 2, 2, 2};
    // kAacProfileCount bounds the loop, so the array above needs an entry for each profile in the
    // list.
    for (int i = 0; i < kAacProfileCount; ++i)
        EXPECT_EQ(AacObjectTypeForProfile(i), expected[i]) << AacProfileName(i).toStdString();
    EXPECT_EQ(AacObjectTypeForProfile(-1), 2);
    EXPECT_EQ(AacObjectTypeForProfile(8), 2);
    // These lists are written out in full because a position means nothing without their order:
    // block size 1000 goes to index 5, which is 1024. A leading 0 takes position 0, so the real
    // rates and sizes start at 1.
    EXPECT_EQ(V(FlacBlockSizes()), (std::vector<int>{0, 192, 256, 512, 576, 1024, 1152, 2048, 2304, 4096, 4608}));
    EXPECT_EQ(V(ApeLevels()), (std::vector<int>{1000, 2000, 3000, 4000, 5000}));
    EXPECT_EQ(V(WavSampleRates()), (std::vector<int>{0, 8000, 11025, 22050, 44100}));
    EXPECT_EQ(V(WavBitsList()), (std::vector<int>{0, 8, 16}));
}
