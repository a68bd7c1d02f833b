// MP3 decoder over libmpg123: one MPEG frame per chunk, 16-bit planar.

#include "platform/mp3lib/mp3lib.h"
#include "base/win_error.h"
#include "platform/system/file_io.h"
#include "platform/mp3lib/mp3lib_control.h"
#include "platform/mp3lib/mpg123_source.h"

#include <QtEndian>

#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace plenvo {

namespace {

// Samples per channel in a full chunk, and also the fixed distance from the left to the right
// channel in the caller's buffer. A stereo buffer therefore needs 2304 samples, even if a chunk
// holds fewer.
constexpr std::uint32_t kChunkSamples = 1152;
// At 44100 Hz, 8 chunks of 1152 samples are about 0.21 s of audio between check points.
constexpr std::uint64_t kChunksPerCheckpoint = 8;

struct Decoder {
    mp3lib_detail::Mpg123Source source;
    JobHost* notify = nullptr;
    std::vector<std::int16_t> interleaved;
    std::uint64_t chunks = 0;
    // Set at the end of the audio or after a read error; later calls then report no samples
    // without touching the source.
    bool ended = false;
};

struct DecoderRegistry {
    std::mutex mutex;
    std::map<HBE_DECODE, std::unique_ptr<Decoder>> decoders;
    HBE_DECODE nextId = 1;
};

DecoderRegistry& decoders()
{
    static DecoderRegistry r;
    return r;
}

// The lock covers only the lookup, and the pointer is used after it is released. A handle must
// therefore not be closed while a chunk is being decoded from it.
Decoder* findDecoder(HBE_DECODE id)
{
    std::lock_guard lock(decoders().mutex);
    auto it = decoders().decoders.find(id);
    return it == decoders().decoders.end() ? nullptr : it->second.get();
}

// Builds a 44-byte PCM header for a file with no audio yet: the RIFF size is 44 - 8 = 36 and the
// data size 0. At 44100 Hz in stereo the byte rate is 44100 * 4 = 176400.
QByteArray wavHeader(int channels, long rate)
{
    QByteArray h(44, '\0');
    auto* p = reinterpret_cast<uchar*>(h.data());
    const quint32 blockAlign = static_cast<quint32>(channels) * 2;
    memcpy(p, "RIFF", 4);
    qToLittleEndian<quint32>(36, p + 4);
    memcpy(p + 8, "WAVEfmt ", 8);
    qToLittleEndian<quint32>(16, p + 16);
    qToLittleEndian<quint16>(1, p + 20);
    qToLittleEndian<quint16>(static_cast<quint16>(channels), p + 22);
    qToLittleEndian<quint32>(static_cast<quint32>(rate), p + 24);
    qToLittleEndian<quint32>(static_cast<quint32>(rate) * blockAlign, p + 28);
    qToLittleEndian<quint16>(static_cast<quint16>(blockAlign), p + 32);
    qToLittleEndian<quint16>(16, p + 34);
    memcpy(p + 36, "data", 4);
    qToLittleEndian<quint32>(0, p + 40);
    return h;
}

} // namespace

// Opens the MP3 before creating the WAV, so an unreadable source leaves an existing output file
// alone. The WAV gets only its header here. The decoder is registered last, so the handle stays 0
// on every failure.
int beInitDecoder(const QString& mp3Path, JobHost* notify, const QString& wavPath,
                  HBE_DECODE* decoder, std::uint32_t* frameCount, std::uint32_t* sampleRate,
                  std::uint32_t* channels, std::uint16_t /*driveType*/)
{
    if (decoder)
        *decoder = 0;
    if (!decoder)
        return kMp3LibFailed;
    mp3lib_detail::resetSwitches();

    auto d = std::make_unique<Decoder>();
    d->notify = notify;
    if (!d->source.open(mp3Path, MPG123_ENC_SIGNED_16))
        return kMp3LibFailed;
    const std::int64_t frames = d->source.frameCount();

    // A WAV that cannot be made or written is the output's fault, not the MP3's.
    plenvo::FileHandle fd = plenvo::CreateAlways(wavPath);
    if (fd == plenvo::kInvalidFile)
        return kMp3LibWriteFailed;
    const bool written = plenvo::WriteAll(fd, wavHeader(d->source.channels(), d->source.rate()));
    // The error code is taken before the file is closed and set again afterwards, so that closing
    // cannot replace the cause of the write failure.
    const std::uint32_t code = plenvo::GetLastError();
    plenvo::CloseFile(fd);
    if (!written) {
        plenvo::SetLastError(code);
        return kMp3LibWriteFailed;
    }

    if (frameCount)
        *frameCount = static_cast<std::uint32_t>(std::min<std::int64_t>(frames, UINT32_MAX));
    if (sampleRate)
        *sampleRate = static_cast<std::uint32_t>(d->source.rate());
    if (channels)
        *channels = static_cast<std::uint32_t>(d->source.channels());
    // Room for two channels whatever the source has; beDecodeChunk() halves this size to get the
    // samples per channel.
    d->interleaved.resize(static_cast<size_t>(d->source.samplesPerFrame()) * 2);

    std::lock_guard lock(decoders().mutex);
    HBE_DECODE id = decoders().nextId++;
    // 0 means no decoder, so it is skipped when the counter wraps.
    if (id == 0)
        id = decoders().nextId++;
    decoders().decoders.emplace(id, std::move(d));
    *decoder = id;
    return kMp3LibOk;
}

// Delivers one chunk as separate channels. The end of the audio is success with a count of 0, so
// callers must look at the count as well as the result.
int beDecodeChunk(HBE_DECODE handle, std::int16_t* buffer, std::uint32_t* samplesPerChannel)
{
    if (samplesPerChannel)
        *samplesPerChannel = 0;
    Decoder* d = findDecoder(handle);
    if (!d || !buffer || !samplesPerChannel)
        return kMp3LibFailed;
    if (d->ended)
        return kMp3LibOk;
    // The counter is raised after the test, so the check falls on chunks 0, 8, 16 and so on,
    // including the very first.
    if (d->chunks++ % kChunksPerCheckpoint == 0 && !mp3lib_detail::checkpoint(d->notify))
        return kMp3LibStopped;

    const int ch = d->source.channels();
    // The size is in bytes for the real channel count: 1152 samples in stereo ask for 1152 * 2 * 2
    // = 4608.
    const long got = d->source.read(d->interleaved.data(),
                                    d->interleaved.size() / 2 * static_cast<size_t>(ch) * sizeof(std::int16_t));
    if (got < 0) {
        d->ended = true;
        return kMp3LibFailed;
    }
    const auto count = static_cast<std::uint32_t>(got / (ch * static_cast<long>(sizeof(std::int16_t))));
    if (count == 0) {
        d->ended = true;
        return kMp3LibOk;
    }
    const std::int16_t* in = d->interleaved.data();
    if (ch == 1) {
        std::copy(in, in + count, buffer);
    } else {
        for (std::uint32_t i = 0; i < count; ++i) {
            buffer[i] = in[2 * i];
            buffer[kChunkSamples + i] = in[2 * i + 1];
        }
    }
    *samplesPerChannel = count;
    return kMp3LibOk;
}

void beCloseDecode(HBE_DECODE handle, JobHost* /*notify*/)
{
    // Declared outside the locked block so that the decoder is destroyed after the mutex is
    // released. An unknown or already closed handle is ignored.
    std::unique_ptr<Decoder> d;
    {
        std::lock_guard lock(decoders().mutex);
        auto it = decoders().decoders.find(handle);
        if (it == decoders().decoders.end())
            return;
        d = std::move(it->second);
        decoders().decoders.erase(it);
    }
}

} // namespace plenvo
