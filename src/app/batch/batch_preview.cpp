/*
 * Plays the selected list file and keeps the buttons, time labels and position bar in step with
 * it. OnPlay reads the channel's state through Refresh, then pauses, resumes, replays the loaded
 * sound or starts afresh; Start may first have a worker thread decode the file into a temporary
 * WAV. Events are still handled during that decode, so m_bDecoding and m_bAbandonDecode keep the
 * other entry points off the file until it ends. The four timers all end up in OnTimer, where the
 * two fades share one level, step and tick count, so starting one stops the other.
 */
#include "app/batch/batch_preview.h"

#include "app/app_icons.h"
#include "app/batch/batch_list_view.h"
#include "app/batch/batch_position_bar.h"
#include "base/string_ids.h"
#include "base/string_table.h"
#include "batch/batch_list_model.h"
#include "batch/preview/preview_rules.h"
#include "engine/wav_file.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>

#include <atomic>
#include <thread>

using namespace plenvo;
using namespace plenvo::batch;
namespace player = plenvo::player;

CBatchPreview::CBatchPreview(const Controls& controls, CXTListCtrlMenu* list, BatchListModel* model,
                             QObject* parent)
    : QObject(parent), m_c(controls), m_list(list), m_model(model)
{
    if (m_c.play)
        connect(m_c.play, &QPushButton::clicked, this, &CBatchPreview::OnPlay);
    if (m_c.stop)
        connect(m_c.stop, &QPushButton::clicked, this, &CBatchPreview::OnStop);
    if (m_c.next)
        connect(m_c.next, &QPushButton::clicked, this, &CBatchPreview::OnNext);
    if (m_c.previous)
        connect(m_c.previous, &QPushButton::clicked, this, &CBatchPreview::OnPrevious);
    if (m_c.volume) {
        // Every move by the user (drag, click, keys); the program's own setValue is none.
        connect(m_c.volume, &QAbstractSlider::actionTriggered, this,
                [this] { OnVolumeSlider(m_c.volume->sliderPosition()); });
    }
    if (m_c.bar) {
        // The bar gets functions instead of a channel pointer because Start and Replay replace the
        // channel: a call gives the channel of that moment, or null after a stop. The two flags it
        // switches are read on OnTimer's position tick.
        m_c.bar->AttachPlayer({[this] { return m_pPreviewChannel.get(); },
                               [this](bool on) { m_bUpdatePosBar = on ? 1 : 0; },
                               [this](bool on) { m_bUpdateTime = on ? 1 : 0; },
                               [this] { OnStop(); }});
    }
    if (m_c.colon)
        m_c.colon->setText(QStringLiteral(":"));
    const struct {
        QTimer* timer;
        int id;
        int ms;
    } timers[] = {{&m_timer1, 1, 1000}, {&m_timer3, 3, 100}, {&m_timer4, 4, 30}, {&m_timer5, 5, 30}};
    for (const auto& t : timers) {
        t.timer->setInterval(t.ms);
        const int id = t.id;
        connect(t.timer, &QTimer::timeout, this, [this, id] { OnTimer(id); });
    }
    m_timer1.start();
    SetPlayLook(false);
    EnableStop(false);
}

CBatchPreview::~CBatchPreview()
{
    // The channel goes before the sound and the sound before its file.
    m_pPreviewChannel.reset();
    m_pPreviewStream.reset();
}

player::SoundSystem* CBatchPreview::System()
{
    // A given function decides alone, even when it returns null. Otherwise a system of our own is
    // made on the first call and kept even if Init failed; later calls then return null without
    // trying again. Init's result goes to m_nFmodResult, from which OnPlay makes its message.
    if (soundSystem)
        return soundSystem();
    if (!m_ownSystem) {
        m_ownSystem = std::make_unique<player::SoundSystem>();
        m_nFmodResult = m_ownSystem->Init();
    }
    return m_ownSystem->IsInitialised() ? m_ownSystem.get() : nullptr;
}

// ---- helpers ---------------------------------------------------------------------

void CBatchPreview::Refresh()
{
    // Without a channel both stay false. A paused channel is expected to report playing as well:
    // OnPlay resumes only when both flags are set.
    bool playing = false, paused = false;
    if (m_pPreviewChannel) {
        m_pPreviewChannel->IsPlaying(playing);
        m_pPreviewChannel->GetPaused(paused);
    }
    m_bIsPlaying = playing;
    m_bIsPaused = paused;
}

void CBatchPreview::SetPlayLook(bool pauseLook)
{
    m_bPauseLook = pauseLook;
    if (!m_c.play)
        return;
    m_c.play->setIcon(PlayerIcon(pauseLook ? PlayerGlyph::Pause : PlayerGlyph::Play));
    m_c.play->setToolTip(LoadString(pauseLook ? sid::kTipPause : sid::kTipPlay));
}

void CBatchPreview::EnableStop(bool enable)
{
    if (!m_c.stop)
        return;
    m_c.stop->setEnabled(enable);
    if (enable)
        m_c.stop->setToolTip(LoadString(sid::kTipStop));
}

bool CBatchPreview::ShowFmodError()
{
    if (m_nFmodResult == player::kOk)
        return false;
    UserMessage m;
    m.form = UserMessage::Form::TextDetail;
    m.id = sid::kSorryBut;
    m.path = player::ErrorText(m_nFmodResult);
    m.icon = UserMessage::Icon::Warning;
    if (showMessage)
        showMessage(m);
    return true;
}

void CBatchPreview::LookupPreviewDuration()
{
    if (!m_model)
        return;
    // The first row with the path wins; with no match the duration stays as it was. A negative
    // duration is taken as 0, because -1 turned into quint32 would be 4294967295.
    for (int row = 0; row < m_model->fileRowCount(); ++row) {
        if (m_model->rowPath(row) == m_strPreviewFile) {
            m_nPreviewDurationMs = quint32(std::max<qint64>(0, m_model->entry(row).durationMs));
            return;
        }
    }
}

void CBatchPreview::ResetPositionBar()
{
    if (!m_c.bar)
        return;
    m_c.bar->SetScrollPos(0);
    m_c.bar->SetScrollRange(0, PositionBarMaximum(m_nPreviewDurationMs));
}

int CBatchPreview::ListRowCount() const
{
    return m_model ? m_model->fileRowCount() : 0;
}

QString CBatchPreview::SelectRowToPlay()
{
    if (!m_model || !m_list || m_model->fileRowCount() == 0)
        return {};
    int row = m_list->FirstSelectedRow();
    if (!m_model->isFileRow(row)) {
        row = 0;
        m_list->SelectRow(row);
    }
    return m_model->rowPath(row);
}

void CBatchPreview::SelectNeighbour(int delta)
{
    const int count = ListRowCount();
    if (!m_list || count == 0)
        return;
    // With no file row selected, the start is chosen so that the step lands on an end: of 5 rows,
    // Next goes from 4 to 0 and Previous from 0 to 4.
    int row = m_list->FirstSelectedRow();
    if (!m_model->isFileRow(row))
        row = delta > 0 ? count - 1 : 0;
    // C++ keeps the sign of a remainder, so count is added before the second %: row 0 with delta
    // -1 and 5 rows gives -1 + 5 = 4.
    m_list->SelectRow(((row + delta) % count + count) % count);
}

// ---- Play ------------------------------------------------------------------------

void CBatchPreview::OnPlay()
{
    if (!System()) {
        if (m_nFmodResult == player::kOk)
            m_nFmodResult = player::kErrInitialisation;
        ShowFmodError();
        return;
    }
    // Start handles events while it decodes, so a second Play can arrive inside the first; it is
    // dropped here.
    if (!m_bPlayReady)
        return;
    m_bPlayReady = 0;
    m_bPlayerEnabled = 0;
    Refresh();
    // Pause and resume apply to the file last started. Replay is for a loaded sound that has ended
    // or was stopped, and does not look at the selection; OnNext, OnPrevious and the row hooks
    // clear m_bStarted to get to Start instead.
    const bool same = m_strLastPlayedFile == m_strPreviewFile;
    if (m_bIsPlaying && !m_bIsPaused && same) {
        Pause();
    } else if (m_bIsPlaying && m_bIsPaused && same) {
        Resume();
    } else if (m_bStarted && !m_bIsPlaying) {
        Replay();
    } else if (!Start()) {
        // Frees whatever Start had opened before it failed. It also disables the Play button,
        // which the command timer enables again once m_bPlayerEnabled is raised below.
        StopPreview();
        m_bPlayReady = 1;
        // A file that would not play leaves the player usable for the others.
        m_bPlayerEnabled = 1;
        // The flag is lowered before the call, so that a Play made from the callback does not find
        // its own decode given up.
        if (m_bAbandonDecode) {
            m_bAbandonDecode = false;
            if (afterAbandonedDecode)
                afterAbandonedDecode();
        }
        return;
    }
    m_bPlayReady = 1;
}

void CBatchPreview::Pause()
{
    // The sound is faded out before it is paused: at volume 0.5 each tick takes off 0.05, and the
    // tick after the tenth pauses the channel in OnTimer. The position timer stops now, so the bar
    // stands still during the fade.
    m_fFadeStep = m_fVolume / 10;
    m_fFadeLevel = m_fVolume;
    m_nFadeTicks = 0;
    m_timer4.stop();
    m_timer5.start();
    m_timer3.stop();
    SetPlayLook(false);
    EnableStop(true);
    m_bPlayerEnabled = 1;
}

void CBatchPreview::FadeIn()
{
    m_fFadeStep = m_fVolume / 10;
    m_fFadeLevel = 0;
    m_nFadeTicks = 0;
    m_nFmodResult = m_pPreviewChannel ? m_pPreviewChannel->SetVolume(0.01f) : player::kErrInvalidHandle;
    // A fade-out still under way would end by pausing the channel, so it is stopped before this
    // fade starts.
    m_timer5.stop();
    m_timer4.start();
}

void CBatchPreview::Resume()
{
    m_pPreviewChannel->SetPaused(false);
    FadeIn();
    m_timer3.start();
    SetPlayLook(true);
    EnableStop(true);
    m_bPlayerEnabled = 1;
}

void CBatchPreview::Replay()
{
    Refresh();
    if (m_bIsPaused)
        OnStop();
    LookupPreviewDuration();
    m_timer3.start();
    ResetPositionBar();
    m_pPreviewChannel.reset();
    if (m_pPreviewStream)
        player::Channel::Play(*m_pPreviewStream, &m_pPreviewChannel);
    FadeIn();
    if (m_c.volume && m_nVolumePos >= 0)
        m_c.volume->setValue(m_nVolumePos);
    SetPlayLook(true);
    EnableStop(true);
    m_bPlayerEnabled = 1;
}

PreviewDecodeResult CBatchPreview::RunDecode(PreviewRoute route)
{
    PreviewDecodeResult result;
    std::atomic<bool> done{false};
    // Copies for the worker: this thread goes on handling events, which may change the members
    // during the decode.
    const QString source = m_strPreviewFile;
    const QString temp = m_temp.path();
    const bool mp4 = m_bPreviewIsMp4 != 0;
    m_bDecoding = true;
    for (QPushButton* b : {m_c.play, m_c.next, m_c.previous})
        if (b)
            b->setEnabled(false);
    const auto run = decode ? decode : DecodePreviewToWav;
    std::thread worker([&] {
        result = run(source, route, mp4, temp);
        // Set after the result is written and before the wake-up is queued. The other way round,
        // the waiting thread could wake, find done still false and sleep again with nothing more
        // to wake it.
        done = true;
        // Wakes the wait below.
        QMetaObject::invokeMethod(this, [] {}, Qt::QueuedConnection);
    });
    while (!done.load())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    worker.join();
    m_bDecoding = false;
    return result;
}

bool CBatchPreview::Start()
{
    if (m_bIsPlaying)
        OnStop();
    m_strPreviewFile = SelectRowToPlay();
    m_strLastPlayedFile = m_strPreviewFile;
    if (m_c.fileName)
        m_c.fileName->setText(QFileInfo(m_strPreviewFile).fileName());
    if (m_strPreviewFile.isEmpty())
        return false;
    m_pPreviewChannel.reset();
    m_pPreviewStream.reset();
    m_temp.remove();

    int tag = 0;
    for (int row = 0; m_model && row < m_model->fileRowCount(); ++row) {
        if (m_model->rowPath(row) == m_strPreviewFile) {
            // The check comes before the entry is read, since it may probe the file again, and the
            // type and tag read below pick the route.
            if (recheckRow && !recheckRow(row))
                return false;
            const BatchFileInfo& e = m_model->entry(row);
            m_bPreviewIsMp4 = e.mp4Container ? 1 : 0;
            m_nBatchType = e.fileType;
            tag = e.wavFormatTag;
            break;
        }
    }
    const PreviewRoute route = PreviewRouteFor(m_nBatchType, tag);
    QString playPath = m_strPreviewFile;
    if (route != PreviewRoute::Direct) {
        if (!m_temp.create(m_strPreviewFile, tempFolder)) {
            if (showMessage)
                showMessage(FileTextMessage(sid::kCannotBeCreated, m_strPreviewFile));
            return false;
        }
        const PreviewDecodeResult decoded = RunDecode(route);
        // Tested before the message, so a decode given up ends in silence; OnPlay lowers the flag
        // afterwards.
        if (m_bAbandonDecode) {
            m_temp.remove();
            return false;
        }
        if (!decoded.message.isNone() && showMessage)
            showMessage(decoded.message);
        if (!decoded.ok) {
            m_temp.remove();
            return false;
        }
        playPath = m_temp.path();
    }

    m_nFmodResult = player::Sound::Create(playPath, &engine::PlayableWavLayout, &m_pPreviewStream);
    if (ShowFmodError())
        return false;
    m_nSubSounds = 0;
    m_nFmodResult = player::Channel::Play(*m_pPreviewStream, &m_pPreviewChannel);
    if (ShowFmodError())
        return false;

    // -1 marks a value not yet set. With neither set, the preview starts at slider 10, volume 0.1.
    // With just the slider moved, position 35 gives 0.35. Later starts fade to m_fChosenVolume,
    // since m_fVolume may have been changed by the keys or read back from the channel.
    if (m_fVolume == -1.0f && m_nVolumePos == -1) {
        m_nVolumePos = 10;
        if (m_c.volume)
            m_c.volume->setValue(10);
        m_fVolume = m_fChosenVolume = 0.1f;
        FadeIn();
    } else if (m_fVolume == -1.0f) {
        m_fVolume = m_fChosenVolume = float(m_nVolumePos) / 100.0f;
        FadeIn();
        if (m_c.volume)
            m_c.volume->setValue(m_nVolumePos);
    } else {
        m_fVolume = m_fChosenVolume;
        FadeIn();
        if (m_c.volume)
            m_c.volume->setValue(m_nVolumePos);
    }
    LookupPreviewDuration();
    if (m_nPreviewDurationMs == 0)
        m_nPreviewDurationMs = m_pPreviewStream->LengthMs();
    // By now this is the result of SetVolume in FadeIn. An invalid handle or a stolen channel does
    // not count as a failed start.
    if (m_nFmodResult != player::kOk && m_nFmodResult != player::kErrInvalidHandle
        && m_nFmodResult != player::kErrChannelStolen) {
        ShowFmodError();
        return false;
    }
    m_timer3.start();
    ResetPositionBar();
    m_bPlayerEnabled = 1;
    m_bStarted = 1;
    if (m_c.play)
        m_c.play->setEnabled(true);
    SetPlayLook(true);
    EnableStop(true);
    return true;
}

// ---- Stop and the rest -----------------------------------------------------------

void CBatchPreview::OnStop()
{
    // The sound and m_bStarted are kept, so the next Play takes the Replay branch.
    if (m_pPreviewChannel) {
        m_pPreviewChannel->Stop();
        m_pPreviewChannel.reset();
    }
    EndTimersAndRewindBar();
    SetPlayLook(false);
    EnableStop(false);
}

// Position and fade timers off (a fade cut short counts as done), bar at 0.
void CBatchPreview::EndTimersAndRewindBar()
{
    m_timer3.stop();
    m_timer4.stop();
    m_timer5.stop();
    m_nFadeTicks = 10;
    if (m_c.bar)
        m_c.bar->SetScrollPos(0);
}

void CBatchPreview::StopPreview()
{
    if (m_bDecoding) {
        // The file being decoded is the worker's until it ends; then it is dropped.
        m_bAbandonDecode = true;
        return;
    }
    Refresh();
    if (m_pPreviewChannel && m_fVolume != -1.0f) {
        // Read back only when no fade runs; otherwise a passing level would be taken for the
        // volume, such as 0.2 at the fourth tick of a fade in to 0.5.
        if (m_nFadeTicks == 10) {
            float v = m_fVolume;
            if (m_pPreviewChannel->GetVolume(v) == player::kOk)
                m_fVolume = v;
        }
        if (m_c.volume)
            m_nVolumePos = m_c.volume->value();
    }
    if (m_c.play)
        m_c.play->setEnabled(false);
    EnableStop(false);
    if (m_bIsPlaying || m_bIsPaused) {
        EndTimersAndRewindBar();
        m_pPreviewChannel->Stop();
        if (!m_bIsPaused)
            SetPlayLook(false);
    }
    m_pPreviewChannel.reset();
    m_pPreviewStream.reset();
    // The decoded file served this stream only.
    m_temp.remove();
    m_bStarted = 0;
}

void CBatchPreview::OnNext()
{
    if (m_bDecoding)
        return;
    // The selection moves first because Start reads it through SelectRowToPlay. StopPreview then
    // leaves no channel and m_bStarted at 0, so OnPlay has no other branch to take.
    SelectNeighbour(1);
    StopPreview();
    m_bStarted = 0;
    OnPlay();
}

void CBatchPreview::OnPrevious()
{
    if (m_bDecoding)
        return;
    SelectNeighbour(-1);
    StopPreview();
    m_bStarted = 0;
    OnPlay();
}

void CBatchPreview::OnVolumeSlider(int position)
{
    // Kept even without a channel, so a slider moved before the first Play sets its volume. With a
    // channel, the volume for later starts changes only if SetVolume succeeded.
    m_nVolumePos = position;
    if (!m_pPreviewChannel)
        return;
    m_nFmodResult = m_pPreviewChannel->SetVolume(float(position) / 100.0f);
    if (ShowFmodError())
        return;
    m_fVolume = m_fChosenVolume = float(position) / 100.0f;
}

void CBatchPreview::VolumeUp()
{
    SetVolumeStep(VolumeStepUp(m_c.volume ? m_c.volume->value() : std::max(0, m_nVolumePos)));
}

void CBatchPreview::VolumeDown()
{
    SetVolumeStep(VolumeStepDown(m_c.volume ? m_c.volume->value() : std::max(0, m_nVolumePos)));
}

// The keys' volume: the slider and the channel, not the volume a start fades to.
void CBatchPreview::SetVolumeStep(int position)
{
    if (m_c.volume)
        m_c.volume->setValue(position);
    m_nVolumePos = position;
    if (m_pPreviewChannel) {
        m_nFmodResult = m_pPreviewChannel->SetVolume(float(position) / 100.0f);
        m_fVolume = float(position) / 100.0f;
    }
}

void CBatchPreview::SetPreviewFile(const QString& path)
{
    if (m_bDecoding)
        return;
    // While a preview plays or is paused, m_strPreviewFile names its file and OnPlay compares
    // against it, so it is not replaced.
    Refresh();
    if (m_pPreviewChannel && (m_bIsPlaying || m_bIsPaused))
        return;
    m_strPreviewFile = path;
    if (m_c.fileName)
        m_c.fileName->setText(QFileInfo(path).fileName());
}

void CBatchPreview::ReleasePreviewStream()
{
    if (m_bDecoding) {
        m_bAbandonDecode = true;
        return;
    }
    if (m_c.fileName)
        m_c.fileName->clear();
    m_strPreviewFile.clear();
    m_pPreviewChannel.reset();
    m_pPreviewStream.reset();
    m_temp.remove();
}

bool CBatchPreview::IsPlayEnabled() const
{
    return !m_bDecoding && ListRowCount() > 0 && m_bPlayerEnabled;
}

bool CBatchPreview::IsStopEnabled() const
{
    return m_c.stop ? m_c.stop->isEnabled() : m_pPreviewChannel != nullptr;
}

void CBatchPreview::OnTimer(int id)
{
    if (id == 1) {
        const bool enable = ListRowCount() > 0 && m_bPlayerEnabled && !m_bDecoding;
        for (QPushButton* b : {m_c.play, m_c.next, m_c.previous})
            if (b)
                b->setEnabled(enable);
    }
    Refresh();
    if (id == 3 && m_bIsPlaying && m_bUpdateTime) {
        unsigned position = 0;
        if (m_pPreviewChannel->GetPositionMs(position) != player::kOk)
            position = 0;
        if (m_bUpdatePosBar && m_c.bar)
            m_c.bar->SetScrollPos(PositionBarValue(position));
        const QString minutes = PreviewMinutesText(position);
        const QString seconds = PreviewSecondsText(position);
        if (m_c.minutes && m_c.minutes->text() != minutes)
            m_c.minutes->setText(minutes);
        if (m_c.seconds && m_c.seconds->text() != seconds)
            m_c.seconds->setText(seconds);
    }
    if (id == 4) {
        // Ten steps bring the level to m_fVolume, for 0.3 in steps of 0.03; the eleventh tick ends
        // the timer.
        if (m_nFadeTicks >= 10) {
            m_timer4.stop();
        } else {
            m_fFadeLevel += m_fFadeStep;
            if (m_pPreviewChannel)
                m_pPreviewChannel->SetVolume(m_fFadeLevel);
            ++m_nFadeTicks;
        }
    }
    if (id == 5) {
        if (m_nFadeTicks >= 10) {
            if (m_pPreviewChannel)
                m_pPreviewChannel->SetPaused(true);
            m_timer5.stop();
        } else {
            m_fFadeLevel = std::max(0.0f, m_fFadeLevel - m_fFadeStep);
            if (m_pPreviewChannel)
                m_pPreviewChannel->SetVolume(m_fFadeLevel);
            ++m_nFadeTicks;
        }
    }
    // The end of the file: the next Play replays it.
    if (m_pPreviewChannel && !m_bIsPlaying && (!m_bIsPaused || m_bStarted) && m_c.bar
        && m_c.bar->GetPosition() != 0) {
        // OnStop deletes the channel, so one that is still there but not playing has run to its
        // end. The bar's position serves as the latch: put back to 0 below, it keeps later ticks
        // out.
        SetPlayLook(false);
        EnableStop(false);
        m_c.bar->SetScrollPos(100);
        m_c.bar->SetScrollPos(0);
        m_timer3.stop();
    }
}

// ---- the window's hooks ------------------------------------------------------------

void CBatchPreview::OnWindowClosing()
{
    // OnStop drops the channel, so StopPreview finds nothing playing and frees the sound and the
    // temporary file. During a decode it just marks that decode as given up.
    OnStop();
    StopPreview();
    m_timer1.stop();
}

void CBatchPreview::BeforeRowsRemoved(const QStringList& paths, bool all)
{
    // The buttons stay disabled until the flag is raised again, as OnRowsAdded does. The shown
    // name is cleared as well when the file last started is among the removed rows.
    m_bPlayerEnabled = 0;
    m_bStarted = 0;
    StopPreview();
    if (all || paths.contains(m_strLastPlayedFile))
        ReleasePreviewStream();
}

void CBatchPreview::OnRowsAdding()
{
    m_bPlayerEnabled = 0;
    m_bStarted = 0;
}

void CBatchPreview::OnRowsAdded()
{
    m_bPlayerEnabled = 1;
    OnTimer(1);
}
