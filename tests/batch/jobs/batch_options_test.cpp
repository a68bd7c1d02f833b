// The batch tab's tables: level scales, the first state of the levels and the
// options, linked channels, output types and destination folders.
#include "batch/jobs/batch_options.h"
#include "batch/jobs/batch_timing.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace plenvo;

TEST(BatchOptions, InitialLevelState)
{
    // The first four fields are the arguments of InitialLevelState; the rest are the expected
    // scale range, start position and control states.
    struct Case {
        int type; bool db; int bits; int testLevel;
        int lo, hi, pos; bool average, peakEnabled, recommended, clipping;
    };
    // In dB the start position moves 6 dB per bit from 89 at 16 bits: 89 - 48 = 41 at 8, 89 + 48 =
    // 137 at 24, 89 + 96 = 185 at 32. The maxima 60, 120, 160 and 210 do not follow that step, so
    // they can't be derived from the shift. A percent row that ends up on 0..100 also loses the
    // recommended mark and clipping.
    const Case cases[] = {
        {1, true, 16, 0, 30, 120, 89, true, false, true, true},   // MP3 ignores "Test Level"
        {1, false, 16, 0, 30, 120, 100, true, false, true, true},
        {0, true, 16, 0, 30, 120, 89, false, true, true, true},
        {0, true, 8, 1, 20, 60, 41, true, true, true, true},
        {2, true, 24, 0, 30, 160, 137, false, true, true, true},
        {0, true, 32, 0, 30, 210, 185, false, true, true, true},
        {0, false, 16, 1, 30, 120, 100, true, true, true, true},
        {0, false, 16, 0, 0, 100, 100, false, true, false, false}, // no settings at all
        {4, false, 16, 2, 0, 100, 100, true, true, false, false},  // percent rows want exactly 1
        // Ogg in average dB starts on the 16-bit row its mode radio gives; ALAC
        // on its bit scale's, as AAC.
        {3, true, 24, 1, 30, 120, 89, true, true, true, true},
        {6, true, 24, 1, 30, 160, 137, true, true, true, true},
        {6, true, 24, 0, 30, 160, 137, false, true, true, true},
        {5, true, 24, 1, 30, 160, 137, true, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " " << c.db << " " << c.bits << " " << c.testLevel);
        const BatchLevelStart st = InitialLevelState(c.type, c.db, c.bits, c.testLevel);
        EXPECT_EQ(st.scale.minimum, c.lo);
        EXPECT_EQ(st.scale.maximum, c.hi);
        EXPECT_EQ(st.scale.reset, c.pos);
        EXPECT_EQ(st.averageMode, c.average);
        EXPECT_EQ(st.peakRadioEnabled, c.peakEnabled);
        EXPECT_EQ(st.recommendedShown, c.recommended);
        EXPECT_EQ(st.clippingEnabled, c.clipping);
    }
}

// One rule for every place that reads a file's bit scale: a compressed WAV is on
// the 16-bit scale it decodes to, whatever its Bits cell says.
TEST(BatchOptions, FileBitScale)
{
    // The expected scale depends on the tag before the bits: tags 1, 3 and 0xFFFE keep the stored
    // depth, while a-law gives 16 although its bits say 8. A WAV with tag 0 gives 0, meaning no
    // scale is known, whereas MP3 and Ogg give 16 even with 0 bits.
    struct Case { const char* name; int type; int tag; int bits; int scale; };
    const Case cases[] = {
        {"pcm 8", kBatchWav, 1, 8, 8},          {"pcm 24", kBatchWav, 1, 24, 24},
        {"float", kBatchWav, 3, 32, 32},        {"extensible 24", kBatchWav, 0xFFFE, 24, 24},
        {"ms adpcm", kBatchWav, 2, 4, 16},      {"a-law", kBatchWav, 6, 8, 16},
        {"u-law", kBatchWav, 7, 8, 16},         {"ima adpcm", kBatchWav, 17, 4, 16},
        {"gsm", kBatchWav, 49, 0, 16},          {"mp3 in wav", kBatchWav, 85, 0, 16},
        {"unprobed wav", kBatchWav, 0, 0, 0},   {"mp3", kBatchMp3, 0, 0, 16},
        {"ogg", kBatchOgg, 0, 0, 16},           {"flac 24", kBatchFlac, 0, 24, 24},
        {"ape 8", kBatchApe, 0, 8, 8},          {"alac 24", kBatchAlac, 0, 24, 24},
        {"aac", kBatchAac, 0, 16, 16},
    };
    for (const Case& c : cases) {
        BatchFileInfo e;
        e.fileType = c.type;
        e.wavFormatTag = quint16(c.tag);
        e.bitsPerSample = quint16(c.bits);
        EXPECT_EQ(FileBitScale(e), c.scale) << c.name;
    }
    // The shift is (to - from) * 6 dB, so swapping the arguments flips its sign. From 16 to 4 the
    // formula would give -72, but 4 is not one of the scales and the result is 0.
    EXPECT_EQ(ScaleShiftDb(16, 24), 48);
    EXPECT_EQ(ScaleShiftDb(16, 8), -48);
    EXPECT_EQ(ScaleShiftDb(32, 16), -96);
    EXPECT_EQ(ScaleShiftDb(16, 4), 0);
}

TEST(BatchOptions, ScaleLabelsAndModeRows)
{
    // The arguments are dB, bit depth and average mode. The middle and reference marks belong to
    // the 16-bit dB row; the 24-bit row leaves both empty.
    const BatchLevelScale s24 = LevelScaleFor(true, 24, false);
    EXPECT_EQ(s24.minLabel, "30");
    EXPECT_EQ(s24.maxLabel, "160");
    EXPECT_TRUE(s24.middleMark.isEmpty());
    EXPECT_TRUE(s24.referenceMark.isEmpty());
    const BatchLevelScale s16 = LevelScaleFor(true, 16, false);
    EXPECT_EQ(s16.middleMark, "80");
    EXPECT_EQ(s16.referenceMark, "89");
    EXPECT_EQ(LevelScaleFor(false, 16, false).middleMark, "50");
    EXPECT_EQ(LevelScaleFor(false, 16, true).referenceMark, "100");
    // Average level in dB on Ogg Vorbis: the 16-bit row whatever the bit scale.
    EXPECT_EQ(ModeScaleFor(3, true, 24, true).reset, 89);
    // Same arguments as the Ogg call except the type: a WAV keeps its 24-bit row, so the reset is
    // 89 + 48 = 137.
    EXPECT_EQ(ModeScaleFor(0, true, 24, true).reset, 137);
    EXPECT_EQ(LevelText(89, true), "89 dB");
    EXPECT_EQ(LevelText(100, false), "100%");
}

TEST(BatchOptions, SynchronizedChannelIsClamped)
{
    // The other channel moves by the same amount as the dragged one, other + (now - before), and
    // is then clamped. In the first case 115 + (110 - 100) = 125 is cut to 120; in the second 30 +
    // (10 - 60) = -20 is raised to 0. On the 24-bit row the same 125 stays, since the limit there
    // is 160.
    struct Case { int type; bool db; int bits; bool avg; int other, before, now, want; };
    const Case cases[] = {
        {0, true, 16, false, 115, 100, 110, 120},  // 125 clamped
        {0, false, 16, false, 30, 60, 10, 0},      // percent peak: down to 0
        {0, true, 16, false, 30, 120, 30, 30},
        {1, false, 16, true, 100, 100, 50, 50},    // MP3 always 30..120 ... at 50
        {1, false, 16, true, 40, 100, 50, 30},
        {0, true, 8, false, 41, 41, 60, 60},
        // Ogg in average dB shows the 16-bit row: its range bounds the other
        // channel; ALAC shows its bit scale's, as AAC.
        {3, true, 24, true, 115, 100, 110, 120},
        {6, true, 24, true, 115, 100, 110, 125},
        {0, true, 24, true, 115, 100, 110, 125},
    };
    for (const Case& c : cases) {
        // SyncRange returns its bounds through lo and hi, so it has to run before
        // SynchronizedLevel uses them.
        int lo = 0, hi = 0;
        SyncRange(c.type, c.db, c.bits, c.avg, lo, hi);
        EXPECT_EQ(SynchronizedLevel(c.other, c.before, c.now, lo, hi), c.want)
            << c.other << " " << c.before << "->" << c.now;
    }
}

TEST(BatchOptions, SavedOptionFlags)
{
    const BatchOptionFlags none = InitialOptionFlags({});
    EXPECT_FALSE(none.synchronize);
    EXPECT_TRUE(none.synchEnabled);
    // Ratio links the channels and greys Synchronize, whose tick stays as saved.
    for (bool synch : {false, true}) {
        BatchSavedOptions saved;
        saved.ratio = true;
        saved.synch = synch;
        const BatchOptionFlags f = InitialOptionFlags(saved);
        // The effective link and the tick are separate flags: with ratio on and synch saved as
        // false, synchronize is true while synchChecked stays false.
        EXPECT_TRUE(f.synchronize);
        EXPECT_FALSE(f.synchEnabled);
        EXPECT_EQ(f.synchChecked, synch);
        EXPECT_TRUE(f.ratioChecked);
    }
}

TEST(BatchOptions, OutputTypes)
{
    EXPECT_EQ(OutputTypeEntries(0).size(), 6);
    EXPECT_EQ(OutputTypeEntries(3), (QStringList{"WAV", "MP3"}));
    EXPECT_EQ(OutputTypeEntries(4), (QStringList{"WAV", "MP3", "OGG", "AAC/MP4"}));
    EXPECT_EQ(OutputTypeEntries(6), (QStringList{"WAV", "AAC/MP4"}));
    // The list index is not the type code, because each batch type has its own list: for type 4,
    // index 3 is "AAC/MP4", code 5. With index -1 types 0 and 6 give -1, but type 1 falls back to
    // code 1.
    struct Sel { int type, index, code; };
    for (const Sel s : {Sel{0, 5, 5}, Sel{0, -1, -1}, Sel{2, 2, 3}, Sel{4, 3, 5}, Sel{5, 1, 5},
                        Sel{6, -1, -1}, Sel{1, 0, 0}, Sel{1, 1, 1}, Sel{1, -1, 1}, Sel{3, 1, 1}})
        EXPECT_EQ(OutputTypeOfSelection(s.type, s.index), s.code) << s.type << " " << s.index;
    // This is the way back, from a stored code to a list entry. For type 6 code 5 is entry 1, and
    // code 6, which its list lacks, falls to entry 0. Type 0 with stored 0 is a case of its own
    // and starts on entry 1.
    struct Pre { int type, stored, entry; };
    for (const Pre p : {Pre{2, 5, 3}, Pre{2, 2, 0}, Pre{0, 0, 1}, Pre{0, 3, 3}, Pre{0, 10, 0},
                        Pre{1, 1, 1}, Pre{6, 5, 1}, Pre{6, 6, 0}})
        EXPECT_EQ(PreselectedOutputEntry(p.type, p.stored), p.entry) << p.type << " " << p.stored;
}

TEST(BatchOptions, DestinationFolders)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    // Neither "Out" nor "New" exists yet, so the check has to create both levels.
    const QString nested = tmp.path() + "/Out/New";
    // With the flag off the result is 0 and the path is ignored: an empty one raises no message,
    // and a missing one is not created.
    EXPECT_EQ(CheckDestinationFolder(false, QString()).result, 0);
    EXPECT_TRUE(CheckDestinationFolder(false, nested).message.isNone());
    EXPECT_FALSE(QDir(nested).exists());

    const DestinationCheck empty = CheckDestinationFolder(true, QString());
    EXPECT_EQ(empty.result, 2);
    EXPECT_EQ(empty.message.id, 121);

    // Result 1 covers a folder just created as well as one already there, so repeating the check
    // is harmless.
    EXPECT_EQ(CheckDestinationFolder(true, nested).result, 1);
    EXPECT_TRUE(QDir(nested).exists());
    EXPECT_EQ(CheckDestinationFolder(true, nested).result, 1);

    // A file in the way, and a relative name, are refused with the folder named.
    QFile blocker(tmp.path() + "/file");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The first path cannot be created because its parent is a plain file. The second is refused
    // for being relative, so nothing depends on the current directory.
    for (const QString& bad : {tmp.path() + "/file/sub", QString("X")}) {
        const DestinationCheck c = CheckDestinationFolder(true, bad);
        EXPECT_EQ(c.result, 2) << bad.toStdString();
        EXPECT_EQ(c.message.id, 134);
        EXPECT_TRUE(c.message.path.startsWith(bad));
        EXPECT_EQ(c.message.tailId, 120);
    }

    // Open shows only a folder that exists.
    UserMessage m;
    // This needs the folder created by the earlier checks. value_or turns an empty result into a
    // failed comparison instead of reading an empty optional.
    EXPECT_EQ(FolderToOpen(nested, &m).value_or(QString()), QDir(nested).absolutePath());
    // The path exists, but as a file, which is refused like a missing folder. The message object
    // is reused, so each refusal must overwrite the id: 134 here, then 121 for the empty path.
    EXPECT_FALSE(FolderToOpen(tmp.path() + "/file", &m).has_value());
    EXPECT_EQ(m.id, 134);
    EXPECT_FALSE(FolderToOpen(QString(), &m).has_value());
    EXPECT_EQ(m.id, 121);
}

TEST(BatchTiming, TimeTexts)
{
    // Seconds are rounded before they are split into units: 59.6 becomes 60 and reads "1 min 0
    // sec", not "60 sec". 3599.6 becomes 3600, and zero minutes are left out after the hours. A
    // half rounds up.
    struct Case { double t; const char* text; };
    for (const Case c : {Case{3725.4, "1 hr 2 min 5 sec"}, Case{59.6, "1 min 0 sec"},
                         Case{0.3, "0 sec"}, Case{3599.6, "1 hr 0 sec"}, Case{0.5, "1 sec"},
                         Case{7200.0, "2 hr 0 sec"}})
        EXPECT_EQ(BatchTimeText(c.t), QString::fromUtf8(c.text)) << c.t;
}

TEST(BatchTiming, Countdown)
{
    BatchCountdown cd;
    EXPECT_FALSE(cd.Tick().has_value()); // no estimate yet
    cd.Start(5.7);
    QStringList shown;
    // 5.7 rounds to 6 and the first tick shows that value itself. Eight ticks yield six texts:
    // after "1 sec" the countdown returns nothing rather than "0 sec".
    for (int i = 0; i < 8; ++i) {
        if (std::optional<QString> t = cd.Tick())
            shown << *t;
    }
    EXPECT_EQ(shown, (QStringList{"6 sec", "5 sec", "4 sec", "3 sec", "2 sec", "1 sec"}));
    cd.Start(3599.6);
    EXPECT_EQ(cd.Tick().value_or(QString()), "1 hr 0 sec");
    EXPECT_EQ(cd.Tick().value_or(QString()), "59 min 59 sec");
    // A new estimate restarts the countdown.
    cd.Start(10.0);
    // Without the restart this tick would carry on from the previous estimate with "59 min 58
    // sec".
    EXPECT_EQ(cd.Tick().value_or(QString()), "10 sec");
}

TEST(BatchTiming, Summary)
{
    // Only a count of 1 is singular; 0 takes the plural.
    EXPECT_EQ(BatchFileCountText(1), "1 file");
    EXPECT_EQ(BatchFileCountText(0), "0 files");
    EXPECT_EQ(BatchFileCountText(2), "2 files");
    EXPECT_EQ(BatchSummaryText(1, 1), "1 from 1 file");
    // The second number is the total, and it carries the file wording.
    EXPECT_EQ(BatchSummaryText(2, 5), "2 from 5 files");
}
