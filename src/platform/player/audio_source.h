#pragma once
// What the player plays: a file decoded piece by piece into interleaved float
// samples, so that playback starts at once whatever the length of the file.
#include <QString>

#include <cstdint>
#include <memory>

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

// A PCM WAV (8/16/24/32-bit integer, 32-bit float, extensible); more than two
// channels come folded into two, and a WAV of another codec (MPEG Layer III…)
// is decoded by libavcodec. Null when the file is none of these. Every read
// stays within the data chunk and the file.
std::unique_ptr<AudioSource> OpenWavSource(const QString& path);
// An MPEG audio file through libmpg123; null when it holds no MPEG audio.
std::unique_ptr<AudioSource> OpenMp3Source(const QString& path);
// A file of libavformat's container formatName ("flac") through libavcodec;
// null when the file is not of that container or holds no audio.
std::unique_ptr<AudioSource> OpenCodedSource(const QString& path, const char* formatName);
// Ogg Vorbis through vorbisfile; null when the file is none.
std::unique_ptr<AudioSource> OpenVorbisSource(const QString& path);
// By the file's first bytes: the WAV reader for "RIFF", the FLAC or Ogg reader for
// "fLaC" and "OggS", else the MP3 reader.
std::unique_ptr<AudioSource> OpenAudioSource(const QString& path);

} // namespace plenvo::player
