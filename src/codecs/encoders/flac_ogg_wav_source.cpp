/*
 * Opens a WAV for the encoders and describes its samples, then widens the raw bytes they read.
 * OpenPcmWavSource analyzes the file and passes it through Accept; a 32-bit file is converted to a
 * 16-bit copy, which is opened and goes through the same two steps again. The PcmWavSource ends up
 * holding the open handle, the data range and the copy's path, so it must outlive the reading, and
 * its destructor deletes the copy.
 */
#include "codecs/encoders/flac_ogg_wav_source.h"

#include "engine/pcm_format.h"
#include "engine/wav16_copy.h"
#include "engine/wav_file.h"
#include "platform/system/file_ops.h"
#include "base/string_ids.h"
#include "base/win_error.h"

#include <QFileInfo>

namespace plenvo::codecs {

PcmWavSource::~PcmWavSource()
{
    // The handle may be open on the copy itself, and a system that refuses to delete open files
    // would leave the copy behind.
    file.reset();
    if (!copyPath.isEmpty())
        RemoveFile(copyPath);
}

namespace {

// The fields of an accepted file; false with the message otherwise.
bool Accept(const engine::WavOpenInfo& info, const QString& path, bool allow32,
            UserMessage* message)
{
    using S = engine::WavOpenStatus;
    switch (info.status) {
    case S::Ok:
        break;
    case S::SizeUnreadable:
        *message = FileSystemErrorMessage(path, info.message.errorCode);
        return false;
    case S::Empty:
        *message = FileTextMessage(sid::kEmptyFile, path);
        return false;
    default:
        *message = FileTextMessage(sid::kUnsupportedFormat, path);
        return false;
    }
    const int bits = info.bitsPerSample;
    const bool is32 = bits == 32;
    // 32-bit data passes with whatever format tag it has, integer or float, but only while a
    // conversion can follow; other widths need the plain PCM tag.
    if ((is32 && !allow32) || (!is32 && info.formatTag != engine::kWaveFormatPcm)) {
        *message = FileTextMessage(sid::kUnsupportedFormat, path);
        return false;
    }
    // Less than one frame counts as empty: 3 bytes of 16-bit stereo, whose frame takes 4, are
    // refused.
    if (!info.dataFound || info.dataSize < engine::PcmFrameBytes(info)) {
        *message = FileTextMessage(sid::kEmptyFile, path);
        return false;
    }
    return true;
}

} // namespace

SourceOpen OpenPcmWavSource(const QString& path, const QString& copyWantedPath, JobHost* host,
                            PcmWavSource* src, UserMessage* message)
{
    src->file.reset(OpenRead(path));
    if (!src->file.isValid()) {
        *message = FileErrorMessage(sid::kCannotBeOpened, path, 0, GetLastError(), 1);
        return SourceOpen::Failed;
    }
    engine::WavOpenInfo info = engine::AnalyzeWavFile(src->file.get());
    if (!Accept(info, path, true, message))
        return SourceOpen::Failed;
    // Taken before a conversion, so these three fields describe the original file even when the
    // copy is read.
    src->fmtBody = info.fmtBody;
    src->sourceFormatTag = info.formatTag;
    src->sourceBits = info.bitsPerSample;
    src->readPath = path;

    if (info.bitsPerSample == 32) {
        engine::Wav16CopyInput in;
        in.source = src->file.get();
        in.sourcePath = path;
        in.format.channels = info.channels;
        in.format.bitsPerSample = 32;
        in.format.formatTag = info.formatTag;
        in.sampleRate = info.sampleRate;
        in.wantedPath = copyWantedPath.isEmpty()
                            ? QFileInfo(path).absolutePath() + QStringLiteral("/32_24.wav")
                            : copyWantedPath;
        const engine::Wav16CopyResult copy = engine::ConvertWavTo16Bit(in, host);
        src->file.reset();
        // A stop also arrives with a non-zero code, so the outcome is looked at before a message
        // is chosen.
        if (copy.code != 0) {
            if (copy.outcome == engine::CopyOutcome::Stopped)
                return SourceOpen::Stopped;
            *message = copy.message;
            if (message->isNone())
                *message = FileTextMessage(sid::kUnsupportedFormat, path);
            return SourceOpen::Failed;
        }
        // Recorded before the copy is reopened, so the destructor removes it if a later step
        // fails.
        src->copyPath = copy.outputPath;
        src->readPath = copy.outputPath;
        src->file.reset(OpenRead(copy.outputPath));
        if (!src->file.isValid()) {
            *message = FileErrorMessage(sid::kCannotBeOpened, copy.outputPath, 0, GetLastError(), 1);
            return SourceOpen::Failed;
        }
        // Replaces the original's analysis: channels, rate and data offset below are those of the
        // copy.
        info = engine::AnalyzeWavFile(src->file.get());
        if (!Accept(info, copy.outputPath, false, message))
            return SourceOpen::Failed;
    }

    src->channels = info.channels;
    src->bitsPerSample = info.bitsPerSample;
    src->sampleRate = info.sampleRate;
    // A frame is channels × bytes per sample, whatever the block align field
    // says, as the window reads the file.
    src->frameBytes = int(engine::PcmFrameBytes(info));
    src->dataOffset = info.dataOffset;
    // A trailing partial frame is cut off: 1000 bytes of 24-bit stereo become 996, or 166 frames.
    src->dataSize = info.dataSize - info.dataSize % src->frameBytes;
    return SourceOpen::Ok;
}

void PcmToInt32(const uchar* in, qint64 samples, int bitsPerSample, int32_t* out)
{
    switch (bitsPerSample) {
    // 8-bit WAV samples are unsigned with silence at 128, so 0, 128 and 255 become -128, 0 and
    // 127.
    case 8:
        for (qint64 i = 0; i < samples; ++i)
            out[i] = int32_t(in[i]) - 128;
        break;
    case 16:
        // Built from single bytes, so the host's byte order does not matter; the cast restores the
        // sign, turning FF FF into -1.
        for (qint64 i = 0; i < samples; ++i)
            out[i] = int16_t(uint16_t(in[2 * i]) | uint16_t(in[2 * i + 1]) << 8);
        break;
    // Any other width is read as three bytes per sample.
    default:
        for (qint64 i = 0; i < samples; ++i)
            out[i] = engine::samples::ReadS24(in + 3 * i);
        break;
    }
}

} // namespace plenvo::codecs
