// Which route each list pair takes, and where each file's output goes: names from
// the file-name component, destination folders, and the rows that must be passed
// over because their output would overwrite the source.
#include "batch/convert/batch_convert.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace plenvo;
using namespace plenvo::batch;
using converter::Decoder;
using converter::Encoder;

namespace {

struct PairCase {
    int source;
    int output;
    bool offered;
    Decoder decoder;
    Encoder encoder;
};

// Every pair the converting tab offers, and a few it does not.
const PairCase kPairs[] = {
    {0, 0, true, Decoder::WorkingCopy, Encoder::Wav},
    {0, 1, true, Decoder::WorkingCopy, Encoder::Mp3},
    {0, 2, true, Decoder::WorkingCopy, Encoder::Flac},
    {0, 3, true, Decoder::WorkingCopy, Encoder::Ogg},
    {0, 4, true, Decoder::WorkingCopy, Encoder::Ape},
    {0, 5, true, Decoder::WorkingCopy, Encoder::AacMp4},
    {0, 6, true, Decoder::WorkingCopy, Encoder::Alac},
    {1, 0, true, Decoder::Mp3, Encoder::Wav},
    {1, 1, true, Decoder::Mp3, Encoder::Mp3},
    {2, 0, true, Decoder::Flac, Encoder::Wav},
    {2, 1, true, Decoder::Flac, Encoder::Mp3},
    {2, 3, true, Decoder::Flac, Encoder::Ogg},
    {2, 5, true, Decoder::Flac, Encoder::AacMp4},
    {2, 6, true, Decoder::Flac, Encoder::Alac},   // ALAC output is ALAC, not AAC
    {3, 0, true, Decoder::Ogg, Encoder::Wav},
    {3, 1, true, Decoder::Ogg, Encoder::Mp3},
    {4, 0, true, Decoder::Ape, Encoder::Wav},
    {4, 1, true, Decoder::Ape, Encoder::Mp3},
    {4, 3, true, Decoder::Ape, Encoder::Ogg},
    {4, 5, true, Decoder::Ape, Encoder::AacMp4},
    {4, 6, true, Decoder::Ape, Encoder::Alac},
    {5, 0, true, Decoder::Aac, Encoder::Wav},
    {5, 5, true, Decoder::Aac, Encoder::AacMp4},
    {6, 0, true, Decoder::Alac, Encoder::Wav},
    {6, 5, true, Decoder::Alac, Encoder::AacMp4},  // an ALAC file of an AAC/ALAC list
    {1, 2, false, {}, {}},
    {3, 3, false, {}, {}},
    {2, 2, false, {}, {}},
    {5, 6, false, {}, {}},
    {0, 7, false, {}, {}},
    {-1, 0, false, {}, {}},
};

TEST(BatchConvertRoutes, EachOfferedPairHasItsDecoderAndEncoder)
{
    for (const PairCase& c : kPairs) {
        SCOPED_TRACE(testing::Message() << c.source << " -> " << c.output);
        const auto route = BatchConvertRoute(c.source, c.output);
        ASSERT_EQ(route.has_value(), c.offered);
        if (!route)
            continue;
        EXPECT_EQ(route->decoder, c.decoder);
        EXPECT_EQ(route->encoder, c.encoder);
        EXPECT_EQ(int(route->source), c.source);
    }
}

TEST(BatchConvertRoutes, OnlyTheDesignedRoutesMayReplaceTheirSource)
{
    for (const PairCase& c : kPairs) {
        const auto route = BatchConvertRoute(c.source, c.output);
        if (!route)
            continue;
        const bool inPlace = (c.source == 0 && c.output == 0) || (c.source == 1 && c.output == 1)
            || (c.source >= 5 && c.output == 5);
        EXPECT_EQ(route->mayReplaceSource, inPlace) << c.source << " -> " << c.output;
    }
}

class BatchOutputNames : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    QString Make(const QString& relative)
    {
        const QString p = m_dir.filePath(relative);
        QDir().mkpath(QFileInfo(p).absolutePath());
        QFile f(p);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
        return p;
    }
    QTemporaryDir m_dir;
};

TEST_F(BatchOutputNames, Table)
{
    struct Case {
        const char* name;
        int source;
        int output;
        const char* file;       // made in the temporary folder
        const char* destFolder; // "" = beside the source
        int aacCode;
        const char* expected;   // relative to the temporary folder; "" = skipped
        bool replaces;
    };
    const Case cases[] = {
        // The extension comes from the file name only, never from a dotted folder.
        {"dotted_folder", 2, 1, "My.Music/Song", "", 0, "My.Music/Song.mp3", false},
        {"two_dots", 2, 1, "a.b.flac", "", 0, "a.b.mp3", false},
        {"hidden_name", 2, 3, "sub/.flac", "", 0, "sub/.flac.ogg", false},
        {"dest_folder", 2, 1, "in/a.flac", "out", 0, "out/a.mp3", false},
        // A FLAC named ".wav" would be its own WAV output: passed over, not overwritten.
        {"flac_named_wav", 2, 0, "x.wav", "", 0, "", false},
        {"flac_named_wav_to_folder", 2, 0, "x.wav", "out", 0, "out/x.wav", false},
        {"ape_named_mp3", 4, 1, "y.mp3", "", 0, "", false},
        // The in-place routes write over their source (through a temporary).
        {"wav_to_wav", 0, 0, "w.wav", "", 0, "w.wav", true},
        {"mp3_to_mp3", 1, 1, "m.mp3", "", 0, "m.mp3", true},
        {"aac_to_aac_same_ending", 5, 5, "c.m4a", "", 0, "c.m4a", true},
        {"aac_to_aac_raw", 5, 5, "d.m4a", "", 2, "d.aac", false},
        {"aac_code_m4r", 0, 5, "e.wav", "", 5, "e.m4r", false},
        {"aac_code_unknown", 0, 5, "f.wav", "", 9, "f.m4a", false},
        {"alac_always_m4a", 2, 6, "g.flac", "", 2, "g.m4a", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString src = Make(QString::fromUtf8(c.file));
        const auto route = BatchConvertRoute(c.source, c.output);
        ASSERT_TRUE(route);
        BatchConvertOptions o;
        o.toFolder = *c.destFolder != 0;
        o.destFolder = o.toFolder ? m_dir.filePath(QString::fromUtf8(c.destFolder)) : QString();
        o.aacExtensionCode = c.aacCode;
        const BatchOutputPlan plan = PlanBatchOutput(*route, src, o, false);
        const QString expected =
            *c.expected ? QDir::cleanPath(m_dir.filePath(QString::fromUtf8(c.expected))) : QString();
        EXPECT_EQ(plan.output, expected);
        EXPECT_EQ(plan.replacesSource, c.replaces);
    }
}

TEST_F(BatchOutputNames, AReadOnlySourceGoesToTheOutputFolder)
{
    const QString src = Make("cd/track.flac");
    BatchConvertOptions o;
    o.readOnlyFolder = m_dir.filePath("home/Output Folder");
    const BatchOutputPlan plan = PlanBatchOutput(*BatchConvertRoute(2, 1), src, o, true);
    EXPECT_EQ(plan.output, m_dir.filePath("home/Output Folder/track.mp3"));
    // The destination folder of the tab wins over it.
    o.toFolder = true;
    o.destFolder = m_dir.filePath("dest");
    EXPECT_EQ(PlanBatchOutput(*BatchConvertRoute(2, 1), src, o, true).output,
              m_dir.filePath("dest/track.mp3"));
}

TEST_F(BatchOutputNames, TheSameFileBySpellingOrLinkIsTheSource)
{
    const QString src = Make("dir/s.wav");
    ASSERT_TRUE(QFile::link(m_dir.filePath("dir"), m_dir.filePath("alias")));
    BatchConvertOptions o;
    o.toFolder = true;
    o.destFolder = m_dir.filePath("alias/../alias");
    // A FLAC in s.wav converted to WAV in a folder that is the source's own.
    EXPECT_TRUE(PlanBatchOutput(*BatchConvertRoute(2, 0), src, o, false).output.isEmpty());
    const BatchOutputPlan inPlace = PlanBatchOutput(*BatchConvertRoute(0, 0), src, o, false);
    EXPECT_TRUE(inPlace.replacesSource);
}

} // namespace
