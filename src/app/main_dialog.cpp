// The main dialog: construction, the exit procedure, the close box and the
// dispatch of commands.
#include "base/string_ids.h"
#include "app/main_dialog.h"
#include "app/shell/animation_dialog.h"

#include <QAction>
#include <QApplication>
#include <QShortcut>
#include <QCloseEvent>
#include <QComboBox>
#include <QMetaObject>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QToolBar>

#include "app/app_icons.h"
#include "app/save/save_tags.h"
#include "app/globals.h"
#include "app/open/document_copies.h"
#include "platform/system/file_ops.h"
#include "platform/system/mapped_file.h"
#include "platform/system/profile.h"
#include "base/string_table.h"
#include "ui/message_box.h"

using namespace plenvo;

CPlenvov10Dlg::CPlenvov10Dlg(Profile* profile, const QString& dataFolder, QWidget* parent)
    : WindowBase(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                             Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
{
    m_pApp = profile ? profile : &Profile::app();
    g_bWorkerBusy.store(0);
    setWindowTitle(LoadString(sid::kAppTitle));

    // Interface language first: every text loaded from here on comes from it.
    ReadLanguage();
    if (m_strLanguage == QLatin1String("ru"))
        shell::ShowStartAnimation();
    setWindowIcon(AppIcon());
    m_nAllocGranularity = static_cast<int>(AllocationGranularity());
    ReadStartupSettings(dataFolder);
    m_nProcessors = std::max(1, QThread::idealThreadCount());
}

CPlenvov10Dlg::~CPlenvov10Dlg()
{
    if (g_pMainDialog == this)
        g_pMainDialog = nullptr;
    if (g_pTaskbarList == m_pTaskbarList.get())
        g_pTaskbarList = nullptr;
}

// ---- exit ----

void CPlenvov10Dlg::OnExit()
{
    if (m_bOperationBusy || m_bConvertBusy) {
        // The running job stops at its next check; its end runs the exit procedure.
        m_bExitRequested = 1;
        return;
    }
    ExitApplication();
}

void CPlenvov10Dlg::ExitApplication()
{
    if (m_bClosing)
        return;
    StopPlayback();
    TruncateWorkingFile();
    // Unsaved changes: Cancel (or a save that failed) keeps the program running.
    if (!m_bQuietExit && AskToSaveChanges() == IDCANCEL)
        return;

    // Workers end before the files they use go (their destruction joins them).
    m_pWavCopyWorker.reset();
    m_pApeDecodeJob.reset();
    m_pAcmDecodeWorker.reset();

    KillTimer(TIMER_UI_STATE);
    KillTimer(TIMER_PLAYBACK_POSITION);
    if (g_pTaskbarList == m_pTaskbarList.get())
        g_pTaskbarList = nullptr;
    m_pTaskbarList.reset();

    // The copies made for the open file go, never the file itself (even where it
    // is its own working copy: a read-only medium), nor what is no longer the
    // file made at a copy's name (another stick at the folder).
    RemoveDocumentCopies(*this);
    for (const QString& path : {g_pszOldBackupPath, m_strTempWorkPath, m_str16BitCopyPath})
        RemoveDocumentCopy(*this, path);
    g_pszOldBackupPath = QString();
    // The cover preview files of the tags read for a save.
    if (m_pSaveTags)
        tags::ClearTagStore(m_pSaveTags->store);

    m_pApp->WriteProfileInt(QStringLiteral("Settings"), QStringLiteral("LevelVolume"),
                            m_nLevelVolume);
    m_pApp->Sync();

    // The exit may be reached from deep inside a long operation (its end-of-operation
    // reset); the dialog is closed only once those loops have unwound.
    m_bClosing = true;
    QMetaObject::invokeMethod(this, &CPlenvov10Dlg::FinishExit, Qt::QueuedConnection);
}

void CPlenvov10Dlg::OnTerminationSignal()
{
    m_bQuietExit = true;
    // Nobody is left to answer: from here on no box holds the exit up.
    SetMessageBoxesDismissed(true);
    const bool busy = m_bOperationBusy || m_bConvertBusy || m_bSaving || g_bWorkerBusy.load() != 0;
    // The boxes and windows open end first, innermost first, as their Cancel
    // does; one that stays open (a job's progress) is ended once no job needs it.
    const bool modalOpen = RejectModalWindows(this, !busy);
    if (m_bClosing)
        return;
    if (modalOpen || busy) {
        // Their loops unwind first: a job stops at its next check and its end
        // runs the exit procedure; what ends without looking at the request is
        // waited for here.
        m_bStopRequested = 1;
        m_bExitRequested = 1;
        QTimer::singleShot(100, this, [this] { OnTerminationSignal(); });
        return;
    }
    ExitApplication();
}

void CPlenvov10Dlg::FinishExit()
{
    if (m_bQuietExit) {
        // A box or window open when the signal came must not hold the exit up.
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w != this && w->isVisible())
                w->close();
        }
    }
    KillAllTimers();
    if (g_hMainWnd == this)
        g_hMainWnd = nullptr;
    QDialog::done(QDialog::Accepted);
}

void CPlenvov10Dlg::OnSysCommandClose()
{
    // While a worker copies or decodes, or a job has greyed the Close item, the
    // request is ignored silently.
    if (g_bWorkerBusy.load() != 0 || !m_bSysCloseEnabled)
        return;
    ExitApplication();
}

void CPlenvov10Dlg::closeEvent(QCloseEvent* e)
{
    if (m_bClosing && isHidden()) {
        e->accept();
        return;
    }
    e->ignore();
    OnSysCommandClose();
}

void CPlenvov10Dlg::reject()
{
    // Esc does nothing: the window ends only through the exit procedure.
}

void CPlenvov10Dlg::accept()
{
    OnOK();
}

void CPlenvov10Dlg::OnOK()
{
    OnSelChangeFileCombo();
}

// ---- commands ----

namespace {
// Toolbar buttons and dialog buttons that send a menu command.
unsigned menuCommandOf(unsigned id)
{
    switch (id) {
    case ID_TB_OPEN: return ID_FILE_OPEN;
    case ID_TB_SAVE: return ID_FILE_SAVE;
    case ID_TB_UNDO: return ID_EDIT_UNDO;
    case ID_TB_REDO: return ID_EDIT_REDO;
    case ID_TB_PROCESSOR: return ID_BATCH_PROCESSOR;
    case ID_TB_TAG_EDITOR: return ID_TAG_EDITOR;
    case ID_TB_HELP: return ID_HELP_PLENVO;
    case ID_TB_EXIT: return ID_APP_EXIT;
    default: return id;
    }
}

// The source type a converter item names; -1 for every other command.
int converterSourceOf(unsigned id)
{
    switch (id) {
    case ID_CONVERT_MP3_MP3: case ID_CONVERT_MP3_WAV:
        return FILE_TYPE_MP3;
    case ID_CONVERT_WAV_MP3: case ID_CONVERT_WAV_WAV: case ID_CONVERT_WAV_OGG:
    case ID_CONVERT_WAV_FLAC: case ID_CONVERT_WAV_APE: case ID_CONVERT_WAV_AAC:
    case ID_CONVERT_WAV_ALAC:
        return FILE_TYPE_WAV;
    case ID_CONVERT_FLAC_WAV: case ID_CONVERT_FLAC_MP3: case ID_CONVERT_FLAC_OGG:
    case ID_CONVERT_FLAC_AAC:
        return FILE_TYPE_FLAC;
    case ID_CONVERT_OGG_WAV: case ID_CONVERT_OGG_MP3:
        return FILE_TYPE_OGG;
    case ID_CONVERT_APE_WAV: case ID_CONVERT_APE_MP3: case ID_CONVERT_APE_OGG:
    case ID_CONVERT_APE_AAC:
        return FILE_TYPE_APE;
    case ID_CONVERT_AAC_WAV: case ID_CONVERT_AAC_AAC:
        return FILE_TYPE_AAC;
    case ID_CONVERT_ALAC_WAV:
        return FILE_TYPE_ALAC;
    default:
        return -1;
    }
}
} // namespace

bool CPlenvov10Dlg::IsCommandEnabled(unsigned id) const
{
    if (IsCommandPending(id))
        return false;
    const bool busy = m_bOperationBusy || m_bConvertBusy;
    const bool workerBusy = g_bWorkerBusy.load() != 0;
    const bool haveWorkingCopy = !g_pszWorkingPath.isNull();
    if (const int source = converterSourceOf(id); source >= 0)
        return !busy && m_nFileType == source && haveWorkingCopy;
    switch (id) {
    case ID_FILE_OPEN:
        return !workerBusy && m_bOpenEnabled;
    case ID_FILE_CLOSE:
        return haveWorkingCopy && !workerBusy && m_bCloseEnabled;
    case ID_FILE_SAVE:
    case ID_FILE_SAVE_AS:
        return m_bModified != 0;
    case ID_APP_EXIT:
    case ID_BATCH_PROCESSOR:
        return !busy && !workerBusy;
    case ID_EDIT_UNDO:
        return m_bCanUndo != 0;
    case ID_EDIT_REDO:
        return m_bCanRedo != 0;
    case ID_TAG_EDITOR:
        return !busy && m_comboFile && m_comboFile->currentIndex() >= 0 && haveWorkingCopy &&
               !workerBusy && !m_bLoadingFile && m_nFileType != FILE_TYPE_WAV;
    // Both wait for the open's copy or decode themselves.
    case ID_ACTION_TEST:
        return !busy && m_bTestEnabled;
    case ID_ACTION_NORMALIZE:
        return !busy && m_bNormalizeEnabled;
    case ID_USE_DATABASE:
    case ID_CLEAR_DATABASE:
    case ID_DATABASE:
        return m_bDatabaseReady != 0;
    // The menu items follow their buttons, which the state timer switches.
    case ID_PLAY_PREVIOUS:
        return m_btnPrevious && m_btnPrevious->isEnabled();
    case ID_PLAY_NEXT:
        return m_btnNext && m_btnNext->isEnabled();
    default:
        // Commands without a rule stay enabled.
        return true;
    }
}

void CPlenvov10Dlg::OnCommand(unsigned id)
{
    if (m_bClosing)
        return;
    // While Test or Normalize runs, its key acts as its button, captioned "Cancel".
    if (id == ID_ACTION_TEST && m_bOperationBusy)
        id = IDC_BUTTON_TEST;
    else if (id == ID_ACTION_NORMALIZE && m_bConvertBusy)
        id = IDC_BUTTON_NORMALIZE;
    // Toolbar buttons have no rule of their own: the jobs switch them directly, and
    // a disabled button cannot be pressed.
    if (m_toolbarActions.contains(id)) {
        if (!IsToolbarButtonEnabled(id))
            return;
    } else if (id != IDC_BUTTON_TEST && id != IDC_BUTTON_NORMALIZE && !IsCommandEnabled(id)) {
        return;
    }

    switch (id) {
    // The Test and Normalize buttons have no rule: the operations switch them, and
    // while one runs its button (captioned "Cancel") asks it to stop.
    case IDC_BUTTON_TEST:
        if (m_btnTest && m_btnTest->isEnabled())
            OnTest();
        return;
    case IDC_BUTTON_NORMALIZE:
        if (m_btnNormalize && m_btnNormalize->isEnabled())
            OnNormalize();
        return;
    case ID_TB_EXIT:
        if (m_bOperationBusy || m_bConvertBusy) {
            m_bExitRequested = 1;
            return;
        }
        ExitApplication();
        return;
    case ID_APP_EXIT: OnExit(); return;
    case ID_TB_CONVERTER: OnConverter(); return;
    default: break;
    }

    switch (menuCommandOf(id)) {
    case ID_FILE_OPEN: OnFileOpen(); break;
    case ID_FILE_CLOSE: OnFileClose(); break;
    case ID_FILE_SAVE: OnFileSave(); break;
    case ID_FILE_SAVE_AS: OnFileSaveAs(); break;
    case ID_EDIT_UNDO: OnUndo(); break;
    case ID_EDIT_REDO: OnRedo(); break;
    case ID_TAG_EDITOR: OnTagEditor(); break;
    case ID_ACTION_TEST: OnTest(); break;
    case ID_ACTION_NORMALIZE: OnNormalize(); break;
    case ID_BATCH_PROCESSOR: OnBatchProcessor(); break;
    case ID_PLAY_PAUSE: OnPlayPause(); break;
    case ID_PLAY_STOP: OnStop(); break;
    case ID_VOLUME_UP: OnVolumeUp(); break;
    case ID_VOLUME_DOWN: OnVolumeDown(); break;
    case ID_VOLUME_MUTE: OnMute(); break;
    case ID_PLAY_PREVIOUS: OnPrevious(); break;
    case ID_PLAY_NEXT: OnNext(); break;
    case ID_PLAY_SHUFFLE: OnShuffle(); break;
    case ID_PLAY_REPEAT: OnRepeat(); break;
    case ID_PLAY_REPEAT_ALL: OnRepeatAll(); break;
    case ID_SHOW_PERCENT: OnShowPercent(); break;
    case ID_SHOW_DB: OnShowDb(); break;
    case ID_CONVERT_WAV_MP3:
    case ID_CONVERT_MP3_MP3:
    case ID_CONVERT_FLAC_MP3:
    case ID_CONVERT_OGG_MP3:
    case ID_CONVERT_APE_MP3: OnConvertToMp3(); break;
    case ID_CONVERT_WAV_WAV:
    case ID_CONVERT_MP3_WAV:
    case ID_CONVERT_FLAC_WAV:
    case ID_CONVERT_OGG_WAV:
    case ID_CONVERT_APE_WAV:
    case ID_CONVERT_AAC_WAV:
    case ID_CONVERT_ALAC_WAV: OnConvertToWav(); break;
    case ID_CONVERT_WAV_FLAC: OnConvertToFlac(); break;
    case ID_CONVERT_WAV_OGG:
    case ID_CONVERT_FLAC_OGG:
    case ID_CONVERT_APE_OGG: OnConvertToOgg(); break;
    case ID_CONVERT_WAV_APE: OnConvertToApe(); break;
    case ID_CONVERT_WAV_AAC:
    case ID_CONVERT_FLAC_AAC:
    case ID_CONVERT_APE_AAC:
    case ID_CONVERT_AAC_AAC: OnConvertToAac(); break;
    case ID_CONVERT_WAV_ALAC: OnConvertToAlac(); break;
    case ID_ENCODER_PROPERTIES: OnEncoderProperties(); break;
    case ID_ALWAYS_ON_TOP: OnAlwaysOnTop(); break;
    case ID_BEEP_WHEN_FINISHED: OnBeepWhenFinished(); break;
    case ID_USE_DATABASE: OnUseDatabase(); break;
    case ID_CLEAR_DATABASE: OnClearDatabase(); break;
    case ID_DATABASE: OnDatabase(); break;
    case ID_LANGUAGE_RUSSIAN:
    case ID_LANGUAGE_ENGLISH:
    case ID_LANGUAGE_GERMAN:
    case ID_LANGUAGE_SPANISH:
    case ID_LANGUAGE_FRENCH:
    case ID_LANGUAGE_ITALIAN:
    case ID_LANGUAGE_DUTCH:
    case ID_LANGUAGE_PORTUGUESE:
    case ID_LANGUAGE_NORWEGIAN:
    case ID_LANGUAGE_DANISH:
    case ID_LANGUAGE_TURKISH:
    case ID_LANGUAGE_POLISH:
    case ID_LANGUAGE_CROATIAN:
    case ID_LANGUAGE_CHINESE:
    case ID_LANGUAGE_KOREAN:
    case ID_LANGUAGE_CZECH:
    case ID_LANGUAGE_SLOVENIAN: OnLanguage(id); break;
    case ID_THEME_WINDOWS_XP:
    case ID_THEME_OFFICE_XP:
    case ID_THEME_OFFICE_2000:
    case ID_THEME_OFFICE_2003:
    case ID_THEME_GREY: OnTheme(id); break;
    case ID_DEFAULT_FOR_WAV:
    case ID_DEFAULT_FOR_MP3:
    case ID_DEFAULT_FOR_FLAC:
    case ID_DEFAULT_FOR_OGG:
    case ID_DEFAULT_FOR_APE:
    case ID_DEFAULT_FOR_AAC: OnSetDefaultForType(id); break;
    case ID_HELP_PLENVO: OnHelp(); break;
    case ID_OPEN_HOMEPAGE: OnOpenHomepage(); break;
    case ID_APP_ABOUT: OnAbout(); break;
    default: break;
    }
}

void CPlenvov10Dlg::UpdateCommandUi()
{
    for (auto it = m_commandActions.cbegin(); it != m_commandActions.cend(); ++it)
        it.value()->setEnabled(IsCommandEnabled(it.key()));
    // A greyed item's key is free: while the item's own operation runs it stops it.
    for (auto it = m_cancelKeys.cbegin(); it != m_cancelKeys.cend(); ++it) {
        const bool running = it.key() == ID_ACTION_TEST ? m_bOperationBusy != 0 : m_bConvertBusy != 0;
        const QAction* item = FindCommandAction(it.key());
        it.value()->setEnabled(running && item && !item->isEnabled());
    }
    UpdateShellTicks();
    UpdateOptionTicks();
}

QAction* CPlenvov10Dlg::FindCommandAction(unsigned id) const
{
    return m_commandActions.value(id);
}

QAction* CPlenvov10Dlg::FindToolbarControl(unsigned id) const
{
    return m_toolbarActions.value(id);
}

void CPlenvov10Dlg::EnableToolbarButton(unsigned id, bool enable)
{
    if (QAction* a = FindToolbarControl(id)) {
        const unsigned command = id == ID_TB_CONVERTER ? id : menuCommandOf(id);
        a->setEnabled(enable && !IsCommandPending(command));
    }
}

bool CPlenvov10Dlg::IsToolbarButtonEnabled(unsigned id) const
{
    const QAction* a = FindToolbarControl(id);
    return a && a->isEnabled();
}
