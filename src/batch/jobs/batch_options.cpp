/*
 * Holds the rules behind the batch tab's options as functions that keep no state of the tab. The
 * first group settles which bit scale a file or slider row counts on and derives level ranges,
 * reset values and linked-channel movement from it. The second translates between the output-type
 * list shown for a batch and the type codes, in both directions. The last checks destination
 * folders: the start check may create the folder, while opening accepts only one that exists.
 */
#include "batch/jobs/batch_options.h"

#include "base/string_ids.h"
#include "base/string_table.h"
#include "engine/level_tables.h"
#include "platform/system/paths.h"

#include <QDir>
#include <QFileInfo>

namespace plenvo {

namespace {

QString Num(int v) { return QString::number(v); }

} // namespace

int FileBitScale(int fileType, int wavFormatTag, int bits)
{
    switch (fileType) {
    case kBatchMp3:
    case kBatchOgg: return 16;
    case kBatchWav: {
        // In WAVE headers 1 is PCM, 3 is IEEE float and 0xFFFE is extensible; a tag of 0 is
        // treated like them. Any other tag counts as compressed: tag 0x0055 with 24 in the bits
        // field still gives 16.
        const bool pcm = wavFormatTag == 0 || wavFormatTag == 1 || wavFormatTag == 3 || wavFormatTag == 0xFFFE;
        return pcm ? bits : 16;
    }
    default: return bits;
    }
}

int FileBitScale(const BatchFileInfo& entry)
{
    return FileBitScale(entry.fileType, entry.wavFormatTag, entry.bitsPerSample);
}

std::optional<int> ReferenceLevelDb(int bits)
{
    const engine::ReferenceLevel* r = engine::ReferenceLevelFor(bits);
    return r ? std::optional<int>(int(r->ref100Db)) : std::nullopt;
}

std::optional<int> PercentReferenceDb(int fileBits, bool mp3)
{
    return ReferenceLevelDb(mp3 ? 16 : fileBits);
}

int ScaleShiftDb(int from, int to)
{
    const std::optional<int> a = ReferenceLevelDb(from);
    const std::optional<int> b = ReferenceLevelDb(to);
    // From 16 to 24 bits this is 137 - 89 = 48, and the other way round -48.
    return a && b ? *b - *a : 0;
}

// Each row gives minimum, maximum and reset value first, then the labels. In dB only the bit scale
// matters and averageMode is ignored; in percent it is the reverse.
BatchLevelScale LevelScaleFor(bool showDb, int bitScale, bool averageMode)
{
    if (!showDb) {
        if (averageMode)
            return {30, 120, 100, Num(30), QString(), Num(100), Num(120)};
        return {0, 100, 100, Num(0), Num(50), QString(), Num(100)};
    }
    switch (bitScale) {
    case 8: return {20, 60, 41, Num(20), QString(), QString(), Num(60)};
    case 24: return {30, 160, 137, Num(30), QString(), QString(), Num(160)};
    case 32: return {30, 210, 185, Num(30), QString(), QString(), Num(210)};
    // Serves 16 bits and also any depth without a row of its own.
    default: return {30, 120, 89, Num(30), Num(80), Num(89), Num(120)};
    }
}

int AverageRowScale(int batchType, bool showDb, int bitScale, bool averageMode)
{
    // MP3 and Ogg Vorbis decode to 16 bits whatever the scale. ALAC files keep
    // their depth, so they read their targets on their bit scale as AAC does:
    // the Mp4 window's type is only the kind of the file listed last.
    return showDb && averageMode && (batchType == 1 || batchType == 3) ? 16 : bitScale;
}

int TestRowScale(int batchType, bool showDb, int bitScale, bool averageMode)
{
    // An MP3 batch is forced to average, so in dB it counts on 16 even when averageMode is false.
    // An Ogg batch in peak mode keeps its bitScale.
    return AverageRowScale(batchType, showDb, bitScale, averageMode || batchType == kBatchMp3);
}

BatchLevelScale ModeScaleFor(int batchType, bool showDb, int bitScale, bool averageMode)
{
    return LevelScaleFor(showDb, AverageRowScale(batchType, showDb, bitScale, averageMode), averageMode);
}

void SyncRange(int batchType, bool showDb, int bitScale, bool averageMode, int& lo, int& hi)
{
    // An MP3 batch is always on an average row, and both the 16-bit dB row and the average percent
    // row run from 30 to 120, so the unit need not be asked.
    if (batchType == 1) {
        lo = 30;
        hi = 120;
        return;
    }
    // The range the sliders show (MP3 and Ogg: the 16-bit row in average dB).
    const BatchLevelScale s = ModeScaleFor(batchType, showDb, bitScale, averageMode);
    lo = s.minimum;
    hi = s.maximum;
}

int SynchronizedLevel(int other, int before, int now, int lo, int hi)
{
    // Adds the same movement to the other channel: 80 with a move from 89 to 95 becomes 86. At a
    // limit the distance between the channels shrinks: 118 would become 124 and stops at 120.
    const int v = other - (before - now);
    return v < lo ? lo : (v > hi ? hi : v);
}

BatchLevelStart InitialLevelState(int batchType, bool showDb, int bitScale, int testLevelSetting)
{
    BatchLevelStart st{};
    if (batchType == 1) {
        st.averageMode = true;
        st.peakRadioEnabled = false;
        st.scale = showDb ? LevelScaleFor(true, 16, true) : LevelScaleFor(false, 16, true);
        st.recommendedShown = true;
        st.clippingEnabled = true;
        return st;
    }
    st.peakRadioEnabled = true;
    // Any nonzero setting selects average mode here, while the percent branch below compares with
    // 1.
    st.averageMode = testLevelSetting != 0;
    st.clippingEnabled = true;
    if (showDb) {
        // The row the mode radio gives, which the test and the run read too.
        st.scale = ModeScaleFor(batchType, true, bitScale, st.averageMode);
        st.recommendedShown = true;
    } else {
        // Percent unit: the rows go by "Test Level" exactly 1.
        const bool average = testLevelSetting == 1;
        st.scale = LevelScaleFor(false, bitScale, average);
        st.recommendedShown = average;
        // In percent, peak mode starts with the clipping box disabled; in dB it is enabled in both
        // modes.
        st.clippingEnabled = average;
    }
    return st;
}

QString LevelText(int value, bool showDb)
{
    return QString::number(value) + (showDb ? LoadString(sid::kDbSuffix) : QStringLiteral("%"));
}

BatchOptionFlags InitialOptionFlags(const BatchSavedOptions& saved)
{
    BatchOptionFlags f{};
    f.clippingChecked = saved.clipping;
    f.synchChecked = saved.synch;
    // Keeping the ratio needs linked channels, so it links them even when Synch was not saved. The
    // Synch box is then disabled but still shows its saved state.
    f.synchronize = saved.synch || saved.ratio;
    f.synchEnabled = !saved.ratio;
    f.ratioChecked = saved.ratio;
    return f;
}

QStringList OutputTypeEntries(int batchType)
{
    switch (batchType) {
    case 0:
        return {QStringLiteral("WAV"), QStringLiteral("MP3"), QStringLiteral("FLAC"),
                QStringLiteral("OGG"), QStringLiteral("APE"), QStringLiteral("AAC/MP4")};
    case 1: case 3:
        return {QStringLiteral("WAV"), QStringLiteral("MP3")};
    case 2: case 4:
        return {QStringLiteral("WAV"), QStringLiteral("MP3"), QStringLiteral("OGG"),
                QStringLiteral("AAC/MP4")};
    case 5: case 6:
        return {QStringLiteral("WAV"), QStringLiteral("AAC/MP4")};
    default:
        return {};
    }
}

int OutputTypeCodeOfText(const QString& text)
{
    // The WAV batch's list names every output type in code order, so a text's position is its
    // code: "OGG" gives 3. Reordering that list would change the codes.
    static const QStringList kAll = OutputTypeEntries(0);
    return int(kAll.indexOf(text));
}

int OutputTypeOfSelection(int batchType, int selectedIndex)
{
    if (batchType == 1)
        return selectedIndex == 0 ? 0 : 1;
    const QStringList entries = OutputTypeEntries(batchType);
    if (selectedIndex < 0 || selectedIndex >= entries.size())
        return -1;
    // Goes through the text because shorter lists shift the positions: index 2 of a FLAC batch is
    // "OGG", code 3.
    return OutputTypeCodeOfText(entries[selectedIndex]);
}

int PreselectedOutputEntry(int batchType, int storedConvType)
{
    const QStringList entries = OutputTypeEntries(batchType);
    // For a WAV batch, code and list position are equal. A stored 0, which is also what an absent
    // setting reads as, preselects MP3 instead of WAV; a value outside 0 to 5 gives the first
    // entry.
    if (batchType == 0) {
        if (storedConvType >= 1 && storedConvType <= 5)
            return storedConvType;
        return storedConvType == 0 ? 1 : 0;
    }
    for (int i = 0; i < entries.size(); ++i) {
        // A FLAC batch with a stored 5 gets entry 3, "AAC/MP4"; a stored 2 is not in its list and
        // ends at entry 0.
        if (OutputTypeCodeOfText(entries[i]) == storedConvType)
            return i;
    }
    return 0;
}

DestinationCheck CheckDestinationFolder(bool ticked, const QString& folderText)
{
    DestinationCheck c;
    if (!ticked)
        return c;
    if (folderText.isEmpty()) {
        c.result = 2;
        c.message = PlainMessage(sid::kDestinationEmpty);
        return c;
    }
    // Every level of the folder, the last one included.
    const QString folder = folderText.endsWith(QLatin1Char('/')) ? folderText : folderText + QLatin1Char('/');
    // Creation is tried only when the folder is not there yet, so an existing one passes without
    // being touched.
    if (!QFileInfo(folderText).isDir() && !CreateFolderTree(folder)) {
        c.result = 2;
        UserMessage m;
        m.form = UserMessage::Form::TextPathTail;
        m.id = sid::kFolderSorryBut;
        m.path = folderText + LoadString(sid::kFolderOpensImpossible);
        m.tailId = sid::kDestinationNotCorrect;
        c.message = m;
        return c;
    }
    c.result = 1;
    return c;
}

// Unlike the start check, this creates nothing. A null message only drops the explanation, and on
// success *message is left as it was.
std::optional<QString> FolderToOpen(const QString& folderText, UserMessage* message)
{
    if (folderText.isEmpty()) {
        if (message)
            *message = PlainMessage(sid::kDestinationEmpty);
        return std::nullopt;
    }
    // Only a folder that exists is handed to the desktop: a typed name could
    // otherwise open a file or start a program.
    const QFileInfo fi(folderText);
    if (!fi.isDir()) {
        if (message) {
            UserMessage m;
            m.form = UserMessage::Form::TextPathTail;
            m.id = sid::kFolderSorryBut;
            m.path = folderText + LoadString(sid::kFolderOpensImpossible);
            m.tailId = sid::kDestinationNotCorrect;
            *message = m;
        }
        return std::nullopt;
    }
    // A relative text is resolved against the program's current directory.
    return fi.absoluteFilePath();
}

} // namespace plenvo
