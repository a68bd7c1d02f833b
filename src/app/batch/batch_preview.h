#pragma once
// The Player page's preview of listed files: Play/Pause/Resume/Replay with fades,
// Stop, Previous/Next, the volume slider and the position bar with the time
// labels. It plays through the main window's sound system; files the player
// cannot stream are decoded first into a temporary WAV of our own (on a worker
// thread, the window staying responsive; list edits and Close wait for it).
#include "base/user_message.h"
#include "batch/preview/preview_decode.h"
#include "platform/player/sound_output.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

class CBatchXScrollBar;
class CXTListCtrlMenu;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;

namespace plenvo {
class BatchListModel;
}

class CBatchPreview : public QObject {
    Q_OBJECT
public:
    struct Controls {
        QPushButton* play = nullptr;     // 594
        QPushButton* stop = nullptr;     // 595
        QPushButton* previous = nullptr; // 599
        QPushButton* next = nullptr;     // 598
        QSlider* volume = nullptr;       // 596
        QLineEdit* fileName = nullptr;   // 597
        CBatchXScrollBar* bar = nullptr; // 592
        QLabel* minutes = nullptr;       // 604
        QLabel* colon = nullptr;         // 606
        QLabel* seconds = nullptr;       // 605
    };
    CBatchPreview(const Controls& controls, CXTListCtrlMenu* list, plenvo::BatchListModel* model,
                  QObject* parent = nullptr);
    ~CBatchPreview() override;

    // The sound system to play through (made ready on first use); the preview
    // keeps a system of its own only when none is given.
    std::function<plenvo::player::SoundSystem*()> soundSystem;
    // Shows a message (the batch window's seam).
    std::function<void(const plenvo::UserMessage&)> showMessage;
    // Before a row's file is played: false when it cannot be (the window has
    // said why); a file changed since it was listed is probed again meanwhile.
    std::function<bool(int row)> recheckRow;
    // Called when a decode asked to be given up (Close meanwhile) has ended.
    std::function<void()> afterAbandonedDecode;
    // The scratch folder for decoded previews (tests); the process's when empty.
    QString tempFolder;
    // The decode run on the worker; DecodePreviewToWav when empty (tests hold
    // one open to act while it runs).
    std::function<plenvo::batch::PreviewDecodeResult(const QString&, plenvo::batch::PreviewRoute, bool,
                                                     const QString&)>
        decode;

    // ---- entry points ----
    void OnPlay();
    void PlayCommand() { OnPlay(); }
    void OnStop();
    void StopCommand() { OnStop(); }
    void OnNext();
    void OnPrevious();
    void VolumeUp();
    void VolumeDown();
    void OnVolumeSlider(int position);
    void StopPreview();
    void SetPreviewFile(const QString& path);
    void ReleasePreviewStream();
    bool IsPlayEnabled() const;
    bool IsStopEnabled() const;
    // Timer ticks by id: 1 command state, 3 position, 4 fade in, 5 fade out.
    void OnTimer(int id);

    // A decode runs: list edits and Close wait for it.
    bool IsDecoding() const { return m_bDecoding; }
    // Close came during a decode: the decoded file is thrown away when it ends
    // (so it is when a stop or a removal of rows comes meanwhile).
    void AbandonDecode() { m_bAbandonDecode = true; }
    // The window closes: playback ends, the stream and the temporary go.
    void OnWindowClosing();
    // Rows are about to be removed; all: every row.
    void BeforeRowsRemoved(const QStringList& paths, bool all);
    void OnRowsAdding();
    void OnRowsAdded();

    plenvo::player::Channel* Channel() const { return m_pPreviewChannel.get(); }
    const QString& TempFile() const { return m_temp.path(); }

    // ---- state (names as the program knows them) ----
    int m_nFmodResult = 0;
    int m_nSubSounds = 0;
    bool m_bIsPlaying = false;
    bool m_bIsPaused = false;
    float m_fVolume = -1.0f;
    float m_fChosenVolume = -1.0f;
    float m_fFadeLevel = 0.0f;
    float m_fFadeStep = 0.0f;
    int m_nFadeTicks = 10;
    int m_nVolumePos = -1;
    quint32 m_nPreviewDurationMs = 0;
    int m_bPlayReady = 1;
    int m_bPlayerEnabled = 1;
    int m_bUpdateTime = 1;
    int m_bUpdatePosBar = 1;
    int m_bStarted = 0;
    QString m_strPreviewFile;
    QString m_strLastPlayedFile;
    int m_bPreviewIsMp4 = 0;
    int m_nBatchType = 0;
    bool m_bPauseLook = false;

private:
    void Refresh();
    bool Start();
    void Pause();
    void Resume();
    void Replay();
    void FadeIn();
    void SetVolumeStep(int position);
    void EndTimersAndRewindBar();
    void SetPlayLook(bool pauseLook);
    void EnableStop(bool enable);
    void LookupPreviewDuration();
    void ResetPositionBar();
    bool ShowFmodError();
    // Runs the decode on a worker thread while this thread handles events.
    plenvo::batch::PreviewDecodeResult RunDecode(plenvo::batch::PreviewRoute route);
    QString SelectRowToPlay();
    void SelectNeighbour(int delta);
    int ListRowCount() const;
    plenvo::player::SoundSystem* System();

    Controls m_c;
    QPointer<CXTListCtrlMenu> m_list;
    plenvo::BatchListModel* m_model;
    std::unique_ptr<plenvo::player::SoundSystem> m_ownSystem;
    std::unique_ptr<plenvo::player::Sound> m_pPreviewStream;
    std::unique_ptr<plenvo::player::Channel> m_pPreviewChannel;
    plenvo::batch::PreviewTempFile m_temp;
    bool m_bDecoding = false;
    bool m_bAbandonDecode = false;
    QTimer m_timer1, m_timer3, m_timer4, m_timer5;
};
