#include "codecs/info/file_judgement.h"

#include "base/string_ids.h"
#include "base/string_table.h"
#include "codecs/decoders/ogg_decoder.h"
#include "codecs/info/mp3_stream_summary.h"
#include "codecs/info/mpa_header.h"
#include "engine/wav_file.h"
#include "platform/acm/acm.h"
#include "platform/ape/ape_format.h"
#include "platform/system/file_io.h"
#include "platform/system/file_ops.h"
#include "tags/id3/id3_reader.h"
#include "tags/tag_blocks.h"
#include "tags/vorbis/vorbis_comment.h"

#include <QFile>

namespace plenvo::codecs {

namespace {

// FileTypeCode
constexpr int kWav = 0;
constexpr int kMp3 = 1;
constexpr int kFlac = 2;
constexpr int kOgg = 3;
constexpr int kApe = 4;

FileJudgement Judged(FileFault fault, int fileType)
{
    FileJudgement j;
    j.fault = fault;
    j.fileType = fileType;
    return j;
}

FileJudgement JudgeWav(const QString& path, JudgedPlace place)
{
    const ScopedFile fd(OpenRead(path));
    if (!fd.isValid())
        return {};
    const engine::WavOpenInfo info = engine::AnalyzeWavFile(fd.get(), path);
    using S = engine::WavOpenStatus;
    if (info.status == S::Empty)
        return Judged(FileFault::Empty, kWav);
    // No RIFF WAVE at all (another format's bytes under a WAV name, an MP4's
    // leading zero): the same sentence as in every batch place.
    if (info.status == S::NotWave || info.status == S::FirstByteZero)
        return Judged(FileFault::NotValid, kWav);
    if (info.chunkPastEnd)
        return Judged(FileFault::ChunkPastEnd, kWav);
    // The format fields were read: no channels, no rate, no block or PCM of
    // no bits describe no sound at all, whatever the codec; nor does a rate
    // above any that sound is recorded at (0xFFFFFFFF), which no reader or
    // sound device takes.
    if (info.fmtBody.size() >= 16 && info.status != S::MpegLayer3) {
        const bool pcmLike = info.formatTag == 1 || info.formatTag == 3;
        if (info.channels == 0 || info.sampleRate == 0 || info.sampleRate > acm::kMaxSampleRate
            || info.blockAlign == 0 || (pcmLike && info.bitsPerSample == 0))
            return Judged(FileFault::NotValid, kWav);
    }
    // Integer PCM of a depth other than whole bytes of 8 to 32 bits (7): intact,
    // in a layout no place reads.
    if (info.status == S::UnsupportedPcm && info.formatTag == 1 && info.bitsPerSample != 8
        && info.bitsPerSample != 16 && info.bitsPerSample != 24 && info.bitsPerSample != 32)
        return Judged(FileFault::Unsupported, kWav);
    if (info.status == S::Ok || info.status == S::Compressed) {
        const engine::WavContent content = engine::JudgeWavContent(info);
        if (content == engine::WavContent::NoDataChunk || content == engine::WavContent::FormatCutShort)
            return Judged(FileFault::NotValid, kWav);
        // A header with not one frame of sound after it, whatever it claims.
        if (engine::WavSoundBytes(info) == 0)
            return Judged(FileFault::Empty, kWav);
        // The window opens what it holds and says so itself.
        if (content == engine::WavContent::CutShort && place != JudgedPlace::Open)
            return Judged(FileFault::CutShort, kWav);
    }
    return {};
}

// Another format's file under an MP3 name is no MP3 file, in every place
// alike; RIFF around MPEG Layer III sound is one.
bool HoldsAnotherFormat(FileHandle fd, const QString& path)
{
    char head[12] = {};
    if (!ReadExact(fd, head, sizeof head, 0))
        return false;
    const QByteArrayView bytes(head, sizeof head);
    if (bytes.startsWith("RIFF") && bytes.sliced(8, 4) == "WAVE")
        return engine::AnalyzeWavFile(fd, path).status != engine::WavOpenStatus::MpegLayer3;
    return bytes.startsWith("fLaC") || bytes.startsWith("OggS") || bytes.startsWith("MAC ")
           || bytes.sliced(4, 4) == "ftyp";
}

FileJudgement JudgeMp3(const QString& path)
{
    const ScopedFile fd(OpenRead(path));
    if (!fd.isValid())
        return {};
    if (HoldsAnotherFormat(fd.get(), path))
        return Judged(FileFault::NotValid, kMp3);
    if (tags::id3::Id3v2TagPastEndOfFile(fd.get(), GetFileSize64(fd.get())))
        return Judged(FileFault::Id3PastEnd, kMp3);
    return {};
}

// A write of the file's sound in its own format keeps one logical stream.
FileJudgement JudgeOggWriteBack(const OggPageCounts& pages)
{
    return pages.streams > 1 ? Judged(FileFault::OtherStreams, kOgg) : FileJudgement{};
}

FileJudgement JudgeFlac(const QString& path)
{
    const ScopedFile fd(OpenRead(path));
    if (!fd.isValid())
        return {};
    const qint64 size = GetFileSize64(fd.get());
    if (size == 0)
        return Judged(FileFault::Empty, kFlac);
    const std::optional<FlacLayout> layout = WalkFlacBlocks(fd.get(), true);
    if (!layout || layout->blocks.empty() || layout->blocks.front().type != kFlacStreamInfo)
        return {};
    // Its stream information, whole, and not one byte of sound after it.
    const FlacBlock& last = layout->blocks.back();
    if (last.offset + 4 + last.length == uint64_t(size))
        return Judged(FileFault::Empty, kFlac);
    // A block that runs past the end, or none marked last: the metadata never
    // ends, and no decoder finds a frame behind it.
    if (layout->audioOffset == 0)
        return Judged(FileFault::NotValid, kFlac);
    // Bytes behind the frames that are neither frames nor a tag: what the
    // decode would stumble on, said in every place, the listing too.
    if (layout->audioOffset > 0 && tags::FindFlacTail(fd.get()).strayBytesBehind)
        return Judged(FileFault::LostSync, kFlac);
    return {};
}

FileJudgement JudgeFlacTags(const QString& path)
{
    const ScopedFile fd(OpenRead(path));
    const uint8_t damaged = fd.isValid() ? FirstDamagedFlacTagBlock(fd.get()) : 0;
    if (!damaged)
        return {};
    FileJudgement j = Judged(FileFault::TagDamaged, kFlac);
    j.damagedBlock = damaged;
    return j;
}

FileJudgement JudgeOgg(const QString& path, JudgedPlace place)
{
    if (FileSizeAt(path) == 0)
        return Judged(FileFault::Empty, kOgg);
    const OggPageCounts pages = ReadOggPageCounts(path);
    OggStreamFacts facts;
    const ScopedFile fd(OpenRead(path));
    const bool read = pages.streams >= 1 && fd.isValid() && ReadOggStreamFacts(fd.get(), &facts);
    // Its headers without a whole page of sound after them: no sound.
    if (read && !pages.holdsSound && facts.channels > 0)
        return Judged(FileFault::Empty, kOgg);
    if (read && !facts.linksAgree)
        return Judged(FileFault::LinksDiffer, kOgg);
    // A damaged or missing page, or a serial that comes back, is what the
    // decode would find: every place says so, the listing too, which reads the
    // pages but decodes nothing.
    if (read && !pages.intact)
        return DecodeFailure(kOgg);
    // Elsewhere a chain or a multiplex is read as the decoder reads it.
    if (place == JudgedPlace::Normalize)
        return JudgeOggWriteBack(pages);
    return {};
}

FileJudgement JudgeApe(const QString& path)
{
    QFile file;
    if (!OpenReadQFile(file, path))
        return {};
    if (file.size() == 0)
        return Judged(FileFault::Empty, kApe);
    ape::FileInfo info;
    switch (ape::checkFileInfo(file, info)) {
    case ape::HeaderCheck::NotApe: return Judged(FileFault::NotValid, kApe);
    case ape::HeaderCheck::CutShort: return Judged(FileFault::CutShort, kApe);
    case ape::HeaderCheck::NoFrames: return Judged(FileFault::Empty, kApe);
    case ape::HeaderCheck::Ok: break;
    }
    // The format's depths are whole bytes; any other the header claims is
    // read by no decoder.
    if (info.bitsPerSample != 8 && info.bitsPerSample != 16 && info.bitsPerSample != 24
        && info.bitsPerSample != 32)
        return Judged(FileFault::Unsupported, kApe);
    return {};
}

} // namespace

QString FileFormatName(int fileType)
{
    switch (fileType) {
    case 0: return QStringLiteral("WAV");
    case 1: return QStringLiteral("MP3");
    case 2: return QStringLiteral("FLAC");
    case 3: return QStringLiteral("Ogg Vorbis");
    case 4: return QStringLiteral("APE");
    case 5: return QStringLiteral("AAC");
    case 6: return QStringLiteral("ALAC");
    default: return QStringLiteral("audio");
    }
}

UserMessage JudgementMessage(const FileJudgement& judgement, const QString& path, JudgedPlace place)
{
    const UserMessage::Icon icon = place == JudgedPlace::Open      ? UserMessage::Icon::Error
                                   : place == JudgedPlace::Listing ? UserMessage::Icon::Information
                                                                   : UserMessage::Icon::Warning;
    const auto fileText = [&](int id) {
        UserMessage m = FileTextMessage(id, path);
        m.icon = icon;
        return m;
    };
    switch (judgement.fault) {
    case FileFault::None: return {};
    case FileFault::Empty: return fileText(sid::kEmptyFile);
    case FileFault::CutShort: return fileText(sid::kCutShort);
    case FileFault::ChunkPastEnd: return fileText(sid::kWavChunkPastEnd);
    case FileFault::HasErrors: return fileText(sid::kHasErrors);
    case FileFault::Id3PastEnd: return fileText(sid::kId3TagPastEnd);
    case FileFault::OtherStreams: return fileText(sid::kOggOtherStreams);
    case FileFault::LinksDiffer: return fileText(sid::kOggLinksDiffer);
    case FileFault::Unsupported: return fileText(sid::kUnsupportedFormat);
    case FileFault::TagDamaged:
        return fileText(DamagedFlacTagText(judgement.damagedBlock));
    case FileFault::LostSync: {
        UserMessage m = FlacStreamErrorMessage(sid::kFlacLostSync, path);
        m.icon = icon;
        return m;
    }
    case FileFault::NotValid: {
        const QString format =
            judgement.formatName.isEmpty() ? FileFormatName(judgement.fileType) : judgement.formatName;
        const int id = place == JudgedPlace::Test        ? sid::kBatchCannotTestFile
                       : place == JudgedPlace::Normalize ? sid::kBatchCannotNormalizeFile
                       : place == JudgedPlace::Convert   ? sid::kBatchCannotConvertFile
                                                         : sid::kNotValidFile;
        return TextMessage(LoadString(unsigned(id)).arg(path, format), icon);
    }
    }
    return {};
}

FileJudgement JudgeFileHeader(const QString& path, int fileType, JudgedPlace place)
{
    switch (fileType) {
    case kWav: return JudgeWav(path, place);
    case kMp3: return JudgeMp3(path);
    case kFlac: return JudgeFlac(path);
    case kOgg: return JudgeOgg(path, place);
    case kApe: return JudgeApe(path);
    default: return {};
    }
}

FileJudgement JudgeWriteBack(const QString& path, int fileType)
{
    if (fileType == kOgg)
        return JudgeOggWriteBack(ReadOggPageCounts(path));
    return JudgeCarriedTags(path, fileType);
}

FileJudgement JudgeCarriedTags(const QString& path, int fileType)
{
    return fileType == kFlac ? JudgeFlacTags(path) : FileJudgement{};
}

FileJudgement JudgeMp3Summary(const Mp3StreamSummary& summary)
{
    using S = Mp3StreamSummary::Status;
    if (summary.status == S::Damaged || summary.status == S::NoUsableFrame)
        return Judged(FileFault::NotValid, 1);
    return {};
}

FileJudgement JudgeMp3GainSteps(const QString& path)
{
    const Mp3StreamSummary s = SummarizeMp3Stream(path, nullptr);
    if (s.status == Mp3StreamSummary::Status::Ok && (s.freeFormat || s.layerCode != int(Layer3)))
        return Judged(FileFault::Unsupported, kMp3);
    return {};
}

FileJudgement DecodeFailure(int fileType) { return Judged(FileFault::HasErrors, fileType); }

FileJudgement JudgeUndecodableMp3(const QString& path)
{
    const FileJudgement frames = JudgeMp3Summary(SummarizeMp3Stream(path, nullptr));
    return frames.ok() ? DecodeFailure(1) : frames;
}

FileJudgement NotValidFile(int fileType) { return Judged(FileFault::NotValid, fileType); }

} // namespace plenvo::codecs
