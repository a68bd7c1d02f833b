// The walk over the file list: Previous, Next, Shuffle, Repeat and Repeat All.
// A walk loads the chosen entry through LoadFile and, when something was playing
// (or a track ended in Repeat All mode), plays it once its worker is done.
#include "app/main_dialog.h"
#include "app/panel/panel_state.h"
#include "app/panel/playlist_walk.h"

#include "app/app_icons.h"
#include "platform/events/pump.h"
#include "platform/system/profile.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QRandomGenerator>

using namespace plenvo;

namespace {
// The wait for the new file's worker gives up like every other worker wait.
constexpr qint64 kWorkerWaitCapMs = 800LL * 1000;

QStringList Entries(const QComboBox* combo)
{
    QStringList list;
    for (int i = 0; i < combo->count(); ++i)
        list << combo->itemText(i);
    return list;
}

void SetEntries(QComboBox* combo, const QStringList& list)
{
    if (Entries(combo) == list)
        return;
    combo->clear();
    combo->addItems(list);
}
} // namespace

int CPlenvov10Dlg::WalkPlaylist(bool forward, int attemptsLeft)
{
    PanelPlayer& p = Panel();
    bool playing = false;
    if (m_pFmodChannel)
        m_pFmodChannel->IsPlaying(playing);

    // One attempt per entry: a list whose every entry fails to load ends the walk.
    for (; attemptsLeft > 0; --attemptsLeft) {
        QStringList list = Entries(m_comboFile);
        const int sel = ChooseEntry(list, m_comboFile->currentIndex(), forward, m_bShuffle != 0, p.m_walk,
                                    [](int n) { return int(QRandomGenerator::global()->bounded(n)); });
        SetEntries(m_comboFile, list);
        if (sel < 0 || sel >= m_comboFile->count()) {
            p.m_bNavigating = 0;
            return 0;
        }
        m_comboFile->setCurrentIndex(sel);
        p.m_walk.nextIndex = sel + 1;
        p.m_walk.prevIndex = sel - 1;
        setFocus();
        p.m_bNavigating = 1;
        const int countBefore = m_comboFile->count();
        const int loaded = p.loadSelected ? p.loadSelected() : LoadFile(QString());
        if (loaded) {
            if (playing || m_bAutoAdvance) {
                QElapsedTimer waited;
                waited.start();
                while (g_bWorkerBusy.load() != 0 && !IsClosing() && waited.elapsed() < kWorkerWaitCapMs) {
                    MessagePump::WaitForEvents(50);
                    PumpMessagesAndCheckCancel();
                }
                SetTimer(TIMER_PLAY_LOADED, 100);
            }
            p.m_bNavigating = 0;
            return 1;
        }
        const int remaining = m_comboFile->count();
        if (remaining == 0)
            break;
        // Go on from the failed entry. When the loader dropped it (a deleted
        // file), its place holds the entry after it: Next starts one before.
        int from = std::min(sel, remaining - 1);
        if (remaining < countBefore && forward)
            from = sel > 0 ? sel - 1 : remaining - 1;
        m_comboFile->setCurrentIndex(from);
    }
    p.m_bNavigating = 0;
    return 0;
}

int CPlenvov10Dlg::PlayNextEntry()
{
    return WalkPlaylist(true, m_comboFile ? m_comboFile->count() : 0);
}

int CPlenvov10Dlg::PlayPrevious()
{
    return WalkPlaylist(false, m_comboFile ? m_comboFile->count() : 0);
}

void CPlenvov10Dlg::PlayNext()
{
    PlayNextEntry();
}

void CPlenvov10Dlg::OnNext()
{
    PlayNextEntry();
}

void CPlenvov10Dlg::OnPrevious()
{
    PlayPrevious();
}

void CPlenvov10Dlg::OnRepeat()
{
    m_bReplay = m_bReplay ? 0 : 1;
    if (m_btnRepeat) {
        m_btnRepeat->setCheckable(true);
        m_btnRepeat->setChecked(m_bReplay != 0);
    }
}

void CPlenvov10Dlg::OnShuffle()
{
    m_bShuffle = m_bShuffle ? 0 : 1;
    if (m_btnShuffle) {
        m_btnShuffle->setCheckable(true);
        m_btnShuffle->setChecked(m_bShuffle != 0);
    }
}

void CPlenvov10Dlg::OnRepeatAll()
{
    m_bLooping = m_bLooping ? 0 : 1;
    m_pApp->WriteProfileInt(QStringLiteral("Settings"), QStringLiteral("Looping"), m_bLooping);
}
