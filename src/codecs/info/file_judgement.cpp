#include "codecs/info/file_judgement.h"

#include "base/string_ids.h"
#include "base/string_table.h"
#include "codecs/decoders/ogg_decoder.h"
#include "codecs/info/mp3_stream_summary.h"
#include "engine/wav_file.h"
#include "platform/ape/ape_format.h"
#include "platform/system/file_io.h"
#include "platform/system/file_ops.h"

#include <QFile>

namespace plenvo::codecs {

namespace {

// FileTypeCode
constexpr int kWav = 0;
constexpr int kOgg = 3;
constexpr int kApe = 4;

FileJudgement Judged(FileFault fault, int fileType)
{
    FileJudgement j;
    j.fault = fault;
    j.fileType = fileType;
    return j;
}

FileJudgement JudgeWav(const QString& path)
{
    const ScopedFile fd(OpenRead(path));
    if (!fd.isValid())
        return {};
    const engine::WavOpenInfo info = engine::AnalyzeWavFile(fd.get(), path);
    using S = engine::WavOpenStatus;
    if (info.status == S::Empty)
        return Judged(FileFault::Empty, kWav);
    if (info.chunkPastEnd)
        return Judged(FileFault::ChunkPastEnd, kWav);
    // The format fields were read: no channels, no rate, no block or PCM of
    // no bits describe no sound at all, whatever the codec.
    if (info.fmtBody.size() >= 16 && info.status != S::MpegLayer3) {
        const bool pcmLike = info.formatTag == 1 || info.formatTag == 3;
        if (info.channels == 0 || info.sampleRate == 0 || info.blockAlign == 0
            || (pcmLike && info.bitsPerSample == 0))
            return Judged(FileFault::NotValid, kWav);
    }
    if (info.status == S::Ok || info.status == S::Compressed) {
        const engine::WavContent content = engine::JudgeWavContent(info);
        if (content == engine::WavContent::NoDataChunk || content == engine::WavContent::FormatCutShort)
            return Judged(FileFault::NotValid, kWav);
    }
    return {};
}

FileJudgement JudgeOgg(const QString& path)
{
    if (FileSizeAt(path) == 0)
        return Judged(FileFault::Empty, kOgg);
    const OggPageCounts pages = ReadOggPageCounts(path);
    if (pages.streams > 1)
        return Judged(FileFault::OtherStreams, kOgg);
    // Its headers without a whole page of sound after them: no sound.
    OggStreamFacts facts;
    const ScopedFile fd(OpenRead(path));
    if (pages.streams == 1 && !pages.holdsSound && fd.isValid() && ReadOggStreamFacts(fd.get(), &facts)
        && facts.channels > 0)
        return Judged(FileFault::Empty, kOgg);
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
    case FileFault::OtherStreams: return fileText(sid::kOggOtherStreams);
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

FileJudgement JudgeFileHeader(const QString& path, int fileType)
{
    switch (fileType) {
    case kWav: return JudgeWav(path);
    case kOgg: return JudgeOgg(path);
    case kApe: return JudgeApe(path);
    default: return {};
    }
}

FileJudgement JudgeMp3Summary(const Mp3StreamSummary& summary)
{
    using S = Mp3StreamSummary::Status;
    if (summary.status == S::Damaged || summary.status == S::NoUsableFrame)
        return Judged(FileFault::NotValid, 1);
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
