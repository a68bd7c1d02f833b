#include "platform/player/sound_output.h"

#include <SDL.h>

#include <QFileInfo>

#include "platform/system/paths.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include <cstdlib>

namespace plenvo::player {

QString ErrorText(int result)
{
    switch (result) {
    case kOk:
        return QStringLiteral("No errors.");
    case kErrChannelStolen:
        return QStringLiteral("The specified channel has been reused to play another sound.");
    case kErrFileBad:
        return QStringLiteral("Error loading file.");
    case kErrFileNotFound:
        return QStringLiteral("File not found.");
    case kErrFormat:
        return QStringLiteral("Unsupported file or audio format.");
    case kErrInitialisation:
        return QStringLiteral("Sound system is not initialized.");
    case kErrInvalidHandle:
        return QStringLiteral("An invalid object handle was used.");
    case kErrOutputCreate:
        return QStringLiteral("Error creating the sound output.");
    default:
        return QStringLiteral("Unknown error.");
    }
}

SoundSystem::~SoundSystem()
{
    if (m_init)
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

int SoundSystem::Init()
{
    if (m_init)
        return kOk;
    // SDL would otherwise catch SIGINT and SIGTERM for an event loop we do not run,
    // and the program could no longer be ended by them.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        // No sound device here (a server, a test machine): play into the void
        // rather than refuse.
        SDL_SetHint(SDL_HINT_AUDIODRIVER, "dummy");
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
            return kErrOutputCreate;
    }
    m_init = true;
    return kOk;
}

QString SoundSystem::DriverName() const
{
    const char* name = m_init ? SDL_GetCurrentAudioDriver() : nullptr;
    return name ? QString::fromUtf8(name) : QString();
}

int Sound::Create(const QString& path, WavLayoutReader wav, std::unique_ptr<Sound>* out)
{
    if (!QFileInfo(path).isFile())
        return kErrFileNotFound;
    std::unique_ptr<AudioSource> source = OpenAudioSource(path, wav);
    if (!source)
        return kErrFormat;
    auto sound = std::make_unique<Sound>();
    sound->m_path = path;
    sound->m_wav = wav;
    sound->m_lengthMs = source->lengthMs();
    sound->m_rate = source->rate();
    sound->m_channels = source->channels();
    sound->m_firstSource = std::move(source);
    *out = std::move(sound);
    return kOk;
}

// The one output device of the process and the channels mixed into it.
struct Mixer {
    static constexpr int kChannels = 2;
    SDL_AudioDeviceID device = 0;
    int rate = 0; // the device's, fixed while it is open
    std::vector<Channel*> channels;
    std::vector<float> scratch;

    static Mixer& get()
    {
        static Mixer m;
        return m;
    }

    static void Callback(void*, Uint8* stream, int len)
    {
        Mixer& m = get();
        auto* out = reinterpret_cast<float*>(stream);
        const int frames = len / int(sizeof(float) * kChannels);
        std::fill(out, out + frames * kChannels, 0.0f);
        for (Channel* ch : m.channels)
            ch->mixInto(out, frames);
    }

    // Opens the device at the rate of the first sound played on it, so that it
    // and the sounds of its rate play without a resampler in the way.
    bool ensureOpen(int wantRate)
    {
        if (device)
            return true;
        SDL_AudioSpec want{};
        want.freq = wantRate;
        want.format = AUDIO_F32SYS;
        want.channels = kChannels;
        // About 190 ms at 44.1 kHz: few wake-ups; the fades and the seek bar work in
        // steps of 30 and 100 ms on the volume and the source, not on the buffer.
        want.samples = 8192;
        want.callback = &Mixer::Callback;
        SDL_AudioSpec have{};
        // The device may keep its own rate (the mix follows it); SDL converts
        // only the sample format and the channel count where the device differs.
        device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
        if (!device)
            return false;
        rate = have.freq;
        SDL_PauseAudioDevice(device, 0);
        return true;
    }

    void add(Channel* ch)
    {
        SDL_LockAudioDevice(device);
        channels.push_back(ch);
        SDL_UnlockAudioDevice(device);
    }

    void remove(Channel* ch)
    {
        if (!device)
            return;
        SDL_LockAudioDevice(device);
        channels.erase(std::remove(channels.begin(), channels.end(), ch), channels.end());
        const bool empty = channels.empty();
        SDL_UnlockAudioDevice(device);
        // The device is released with the last channel: nothing holds the sound
        // card while nothing plays.
        if (empty) {
            SDL_CloseAudioDevice(device);
            device = 0;
        }
    }
};

Channel::~Channel()
{
    Stop();
    if (m_stream)
        SDL_FreeAudioStream(m_stream);
}

int Channel::Play(const Sound& sound, std::unique_ptr<Channel>* out)
{
    if (!SDL_WasInit(SDL_INIT_AUDIO))
        return kErrInitialisation;
    auto ch = std::unique_ptr<Channel>(new Channel);
    ch->m_source = sound.m_firstSource ? std::move(sound.m_firstSource) : OpenAudioSource(sound.m_path, sound.m_wav);
    if (!ch->m_source)
        return kErrFileBad;
    ch->m_channels = ch->m_source->channels();
    ch->m_rate = ch->m_source->rate();
    Mixer& m = Mixer::get();
    if (!m.ensureOpen(ch->m_rate))
        return kErrOutputCreate;
    // Only a source at another rate goes through a converter; mono is spread
    // over both sides while mixing.
    if (ch->m_rate != m.rate) {
        ch->m_stream = SDL_NewAudioStream(AUDIO_F32SYS, Uint8(ch->m_channels), ch->m_rate, AUDIO_F32SYS,
                                          Mixer::kChannels, m.rate);
        if (!ch->m_stream)
            return kErrFormat; // the channel's end closes the device again
    }
    m.add(ch.get());
    *out = std::move(ch);
    return kOk;
}

// The volume moves from the last buffer's gain to the new one across the buffer,
// so that the fades' steps and the mute are heard without clicks. A mono input
// goes to both sides.
void Channel::addRamped(float* out, const float* in, int inChannels, long frames, float gain)
{
    const float from = m_lastGain;
    const float step = frames > 0 ? (gain - from) / float(frames) : 0.0f;
    if (inChannels == 1) {
        for (long f = 0; f < frames; ++f) {
            const float v = in[f] * (from + step * float(f + 1));
            out[f * 2] += v;
            out[f * 2 + 1] += v;
        }
    } else {
        for (long f = 0; f < frames; ++f) {
            const float g = from + step * float(f + 1);
            out[f * 2] += in[f * 2] * g;
            out[f * 2 + 1] += in[f * 2 + 1] * g;
        }
    }
    m_lastGain = gain;
}

void Channel::mixInto(float* out, int frames)
{
    if (m_paused.load() || m_ended.load() || m_stopped.load())
        return;
    std::vector<float>& buf = Mixer::get().scratch;
    const float gain = m_muted.load() ? 0.0f : m_volume.load();
    if (!m_stream) {
        // At the device's rate: decoded straight into the scratch buffer.
        buf.resize(size_t(frames) * size_t(m_channels));
        long done = 0;
        bool ended = false;
        while (done < frames) {
            const long got = m_source->read(buf.data() + done * m_channels, frames - done);
            if (got <= 0) {
                ended = true;
                break;
            }
            done += got;
        }
        addRamped(out, buf.data(), m_channels, done, gain);
        m_framesPut += done;
        m_frame.store(m_framesPut);
        m_framesOut.fetch_add(done);
        // Last: whoever sees the end also sees the final position.
        if (ended)
            m_ended.store(true);
        return;
    }
    const int wantBytes = frames * Mixer::kChannels * int(sizeof(float));
    while (!m_sourceDone && SDL_AudioStreamAvailable(m_stream) < wantBytes) {
        buf.resize(size_t(2048) * size_t(m_channels));
        const long got = m_source->read(buf.data(), 2048);
        if (got <= 0) {
            m_sourceDone = true;
            SDL_AudioStreamFlush(m_stream);
            break;
        }
        SDL_AudioStreamPut(m_stream, buf.data(), int(got) * m_channels * int(sizeof(float)));
        m_framesPut += got;
    }
    buf.resize(size_t(frames) * Mixer::kChannels);
    const int gotBytes = SDL_AudioStreamGet(m_stream, buf.data(), wantBytes);
    const int gotSamples = gotBytes > 0 ? gotBytes / int(sizeof(float)) : 0;
    addRamped(out, buf.data(), Mixer::kChannels, gotSamples / Mixer::kChannels, gain);
    m_framesOut.fetch_add(gotSamples / Mixer::kChannels);
    // The position: source frames handed over less what still waits in the converter.
    const std::int64_t waiting =
        std::int64_t(SDL_AudioStreamAvailable(m_stream)) / (Mixer::kChannels * std::int64_t(sizeof(float)))
        * m_rate / Mixer::get().rate;
    m_frame.store(std::max<std::int64_t>(0, m_framesPut - waiting));
    if (m_sourceDone && SDL_AudioStreamAvailable(m_stream) == 0)
        m_ended.store(true);
}

int Channel::IsPlaying(bool& playing) const
{
    if (m_stopped.load()) {
        playing = false;
        return kErrInvalidHandle;
    }
    playing = !m_ended.load();
    return kOk;
}

int Channel::GetPaused(bool& paused) const
{
    if (m_stopped.load()) {
        paused = false;
        return kErrInvalidHandle;
    }
    paused = m_paused.load();
    return kOk;
}

int Channel::SetPaused(bool paused)
{
    if (m_stopped.load())
        return kErrInvalidHandle;
    m_paused.store(paused);
    return kOk;
}

int Channel::SetVolume(float volume)
{
    if (m_stopped.load())
        return kErrInvalidHandle;
    m_volume.store(volume < 0.0f ? 0.0f : volume);
    return kOk;
}

int Channel::GetVolume(float& volume) const
{
    volume = m_volume.load();
    return m_stopped.load() ? kErrInvalidHandle : kOk;
}

int Channel::SetMute(bool mute)
{
    if (m_stopped.load())
        return kErrInvalidHandle;
    m_muted.store(mute);
    return kOk;
}

int Channel::GetPositionMs(unsigned& positionMs) const
{
    if (m_stopped.load()) {
        positionMs = 0;
        return kErrInvalidHandle;
    }
    positionMs = unsigned(m_frame.load() * 1000 / m_rate);
    return kOk;
}

int Channel::SetPositionMs(unsigned positionMs)
{
    if (m_stopped.load())
        return kErrInvalidHandle;
    const std::int64_t frame = std::int64_t(positionMs) * m_rate / 1000;
    const SDL_AudioDeviceID device = Mixer::get().device;
    SDL_LockAudioDevice(device);
    const bool ok = m_source->seekFrame(frame);
    if (ok) {
        if (m_stream)
            SDL_AudioStreamClear(m_stream);
        m_framesPut = frame;
        m_frame.store(frame);
        m_sourceDone = false;
        m_ended.store(false);
    }
    SDL_UnlockAudioDevice(device);
    return ok ? kOk : kErrFileBad;
}

int Channel::Stop()
{
    if (m_stopped.exchange(true))
        return kErrInvalidHandle;
    Mixer::get().remove(this);
    return kOk;
}

namespace {
struct AsyncSound {
    std::mutex lock;
    // Declared first, destroyed last: the channel leaves its device before the
    // audio subsystem goes.
    SoundSystem system;
    std::unique_ptr<Channel> channel;
};
AsyncSound& asyncSound()
{
    // The mixer outlives the asynchronous sound: statics go in the reverse order
    // of their construction, and the sound's channel leaves the mixer as it goes.
    Mixer::get();
    static AsyncSound s;
    return s;
}
} // namespace

int PlaySoundAsync(const QString& path, WavLayoutReader wav)
{
    AsyncSound& a = asyncSound();
    std::lock_guard<std::mutex> guard(a.lock);
    a.channel.reset();
    int r = a.system.Init();
    if (r != kOk)
        return r;
    std::unique_ptr<Sound> sound;
    r = Sound::Create(path, wav, &sound);
    if (r != kOk)
        return r;
    return Channel::Play(*sound, &a.channel);
}

void StopSoundAsync()
{
    AsyncSound& a = asyncSound();
    std::lock_guard<std::mutex> guard(a.lock);
    a.channel.reset();
}

QString NotifySoundPath()
{
    return InstallFolder() + QStringLiteral("/sounds/notify.wav");
}

} // namespace plenvo::player
