#pragma once
// The player's and the playlist's state of the main window: the sound output with
// its sound and channel, the play copy, the fade and the walk bookkeeping.
#include "app/panel/playlist_walk.h"
#include "app/player_channel.h"
#include "platform/player/play_copy.h"
#include "platform/player/sound_output.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

// The channel as the timer hub and the seek bar see it.
class SdlPlayerChannel final : public PlayerChannel {
public:
    explicit SdlPlayerChannel(std::unique_ptr<plenvo::player::Channel> channel)
        : m_channel(std::move(channel)) {}
    int IsPlaying(bool& playing) override { return m_channel->IsPlaying(playing); }
    int GetPaused(bool& paused) override { return m_channel->GetPaused(paused); }
    int GetPositionMs(unsigned& positionMs) override { return m_channel->GetPositionMs(positionMs); }
    int SetVolume(float volume) override { return m_channel->SetVolume(volume); }
    int SetPaused(bool paused) override { return m_channel->SetPaused(paused); }
    plenvo::player::Channel& Sdl() { return *m_channel; }

private:
    std::unique_ptr<plenvo::player::Channel> m_channel;
};

struct PanelPlayer {
    // Declared first, destroyed last: the channel closes its device before the
    // audio subsystem goes.
    plenvo::player::SoundSystem system;
    std::unique_ptr<plenvo::player::Sound> sound;
    std::unique_ptr<SdlPlayerChannel> channel;
    bool initialised = false; // g_bFmodInitialised

    float m_fVolume = -1.0f;  // playback volume; -1 until the first Play
    float m_fFadeLevel = 0.0f;
    int m_bPlayGuard = 1;
    int m_nSubSounds = 0;
    QString m_strPlayPath;    // the play name ("temp.wav" / "temp.mp3")
    plenvo::player::PlayCopy m_playCopy; // m_pszPlayPath: playPath while a play copy exists
    QString m_playCopyWorkingPath;       // where the play copy goes back to

    // The shuffle pool (g_vShufflePool).
    plenvo::panel::PlaylistState m_walk;
    // Loads the selected entry (null: LoadFile with an empty path); tests replace it.
    std::function<int()> loadSelected;

    bool HasPlayCopy() const { return !m_playCopy.playPath.isEmpty(); }
};
