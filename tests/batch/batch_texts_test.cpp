// Size, duration and estimate texts of the batch list, and what a results
// database row gives a listed file.
#include "batch/batch_file_info.h"
#include "batch/batch_texts.h"
#include "codecs/common/size_estimates.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace plenvo;

namespace {

// Checks the batch list's number and text functions against literal expected results, with no
// files or state shared between tests. Most tests walk a table of cases and stream the input or
// case name into the assertion, so a failure tells which row broke. The level tests cover both
// ends of one path: LevelsFromDatabaseRow turns a stored row into levels, and FormatLevelTexts
// turns levels into cell texts. Both use a level of -1 for a channel that has no value, and both
// return an empty result when there is nothing to show.
TEST(BatchTexts, SizeTexts)
{
    struct Case {
        double bytes;
        // Lets the text go on to TB. Twice 1024^4 bytes reads "2 TB" with it and "2048 GB"
        // without.
        bool totals;
        const char* text;
    } cases[] = {
        {0, false, "0 bytes"},
        {1000, false, "1000 bytes"},
        {1023, false, "1023 bytes"},
        {1024, false, "1024 bytes"},          // |x / 1024| must be above 1
        {1025, false, "1.001 kB"},
        {1536, false, "1.500 kB"},
        {2048, false, "2 kB"},
        {1048576, false, "1024 kB"},
        {3500000, false, "3.338 MB"},
        {20003760, false, "19.077 MB"},
        {-2048, false, "-2 kB"},
        {std::pow(1024.0, 4), true, "1024 GB"},
        {2 * std::pow(1024.0, 4), true, "2 TB"},
        {2 * std::pow(1024.0, 4), false, "2048 GB"}, // rows stop at GB
        {6.0e9, false, "5.588 GB"},                    // past 32 bits
    };
    for (const Case& c : cases)
        EXPECT_EQ(BatchSizeText(c.bytes, c.totals), QString::fromLatin1(c.text)) << c.bytes;
    // A change of size carries a plus sign when it grows; zero has no sign.
    EXPECT_EQ(BatchSizeChangeText(2048), "+2 kB");
    EXPECT_EQ(BatchSizeChangeText(-2048), "-2 kB");
    EXPECT_EQ(BatchSizeChangeText(0), "0 bytes");
}

TEST(BatchTexts, DurationTexts)
{
    // The texts are minutes, seconds and hundredths, and minutes never roll over into hours:
    // 205070 ms is 3 min 25 s and 70 ms, so "03:25:07". What is left below 10 ms is dropped, so 9
    // ms still reads zero.
    struct Case {
        quint64 ms;
        const char* text;
    } cases[] = {
        {0, "00:00:00"},
        {9, "00:00:00"},
        {10, "00:00:01"},
        {180000, "03:00:00"},
        {205070, "03:25:07"},
        {7384500, "123:04:50"},
        {7500500, "125:00:50"},
        {5000000000ull, "83333:20:00"}, // past 32-bit milliseconds (about 58 days)
    };
    for (const Case& c : cases)
        EXPECT_EQ(BatchDurationText(c.ms), QString::fromLatin1(c.text)) << c.ms;
}

TEST(BatchTexts, OggQualityBands)
{
    // The qualities 0.695 and 0.895 fall in gaps just below the next band and give 0, as does 1.5
    // past the last one.
    struct Case {
        float q;
        int rate;
    } cases[] = {
        {-0.1f, 48000}, {0.0f, 64000}, {0.1f, 80000}, {0.4f, 128000}, {0.5f, 160000},
        {0.6f, 192000}, {0.695f, 0}, {0.7f, 224000}, {0.8f, 256000}, {0.895f, 0},
        {0.9f, 320000}, {1.0f, 500000}, {1.5f, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(codecs::OggQualityBitRate(c.q), c.rate) << c.q;
}

TEST(BatchTexts, ProbeEstimates)
{
    EstimateSettings s;
    s.mp3BitRateKbps = 192;
    // Not reached in the AAC case: two channels at this rate would be 256000 bit/s, but the
    // expected 4961250 bytes over 180 s are 220500 bit/s.
    s.aacBitRate = 128000;
    s.flacLevel = 5;
    s.apeLevel = 3000;
    s.oggMode = 0;
    s.oggQuality = 0.5f;
    EstimateInput cd;
    cd.seconds = 180;
    cd.sampleRate = 44100;
    cd.channels = 2;
    cd.bits = 16;
    // 44 bytes more than the 180 * 44100 * 4 = 31752000 bytes of sound, so the ALAC case, half of
    // this figure, shows that it starts from the file size and not from the PCM size.
    cd.fileSize = 31752044;
    EstimateInput adpcm = cd; // a WAV whose working bits are 0
    adpcm.bits = 0;
    adpcm.wavBits = 4;
    adpcm.wavFormatTag = 2;
    adpcm.wavAvgBytesPerSec = 44359;
    // Differs from adpcm in the format tag alone, so the tag decides between the two WAV
    // estimates: 7938000 bytes from wavBits, 7984620 from the average byte rate.
    EstimateInput wma = adpcm;
    wma.wavFormatTag = 0x0161;
    // Turns the MP3 estimate to 0 but leaves the Ogg and WAV estimates as they are for cd.
    EstimateInput unsupported = cd;
    unsupported.unsupported = true;

    struct Case {
        const char* name;
        int output;
        EstimateInput in;
        double bytes;
    } cases[] = {
        {"wav", kBatchWav, cd, 31752000},
        {"wav from adpcm bits", kBatchWav, adpcm, 180 * (44100 * 2 * 4 / 8)},
        {"wav from wma byte rate", kBatchWav, wma, 180.0 * 44359},
        {"mp3", kBatchMp3, cd, 180 * 192 * 1000 / 8},
        {"flac level 5", kBatchFlac, cd, 20003760},
        {"ogg q0.5", kBatchOgg, cd, 180 * 160000 / 8},
        {"ape 3000", kBatchApe, cd, 31752000 * 0.5717},
        {"aac at the encoder's ceiling", kBatchAac, cd, 4961250}, // 2 x 110250 bit/s
        {"alac", kBatchAlac, cd, 31752044 * 0.5},
        {"unsupported mp3", kBatchMp3, unsupported, 0},
        {"unsupported ogg", kBatchOgg, unsupported, 180 * 160000 / 8},
        {"unsupported wav", kBatchWav, unsupported, 31752000},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(ProbeEstimate(c.output, c.in, s), c.bytes) << c.name;

    // The second argument picks the file type within the output format; one that matches no type,
    // such as 9, gives an empty mark.
    EXPECT_EQ(OutputTypeMark(kBatchFlac, 0), " (flac)");
    EXPECT_EQ(OutputTypeMark(kBatchAac, 2), " (aac)");
    EXPECT_EQ(OutputTypeMark(kBatchAlac, 5), " (m4r)");
    EXPECT_EQ(OutputTypeMark(kBatchAac, 9), "");
}

TEST(BatchTexts, RecomputedEstimates)
{
    EstimateSettings s;
    s.flacLevel = 5;
    BatchFileInfo wav;
    wav.durationSeconds = 180;
    wav.sampleRate = 44100;
    wav.channels = 2;
    wav.bitsPerSample = 16;
    EXPECT_DOUBLE_EQ(RecomputedEstimate(kBatchFlac, wav, s), 20003760);
    // An MP3 decodes to 16 bits, as listing it counts it.
    BatchFileInfo mp3 = wav;
    mp3.bitsPerSample = 0;
    mp3.fileType = kBatchMp3;
    EXPECT_DOUBLE_EQ(RecomputedEstimate(kBatchFlac, mp3, s), 20003760);
    // A 24-bit file's WAV is 24-bit.
    BatchFileInfo deep = wav;
    deep.bitsPerSample = 24;
    EXPECT_DOUBLE_EQ(RecomputedEstimate(kBatchWav, deep, s), 180.0 * 44100 * 6);
    // A set WAV format replaces the source's own rate, channels and bits: one byte per sample at
    // 22050 Hz gives 180 * 22050 = 3969000 bytes. It stays set for the case after it, where the
    // duration of 0 alone makes the estimate 0.
    s.wavFormat = WavOutputFormat{1, 1, 22050, 8, 22050};
    EXPECT_DOUBLE_EQ(RecomputedEstimate(kBatchWav, mp3, s), 180.0 * 22050);
    BatchFileInfo none = wav;
    none.durationSeconds = 0;
    EXPECT_DOUBLE_EQ(RecomputedEstimate(kBatchWav, none, s), 0);
}

// Fills only the four MP3 fields; the rest keep the record's defaults, which by themselves count
// as no hit.
TestDatabaseRecord Mp3Row(float l, float r, float nl, float nr)
{
    TestDatabaseRecord row;
    row.GainLeft = l;
    row.GainRight = r;
    row.NoClippingLeft = nl;
    row.NoClippingRight = nr;
    return row;
}

TEST(BatchTexts, DatabaseHitsOfMp3Rows)
{
    // In dB the level is 89 less the stored gain: 89 - 3.5 = 85.5. In percent it is that level's
    // share of 89, so gain 0 gives 100 and gain 89 gives 0, and a no-clipping gain of 8.9 becomes
    // 10. The clip flags are set where the no-clipping gain is not 0.
    struct Case {
        const char* name;
        TestDatabaseRecord row;
        bool showDb;
        bool mono;
        RowLevels want;
    } cases[] = {
        {"dB", Mp3Row(3.5f, 4.0f, 2.0f, 0.0f), true, false, {85.5f, 85.0f, 2.0f, 0.0f, true, false}},
        {"percent, gain 0", Mp3Row(0.0f, 89.0f, 0.0f, 8.9f), false, false, {100.0f, 0.0f, 0.0f, 10.0f, false, true}},
        {"mono", Mp3Row(9.0f, 9.0f, 0.0f, 0.0f), true, true, {80.0f, -1.0f, 0.0f, 0.0f, false, false}},
    };
    for (const Case& c : cases) {
        // The channel count stays 2 even for the mono case, so here the mono flag alone makes the
        // right level -1.
        const auto v = LevelsFromDatabaseRow(c.row, kBatchMp3, c.showDb, 2, c.mono);
        // Must stop the test, since the lines below dereference the result.
        ASSERT_TRUE(v) << c.name;
        EXPECT_FLOAT_EQ(v->levelLeft, c.want.levelLeft) << c.name;
        EXPECT_FLOAT_EQ(v->levelRight, c.want.levelRight) << c.name;
        EXPECT_FLOAT_EQ(v->gainLeft, c.want.gainLeft) << c.name;
        EXPECT_FLOAT_EQ(v->gainRight, c.want.gainRight) << c.name;
        EXPECT_EQ(v->clipLeft, c.want.clipLeft) << c.name;
        EXPECT_EQ(v->clipRight, c.want.clipRight) << c.name;
    }
    // A row another test wrote (no MP3 values) is no hit.
    EXPECT_FALSE(LevelsFromDatabaseRow(TestDatabaseRecord{}, kBatchMp3, true, 2, false));
}

TEST(BatchTexts, DatabaseHitsOfPcmRows)
{
    // Holds peak values for dB and percent values side by side; showDb chooses which pair is read.
    TestDatabaseRecord row;
    row.WavPikLeft = -3.0f;
    row.WavPikRight = -4.0f;
    row.WavPikNoClippingLeft = 2.5f;
    row.WavPikNoClippingRight = 3.5f;
    row.WavLeft = 80.0f;
    row.WavRight = 70.0f;
    auto stereo = LevelsFromDatabaseRow(row, kBatchFlac, true, 2, false);
    ASSERT_TRUE(stereo);
    EXPECT_FLOAT_EQ(stereo->levelLeft, -3.0f);
    EXPECT_FLOAT_EQ(stereo->gainRight, 3.5f);
    auto percent = LevelsFromDatabaseRow(row, kBatchWav, false, 2, false);
    ASSERT_TRUE(percent);
    // The percent gain is the stored value less 100: 80 - 100 = -20.
    EXPECT_FLOAT_EQ(percent->gainLeft, -20.0f);
    EXPECT_FLOAT_EQ(percent->gainRight, -30.0f);
    // For PCM rows a channel count of 1 is enough to drop the right channel, without the mono
    // flag.
    auto mono = LevelsFromDatabaseRow(row, kBatchWav, true, 1, false);
    ASSERT_TRUE(mono);
    EXPECT_FLOAT_EQ(mono->levelRight, -1.0f);
    // Six channels are still a hit, but with no level and no gain to show.
    auto six = LevelsFromDatabaseRow(row, kBatchAac, true, 6, false);
    ASSERT_TRUE(six);
    EXPECT_FLOAT_EQ(six->levelLeft, -1.0f);
    EXPECT_FLOAT_EQ(six->gainLeft, 0.0f);
    // Percent values of -1 in both channels: no hit; no peak values in dB: none either.
    row.WavLeft = row.WavRight = -1.0f;
    // The dB peaks are still in the row, so a percent lookup does not fall back on them.
    EXPECT_FALSE(LevelsFromDatabaseRow(row, kBatchWav, false, 2, false));
    EXPECT_FALSE(LevelsFromDatabaseRow(TestDatabaseRecord{}, kBatchWav, true, 2, false));
}

TEST(BatchTexts, LevelTexts)
{
    // The right level of 301 is shown as 0.0 dB, and its gain of 1 is then dropped too.
    const auto stereo = FormatLevelTexts({85.5f, 301.0f, 2.0f, 1.0f, true, false}, true);
    ASSERT_TRUE(stereo);
    EXPECT_EQ(stereo->volume, "Left: 85.5 dB; Right: 0.0 dB");
    EXPECT_EQ(stereo->gain, "Left: +2.0000 dB; Right: 0.0000 dB"); // level 0: gain 0, no sign
    EXPECT_EQ(stereo->clipping, "Left: Yes; Right: No");
    // A left level of -1 makes the text mono, and level, gain and clipping are all taken from the
    // right channel.
    const auto mono = FormatLevelTexts({-1.0f, 50.0f, 0, -2.5f, false, true}, false);
    ASSERT_TRUE(mono);
    EXPECT_EQ(mono->volume, "Mono Channel: 50.0%");
    EXPECT_EQ(mono->gain, "Mono Channel: -2.5000%");
    EXPECT_EQ(mono->clipping, "Mono Channel: Yes");
    // With neither channel measured there is no text at all.
    EXPECT_FALSE(FormatLevelTexts({-1.0f, -1.0f}, true));
}

} // namespace
