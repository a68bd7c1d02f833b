// libFuzzer entry for the MP4 box reader, the AAC stream information and the
// ALAC and AAC decoders. Oracle: no crash; a walk that succeeds gives sample
// tables inside the data; a declared channel count is one a configuration can
// name; a decode that succeeds writes what its header and the declared sample
// table allow.
#include "codecs/decoders/aac_decoder.h"
#include "codecs/info/aac_config.h"
#include "codecs/info/aac_file.h"
#include "codecs/mp4/alac_m4a.h"
#include "platform/mp4/mp4_file.h"
#include "platform/system/file_io.h"
#include "tags/mp4/mp4_items.h"

#include <QDir>
#include <QFile>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <unistd.h>

using namespace plenvo;

namespace {

QString ScratchPath(const char* name)
{
    return QDir::temp().filePath(QStringLiteral("mp4fuzz-%1-%2").arg(getpid()).arg(name));
}

void Require(bool condition)
{
    if (!condition)
        std::abort();
}

// The most a program config element lays out: 15 channel pairs in each of the
// front, side and back groups, and 3 LFE channels.
constexpr int kMostDeclaredChannels = 3 * 15 * 2 + 3;

void RequireDeclarable(int channels)
{
    Require(channels >= 0 && channels <= kMostDeclaredChannels);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString input = ScratchPath("in.m4a");
    const QString output = ScratchPath("out.wav");
    {
        ScopedFile f(CreateAlways(input));
        if (!f.isValid() || !WriteAll(f.get(), data, qint64(size), 0))
            return 0;
    }

    // The walk: every sample of a complete table lies inside the file.
    {
        ScopedFile f(OpenRead(input));
        mp4::Mp4Movie movie;
        if (mp4::ReadMp4Movie(f.get(), &movie).ok()) {
            Require(movie.moov.end() <= qint64(size));
            for (const mp4::Mp4Track& t : movie.tracks) {
                if (!t.usable())
                    continue;
                Require(t.sampleOffsets.size() == t.sampleSizes.size());
                for (size_t i = 0; i < t.sampleSizes.size(); ++i)
                    Require(t.sampleOffsets[i] + t.sampleSizes[i] <= size);
            }
            for (const mp4::Mp4Track& t : movie.tracks)
                RequireDeclarable(codecs::AudioSpecificConfigChannels(t.entry.decoderConfig));
            // Another track needs a second one.
            Require(!mp4::HasTracksBesideSound(movie) || movie.tracks.size() >= 2);
            tags::TagStore store;
            tags::ApplyMp4Items(movie, store, false);
        }
    }

    (void)codecs::AACFile(input, false);
    // Any bytes as an ADTS frame, and as a configuration, at the first offsets.
    for (size_t at = 0; at < size && at < 4096; ++at) {
        RequireDeclarable(codecs::AdtsFrameChannels(data + at, qint64(size - at)));
        RequireDeclarable(codecs::AudioSpecificConfigChannels(
            QByteArray(reinterpret_cast<const char*>(data + at), qsizetype(std::min<size_t>(size - at, 64)))));
    }

    // ALAC: a finished decode holds whole frames, at most a packet's frames per
    // packet of the table.
    {
        ScopedFile out(CreateAlways(output));
        const codecs::AlacDecodeResult r =
            codecs::DecodeAlacStream(input, out.get(), output, nullptr, {});
        if (r.outcome == codecs::CodecOutcome::Done) {
            const quint64 frame = quint64(r.channels) * quint64(r.bitsPerSample / 8);
            Require(frame > 0 && r.dataBytes % frame == 0);
            ScopedFile f(OpenRead(input));
            mp4::Mp4Movie movie;
            Require(mp4::ReadMp4Movie(f.get(), &movie).ok());
            const int track = mp4::FindTrack(movie, mp4::FourCC("alac"));
            Require(track >= 0);
            const quint64 packets = movie.tracks[size_t(track)].sampleCount();
            Require(r.dataBytes / frame <= packets * 65536);
            Require(GetFileSize64(out.get()) == qint64(44 + r.dataBytes));
        }
    }

    // AAC, both branches.
    for (bool mp4 : {true, false}) {
        ScopedFile out(CreateAlways(output));
        codecs::AacDecodeOptions o;
        o.mp4 = mp4;
        const codecs::AacDecodeResult r = codecs::DecodeAacStream(input, out.get(), output, nullptr, o);
        if (r.outcome == codecs::CodecOutcome::Done)
            Require(GetFileSize64(out.get()) == qint64(44 + r.dataBytes));
    }

    unlink(QFile::encodeName(input).constData());
    unlink(QFile::encodeName(output).constData());
    return 0;
}
