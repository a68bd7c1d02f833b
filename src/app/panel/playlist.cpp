// The walk over the file list: Previous, Next, Shuffle, Repeat and Repeat All.
// A walk loads the chosen entry through LoadFile and, when something was playing
// (or a track ended in Repeat All mode), plays it once its worker is done.
#include "app/main_dialog.h"
#include "app/panel/panel_state.h"
#include "app/panel/playlist_walk.h"

#include "app/app_icons.h"
#include "platform/system/profile.h"

#include <QComboBox>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSet>

using namespace plenvo;

namespace {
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

int CPlenvov10Dlg::WalkPlaylist(bool forward)
{
    PanelPlayer& p = Panel();
    if (!m_comboFile)
        return 0;
    const auto random = [](int n) { return int(QRandomGenerator::global()->bounded(n)); };
    const bool shuffle = m_bShuffle != 0;
    // Each entry is tried once per walk: a choice that falls on an entry tried
    // already steps over it, and a list whose every entry failed ends the walk.
    QSet<QString> tried;
    const auto allTried = [&tried, this](const QStringList& list) {
        for (const QString& e : list) {
            if (!tried.contains(panel::ResolveEntry(e, m_strOutputFolder)))
                return false;
        }
        return true;
    };
    // A safety net only: every step tries an entry or steps over one.
    const qint64 n = m_comboFile->count() + 2;
    bool retried = false;
    int result = 0;
    for (qint64 steps = 0; steps < n * n; ++steps) {
        bool playing = false;
        if (m_pFmodChannel)
            m_pFmodChannel->IsPlaying(playing);
        QStringList list = Entries(m_comboFile);
        const int sel = panel::ChooseEntry(list, m_comboFile->currentIndex(), forward, shuffle,
                                           forward ? m_nNextIndex : m_nPrevIndex, p.m_walk, random);
        SetEntries(m_comboFile, list);
        if (sel < 0)
            break;
        m_comboFile->setCurrentIndex(sel);
        const QString entry = panel::ResolveEntry(list.at(sel), m_strOutputFolder);
        if (tried.contains(entry)) {
            if (allTried(list))
                break;
            continue;
        }
        tried.insert(entry);
        setFocus();
        m_bNavigating = 1;
        const int countBefore = m_comboFile->count();
        if (p.loadSelected ? p.loadSelected() : LoadFile(QString())) {
            // The play timer waits for the open's worker to finish the working copy.
            if (playing || m_bAutoAdvance)
                SetTimer(TIMER_PLAY_LOADED, 100);
            result = 1;
            break;
        }
        list = Entries(m_comboFile);
        int selection = m_comboFile->currentIndex();
        const panel::FailedLoad failed{m_strOutputFolder, m_strFileName, m_strPrevFileName, countBefore};
        const bool more = panel::RecoverAfterFailedLoad(list, selection, forward, shuffle, failed, p.m_walk);
        SetEntries(m_comboFile, list);
        if (!more)
            break;
        m_comboFile->setCurrentIndex(selection);
        // In Repeat All mode the retry plays what it loads even when nothing played.
        if (m_bLooping) {
            m_bAutoAdvance = 1;
            retried = true;
        }
    }
    if (retried)
        m_bAutoAdvance = 0;
    m_bNavigating = 0;
    return result;
}

int CPlenvov10Dlg::PlayNextEntry()
{
    return WalkPlaylist(true);
}

int CPlenvov10Dlg::PlayPrevious()
{
    return WalkPlaylist(false);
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
