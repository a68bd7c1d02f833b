// The MP3 target: a PCM WAV of any layout the program reads, made 16-bit (and
// mono where the page asks for it) on the fly and fed to the MP3 library.
#include "converter/conversion_runner.h"

#include "base/string_ids.h"
#include "codecs/common/pcm_pipe.h"
#include "codecs/mp4/pcm_input.h"
#include "base/win_error.h"
#include "platform/mp3lib/mp3lib.h"
#include "platform/system/file_replacement.h"
#include "platform/system/leftover_record.h"

#include <vector>

namespace plenvo::converter {

Mp3EncodeResult EncodeWavFileToMp3(const Mp3EncodeRequest& request, JobHost* host)
{
    Mp3EncodeResult r;
    codecs::PcmInput in;
    if (request.pipe) {
        codecs::PcmLayout layout;
        if (!request.pipe->layout(&layout)) {
            r.message = PlainMessage(sid::kDecodingStreamError);
            return r;
        }
        in.formatTag = 1;
        in.channels = layout.channels;
        in.bits = layout.bitsPerSample;
        in.sampleRate = layout.sampleRate;
        in.dataSize = qint64(layout.frames) * in.frameBytes();
    } else if (!codecs::OpenPcmInput(request.wavPath, &in, &r.message)) {
        return r;
    }
    if (in.channels < 1 || in.channels > 2 || (in.bits != 8 && in.bits != 16 && in.bits != 24
                                                && in.bits != 32)
        || (in.formatTag == 3 && in.bits != 32)) {
        r.message = FileTextMessage(sid::kUnsupportedFormat, request.wavPath);
        return r;
    }

    BE_CONFIG config = request.config;
    // One channel is always encoded as mono; "auto" means joint stereo for two.
    const bool downMix = in.channels == 2 && config.mode == kBeModeMono;
    if (in.channels == 1)
        config.mode = kBeModeMono;
    else if (config.mode == kBeModeAuto)
        config.mode = kBeModeJointStereo;
    const int outChannels = config.mode == kBeModeMono ? 1 : 2;
    // The library resamples to the page's rate when the data has another.
    if (in.sampleRate != config.sampleRate) {
        config.reSampleRate = config.sampleRate ? config.sampleRate
                                                : quint32(request.profileSampleRate ? request.profileSampleRate
                                                                                    : 44100);
        config.sampleRate = in.sampleRate;
    }

    std::uint32_t chunkSamples = 0, bufferSize = 0;
    HBE_STREAM stream = 0;
    if (beInitStream(&config, &chunkSamples, &bufferSize, &stream) != BE_ERR_SUCCESSFUL || !chunkSamples) {
        r.message = PlainMessage(sid::kEncodingStreamOpenError);
        return r;
    }
    FileReplacement out;
    if (!out.begin(request.targetPath, FileReplacement::Naming::Part)) {
        r.message = FileTextMessage(sid::kCannotBeCreated, request.targetPath, GetLastError());
        beCloseStream(stream);
        return r;
    }
    if (!out.write(request.id3Front.constData(), request.id3Front.size())) {
        r.message = WriteErrorMessage(request.targetPath, GetLastError());
        beCloseStream(stream);
        out.discard();
        return r;
    }

    const qint64 frameBytes = in.frameBytes();
    const qint64 framesTotal = frameBytes ? in.dataSize / frameBytes : 0;
    const qint64 framesPerChunk = chunkSamples / outChannels;
    std::vector<uchar> raw(size_t(framesPerChunk * frameBytes));
    std::vector<int16_t> pcm(size_t(framesPerChunk * outChannels));
    std::vector<uint8_t> mp3(bufferSize ? bufferSize : 1 << 16);

    const qint64 chunks = (framesTotal + framesPerChunk - 1) / framesPerChunk;
    int stepsLeft = 0;
    if (host && !request.batch) {
        host->ConverterSavePosition();
        stepsLeft = std::max(0, 100 - host->ConvertPercent());
    }
    int stepsSent = 0;
    auto fail = [&](const UserMessage& m) {
        beCloseStream(stream);
        out.discard();
        r.message = m;
        return r;
    };

    const int sampleBytes = in.bits / 8;
    for (qint64 c = 0, frame = 0; frame < framesTotal; ++c) {
        if (!Check(host)) {
            r.stopped = true;
            return fail({});
        }
        const qint64 n = std::min(framesPerChunk, framesTotal - frame);
        if (request.pipe) {
            if (request.pipe->read(raw.data(), size_t(n * frameBytes)) != size_t(n * frameBytes))
                return fail(PlainMessage(sid::kDecodingStreamError));
        } else if (!ReadExact(in.file.get(), raw.data(), n * frameBytes, in.dataOffset + frame * frameBytes)) {
            return fail(FileSystemErrorMessage(request.wavPath, GetLastError()));
        }
        for (qint64 i = 0; i < n; ++i) {
            const uchar* p = raw.data() + i * frameBytes;
            if (downMix) {
                const int a = codecs::SampleTo16At(p, in.formatTag, in.bits);
                const int b = codecs::SampleTo16At(p + sampleBytes, in.formatTag, in.bits);
                pcm[size_t(i)] = int16_t((a + b) / 2);
            } else {
                for (int ch = 0; ch < outChannels; ++ch)
                    pcm[size_t(i * outChannels + ch)] = codecs::SampleTo16At(p + ch * sampleBytes, in.formatTag, in.bits);
            }
        }
        std::uint32_t bytes = 0;
        if (beEncodeChunk(stream, std::uint32_t(n * outChannels), pcm.data(), mp3.data(), &bytes)
                != BE_ERR_SUCCESSFUL)
            return fail(PlainMessage(sid::kEncodingError));
        if (bytes && !out.write(reinterpret_cast<const char*>(mp3.data()), bytes))
            return fail(WriteErrorMessage(request.targetPath, GetLastError()));
        r.bytes += bytes;
        frame += n;
        // Spread the steps still missing over the chunks.
        const int due = chunks ? int((c + 1) * stepsLeft / chunks) : 0;
        for (; stepsSent < due; ++stepsSent)
            Step(host, ProgressTarget::Converter);
    }
    if (request.pipe && !request.pipe->finished())
        return fail(PlainMessage(sid::kDecodingStreamError));
    std::uint32_t bytes = 0;
    if (beDeinitStream(stream, mp3.data(), &bytes) != BE_ERR_SUCCESSFUL)
        return fail(PlainMessage(sid::kEncodingError));
    if ((bytes && !out.write(reinterpret_cast<const char*>(mp3.data()), bytes))
        || !out.write(request.id3Back.constData(), request.id3Back.size()))
        return fail(WriteErrorMessage(request.targetPath, GetLastError()));
    r.bytes += bytes;
    beCloseStream(stream);
    if (!out.commit()) {
        r.message = WriteErrorMessage(request.targetPath, GetLastError());
        return r;
    }
    const BE_ERR tag = config.writeVbrHeader == 1 ? beWriteInfoTag(stream, request.targetPath)
                                                  : beWriteVBRHeader(request.targetPath);
    if (tag != BE_ERR_SUCCESSFUL) {
        r.message = PlainMessage(sid::kEncodingError);
        return r;
    }
    r.ok = true;
    r.channelsOut = outChannels;
    r.rateOut = config.reSampleRate ? config.reSampleRate : config.sampleRate;
    return r;
}

} // namespace plenvo::converter
