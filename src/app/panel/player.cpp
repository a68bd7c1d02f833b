// The main window's player: Play/Pause with its fades, Stop, the stop before
// every file operation, Mute, the volume, the position display and the end of a
// track, over the SDL sound output of platform/player.
#include "app/main_dialog.h"
#include "app/panel/panel_state.h"

#include "app/app_icons.h"
#include "base/string_ids.h"
#include "base/string_table.h"
#include "app/jobs/dialog_job_host.h"
#include "codecs/info/mp3_stream_summary.h"
#include "engine/wav_file.h"
#include "platform/events/pump.h"
#include "platform/player/sound_output.h"
#include "platform/system/paths.h"
#include "ui/controls/level_scale.h"
#include "ui/controls/progress_ctrl_x.h"
#include "ui/controls/slider_color.h"
#include "ui/controls/xscrollbar.h"
#include "ui/message_box.h"

#include <QLabel>
#include <QPushButton>

#include <algorithm>
#include <cmath>

using namespace plenvo;
using plenvo::player::Result;

namespace {

// The seek bar's view of the window.
class DialogSeekHost final : public SeekBarHost {
public:
    // Keeps a reference only, so the dialog must outlive the host. The channel is asked for at
    // each call and never held, because every stop and restart replaces it.
    explicit DialogSeekHost(CPlenvov10Dlg& d) : m_d(d) {}
    bool HasChannel() override { return m_d.GetFmodChannel() != nullptr; }
    bool ChannelPaused() override
    {
        // With no channel, or when the call leaves the flag alone, the answer is false.
        bool paused = false;
        if (PlayerChannel* ch = m_d.GetFmodChannel())
            ch->GetPaused(paused);
        return paused;
    }
    bool ChannelPlaying() override
    {
        bool playing = false;
        if (PlayerChannel* ch = m_d.GetFmodChannel())
            ch->IsPlaying(playing);
        return playing;
    }
    void SetChannelPaused(bool paused) override
    {
        if (PlayerChannel* ch = m_d.GetFmodChannel())
            ch->SetPaused(paused);
    }
    void SetChannelPositionMs(unsigned ms) override { m_d.SetPlayPositionMs(ms); }
    bool StopEnabled() override { return m_d.m_btnStop && m_d.m_btnStop->isEnabled(); }
    // A stop from the seek bar takes the same way as the Stop button, with timers, buttons and
    // taskbar.
    void Stop() override { m_d.OnStop(); }
    // This flag and the next are read by OnPlaybackTick. Following governs the bar and the
    // taskbar; showing governs the whole position display. With following off and showing on, the
    // time digits run on while the bar stays where it is.
    void SetSeekFollowsPlay(bool follows) override { m_d.m_bSeekFollowsPlay = follows ? 1 : 0; }
    void SetShowPlayPosition(bool show) override { m_d.m_bShowPlayPosition = show ? 1 : 0; }
    void SetTaskbarPercent(unsigned percent) override { m_d.m_nTaskbarPercent = percent; }
    void SetTicksPerPercent(unsigned ticks) override { m_d.m_nTicksPerPercent = ticks; }

private:
    CPlenvov10Dlg& m_d;
};

} // namespace

// Carries the seek host beside the player state, so the host lives as long as that state and its
// class can stay private to the player's code.
struct PanelPlayerWithHost : PanelPlayer {
    std::unique_ptr<DialogSeekHost> seekHost;
};

// The object is made as the derived type though handed out as PanelPlayer. The shared pointer
// remembers how to destroy what it made, so the base needs no virtual destructor.
std::shared_ptr<PanelPlayer> CPlenvov10Dlg::MakePanelPlayer()
{
    return std::make_shared<PanelPlayerWithHost>();
}

void CPlenvov10Dlg::ConnectPlayerControls()
{
    // The cast holds only because MakePanelPlayer made the object; a plain PanelPlayer here would
    // be undefined behaviour.
    auto& p = static_cast<PanelPlayerWithHost&>(Panel());
    p.seekHost = std::make_unique<DialogSeekHost>(*this);
    // The bar gets a bare pointer, while the player state keeps ownership.
    if (m_seekBar)
        m_seekBar->SetHost(p.seekHost.get());
    // Set on the class and not on one meter, so all meters ask this dialog for the unit.
    CProgressCtrlX::SetShowDbSource([this] { return GetShowDb() != 0; });
    for (CProgressCtrlX* m : {m_meterLeft, m_meterRight})
        if (m)
            m->SetTextFormat(QStringLiteral("%d%%"), true);
}

// ---- sound output ----

void CPlenvov10Dlg::InitFmod()
{
    m_nFmodResult = Panel().system.Init();
    ReportFmodError(m_nFmodResult);
    // Set whatever Init returned: a failure is reported once, and OnPlayPause does not try again
    // at each click.
    Panel().initialised = true;
}

// The argument is ignored and m_nFmodResult is judged, so a caller must store its result there
// first. Returns 0 when all is well and 1 after a message.
int CPlenvov10Dlg::ReportFmodError(int)
{
    if (m_nFmodResult == player::kOk)
        return 0;
    // A sound that cannot be made from the open file's copy says which file.
    const bool aboutFile = !m_strOpenPath.isEmpty()
        && (m_nFmodResult == player::kErrFormat || m_nFmodResult == player::kErrFileBad);
    AfxMessageBox(LoadString(sid::kSorryBut)
                      + (aboutFile ? LoadString(sid::kTheFile) + m_strOpenPath + QStringLiteral(" : ")
                                   : QString())
                      + player::ErrorText(m_nFmodResult),
                  MB_ICONWARNING);
    return 1;
}

namespace {

// Copies the channel's state into the two flags the player branches on. The flags are only as
// fresh as the last call, so each decision is preceded by one. With no channel both are 0.
void RefreshChannelState(CPlenvov10Dlg& d)
{
    bool playing = false, paused = false;
    if (d.m_pFmodChannel) {
        d.m_pFmodChannel->IsPlaying(playing);
        d.m_pFmodChannel->GetPaused(paused);
    }
    d.m_bChannelPlaying = playing ? 1 : 0;
    d.m_bChannelPaused = paused ? 1 : 0;
}

// The button shows what the next click will do: the pause glyph while sound is playing, the play
// glyph otherwise.
void SetPlayLook(CPlenvov10Dlg& d, bool pauseLook)
{
    if (!d.m_btnPlay)
        return;
    d.m_btnPlay->setIcon(PlayerIcon(pauseLook ? PlayerGlyph::Pause : PlayerGlyph::Play));
    d.m_btnPlay->setToolTip(LoadString(pauseLook ? sid::kTipPause : sid::kTipPlay));
}

void EnableStopAndMute(CPlenvov10Dlg& d, bool enable)
{
    if (d.m_btnStop) {
        d.m_btnStop->setEnabled(enable);
        d.m_btnStop->setToolTip(LoadString(sid::kTipStop));
    }
    if (d.m_btnMute)
        d.m_btnMute->setEnabled(enable);
}

// Changes the button only; m_bMuted and the channel are the caller's to set.
void SetMuteLook(CPlenvov10Dlg& d, bool muted)
{
    if (!d.m_btnMute)
        return;
    d.m_btnMute->setIcon(PlayerIcon(muted ? PlayerGlyph::Mute : PlayerGlyph::Unmuted));
    d.m_btnMute->setToolTip(LoadString(sid::kTipMute));
}

} // namespace

// Prepares a fade that OnPlaybackTick carries out. With a volume of 0.5 the step is 0.05, and ten
// ticks of 30 ms lead from 0.05 to 0.5 in about 0.3 seconds. The step is taken from m_fVolume, so
// the volume must be settled before this call.
void CPlenvov10Dlg::FadeIn()
{
    PanelPlayer& p = Panel();
    m_fFadeStep = p.m_fVolume / 10.0f;
    p.m_fFadeLevel = 0.0f;
    m_nFadeSteps = 0;
    if (m_pFmodChannel)
        m_nFmodResult = m_pFmodChannel->SetVolume(0.01f);
    SetTimer(TIMER_FADE_IN, 30);
}

void CPlenvov10Dlg::StartPositionDisplay()
{
    // A negative duration is taken as 0; cast as it is, it would turn into a huge unsigned number.
    const unsigned ticks = panel::TicksOfDuration(static_cast<unsigned>(std::max(m_nDurationMs, 0)));
    SetTimer(TIMER_PLAYBACK_POSITION, 100);
    m_seekBar->SetScrollPos(0, false);
    m_seekBar->SetScrollRange(0, ticks, true);
    if (m_pTaskbarList) {
        // How many position ticks make one percent on the taskbar: 1800 ticks give 18. Below 100
        // ticks the quotient is 0, and OnPlaybackTick then moves on one percent at every tick.
        m_nTicksPerPercent = ticks / 100;
        m_pTaskbarList->SetProgressState(TBPF_NORMAL);
        m_pTaskbarList->SetProgressValue(1, 100);
        m_nTaskbarPercent = 1;
        m_nTaskbarTicks = 0;
    }
}

// A failed start: the stop that gives the working copy back, and the guards.
void CPlenvov10Dlg::AbandonPlay()
{
    StopPlayback();
    // Both guards were lowered by OnPlayPause; left down, the play guard would turn away every
    // later click.
    m_bCanPlay = 1;
    Panel().m_bPlayGuard = 1;
}

// One button for five situations: sound playing is faded out, paused sound resumes, a finished or
// stopped stream is replayed, a copy still being written is left alone, and otherwise a new stream
// is started. Whichever way is taken, both guards must be up again at the end.
void CPlenvov10Dlg::OnPlayPause()
{
    // Test and Normalize stopped the player to work on the working copy: a start
    // now would close their handle of it and move the file away under them.
    if (m_bOperationBusy || m_bConvertBusy)
        return;
    PanelPlayer& p = Panel();
    if (!p.initialised)
        InitFmod();
    // A call that arrives while an earlier one is still at work is turned away here.
    if (!p.m_bPlayGuard)
        return;
    p.m_bPlayGuard = 0;
    m_bCanPlay = 0;
    // No working copy means no file to play. The guards go up again before leaving.
    if (g_pszWorkingPath.isNull()) {
        m_bCanPlay = 1;
        p.m_bPlayGuard = 1;
        return;
    }
    RefreshChannelState(*this);

    if (m_bChannelPlaying && !m_bChannelPaused) {
        // Pause: fade out, then the fade's last tick pauses the channel.
        m_fFadeStep = p.m_fVolume / 10.0f;
        // The fade starts from the full volume: 0.8 goes down by 0.08 a tick, and the tick after
        // the tenth pauses the channel.
        p.m_fFadeLevel = p.m_fVolume;
        m_nFadeSteps = 0;
        SetTimer(TIMER_FADE_OUT, 30);
        if (m_pTaskbarList)
            m_pTaskbarList->SetProgressState(TBPF_PAUSED);
        // The position display rests while paused; the resume branch starts its timer again.
        KillTimer(TIMER_PLAYBACK_POSITION);
        SetPlayLook(*this, false);
        EnableStopAndMute(*this, true);
    } else if (m_bChannelPlaying && m_bChannelPaused) {
        // Resume with a fade from silence.
        KillTimer(TIMER_FADE_OUT);
        // The fade-out timer has been ended first, because its last tick would pause the channel
        // again right after this.
        m_nFmodResult = m_pFmodChannel->SetPaused(false);
        FadeIn();
        if (m_pTaskbarList)
            m_pTaskbarList->SetProgressState(TBPF_NORMAL);
        SetTimer(TIMER_PLAYBACK_POSITION, 100);
        SetPlayLook(*this, true);
        EnableStopAndMute(*this, true);
    } else if (m_bPlayStarted && p.sound) {
        // Replay the stream of this working copy.
        if (m_bChannelPaused)
            OnStop();
        // OnStop and the end of a track drop the channel but keep the stream and the play copy, so
        // a new channel is all a replay needs.
        m_seekBar->SetScrollPos(0, true);
        // For MP3 the length comes from the file's own summary, for the other types from the
        // opened stream.
        if (m_nFileType == FILE_TYPE_MP3)
            ReadMp3Duration();
        else
            m_nDurationMs = static_cast<int>(p.sound->LengthMs());
        StartPositionDisplay();
        std::unique_ptr<player::Channel> ch;
        m_nFmodResult = player::Channel::Play(*p.sound, &ch);
        // If Play gives no channel, the owner and the bare pointer below both become null, which
        // FadeIn and the timer code test for.
        p.channel = ch ? std::make_unique<SdlPlayerChannel>(std::move(ch)) : nullptr;
        m_pFmodChannel = p.channel.get();
        FadeIn();
        m_sliderVolume->setValue(m_nLevelVolume);
        SetPlayLook(*this, true);
        EnableStopAndMute(*this, true);
    } else if (g_bWorkerBusy.load() != 0) {
        // The working copy is still being written by the open's worker: taking
        // it as the play copy now would cut it short.
    } else if (!StartNewStream()) {
        return;
    }
    m_bCanPlay = 1;
    p.m_bPlayGuard = 1;
}

// The first Play of a working copy (branch 4): the play copy, the stream, the
// channel and the volume. False after a failure (reported, guards restored).
bool CPlenvov10Dlg::StartNewStream()
{
    PanelPlayer& p = Panel();
    // The channel goes before the sound it plays from. m_pFmodChannel is only a second name for
    // p.channel and must be cleared or set with it at every place.
    p.channel.reset();
    m_pFmodChannel = nullptr;
    p.sound.reset();
    TruncateWorkingFile();
    // Any other depth ends the start without a message, before the play copy is taken.
    if (m_nBitsPerSample != 8 && m_nBitsPerSample != 16 && m_nBitsPerSample != 24
        && m_nBitsPerSample != 32) {
        AbandonPlay();
        return false;
    }

    p.m_strPlayPath = m_nFileType == FILE_TYPE_MP3 ? QStringLiteral("temp.mp3") : QStringLiteral("temp.wav");
    // Only one play copy can be remembered. An earlier one has to go back to its place first, or
    // the way back would be overwritten.
    if (p.HasPlayCopy())
        StopPlayback();
    // The working copy moves under our own scratch name (a read-only source is
    // its own working copy and plays where it is).
    TruncateWorkingFile();
    std::uint32_t error = 0;
    const QString scratch = m_nSourceDriveType == 5 ? QString() : ScratchFolder();
    if (!player::TakePlayCopy(g_pszWorkingPath, scratch, p.m_strPlayPath, &p.m_playCopy, &error)) {
        // It fails only for a working copy that is gone; the copy is ours and never named.
        AfxMessageBox(LoadString(sid::kWorkingCopyGoneForPlay).arg(m_strOpenPath), MB_ICONERROR);
        AbandonPlay();
        return false;
    }
    // StopPlayback returns the copy to this remembered path and not to whatever g_pszWorkingPath
    // names by then.
    p.m_playCopyWorkingPath = g_pszWorkingPath;

    m_nFmodResult = player::Sound::Create(p.m_playCopy.playPath, &engine::PlayableWavLayout, &p.sound);
    // From here on the working copy has been taken for playing, so every failure must go through
    // AbandonPlay, which gives it back.
    if (m_nFmodResult != player::kOk) {
        ReportFmodError(m_nFmodResult);
        AbandonPlay();
        return false;
    }
    p.m_nSubSounds = 0;
    std::unique_ptr<player::Channel> ch;
    m_nFmodResult = player::Channel::Play(*p.sound, &ch);
    if (m_nFmodResult != player::kOk) {
        ReportFmodError(m_nFmodResult);
        AbandonPlay();
        return false;
    }
    p.channel = std::make_unique<SdlPlayerChannel>(std::move(ch));
    m_pFmodChannel = p.channel.get();

    // A volume of -1 means that nothing has been played yet. The exact comparison works because
    // the value is assigned and never calculated. The first Play then uses the remembered slider
    // value, 75 giving 0.75, or sets slider and volume to 10 percent if that is -1 too.
    if (p.m_fVolume == -1.0f) {
        if (m_nLevelVolume != -1) {
            p.m_fVolume = m_fFadeVolume = static_cast<float>(m_nLevelVolume) / 100.0f;
        } else {
            m_sliderVolume->setValue(10);
            p.m_fVolume = m_fFadeVolume = 0.1f;
            m_nLevelVolume = 10;
        }
    } else {
        // A fade or StopPlayback may have changed m_fVolume, so the user's last chosen volume is
        // taken.
        p.m_fVolume = m_fFadeVolume;
    }
    FadeIn();
    // setValue does not raise the action OnHScroll listens to; otherwise the channel would jump to
    // full volume and spoil the fade.
    m_sliderVolume->setValue(m_nLevelVolume);
    // Judges the result FadeIn left from its first SetVolume. A stolen channel or a stale handle
    // is let pass and does not end the start.
    if (m_nFmodResult != player::kOk && m_nFmodResult != player::kErrChannelStolen
        && m_nFmodResult != player::kErrInvalidHandle) {
        ReportFmodError(m_nFmodResult);
        AbandonPlay();
        return false;
    }
    // A duration found when the file was opened is kept; the stream's length only fills a gap.
    if (m_nDurationMs <= 0)
        m_nDurationMs = static_cast<int>(p.sound->LengthMs());
    StartPositionDisplay();
    m_bCanPlay = 1;
    // With this set and the stream kept, a later click takes the replay branch of OnPlayPause.
    m_bPlayStarted = 1;
    m_btnPlay->setEnabled(true);
    SetPlayLook(*this, true);
    EnableStopAndMute(*this, true);
    p.m_bPlayGuard = 1;
    return true;
}

// Ends the sound but keeps the stream and the play copy for a quick replay. Giving the file back
// is the work of StopPlayback.
void CPlenvov10Dlg::OnStop()
{
    PanelPlayer& p = Panel();
    // The mute is lifted while there is still a channel to lift it from, and the next Play starts
    // with the button and the flag cleared.
    if (m_bMuted) {
        if (m_pFmodChannel) {
            m_nFmodResult = p.channel->Sdl().SetMute(false);
            ReportFmodError(m_nFmodResult);
        }
        SetMuteLook(*this, false);
        m_bMuted = 0;
    }
    if (m_pTaskbarList)
        m_pTaskbarList->SetProgressState(TBPF_NOPROGRESS);
    KillTimer(TIMER_FADE_IN);
    KillTimer(TIMER_FADE_OUT);
    if (p.channel)
        p.channel->Sdl().Stop();
    // The owner is reset first and the bare pointer cleared straight after, so no timer tick can
    // come between them and find a dead channel.
    p.channel.reset();
    m_pFmodChannel = nullptr;
    KillTimer(TIMER_PLAYBACK_POSITION);
    m_seekBar->SetScrollPos(0, true);
    SetPlayLook(*this, false);
    EnableStopAndMute(*this, false);
    ResetPositionDisplay();
}

// The full stop: it remembers the volume, disables the buttons, closes channel and stream and
// moves the play copy back. With nothing loaded it only resets the buttons, the mute and the
// taskbar, so callers need not ask first.
void CPlenvov10Dlg::StopPlayback()
{
    PanelPlayer& p = Panel();
    RefreshChannelState(*this);
    if (m_pFmodChannel && p.m_fVolume != -1.0f) {
        // The channel's volume is read back only when no fade is under way. Three ticks into a
        // fade-in to 0.8 the channel stands at 0.24, and that would otherwise be kept as the
        // volume.
        if (m_nFadeSteps >= 10) {
            float v = p.m_fVolume;
            if (p.channel->Sdl().GetVolume(v) == player::kOk)
                p.m_fVolume = v;
        }
        if (m_sliderVolume)
            m_nLevelVolume = static_cast<short>(m_sliderVolume->value());
    }
    if (m_pTaskbarList)
        m_pTaskbarList->SetProgressState(TBPF_NOPROGRESS);
    for (QPushButton* b : {m_btnPlay, m_btnStop, m_btnMute})
        if (b)
            b->setEnabled(false);
    SetMuteLook(*this, false);
    // The channel is closed below, so the flag and the button are enough and the mute need not be
    // lifted on it.
    m_bMuted = 0;

    const bool played = m_bChannelPlaying || m_bChannelPaused;
    // All three are asked because after OnStop nothing plays, yet the stream and the play copy
    // still hold the file.
    if (played || p.HasPlayCopy() || p.sound) {
        KillTimer(TIMER_PLAYBACK_POSITION);
        KillTimer(TIMER_FADE_IN);
        KillTimer(TIMER_FADE_OUT);
        if (m_seekBar)
            m_seekBar->SetScrollPos(0, true);
        if (m_bChannelPlaying && !m_bChannelPaused)
            SetPlayLook(*this, false);
        // The channel and the stream close before the file moves back.
        if (p.channel)
            p.channel->Sdl().Stop();
        p.channel.reset();
        m_pFmodChannel = nullptr;
        p.sound.reset();
        if (p.HasPlayCopy()) {
            std::uint32_t error = 0;
            player::ReturnPlayCopy(p.m_playCopy, p.m_playCopyWorkingPath, &error);
            // Emptied once the file is back, so HasPlayCopy turns false and a second stop does not
            // try to return it again.
            p.m_playCopy = player::PlayCopy{};
        }
    }
}

void CPlenvov10Dlg::OnMute()
{
    PanelPlayer& p = Panel();
    if (!m_pFmodChannel)
        return;
    RefreshChannelState(*this);
    // A channel that has ended is not muted: the flag would be left set with nothing to apply it
    // to.
    if (!m_bChannelPlaying && !m_bChannelPaused)
        return;
    m_bMuted = m_bMuted ? 0 : 1;
    m_nFmodResult = p.channel->Sdl().SetMute(m_bMuted != 0);
    SetMuteLook(*this, m_bMuted != 0);
}

// Does for the volume commands what OnHScroll does for the slider. Moving the slider from code
// does not reach OnHScroll, so the channel and both stored volumes are set here; position 50 gives
// 0.5.
void CPlenvov10Dlg::ApplyVolumeStep(int position)
{
    m_sliderVolume->setValue(position);
    m_nLevelVolume = static_cast<short>(position);
    if (m_pFmodChannel) {
        const float volume = static_cast<float>(position) / 100.0f;
        m_nFmodResult = m_pFmodChannel->SetVolume(volume);
        Panel().m_fVolume = volume;
        m_fFadeVolume = volume;
    }
}

void CPlenvov10Dlg::OnVolumeUp()
{
    // The step starts from what the slider shows, so slider, keys and menus cannot drift apart.
    ApplyVolumeStep(panel::VolumeUp(m_sliderVolume->value()));
}

void CPlenvov10Dlg::OnVolumeDown()
{
    ApplyVolumeStep(panel::VolumeDown(m_sliderVolume->value()));
}

void CPlenvov10Dlg::ShowDuration()
{
    // An unknown, negative duration is shown as zero.
    const panel::TimeParts t = panel::SplitMs(static_cast<unsigned>(std::max(m_nDurationMs, 0)));
    SetTwoDigitText(t.minutes, GetLabel(IDC_LABEL_TOTAL_MIN));
    SetTwoDigitText(t.seconds, GetLabel(IDC_LABEL_TOTAL_SEC));
    SetTwoDigitText(t.hundredths, GetLabel(IDC_LABEL_TOTAL_HUNDREDTHS));
}

void CPlenvov10Dlg::SetPlayPositionMs(unsigned positionMs)
{
    // A seek with no channel open is dropped.
    if (Panel().channel)
        Panel().channel->Sdl().SetPositionMs(positionMs);
}

void CPlenvov10Dlg::ReadMp3Duration()
{
    // The length the open showed, read again the same way.
    DialogJobHost host(*this);
    const codecs::Mp3StreamSummary s = codecs::SummarizeMp3Stream(m_strFileName, &host);
    // An unreadable file keeps its duration.
    if (s.status == codecs::Mp3StreamSummary::Status::Ok)
        m_nDurationMs = s.durationMs;
}

// ---- the timers of playback ----

void CPlenvov10Dlg::OnPlaybackTick(unsigned id)
{
    // All three playback timers end up here, told apart by id. The channel state is refreshed at
    // every tick, and the test for the end of the track at the bottom runs for each of them.
    PanelPlayer& p = Panel();
    RefreshChannelState(*this);

    if (id == TIMER_PLAYBACK_POSITION && m_bChannelPlaying && m_bShowPlayPosition && m_pFmodChannel) {
        unsigned position = 0;
        m_nFmodResult = m_pFmodChannel->GetPositionMs(position);
        if (m_bSeekFollowsPlay) {
            // The bar counts in tenths of a second: 12340 ms gives 123. Anything under 100 ms
            // counts as 1, because the end-of-track test below takes 0 to mean that nothing was
            // playing.
            m_seekBar->SetScrollPos(static_cast<int>(std::max(position, 100u) / 100u), true);
            if (m_pTaskbarList) {
                // The taskbar counts ticks and does not look at the position, so after a jump the
                // percent has to be set from outside, which the seek bar can do through its host.
                ++m_nTaskbarTicks;
                if (m_nTaskbarTicks >= m_nTicksPerPercent) {
                    ++m_nTaskbarPercent;
                    m_pTaskbarList->SetProgressValue(m_nTaskbarPercent, 100);
                    m_nTaskbarTicks = 0;
                }
            }
        }
        const panel::TimeParts t = panel::SplitMs(position);
        SetTwoDigitText(t.minutes, GetLabel(IDC_LABEL_POS_MIN));
        SetTwoDigitText(t.seconds, GetLabel(IDC_LABEL_POS_SEC));
        SetTwoDigitText(t.hundredths, GetLabel(IDC_LABEL_POS_HUNDREDTHS));
    }

    // Fades: ten steps each; the tick after the tenth ends the fade (a fade out
    // then pauses the channel).
    if (id == TIMER_FADE_IN) {
        if (m_nFadeSteps < 10) {
            p.m_fFadeLevel += m_fFadeStep;
            if (m_pFmodChannel)
                m_nFmodResult = m_pFmodChannel->SetVolume(p.m_fFadeLevel);
            ++m_nFadeSteps;
        } else {
            KillTimer(TIMER_FADE_IN);
        }
    }
    if (id == TIMER_FADE_OUT) {
        if (m_nFadeSteps < 10) {
            // Ten rounded subtractions may end a little below zero, so the level is held at 0 when
            // it is passed to the channel.
            p.m_fFadeLevel -= m_fFadeStep;
            if (m_pFmodChannel)
                m_nFmodResult = m_pFmodChannel->SetVolume(std::max(p.m_fFadeLevel, 0.0f));
            ++m_nFadeSteps;
        } else {
            // The pause waits for this last tick so that the sound has faded before it stops.
            if (m_pFmodChannel)
                m_nFmodResult = m_pFmodChannel->SetPaused(true);
            KillTimer(TIMER_FADE_OUT);
        }
    }

    // End of the track: the channel ended while the seek bar still shows a position.
    if (m_pFmodChannel
        && ((!m_bChannelPlaying && !m_bChannelPaused) || (m_bPlayStarted && m_bChannelPaused && !m_bChannelPlaying))
        && m_seekBar->GetPosition() != 0) {
        SetPlayLook(*this, false);
        EnableStopAndMute(*this, false);
        SetMuteLook(*this, false);
        m_bMuted = 0;
        m_seekBar->SetScrollPos(100, true);
        m_seekBar->SetScrollPos(0, true);
        KillTimer(TIMER_PLAYBACK_POSITION);
        ResetPositionDisplay();
        // The ended channel is done with; the stream and the play copy stay.
        if (p.channel)
            p.channel->Sdl().Stop();
        p.channel.reset();
        // With the pointer cleared the block cannot run again for the same track.
        m_pFmodChannel = nullptr;
        // The channel had to go first: without one OnPlayPause sees neither playing nor paused and
        // takes its replay branch. If both replay and looping are set, replay wins.
        if (m_bReplay) {
            OnPlayPause();
        } else if (m_bLooping) {
            // Set only for the length of the call, so PlayNext can tell the end of a track from a
            // click.
            m_bAutoAdvance = 1;
            PlayNext();
            m_bAutoAdvance = 0;
        }
    }
}

void CPlenvov10Dlg::PlayNotifySound()
{
    // Played apart from the panel's own sound and channel, so the state of the player is not
    // touched.
    if (m_bBeep)
        player::PlaySoundAsync(player::NotifySoundPath(), &engine::PlayableWavLayout);
}
