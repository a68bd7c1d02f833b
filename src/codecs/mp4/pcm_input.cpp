/*
 * Opens a WAV as encoder input and converts single samples of it to 16 bits. OpenPcmInput has
 * AnalyzeWavFile read the layout and copies it into the caller's PcmInput, which from then on
 * holds the open handle. SampleTo16At keeps no state and relies on the format tag and bit depth
 * found there.
 */
#include "codecs/mp4/pcm_input.h"

#include "codecs/mp4/mp4_messages.h"
#include "engine/wav16_copy.h"
#include "engine/wav_file.h"
#include "base/win_error.h"

#include <cstring>

namespace plenvo::codecs {

bool OpenPcmInput(const QString& path, PcmInput* input, UserMessage* message)
{
    input->path = path;
    input->file.reset(OpenRead(path));
    if (!input->file.isValid()) {
        *message = m4::FileError(sid::kCannotBeOpened, path, 0, GetLastError(), 1);
        return false;
    }
    const engine::WavOpenInfo info = engine::AnalyzeWavFile(input->file.get());
    if (info.status == engine::WavOpenStatus::UnsupportedPcm) {
        // PCM of a layout no encoder takes: the caller may say which.
        input->formatTag = info.formatTag;
        input->channels = info.channels;
        input->bits = info.bitsPerSample;
        input->sampleRate = info.sampleRate;
    }
    switch (info.status) {
    case engine::WavOpenStatus::Ok:
        break;
    case engine::WavOpenStatus::SizeUnreadable:
        *message = m4::FileSystemError(path, GetLastError());
        return false;
    case engine::WavOpenStatus::Empty:
        *message = m4::FileText(sid::kEmptyFile, path);
        return false;
    default:
        *message = m4::FileText(sid::kUnsupportedFormat, path);
        return false;
    }
    input->fmtBody = info.fmtBody;
    input->formatTag = info.formatTag;
    input->channels = info.channels;
    input->bits = info.bitsPerSample;
    input->blockAlign = info.blockAlign;
    input->sampleRate = info.sampleRate;
    input->dataOffset = info.dataOffset;
    const qint64 frame = input->frameBytes();
    // Drops a partial last frame: 16-bit stereo has 4-byte frames, so 1003 data bytes count as
    // 1000. Testing frame first keeps the modulo from dividing by zero. A WAV without a data chunk
    // still opens, with size 0.
    input->dataSize = info.dataFound && frame > 0 ? info.dataSize - info.dataSize % frame : 0;
    if (!input->sampleRate || !input->channels) {
        *message = m4::FileText(sid::kUnsupportedFormat, path);
        return false;
    }
    return true;
}

int16_t SampleTo16At(const uchar* p, int formatTag, int bits)
{
    switch (bits) {
    // 8-bit WAV data is unsigned around 128: 0 gives -32768, 128 gives 0, 255 gives 32512.
    case 8: return int16_t((int(p[0]) - 128) * 256);
    case 16: return int16_t(p[0] | (p[1] << 8));
    // The bytes fill the top of the word so that the shift back by 8 carries the sign down: FF FF
    // FF becomes 0xFFFFFF00, then -1.
    case 24: return engine::S24To16(int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16
                                            | uint32_t(p[2]) << 24) >> 8);
    case 32:
        if (formatTag == 3) {
            float f;
            // Copied, not cast, because p may be unaligned.
            std::memcpy(&f, p, 4);
            return engine::F32To16(f);
        }
        {
            int32_t x;
            std::memcpy(&x, p, 4);
            return engine::S32To16(x);
        }
    default: return 0;
    }
}

} // namespace plenvo::codecs
