#pragma once
// The single-file conversions as one table: one row per (source format, target
// format), each saying how the result is made (decoder or the WAV working copy,
// the sample-format preparations, the encoder, how tags travel) and what the
// converter dialog needs of it (default name, accepted endings, destination
// member, estimate). Rows hold no dialog state, so batch converting can reuse
// them with inputs of its own.
#include <QString>

#include <span>

namespace plenvo::converter {

// The open file's format (the main dialog's FileTypeCode).
enum class SourceType { Wav = 0, Mp3 = 1, Flac = 2, Ogg = 3, Ape = 4, Aac = 5, Alac = 6 };

// The target box's code ("SingleConvType"): 0 and 1 swapped against FileTypeCode.
enum class ConverterTarget { Mp3 = 0, Wav = 1, Flac = 2, Ogg = 3, Ape = 4, AacMp4 = 5, AlacMp4 = 6,
                             None = 10 };

inline constexpr int kConversionTypeCount = 21;   // ConversionType 0..20
inline constexpr int kConversionRouteCount = 22;  // type 0 serves two pairs

// FileTypeCode <-> ConverterTarget (0 and 1 swap, the rest stay).
ConverterTarget TargetFromFileType(int fileTypeCode);
int FileTypeOfTarget(ConverterTarget target);

// Output families: default name, accepted endings, destination member.
enum class OutputKind { Mp3, Wav, Flac, Ogg, Ape, Mp4 };
enum class DestinationMember { OutMp3, OutWav, OutFlac, OutOgg, OutApe, OutAac };

// What turns the source into PCM: nothing (the WAV working copy is read) or a decoder.
enum class Decoder { WorkingCopy, Mp3, Flac, Ogg, Ape, Aac, Alac };

// Sample-format preparations before the encoder (bit set).
enum Preparation : unsigned {
    kPrepNone = 0,
    kPrep16BitCopy = 1u << 0,   // 24/32-bit or float data as 16 bits (encoders taking 16 bits)
    kPrepDownMix = 1u << 1,     // stereo to mono when the MP3 mode asks for mono
    kPrepWiden8 = 1u << 2,      // 8-bit data widened to 16 bits
    kPrepResample = 1u << 3,    // the MP3 library resamples to the page's rate
    kPrepWavOutput = 1u << 4,   // the WAV page's format (or the chosen ACM format)
};

enum class Encoder { Mp3, Wav, Flac, Ogg, Ape, AacMp4, Alac };

// Where the tags come from, how they are mapped and where they go.
enum class TagReader {
    None,
    RiffInfo,        // the WAV source's LIST/INFO
    VorbisElseId3,   // FLAC/Ogg comments (and the FLAC picture), else ID3 in the file
    Id3,             // ID3v2/ID3v1 (and APIC)
    Mp4ElseId3,      // MP4 items, or ID3 of a raw AAC
    DestinationRiff, // the INFO of the WAV being replaced (WAV to WAV)
};
enum class TagWriter { None, Id3, OggComments, FlacComments, RiffInfo, Mp4Items };
// RIFF INFO readers and writers only act with the WAV page's INFO switch; the MP3
// target's RIFF carry falls back to the ID3 defaults.
enum class TagCarryRule { Always, RiffInfoSwitch, RiffOrId3Defaults };

enum class EstimateKind { Mp3Bitrate, WavFormat, OggBitrate, FlacFactor, ApeFactor, AacBitrate,
                          AlacHalf };

// The frame's step order of a row.
enum class OverwriteAt { BeforeWait, AfterWait, NoWait };
enum class ReopenKind { Timer47, AtOnce };

struct ConversionRoute {
    int type = 0;                 // ConversionType
    SourceType source = SourceType::Wav;
    ConverterTarget target = ConverterTarget::Mp3;
    int startMessage = 0;         // WM_APP + n
    const char* driver = "";      // the main dialog's entry point
    OutputKind output = OutputKind::Mp3;
    DestinationMember member = DestinationMember::OutMp3;
    bool intermediateInDestination = false; // m_strOutWav := destination folder + name.wav
    Decoder decoder = Decoder::WorkingCopy;
    const char* intermediateSuffix = ""; // "_to_flac", "_to_mp3", "_to_ogg", "_to_aac"
    unsigned preparations = kPrepNone;
    Encoder encoder = Encoder::Wav;
    TagReader tagReader = TagReader::None;
    TagWriter tagWriter = TagWriter::None;
    TagCarryRule tagRule = TagCarryRule::Always;
    bool picture = false;         // a cover travels with the tags
    EstimateKind estimate = EstimateKind::WavFormat;
    OverwriteAt overwrite = OverwriteAt::BeforeWait;
    // Every row is topped up to 100 at its successful end (the stages' counted
    // steps stop at 99); while a batch job runs, only where this says so.
    bool topUpDuringBatch = false;
    // A stop during the ACM step lets it finish and the result stands (WAV to WAV).
    bool keepsResultAfterAcmStop = false;
    bool doneBeforeTopUp = false; // "done, top-up, notify, explore" order
    bool exploreBeforeDone = false;
    ReopenKind reopen = ReopenKind::Timer47;
    bool closesSource = false;    // the open file is closed after the result is in place
    bool mayReplaceSource = false; // the destination may be the open file itself
};

// All 22 rows, in ConversionType order (type 0 twice: WAV source, then MP3 source).
std::span<const ConversionRoute> ConversionRoutes();
// The row of a pair, or null when the converter does not offer it.
const ConversionRoute* FindRoute(SourceType source, ConverterTarget target);
// The row of a type; type 0 needs the source to tell its two rows apart.
const ConversionRoute* RouteOfType(int type, SourceType source);
// -1 when the pair has no row.
int ConversionTypeOf(SourceType source, ConverterTarget target);

// The destination name must end in one of these (any case).
bool AcceptsEnding(OutputKind output, const QString& fileName);
// The extension a new destination gets; MP4 output follows the AAC page's code
// (0 .m4a, 1 .mp4, 2 .aac, 3 .m4b).
QString DefaultExtension(OutputKind output, int aacExtensionCode);
// The open file's name without folder, with the target's extension; when that
// name in folder would be the source itself, the first free "name (n).ext".
QString DefaultDestinationName(const ConversionRoute& route, const QString& sourcePath,
                               int aacExtensionCode, const QString& folder = QString());

} // namespace plenvo::converter
