// The route table against the published type table, and the size estimates.
#include "converter/conversion_estimates.h"
#include "converter/conversion_routes.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <set>

using namespace plenvo;
using namespace plenvo::converter;

namespace {

using S = SourceType;
using T = ConverterTarget;
using M = DestinationMember;

// One expected row of the route table. The type number alone is no key, because type 0 occurs for
// two sources, so a row is identified by type and source together.
struct TypeRow {
    int type;
    S source;
    T target;
    int message;
    const char* driver;
    M member;
    const char* defaultName; // for "/music/Song.x" with AAC extension code 0
};

// Types 0 to 20 with 0 listed twice make 22 rows. The AAC and ALAC targets share the OutAac member
// and the .m4a name, so neither of those tells the two apart.
const TypeRow kTypes[] = {
    {0, S::Wav, T::Mp3, 0x04, "ConvertWavToMp3", M::OutMp3, "Song.mp3"},
    {0, S::Mp3, T::Wav, 0x09, "ConvertMp3ToWav", M::OutWav, "Song.wav"},
    {1, S::Mp3, T::Mp3, 0x21, "OnConvertMp3ToMp3", M::OutMp3, "Song.mp3"},
    {2, S::Wav, T::Wav, 0x3E, "ConvertWavToWav", M::OutWav, "Song.wav"},
    {3, S::Wav, T::Flac, 0x41, "ConvertWavToFlac", M::OutFlac, "Song.flac"},
    {4, S::Flac, T::Mp3, 0x42, "ConvertFlacToMp3", M::OutMp3, "Song.mp3"},
    {5, S::Flac, T::Wav, 0x40, "ConvertFlacToWav", M::OutWav, "Song.wav"},
    {6, S::Ogg, T::Wav, 0x44, "ConvertOggToWav", M::OutWav, "Song.wav"},
    {7, S::Ogg, T::Mp3, 0x45, "ConvertOggToMp3", M::OutMp3, "Song.mp3"},
    {8, S::Wav, T::Ogg, 0x46, "ConvertWavToOgg", M::OutOgg, "Song.ogg"},
    {9, S::Flac, T::Ogg, 0x47, "ConvertFlacToOgg", M::OutOgg, "Song.ogg"},
    {10, S::Ape, T::Mp3, 0x4D, "ConvertApeToMp3", M::OutMp3, "Song.mp3"},
    {11, S::Ape, T::Wav, 0x4C, "ConvertApeToWav", M::OutWav, "Song.wav"},
    {12, S::Wav, T::Ape, 0x4E, "ConvertWavToApe", M::OutApe, "Song.ape"},
    {13, S::Ape, T::Ogg, 0x4F, "ConvertApeToOgg", M::OutOgg, "Song.ogg"},
    {14, S::Aac, T::Wav, 0x50, "ConvertAacToWav", M::OutWav, "Song.wav"},
    {15, S::Wav, T::AacMp4, 0x51, "ConvertWavToAac", M::OutAac, "Song.m4a"},
    {16, S::Flac, T::AacMp4, 0x53, "ConvertFlacToAac", M::OutAac, "Song.m4a"},
    {17, S::Ape, T::AacMp4, 0x54, "ConvertApeToAac", M::OutAac, "Song.m4a"},
    {18, S::Aac, T::AacMp4, 0x55, "ConvertAacToAac", M::OutAac, "Song.m4a"},
    {19, S::Alac, T::Wav, 0x56, "ConvertAlacToWav", M::OutWav, "Song.wav"},
    {20, S::Wav, T::AlacMp4, 0x57, "ConvertWavToAlac", M::OutAac, "Song.m4a"},
};

// Checks both directions: each listed pair must be found with its values, and an unlisted pair
// must have no type. A new route therefore needs a row in kTypes as well.
TEST(ConversionRoutes, EveryPublishedPairHasItsRowAndNothingElseDoes)
{
    // The count catches a second row for a pair already listed, which the lookups below would miss
    // because they only ask for a pair.
    ASSERT_EQ(ConversionRoutes().size(), std::size(kTypes));
    std::set<std::pair<int, int>> listed;
    for (const TypeRow& t : kTypes) {
        SCOPED_TRACE(t.driver);
        const ConversionRoute* r = FindRoute(t.source, t.target);
        // Has to stop the test here, since the lines below dereference r.
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->type, t.type);
        EXPECT_EQ(r->startMessage, t.message);
        EXPECT_STREQ(r->driver, t.driver);
        EXPECT_EQ(r->member, t.member);
        // Compares pointers: both lookups must lead to the same table row, not just to rows with
        // equal contents.
        EXPECT_EQ(RouteOfType(t.type, t.source), r);
        // The source ends in .x, which no target uses, so the proposed name cannot collide with it
        // and stays unnumbered.
        EXPECT_EQ(DefaultDestinationName(*r, QStringLiteral("/music/Song.x"), 0), t.defaultName);
        listed.insert({int(t.source), int(t.target)});
    }
    // Tries all 49 combinations of the codes 0 to 6; a pair that was not listed must give -1.
    for (int s = 0; s <= 6; ++s)
        for (int t = 0; t <= 6; ++t)
            if (!listed.count({s, t}))
                EXPECT_EQ(ConversionTypeOf(S(s), T(t)), -1) << s << " to " << t;
    // Type 0 is two rows that only the source tells apart.
    EXPECT_EQ(RouteOfType(0, S::Wav)->target, T::Mp3);
    EXPECT_EQ(RouteOfType(0, S::Mp3)->target, T::Wav);
}

// The loop holds rules that a new row must also meet; the lines after it pin single values that no
// rule here yields.
TEST(ConversionRoutes, RowsSayWhatMakesTheResult)
{
    // Sources that are not WAV are decoded; an intermediate's suffix keeps a
    // foreign WAV of the source's name out of harm's way.
    for (const ConversionRoute& r : ConversionRoutes()) {
        SCOPED_TRACE(r.driver);
        // Comparing two conditions tests both ways: a WAV source must use the working copy, and no
        // other source may.
        EXPECT_EQ(r.decoder == Decoder::WorkingCopy, r.source == S::Wav);
        // FLAC to MP3 needs a decoded file between its two steps and so a suffix for it. FLAC to
        // WAV is finished once decoded, and WAV to MP3 has nothing to decode, so both must have an
        // empty suffix.
        const bool encodesAfterDecode = r.source != S::Wav && r.target != T::Wav;
        EXPECT_EQ(encodesAfterDecode, QString::fromLatin1(r.intermediateSuffix).size() > 0);
        // These are MP3 to MP3, WAV to WAV and AAC to AAC, where source and result can bear the
        // same name.
        EXPECT_EQ(r.mayReplaceSource, r.type == 1 || r.type == 2 || r.type == 18);
        // The preparations are bit flags and a row may carry several, so the one bit is masked out
        // before comparing.
        EXPECT_EQ((r.preparations & kPrepWavOutput) != 0, r.target == T::Wav);
    }
    // The suffix is fixed text and does not follow from the target: two routes to MP3 use
    // different ones. The std::string makes this a comparison of text.
    EXPECT_EQ(FindRoute(S::Flac, T::Mp3)->intermediateSuffix, std::string("_to_flac"));
    EXPECT_EQ(FindRoute(S::Ogg, T::Mp3)->intermediateSuffix, std::string("_to_mp3"));
    EXPECT_TRUE(FindRoute(S::Wav, T::Mp3)->preparations & kPrepDownMix);
    EXPECT_EQ(FindRoute(S::Flac, T::Ogg)->tagWriter, TagWriter::OggComments);
    EXPECT_TRUE(FindRoute(S::Flac, T::Ogg)->picture);
}

// File type codes and target values are two numberings that agree from 2 to 6 but have 0 and 1
// exchanged, so a plain cast between them would mix up WAV and MP3.
TEST(ConversionRoutes, TargetCodesSwapMp3AndWavOnly)
{
    EXPECT_EQ(TargetFromFileType(0), T::Wav);
    EXPECT_EQ(TargetFromFileType(1), T::Mp3);
    for (int code = 2; code <= 6; ++code)
        EXPECT_EQ(int(TargetFromFileType(code)), code);
    EXPECT_EQ(TargetFromFileType(9), T::None);
    // The two functions must stay inverses; a change to one mapping has to be made in the other.
    for (int code = 0; code <= 6; ++code)
        EXPECT_EQ(FileTypeOfTarget(TargetFromFileType(code)), code);
}

TEST(ConversionRoutes, DestinationEndings)
{
    struct Case { OutputKind kind; const char* name; bool ok; };
    // Case is ignored, only the last ending counts (a.mp3.wav is no MP3 name), and a bare "wav"
    // without a dot is no ending.
    const Case cases[] = {
        {OutputKind::Mp3, "a.mp3", true}, {OutputKind::Mp3, "a.MPGA", true},
        {OutputKind::Mp3, "a.mp3.wav", false}, {OutputKind::Wav, "a.Wave", true},
        {OutputKind::Wav, "wav", false}, {OutputKind::Flac, "a.fla", true},
        {OutputKind::Ogg, "a.oga", false}, {OutputKind::Ape, "a.APE", true},
        {OutputKind::Mp4, "a.aac", true}, {OutputKind::Mp4, "a.m4r", true},
        {OutputKind::Mp4, "a.m4v", false}, {OutputKind::Mp4, "a.mp4", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AcceptsEnding(c.kind, QString::fromLatin1(c.name)), c.ok) << c.name;
    EXPECT_EQ(DefaultExtension(OutputKind::Mp4, 2), ".aac");
    EXPECT_EQ(DefaultExtension(OutputKind::Mp4, 3), ".m4b");
}

TEST(ConversionEstimates, SizeTexts)
{
    struct Case { double bytes; const char* text; };
    // A unit is left only above 1024 of it: 1048576 bytes still read 1024 kB, one byte more reads
    // MB. Decimals go only when the value is exactly whole, so 2048 gives "2 kB" but 1048577 gives
    // "1.00 MB".
    const Case cases[] = {
        {0, "0 bytes"}, {500, "500 bytes"}, {1024, "1 kB"}, {1536, "1.50 kB"}, {2048, "2 kB"},
        {1048576, "1024 kB"}, {1048577, "1.00 MB"}, {31752000, "30.28 MB"},
        {3969000, "3.79 MB"}, {5760000, "5.49 MB"}, {5.0 * 1024 * 1024 * 1024, "5 GB"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatEstimatedSizeText(c.bytes).value_or(QStringLiteral("?")), c.text) << c.bytes;
    // At 2000 GB there is no text at all, so callers must handle an empty result.
    EXPECT_FALSE(FormatEstimatedSizeText(2000.0 * 1024 * 1024 * 1024).has_value());
    // The progress dialog's own form keeps the field width and shows 1024 bytes as bytes.
    EXPECT_EQ(ShowEstimatedSizeText(1024), "1024 bytes");
    EXPECT_EQ(ShowEstimatedSizeText(12), " 12 bytes");
    EXPECT_EQ(ShowEstimatedSizeText(1048576), "1024 kB");
    // The size does not fit in 32 bits; 6000000000 / 1073741824 is 5.588, rounded to 5.59.
    EXPECT_EQ(ShowEstimatedSizeText(6000000000ull), "5.59 GB");
}

TEST(ConversionEstimates, PerRowSizes)
{
    // This one object is changed step by step through the test, so the order of the blocks
    // matters.
    EstimateInputs in;
    in.durationMs = 180000;
    in.sampleRate = 44100;
    in.channels = 2;
    in.bitsPerSample = 16;
    // 180 s x 44100 x 2 channels x 2 bytes = 31752000.
    EXPECT_DOUBLE_EQ(EstimatedWavBytes(in), 31752000);
    in.wavChannels = 1;
    EXPECT_DOUBLE_EQ(EstimatedWavBytes(in), 15876000);
    // Zero means the source's own channel count again; the FLAC to WAV text near the end relies on
    // this to get 30.28 MB.
    in.wavChannels = 0;
    acm::WAVEFORMATEX chosen;
    chosen.wFormatTag = 1;
    chosen.nChannels = 1;
    chosen.nSamplesPerSec = 22050;
    chosen.wBitsPerSample = 8;
    // Deliberately wrong: with a sample size given, the result must be 22050 x 1 x 1 byte x 180 s
    // = 3969000, whereas this byte rate would give 180.
    chosen.nAvgBytesPerSec = 1;
    in.chosenWavFormat = chosen;
    EXPECT_DOUBLE_EQ(EstimatedWavBytes(in), 3969000);
    // Compressed without a sample size, or a rate-only codec: the byte rate counts.
    chosen.wBitsPerSample = 0;
    chosen.nAvgBytesPerSec = 1625;
    in.chosenWavFormat = chosen;
    EXPECT_DOUBLE_EQ(EstimatedWavBytes(in), 1625 * 180.0);
    chosen.wBitsPerSample = 16;
    // Now a sample size is present, yet this format tag must still lead to the byte rate; counting
    // samples would give 22050 x 2 x 180 = 7938000.
    chosen.wFormatTag = 0x674F;
    in.chosenWavFormat = chosen;
    EXPECT_DOUBLE_EQ(EstimatedWavBytes(in), 1625 * 180.0);
    // Ten hours of 192 kHz, 8 channels, 32 bits stays exact past 4 GiB.
    EstimateInputs big;
    big.durationMs = 36000000;
    big.sampleRate = 192000;
    big.channels = 8;
    big.bitsPerSample = 32;
    EXPECT_DOUBLE_EQ(EstimatedWavBytes(big), 192000.0 * 8 * 4 * 36000);

    EXPECT_DOUBLE_EQ(EstimatedAacBytes(256000, 180000), 5760000); // the whole stream's rate
    // MP3 takes kbit/s where AAC takes bit/s: 128 x 1000 / 8 x 180 = 2880000.
    EXPECT_DOUBLE_EQ(EstimatedMp3Bytes(128, 180000), 2880000);
    EXPECT_DOUBLE_EQ(EstimatedOggBytes(0, 0.4f, 0, 180000), 128000 * 180 / 8.0);
    EXPECT_DOUBLE_EQ(EstimatedOggBytes(0, 0.695f, 0, 180000), 0); // a band without a rate
    // With mode 1 the quality is ignored and the given bit rate counts; mode 0 above took 128000
    // bit/s from quality 0.4.
    EXPECT_DOUBLE_EQ(EstimatedOggBytes(1, 0.4f, 96000, 180000), 96000 * 180 / 8.0);
    EXPECT_EQ(EstimatedFlacBytes(1000000, 0), 710000u);
    EXPECT_EQ(EstimatedFlacBytes(1000000, 8), 620000u);
    // A level outside the table falls back to the full source size, as the unlisted APE level 3500
    // does below.
    EXPECT_EQ(EstimatedFlacBytes(1000000, 9), 1000000u);
    EXPECT_EQ(EstimatedApeBytes(1000000, 4000), 544500u);
    EXPECT_EQ(EstimatedApeBytes(1000000, 3500), 1000000u);
    // Half the source size, with the fraction dropped: 500000.5 becomes 500000.
    EXPECT_EQ(EstimatedAlacBytes(1000001), 500000u);

    // Each row takes its own estimate.
    in.chosenWavFormat.reset();
    in.mp3Kbps = 128;
    in.aacBitrate = 128000;
    // Only the FLAC row below draws on the file size: 71 % of it is 710000 bytes, or 693.36 kB.
    // The other rows count from the duration.
    in.sourceFileSize = 1000000;
    in.flacLevel = 0;
    EXPECT_EQ(EstimateText(*FindRoute(S::Wav, T::Mp3), in), "2.75 MB");
    EXPECT_EQ(EstimateText(*FindRoute(S::Flac, T::Wav), in), "30.28 MB");
    EXPECT_EQ(EstimateText(*FindRoute(S::Ape, T::AacMp4), in), "4.73 MB"); // the encoder's ceiling
    EXPECT_EQ(EstimateText(*FindRoute(S::Wav, T::Flac), in), "693.36 kB");
}

} // namespace

// The name proposed in the source's own folder is never the source itself.
TEST(DefaultDestination, NeverTheSourceItself)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString song = dir.filePath("Song.wav");
    // Creates an empty file; the name is all that matters here, and QFile closes it when the
    // lambda returns.
    auto touch = [](const QString& p) {
        QFile f(p);
        return f.open(QIODevice::WriteOnly);
    };
    ASSERT_TRUE(touch(song));
    using S = SourceType;
    using T = ConverterTarget;
    const ConversionRoute* wavToWav = FindRoute(S::Wav, T::Wav);
    const ConversionRoute* wavToMp3 = FindRoute(S::Wav, T::Mp3);
    ASSERT_TRUE(wavToWav && wavToMp3);
    EXPECT_EQ(DefaultDestinationName(*wavToWav, song, 0, dir.path()), "Song (2).wav");
    // With this name taken as well, the numbering must move on to 3, so it avoids existing files
    // and not just the source.
    ASSERT_TRUE(touch(dir.filePath("Song (2).wav")));
    EXPECT_EQ(DefaultDestinationName(*wavToWav, song, 0, dir.path()), "Song (3).wav");
    // The folder written another way is the same folder.
    EXPECT_EQ(DefaultDestinationName(*wavToWav, song, 0, dir.path() + "/./"), "Song (3).wav");
    // Another folder, or another extension, keeps the plain name.
    EXPECT_EQ(DefaultDestinationName(*wavToWav, song, 0, dir.filePath("other")), "Song.wav");
    EXPECT_EQ(DefaultDestinationName(*wavToMp3, song, 0, dir.path()), "Song.mp3");
    const QString tune = dir.filePath("Tune.mp3");
    ASSERT_TRUE(touch(tune));
    EXPECT_EQ(DefaultDestinationName(*FindRoute(S::Mp3, T::Mp3), tune, 0, dir.path()), "Tune (2).mp3");
    const QString clip = dir.filePath("Clip.m4a");
    ASSERT_TRUE(touch(clip));
    // Extension code 0 matters here: it yields .m4a, the source's own ending, while code 2 would
    // yield .aac and no clash.
    EXPECT_EQ(DefaultDestinationName(*FindRoute(S::Aac, T::AacMp4), clip, 0, dir.path()), "Clip (2).m4a");
}
