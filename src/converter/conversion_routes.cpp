/*
 * Holds the single-file conversions as a table and answers questions about it: which pair has a
 * row, which row a type means, what a destination may be called. Row and three small wrappers
 * build the rows as values, Table stores them once in a static array, and the lookups return
 * pointers into that array, which stay valid while the program runs. Type 0 has two rows, so an
 * array index is not a type number and the lookups search instead. The destination name is the one
 * answer that also depends on the disk.
 */
#include "converter/conversion_routes.h"

#include "platform/system/file_ops.h"

#include <QDir>
#include <QFileInfo>

#include <array>

namespace plenvo::converter {

namespace {

using S = SourceType;
using T = ConverterTarget;
using O = OutputKind;
using M = DestinationMember;
using D = Decoder;
using E = Encoder;
using R = TagReader;
using W = TagWriter;
using Est = EstimateKind;

// Shared by the WAV, FLAC and APE rows to MP3. The mono mix is left out because just the WAV and
// MP3 sources ask for it; the Ogg and MP3 rows spell out their own shorter sets.
constexpr unsigned kMp3Prep = kPrep16BitCopy | kPrepWiden8 | kPrepResample;

// Sets the fields that vary from row to row. The finishing flags, reopen and
// intermediateInDestination keep the defaults of ConversionRoute until a wrapper or the table
// changes them. The enum classes do not convert into each other, so two swapped enum arguments
// fail to compile.
ConversionRoute Row(int type, S source, T target, int message, const char* driver, O output,
                    M member, D decoder, const char* suffix, unsigned prep, E encoder, R reader,
                    W writer, TagCarryRule rule, bool picture, Est estimate, OverwriteAt overwrite)
{
    ConversionRoute r;
    r.type = type;
    r.source = source;
    r.target = target;
    r.startMessage = message;
    r.driver = driver;
    r.output = output;
    r.member = member;
    r.decoder = decoder;
    r.intermediateSuffix = suffix;
    r.preparations = prep;
    r.encoder = encoder;
    r.tagReader = reader;
    r.tagWriter = writer;
    r.tagRule = rule;
    r.picture = picture;
    r.estimate = estimate;
    r.overwrite = overwrite;
    return r;
}

// Finishing orders by family.
ConversionRoute WavSourceEncode(ConversionRoute r)
{
    // Applied to the WAV rows to FLAC, Ogg, APE, AAC and ALAC. WAV to MP3 and WAV to WAV are built
    // without it and keep the default order.
    r.doneBeforeTopUp = true;
    return r;
}

// These three settings belong together: a destination that may be the open file needs that file
// closed and then opened again. WAV to WAV uses this wrapper; the MP3-to-MP3 and AAC-to-AAC rows
// set the same fields by hand, so a change here does not reach them.
ConversionRoute ReplacingSource(ConversionRoute r)
{
    r.mayReplaceSource = true;
    r.closesSource = true;
    r.reopen = ReopenKind::AtOnce;
    return r;
}

// Used by the FLAC, Ogg and APE rows to MP3. The other decoded rows leave the flag false.
ConversionRoute InDestination(ConversionRoute r)
{
    r.intermediateInDestination = true;
    return r;
}

const std::array<ConversionRoute, kConversionRouteCount>& Table()
{
    constexpr auto A = TagCarryRule::Always;
    constexpr auto Sw = TagCarryRule::RiffInfoSwitch;
    // Built on the first call; the language makes that initialization run once, even with several
    // threads. The array has a fixed size, so a new row needs kConversionRouteCount raised. An
    // entry left unassigned would hold the struct's defaults and pass for a second WAV-to-MP3 row
    // of type 0.
    static const std::array<ConversionRoute, kConversionRouteCount> rows = [] {
        std::array<ConversionRoute, kConversionRouteCount> t{};
        // Shares type 0 with the next row; source, target and start message tell them apart. No
        // other row uses the RiffOrId3Defaults rule.
        t[0] = Row(0, S::Wav, T::Mp3, 0x04, "ConvertWavToMp3", O::Mp3, M::OutMp3, D::WorkingCopy, "",
                   kMp3Prep | kPrepDownMix, E::Mp3, R::RiffInfo, W::Id3, TagCarryRule::RiffOrId3Defaults,
                   false, Est::Mp3Bitrate, OverwriteAt::BeforeWait);
        // From here on the index is the type plus one: t[1] has type 0, t[21] has type 20.
        t[1] = Row(0, S::Mp3, T::Wav, 0x09, "ConvertMp3ToWav", O::Wav, M::OutWav, D::Mp3, "",
                   kPrepWavOutput, E::Wav, R::Id3, W::RiffInfo, Sw, false, Est::WavFormat,
                   OverwriteAt::NoWait);
        {
            ConversionRoute r = Row(1, S::Mp3, T::Mp3, 0x21, "OnConvertMp3ToMp3", O::Mp3, M::OutMp3,
                                    D::Mp3, "_to_mp3", kPrepDownMix | kPrepResample, E::Mp3, R::Id3,
                                    W::Id3, A, true, Est::Mp3Bitrate, OverwriteAt::NoWait);
            r.mayReplaceSource = true;
            r.closesSource = true;
            r.reopen = ReopenKind::AtOnce;
            t[2] = r;
        }
        {
            // Tags come from the WAV being replaced, hence the DestinationRiff reader. The three
            // flags set below are true in no other row.
            ConversionRoute r = ReplacingSource(
                Row(2, S::Wav, T::Wav, 0x3E, "ConvertWavToWav", O::Wav, M::OutWav, D::WorkingCopy,
                    "", kPrep16BitCopy | kPrepWavOutput, E::Wav, R::DestinationRiff, W::RiffInfo, Sw,
                    false, Est::WavFormat, OverwriteAt::BeforeWait));
            r.topUpDuringBatch = true;
            r.exploreBeforeDone = true;
            r.keepsResultAfterAcmStop = true;
            t[3] = r;
        }
        // The WAV rows to encoders other than MP3 follow one pattern: working copy, no
        // preparations, tags from RIFF INFO, and the overwrite step after the wait.
        t[4] = WavSourceEncode(Row(3, S::Wav, T::Flac, 0x41, "ConvertWavToFlac", O::Flac, M::OutFlac,
                                   D::WorkingCopy, "", kPrepNone, E::Flac, R::RiffInfo,
                                   W::FlacComments, A, false, Est::FlacFactor,
                                   OverwriteAt::AfterWait));
        t[5] = InDestination(Row(4, S::Flac, T::Mp3, 0x42, "ConvertFlacToMp3", O::Mp3, M::OutMp3,
                                 D::Flac, "_to_flac", kMp3Prep, E::Mp3, R::VorbisElseId3, W::Id3, A,
                                 true, Est::Mp3Bitrate, OverwriteAt::BeforeWait));
        t[6] = Row(5, S::Flac, T::Wav, 0x40, "ConvertFlacToWav", O::Wav, M::OutWav, D::Flac, "",
                   kPrepWavOutput, E::Wav, R::VorbisElseId3, W::RiffInfo, Sw, false, Est::WavFormat,
                   OverwriteAt::BeforeWait);
        t[7] = Row(6, S::Ogg, T::Wav, 0x44, "ConvertOggToWav", O::Wav, M::OutWav, D::Ogg, "",
                   kPrepWavOutput, E::Wav, R::VorbisElseId3, W::RiffInfo, Sw, false, Est::WavFormat,
                   OverwriteAt::BeforeWait);
        // Asks for resampling alone, without the 16-bit copy and the widening that the FLAC and
        // APE rows to MP3 request.
        t[8] = InDestination(Row(7, S::Ogg, T::Mp3, 0x45, "ConvertOggToMp3", O::Mp3, M::OutMp3,
                                 D::Ogg, "_to_mp3", kPrepResample, E::Mp3, R::VorbisElseId3, W::Id3,
                                 A, true, Est::Mp3Bitrate, OverwriteAt::BeforeWait));
        t[9] = WavSourceEncode(Row(8, S::Wav, T::Ogg, 0x46, "ConvertWavToOgg", O::Ogg, M::OutOgg,
                                   D::WorkingCopy, "", kPrepNone, E::Ogg, R::RiffInfo,
                                   W::OggComments, A, false, Est::OggBitrate,
                                   OverwriteAt::AfterWait));
        t[10] = Row(9, S::Flac, T::Ogg, 0x47, "ConvertFlacToOgg", O::Ogg, M::OutOgg, D::Flac,
                    "_to_ogg", kPrepNone, E::Ogg, R::VorbisElseId3, W::OggComments, A, true,
                    Est::OggBitrate, OverwriteAt::BeforeWait);
        t[11] = InDestination(Row(10, S::Ape, T::Mp3, 0x4D, "ConvertApeToMp3", O::Mp3, M::OutMp3,
                                  D::Ape, "_to_mp3", kMp3Prep, E::Mp3, R::Id3, W::Id3, A, true,
                                  Est::Mp3Bitrate, OverwriteAt::BeforeWait));
        t[12] = Row(11, S::Ape, T::Wav, 0x4C, "ConvertApeToWav", O::Wav, M::OutWav, D::Ape, "",
                    kPrepWavOutput, E::Wav, R::Id3, W::RiffInfo, Sw, false, Est::WavFormat,
                    OverwriteAt::BeforeWait);
        t[13] = WavSourceEncode(Row(12, S::Wav, T::Ape, 0x4E, "ConvertWavToApe", O::Ape, M::OutApe,
                                    D::WorkingCopy, "", kPrepNone, E::Ape, R::RiffInfo, W::Id3, A,
                                    false, Est::ApeFactor, OverwriteAt::AfterWait));
        t[14] = Row(13, S::Ape, T::Ogg, 0x4F, "ConvertApeToOgg", O::Ogg, M::OutOgg, D::Ape,
                    "_to_ogg", kPrepNone, E::Ogg, R::Id3, W::OggComments, A, true, Est::OggBitrate,
                    OverwriteAt::BeforeWait);
        t[15] = Row(14, S::Aac, T::Wav, 0x50, "ConvertAacToWav", O::Wav, M::OutWav, D::Aac, "",
                    kPrepWavOutput, E::Wav, R::Mp4ElseId3, W::RiffInfo, Sw, false, Est::WavFormat,
                    OverwriteAt::BeforeWait);
        t[16] = WavSourceEncode(Row(15, S::Wav, T::AacMp4, 0x51, "ConvertWavToAac", O::Mp4,
                                    M::OutAac, D::WorkingCopy, "", kPrepNone, E::AacMp4,
                                    R::RiffInfo, W::Mp4Items, A, false, Est::AacBitrate,
                                    OverwriteAt::AfterWait));
        // Unlike the WAV row to AAC, the FLAC and APE rows request the 16-bit copy before the
        // encoder.
        t[17] = Row(16, S::Flac, T::AacMp4, 0x53, "ConvertFlacToAac", O::Mp4, M::OutAac, D::Flac,
                    "_to_aac", kPrep16BitCopy, E::AacMp4, R::VorbisElseId3, W::Mp4Items, A, true,
                    Est::AacBitrate, OverwriteAt::BeforeWait);
        t[18] = Row(17, S::Ape, T::AacMp4, 0x54, "ConvertApeToAac", O::Mp4, M::OutAac, D::Ape,
                    "_to_aac", kPrep16BitCopy, E::AacMp4, R::Id3, W::Mp4Items, A, true,
                    Est::AacBitrate, OverwriteAt::BeforeWait);
        {
            ConversionRoute r = Row(18, S::Aac, T::AacMp4, 0x55, "ConvertAacToAac", O::Mp4,
                                    M::OutAac, D::Aac, ".wav1", kPrepNone, E::AacMp4,
                                    R::Mp4ElseId3, W::Mp4Items, A, true, Est::AacBitrate,
                                    OverwriteAt::BeforeWait);
            r.mayReplaceSource = true;
            r.closesSource = true;
            r.reopen = ReopenKind::AtOnce;
            t[19] = r;
        }
        // The one row with an ALAC source, so FindRoute returns null for ALAC with any target but
        // WAV.
        t[20] = Row(19, S::Alac, T::Wav, 0x56, "ConvertAlacToWav", O::Wav, M::OutWav, D::Alac, "",
                    kPrepWavOutput, E::Wav, R::Mp4ElseId3, W::RiffInfo, Sw, false, Est::WavFormat,
                    OverwriteAt::BeforeWait);
        // The WAV's INFO goes into the ALAC file as into the AAC one.
        t[21] = WavSourceEncode(Row(20, S::Wav, T::AlacMp4, 0x57, "ConvertWavToAlac", O::Mp4,
                                    M::OutAac, D::WorkingCopy, "", kPrepNone, E::Alac, R::RiffInfo,
                                    W::Mp4Items, A, false, Est::AlacHalf, OverwriteAt::AfterWait));
        return t;
    }();
    return rows;
}

} // namespace

// File type 0 is WAV, yet ConverterTarget::Wav has the value 1, so the first two codes are mapped
// by name. From 2 to 6 both numberings agree and the cast is valid. Any other code, negative ones
// included, gives None.
ConverterTarget TargetFromFileType(int fileTypeCode)
{
    switch (fileTypeCode) {
    case 0: return ConverterTarget::Wav;
    case 1: return ConverterTarget::Mp3;
    case 2: case 3: case 4: case 5: case 6: return static_cast<ConverterTarget>(fileTypeCode);
    default: return ConverterTarget::None;
    }
}

// Reverses TargetFromFileType: codes 0 to 6 survive the round trip, for example 1 to Mp3 and back
// to 1. None becomes -1, not its enum value 10.
int FileTypeOfTarget(ConverterTarget target)
{
    switch (target) {
    case ConverterTarget::Mp3: return 1;
    case ConverterTarget::Wav: return 0;
    case ConverterTarget::None: return -1;
    default: return static_cast<int>(target);
    }
}

std::span<const ConversionRoute> ConversionRoutes()
{
    return Table();
}

// Each pair occurs once in the table, so the first match is the sole one. A pair such as FLAC to
// FLAC has no row, and callers must expect null.
const ConversionRoute* FindRoute(SourceType source, ConverterTarget target)
{
    for (const ConversionRoute& r : Table())
        if (r.source == source && r.target == target)
            return &r;
    return nullptr;
}

// An exact match of type and source wins. For types above 0 a differing source is tolerated, since
// such a type has one row: type 4 with a WAV source still returns FLAC to MP3. Type 0 with a
// source other than WAV or MP3 returns null, because either row would be a guess. A type outside
// the table returns null too.
const ConversionRoute* RouteOfType(int type, SourceType source)
{
    const ConversionRoute* any = nullptr;
    for (const ConversionRoute& r : Table()) {
        if (r.type != type)
            continue;
        if (r.source == source)
            return &r;
        if (type != 0)
            any = &r;
    }
    return any;
}

// 0 is a valid type, so a missing pair has to be tested as -1, not as zero.
int ConversionTypeOf(SourceType source, ConverterTarget target)
{
    const ConversionRoute* r = FindRoute(source, target);
    return r ? r->type : -1;
}

bool AcceptsEnding(OutputKind output, const QString& fileName)
{
    // Takes what follows the last dot, in lower case: "Live.Set.M4A" gives "m4a". A name without a
    // dot gives an empty suffix, which matches no output kind.
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    switch (output) {
    case OutputKind::Mp3: return suffix == u"mp3" || suffix == u"mpga";
    case OutputKind::Wav: return suffix == u"wav" || suffix == u"wave";
    case OutputKind::Flac: return suffix == u"flac" || suffix == u"fla";
    case OutputKind::Ogg: return suffix == u"ogg";
    case OutputKind::Ape: return suffix == u"ape";
    case OutputKind::Mp4:
        return suffix == u"aac" || suffix == u"m4a" || suffix == u"m4b" || suffix == u"m4p"
            || suffix == u"m4r" || suffix == u"mp4";
    }
    return false;
}

// The AAC code matters for MP4 output alone; 0 and unknown codes give .m4a. Each extension
// returned here is also accepted by AcceptsEnding for the same output, so a new one must be added
// in both places, or the proposed name would fail that check.
QString DefaultExtension(OutputKind output, int aacExtensionCode)
{
    switch (output) {
    case OutputKind::Mp3: return QStringLiteral(".mp3");
    case OutputKind::Wav: return QStringLiteral(".wav");
    case OutputKind::Flac: return QStringLiteral(".flac");
    case OutputKind::Ogg: return QStringLiteral(".ogg");
    case OutputKind::Ape: return QStringLiteral(".ape");
    case OutputKind::Mp4:
        switch (aacExtensionCode) {
        case 1: return QStringLiteral(".mp4");
        case 2: return QStringLiteral(".aac");
        case 3: return QStringLiteral(".m4b");
        default: return QStringLiteral(".m4a");
        }
    }
    return {};
}

QString DefaultDestinationName(const ConversionRoute& route, const QString& sourcePath,
                               int aacExtensionCode, const QString& folder)
{
    const QString name = QFileInfo(sourcePath).fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    // Cuts at the last dot, so "a.b.flac" becomes "a.b". A dot in first place is kept as part of
    // the name: ".flac" has the stem ".flac" and not an empty one.
    const QString stem = dot > 0 ? name.left(dot) : name;
    const QString proposed = stem + DefaultExtension(route.output, aacExtensionCode);
    // Without a folder there is nothing to compare with the source, so the plain name is returned
    // unchecked.
    if (folder.isEmpty() || sourcePath.isEmpty())
        return proposed;
    // Never the source's own path: the next name that holds nothing yet.
    const QString wanted = QDir(folder).filePath(proposed);
    // Only a clash with the source leads to numbering. Another file that already has the proposed
    // name is not avoided here, and its name is returned as it is.
    if (!IsSameFile(wanted, sourcePath))
        return proposed;
    // Numbers start at 2: song.mp3 converted to MP3 in its own folder gets the second-numbered
    // name if that is free, else the third, and so on.
    for (int n = 2; n < 100000; ++n) {
        const QFileInfo candidate(NumberedSibling(wanted, n));
        // exists() follows links and is false for one whose target is gone, so links are tested
        // separately; otherwise a name held by a broken link would count as free.
        if (!candidate.exists() && !candidate.isSymLink())
            return candidate.fileName();
    }
    return proposed;
}

} // namespace plenvo::converter
