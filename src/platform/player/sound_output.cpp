#include "platform/player/sound_output.h"

#include <SDL.h>

#include <QFileInfo>

#include "platform/system/paths.h"

#include <mutex>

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

int Sound::Create(const QString& path, std::unique_ptr<Sound>* out)
{
    if (!QFileInfo(path).isFile())
        return kErrFileNotFound;
    std::unique_ptr<AudioSource> source = OpenAudioSource(path);
    if (!source)
        return kErrFormat;
    auto sound = std::make_unique<Sound>();
    sound->m_path = path;
    sound->m_lengthMs = source->lengthMs();
    sound->m_rate = source->rate();
    sound->m_channels = source->channels();
    *out = std::move(sound);
    return kOk;
}

Channel::~Channel()
{
    if (m_device)
        SDL_CloseAudioDevice(m_device);
}

int Channel::Play(const Sound& sound, std::unique_ptr<Channel>* out)
{
    if (!SDL_WasInit(SDL_INIT_AUDIO))
        return kErrInitialisation;
    auto ch = std::unique_ptr<Channel>(new Channel);
    ch->m_source = OpenAudioSource(sound.m_path);
    if (!ch->m_source)
        return kErrFileBad;
    ch->m_channels = ch->m_source->channels();
    ch->m_rate = ch->m_source->rate();

    SDL_AudioSpec want{};
    want.freq = ch->m_rate;
    want.format = AUDIO_F32SYS;
    want.channels = static_cast<Uint8>(ch->m_channels);
    // About 90 ms at 44.1 kHz: few wake-ups, a pause or seek still heard at once.
    want.samples = 4096;
    want.callback = &Channel::Callback;
    want.userdata = ch.get();
    SDL_AudioSpec have{};
    // No changes allowed: SDL converts to the device's format itself, so the
    // callback always writes the source's own layout.
    ch->m_device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (ch->m_device == 0)
        return kErrOutputCreate;
    SDL_PauseAudioDevice(ch->m_device, 0);
    *out = std::move(ch);
    return kOk;
}

void Channel::Callback(void* self, std::uint8_t* stream, int len)
{
    auto* ch = static_cast<Channel*>(self);
    ch->fill(reinterpret_cast<float*>(stream), len / int(sizeof(float) * ch->m_channels));
}

void Channel::fill(float* out, int frames)
{
    long done = 0;
    if (!m_ended.load() && !m_stopped.load()) {
        while (done < frames) {
            const long got = m_source->read(out + done * m_channels, frames - done);
            if (got <= 0) {
                m_ended.store(true);
                break;
            }
            done += got;
        }
    }
    const float gain = m_muted.load() ? 0.0f : m_volume.load();
    const long samples = done * m_channels;
    for (long i = 0; i < samples; ++i)
        out[i] *= gain;
    for (long i = samples; i < long(frames) * m_channels; ++i)
        out[i] = 0.0f;
    m_frame.fetch_add(done);
    m_framesOut.fetch_add(frames);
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
    SDL_PauseAudioDevice(m_device, paused ? 1 : 0);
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
    SDL_LockAudioDevice(m_device);
    const bool ok = m_source->seekFrame(frame);
    if (ok) {
        m_frame.store(frame);
        m_ended.store(false);
    }
    SDL_UnlockAudioDevice(m_device);
    return ok ? kOk : kErrFileBad;
}

int Channel::Stop()
{
    if (m_stopped.exchange(true))
        return kErrInvalidHandle;
    if (m_device) {
        SDL_CloseAudioDevice(m_device);
        m_device = 0;
    }
    return kOk;
}

namespace {
struct AsyncSound {
    std::mutex lock;
    std::unique_ptr<Channel> channel;
    SoundSystem system;
};
AsyncSound& asyncSound()
{
    static AsyncSound s;
    return s;
}
} // namespace

int PlaySoundAsync(const QString& path)
{
    AsyncSound& a = asyncSound();
    std::lock_guard<std::mutex> guard(a.lock);
    a.channel.reset();
    int r = a.system.Init();
    if (r != kOk)
        return r;
    std::unique_ptr<Sound> sound;
    r = Sound::Create(path, &sound);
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
