#pragma once
// The batch tab's options as plain data: what a normalization run reads (taken
// from the tab when a run starts and handed to the runner), and the tables that
// set the tab's level controls, output types and destination checks.
#include "base/user_message.h"
#include "batch/batch_file_info.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace plenvo {

// Everything a batch normalization reads of the tab and the batch window.
struct BatchNormalizeOptions {
    int batchType = 0;            // FileTypeCode of the batch
    bool showDb = true;           // level unit: dB, else percent
    int bitScale = 16;            // 8, 16, 24 or 32: only files of that depth (WAV, FLAC, APE)
    bool averageMode = false;     // average (RMS) level, else peak level
    int targetLeft = 89;          // target of each channel, in dB or percent
    int targetRight = 89;
    bool clippingProtection = false;
    bool keepChannelRatio = false;
    bool normalizeToMax = false;  // each file to its own maximum without clipping
    bool toFolder = false;        // results go to destFolder (which exists)
    QString destFolder;
    bool useDatabase = true;      // levels from the results database when it has them
    QString databasePath;         // the results database (opened read-only)
    QString listFolder;           // completes bare row names
    bool beep = false;
};

// --- level scales ------------------------------------------------------------

// The bit scale a listed file belongs to, which every level rule of the batch
// reads: the depth of a PCM or float WAV (extensible too) and of the lossless
// formats; 16 for a compressed WAV (whatever its Bits cell says), an MP3 and an
// Ogg Vorbis file, which all decode to 16 bits.
int FileBitScale(int fileType, int wavFormatTag, int bits);
int FileBitScale(const BatchFileInfo& entry);
// The reference level of a bit scale in dB (41, 89, 137, 185): its 100 %, and
// the value its dB row starts at. A file's percent figures in a test and the
// percent targets a run reads on it are both of the reference of the file's own
// scale; nothing for a depth that is no bit scale.
std::optional<int> ReferenceLevelDb(int bits);
// The reference a file's percent figures are of, in the test and in the run's
// clipping check alike: its own scale's; an MP3's radio gain is on the 16-bit
// scale whatever the file.
std::optional<int> PercentReferenceDb(int fileBits, bool mp3);
// How many dB the same sound measures higher on bit scale `to` than on bit
// scale `from` (the distance of their 100 % levels, 48 per 8 bits); 0 where
// either is not a bit scale.
int ScaleShiftDb(int from, int to);

struct BatchLevelScale {
    int minimum;
    int maximum;
    int reset;             // the value both channels are reset to
    QString minLabel;
    QString middleMark;
    QString referenceMark;
    QString maxLabel;
};

// The scale of the unit and bit scale (dB) or of the measurement mode (percent).
BatchLevelScale LevelScaleFor(bool showDb, int bitScale, bool averageMode);
// The scale a mode radio applies: average level in dB on MP3 and Ogg Vorbis
// batches takes the 16-bit row whatever the bit scale.
BatchLevelScale ModeScaleFor(int batchType, bool showDb, int bitScale, bool averageMode);
// The bit scale of the dB row ModeScaleFor gives (MP3 and Ogg batches in
// average dB: 16), else bitScale.
int AverageRowScale(int batchType, bool showDb, int bitScale, bool averageMode);
// The bit scale of the dB row a batch test counts its recommended level on: the
// row the Normalizing page shows (an MP3 batch's levels are always average).
int TestRowScale(int batchType, bool showDb, int bitScale, bool averageMode);
// The range the linked channel is clamped to (Synchronize).
void SyncRange(int batchType, bool showDb, int bitScale, bool averageMode, int& lo, int& hi);
// The other channel after this one moved from before to now, linked and clamped.
int SynchronizedLevel(int other, int before, int now, int lo, int hi);

// The first state of the Normalizing page's levels.
struct BatchLevelStart {
    BatchLevelScale scale;
    bool averageMode;          // radio 294, the main window's level mode
    bool peakRadioEnabled;     // radio 293 (off for MP3 batches)
    bool recommendedShown;     // 200 and 208
    bool clippingEnabled;      // check box 839
};
BatchLevelStart InitialLevelState(int batchType, bool showDb, int bitScale, int testLevelSetting);

// The value text: "89 dB" or "100%".
QString LevelText(int value, bool showDb);

// --- saved options (Settings DWORDs; an absent value is 0) -----------------------

struct BatchSavedOptions {
    int testLevel = 0;          // "Test Level"
    bool clipping = false;      // "Clipping Protection"
    bool synch = false;         // "Synch"
    bool ratio = false;         // "Ratio"
};
struct BatchOptionFlags {
    bool clippingChecked;
    bool synchChecked;
    bool synchEnabled;
    bool synchronize;           // m_bSynchronize: the channels are linked
    bool ratioChecked;
};
BatchOptionFlags InitialOptionFlags(const BatchSavedOptions& saved);

// --- output types ------------------------------------------------------------

// The output-type entries of a batch type, in order ("WAV", "MP3", ...).
QStringList OutputTypeEntries(int batchType);
// The FileTypeCode of an entry text; -1 for none.
int OutputTypeCodeOfText(const QString& text);
// GetOutputType: the code of the selected entry (-1: none selected); an MP3
// batch gives 0 for the first entry and 1 for anything else.
int OutputTypeOfSelection(int batchType, int selectedIndex);
// The entry the builder preselects for a stored "BatchConvType".
int PreselectedOutputEntry(int batchType, int storedConvType);

// --- destination folders -------------------------------------------------------

// The start check of a destination: 0 not ticked, 1 the folder exists or was
// made, 2 refused (the message says why).
struct DestinationCheck {
    int result = 0;
    UserMessage message;
};
DestinationCheck CheckDestinationFolder(bool ticked, const QString& folderText);
// Open: the folder to show, or the message; only an existing folder is shown.
std::optional<QString> FolderToOpen(const QString& folderText, UserMessage* message);

} // namespace plenvo
