#pragma once
// What the player plays: a file decoded piece by piece into interleaved float
// samples, so that playback starts at once whatever the length of the file.
#include <QString>
#include <QtGlobal>

#include <cstdint>
#include <memory>
#include <optional>

namespace plenvo::player {

class AudioSource {
public:
    virtual ~AudioSource() = default;
    virtual int rate() const = 0;
    virtual int channels() const = 0;
    // Length in milliseconds (0 when unknown).
    virtual std::uint32_t lengthMs() const = 0;
    // Up to `frames` frames into `out` (frames × channels floats); 0 at the end.
    virtual long read(float* out, long frames) = 0;
    // Jumps to the frame; false when the source cannot.
    virtual bool seekFrame(std::int64_t frame) = 0;
};

// Where a WAV file's sound lies, as the engine's WAV reader finds it (the
// player walks no RIFF chunks of its own, so it plays every WAV that Test
// reads: RF64, extensible, a cut file).
struct WavLayout {
    // Coded: another codec (MPEG Layer III, ADPCM…) or more than two channels,
    // which libavcodec decodes (and folds into two).
    enum class Kind { Pcm, Coded };
    Kind kind = Kind::Pcm;
    qint64 dataOffset = 0;
    qint64 dataBytes = 0; // whole frames
    int channels = 0;
    int bitsPerSample = 0; // 8, 16, 24 or 32
    int rate = 0;
    bool isFloat = false;
};
// The layout of the WAV at path; none when it is no WAV the program reads.
using WavLayoutReader = std::optional<WavLayout> (*)(const QString& path);

// A WAV by its layout: PCM (8/16/24/32-bit integer, 32-bit float) of one or two
// channels read here, the rest by libavcodec. Null when it cannot be read. Every
// read stays within the layout's data and the file.
std::unique_ptr<AudioSource> OpenWavSource(const QString& path, const WavLayout& layout);
// An MPEG audio file through libmpg123; null when it holds no MPEG audio.
std::unique_ptr<AudioSource> OpenMp3Source(const QString& path);
// A file of libavformat's container formatName ("flac") through libavcodec;
// null when the file is not of that container or holds no audio.
std::unique_ptr<AudioSource> OpenCodedSource(const QString& path, const char* formatName);
// Ogg Vorbis through vorbisfile; null when the file is none.
std::unique_ptr<AudioSource> OpenVorbisSource(const QString& path);
// A WAV where wav gives its layout; else by the file's first bytes: the FLAC or
// Ogg reader for "fLaC" and "OggS", the MP3 reader for what is no RIFF file.
std::unique_ptr<AudioSource> OpenAudioSource(const QString& path, WavLayoutReader wav);

} // namespace plenvo::player
