#pragma once
// The texts of the batch list: sizes, durations, the estimate of a job's output
// size, level texts of a tested row, and what a results-database row gives.
#include "base/user_message.h"
#include "batch/test_database.h"
#include "codecs/info/file_judgement.h"

#include <QString>
#include <QtGlobal>
#include <optional>

namespace plenvo::codecs {
class AACFile;
}

namespace plenvo {

// "1000 bytes", "1.500 kB", "2 kB", "1024 kB", ... Rows stop at GB; totals
// (allowTerabytes) go on to TB.
QString BatchSizeText(double bytes, bool allowTerabytes = false);
// A size change: "+" in front of a positive one, "0 bytes" for none.
QString BatchSizeChangeText(qint64 change);
// "mm:ss:hh" with two digits at least per part and no upper limit on the
// minutes: 0 -> "00:00:00", 7384500 -> "123:04:50".
QString BatchDurationText(quint64 ms);

// "Sorry, but the file <path> cannot be read: it is not a valid <format> file."
UserMessage NotValidFileMessage(const QString& path, int fileType);
// The same for a file of the AAC family its reader could not use, named by what
// the file holds: the codec its sample entry names (ALAC, AAC), else its
// container (M4A, or MP4 by the name) where one was found, else AAC.
UserMessage NotValidAacFamilyMessage(const QString& path, const codecs::AACFile& aac);
codecs::FileJudgement NotValidAacFamily(const QString& path, const codecs::AACFile& aac);
// "Sorry, but the file <path> has errors: it is shorter than its header says."
UserMessage CutShortMessage(const QString& path);
// "Sorry, but the file <path> has errors: its ID3 tag claims more bytes than the file holds."
UserMessage Id3TagPastEndMessage(const QString& path);
// "Sorry, but the file <path> cannot be tested or normalized: it has <n>
// channels, and the program takes 1 or 2."
UserMessage ChannelsUnsupportedMessage(const QString& path, int channels);
// "Sorry, but the file <path> cannot be converted: the encoder failed." (or
// "normalized"), with the encoder's own words (which name no file) on the next line.
UserMessage EncoderFailedMessage(const QString& path, const UserMessage& encoderMessage,
                                 bool normalizing = false);
// "Sorry, but the file <path> cannot be converted: it holds MP3 data, but its name does not end in .mp3 or .mpga."
UserMessage Mp3UnderOtherNameMessage(const QString& path);

// A WAV output format chosen in the format chooser.
struct WavOutputFormat {
    quint16 formatTag = 1;
    quint16 channels = 2;
    quint32 sampleRate = 44100;
    quint16 bitsPerSample = 16;
    quint32 avgBytesPerSec = 176400;
};

// The encoder settings an estimate reads (the main window's).
struct EstimateSettings {
    int mp3BitRateKbps = 128;
    int aacBitRate = 128000;      // bit/s per channel, as the AAC page stores it
    int aacExtensionCode = 0;     // 0 .m4a, 1 .mp4, 2 .aac, 3 .m4b, 4 .m4p, 5 .m4r
    int oggMode = 0;              // 0 quality, 1 and 2 bit rate
    float oggQuality = 0.4f;
    int oggBitRate = 128000;      // bit/s
    int flacLevel = 5;
    int apeLevel = 2000;
    std::optional<WavOutputFormat> wavFormat; // none: nothing chosen
};

// The " (wav)", " (mp3)", " (m4a)", ... mark of an output type; empty for none.
QString OutputTypeMark(int outputType, int aacExtensionCode);

// What the probe knows of a file when it estimates (working values).
struct EstimateInput {
    double seconds = 0;
    quint32 sampleRate = 0;
    quint16 channels = 0;
    quint16 bits = 0;            // 16 for MP3 and Ogg Vorbis
    quint16 wavBits = 0;
    quint32 wavAvgBytesPerSec = 0;
    quint16 wavFormatTag = 0;
    qint64 fileSize = 0;
    bool unsupported = false;
};
// The probe's estimate of the output size in bytes for an output type.
double ProbeEstimate(int outputType, const EstimateInput& in, const EstimateSettings& s);
// The Estimated Size cell of an estimate: the size and the output's mark (a
// file the probe found unusable keeps the mark only for Ogg Vorbis).
QString EstimateCellText(double estimate, int outputType, bool unsupported, int aacExtensionCode);
// The estimate of one listed entry for an output type, as listing the file
// now would make it.
struct BatchFileInfo;
double RecomputedEstimate(int outputType, const BatchFileInfo& entry, const EstimateSettings& s);

// The values of a tested row: levels (-1 = channel not shown), gains and clipping.
struct RowLevels {
    float levelLeft = -1;
    float levelRight = -1;
    float gainLeft = 0;
    float gainRight = 0;
    bool clipLeft = false;
    bool clipRight = false;
};
// What a current results-database row gives a probed file; nothing when the row
// is no hit. mp3Mono: an MP3 file in single-channel mode.
std::optional<RowLevels> LevelsFromDatabaseRow(const TestDatabaseRecord& row, int batchType,
                                               bool showDb, int channels, bool mp3Mono);

// Volume Level, Gain and (MP3) Clipping texts of a tested row; nothing when
// both levels are -1.
struct LevelTexts {
    QString volume;
    QString gain;
    QString clipping;
};
std::optional<LevelTexts> FormatLevelTexts(const RowLevels& levels, bool showDb);

} // namespace plenvo
