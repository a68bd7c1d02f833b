#pragma once
// The sound output in place of the playback library the program was written
// for: one system (SDL's audio subsystem, its dummy driver where there is no
// device), sounds made on a file, and a channel per playing sound. Calls answer
// with a result code (0 = success) and the error text of a code is ErrorText().
#include "platform/player/audio_source.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>

struct _SDL_AudioStream;

namespace plenvo::player {

enum Result : int {
    kOk = 0,
    kErrChannelStolen = 3,
    kErrFileBad = 13,
    kErrFileNotFound = 18,
    kErrFormat = 19,
    kErrInitialisation = 25,
    kErrInvalidHandle = 30,
    kErrOutputCreate = 55,
};
QString ErrorText(int result);

class Channel;

// The audio subsystem; Init once, Release at exit (the channels go first).
class SoundSystem {
public:
    ~SoundSystem();
    int Init();
    bool IsInitialised() const { return m_init; }
    // The driver in use ("dummy" in the tests).
    QString DriverName() const;

private:
    bool m_init = false;
};

// A file ready to play, decoded as it plays.
class Sound {
public:
    // wav: where a WAV's sound lies (the engine's reader, engine::PlayableWavLayout).
    static int Create(const QString& path, WavLayoutReader wav, std::unique_ptr<Sound>* out);
    std::uint32_t LengthMs() const { return m_lengthMs; }
    int Rate() const { return m_rate; }
    int Channels() const { return m_channels; }

private:
    friend class Channel;
    QString m_path;
    WavLayoutReader m_wav = nullptr;
    // The reader Create opened, handed to the first channel so that a start opens
    // and parses the file once; later channels open their own.
    mutable std::unique_ptr<AudioSource> m_firstSource;
    std::uint32_t m_lengthMs = 0;
    int m_rate = 0;
    int m_channels = 0;
};

// One playing sound. Every channel of the process is mixed into one output
// device (some drivers open only one); the device's callback decodes and
// converts straight into the output buffer, so no thread of ours runs beside it.
class Channel {
public:
    ~Channel();
    // Takes the sound's first reader (or opens one of its own) and starts the device.
    static int Play(const Sound& sound, std::unique_ptr<Channel>* out);

    int IsPlaying(bool& playing) const;
    int GetPaused(bool& paused) const;
    int SetPaused(bool paused);
    int SetVolume(float volume);
    int GetVolume(float& volume) const;
    int SetMute(bool mute);
    int GetPositionMs(unsigned& positionMs) const;
    int SetPositionMs(unsigned positionMs);
    // Ends playback for good; later calls answer kErrInvalidHandle.
    int Stop();

    // Frames handed to the device so far (tests and the bench).
    std::int64_t FramesOut() const { return m_framesOut.load(); }

private:
    friend struct Mixer;
    // Adds this channel's next `frames` output frames (stereo, the device's
    // rate) to `out`; called with the device locked.
    void mixInto(float* out, int frames);
    void addRamped(float* out, const float* in, int inChannels, long frames, float gain);

    std::unique_ptr<AudioSource> m_source;
    ::_SDL_AudioStream* m_stream = nullptr;
    std::int64_t m_framesPut = 0; // source frames handed to the converter
    bool m_sourceDone = false;
    float m_lastGain = 0.0f; // starts silent: a start is never a click
    int m_channels = 0;
    int m_rate = 0;
    std::atomic<float> m_volume{1.0f};
    std::atomic<bool> m_muted{false};
    std::atomic<bool> m_paused{false};
    std::atomic<bool> m_ended{false};
    std::atomic<bool> m_stopped{false};
    std::atomic<std::int64_t> m_frame{0};
    std::atomic<std::int64_t> m_framesOut{0};
};

// The stand-in for PlaySound: plays a short file without waiting (a sound still
// playing from the last call stops). StopSoundAsync ends it (at exit).
int PlaySoundAsync(const QString& path, WavLayoutReader wav);
void StopSoundAsync();
// The chime played when an operation ends: "notify.wav" of the resource folder.
QString NotifySoundPath();

} // namespace plenvo::player
