// The Options menu's on/off options and results-database commands, the file-name
// combo box, and the calls the batch window makes on the main window.
#include "app/batch/database_dialog.h"
#include "app/main_dialog.h"

#include <QAction>
#include <QComboBox>

#include "base/string_ids.h"
#include "base/string_table.h"
#include "batch/test_database.h"
#include "platform/system/profile.h"
#include "ui/message_box.h"

using namespace plenvo;

void CPlenvov10Dlg::OnBeepWhenFinished()
{
    m_bBeep = m_bBeep ? 0 : 1;
    m_pApp->WriteProfileInt(QStringLiteral("Settings"), QStringLiteral("Beep"), m_bBeep);
}

void CPlenvov10Dlg::OnAlwaysOnTop()
{
    // Not stored: every start begins without it.
    m_bAlwaysOnTop = m_bAlwaysOnTop ? 0 : 1;
    const bool wasVisible = isVisible();
    // Changing a window flag re-creates the window, which hides it first; that
    // hide must not end the dialog's loop (setVisible below). The window comes back
    // where it was, still the active one.
    m_bChangingWindowFlags = true;
    setWindowFlag(Qt::WindowStaysOnTopHint, m_bAlwaysOnTop != 0);
    m_bChangingWindowFlags = false;
    if (wasVisible) {
        show();
        raise();
        activateWindow();
    }
}

void CPlenvov10Dlg::setVisible(bool visible)
{
    if (!visible && m_bChangingWindowFlags) {
        QWidget::setVisible(false);
        return;
    }
    WindowBase::setVisible(visible);
}

void CPlenvov10Dlg::OnUseDatabase()
{
    // Not stored: every start begins with it set.
    m_bUseDatabase = m_bUseDatabase ? 0 : 1;
}

bool CPlenvov10Dlg::BatchJobRunning() const
{
    return m_bTesting || m_bNormalizing || m_bConverting;
}

void CPlenvov10Dlg::OnDatabase()
{
    CDataBase dialog(m_pApp, &m_nDatabaseSize, [this] { return BatchJobRunning(); });
    dialog.exec();
}

void CPlenvov10Dlg::OnClearDatabase()
{
    // A running job holds the database open: it is not emptied under it.
    if (BatchJobRunning()) {
        AfxMessageBox(LoadString(sid::kDatabaseBusy), MB_ICONWARNING);
        return;
    }
    // A file that cannot be rewritten stays as it was, and nothing is said.
    if (TestDatabase::Clear(*m_pApp) == TestDatabase::Error::None)
        AfxMessageBox(LoadString(sid::kDatabaseCleared), MB_ICONINFORMATION);
}

void CPlenvov10Dlg::OnSelChangeFileCombo()
{
    LoadFile(QString());
}

void CPlenvov10Dlg::OnSelEndOkFileCombo()
{
    setFocus();
}

void CPlenvov10Dlg::ResetFileComboForType(const QString& folder)
{
    ResetResultPanel();
    TruncateWorkingFile();
    FreeWorkingPathBuffer();
    FreeTempCopyPathBuffer();
    FreeSourcePathBuffer();

    for (unsigned id : {ID_TB_SAVE, ID_TB_UNDO, ID_TB_REDO, ID_TB_CONVERTER})
        EnableToolbarButton(id, false);
    m_bCanUndo = 0;
    m_bCanRedo = 0;
    m_bModified = 0;

    m_comboFile->clear();
    FillFileCombo(folder);
    m_comboFile->setCurrentIndex(-1); // listed, not chosen
    m_strOpenPath = m_comboFile->count() > 0 ? folder + QLatin1Char('/') + m_comboFile->itemText(0) : folder;
}

void CPlenvov10Dlg::SetTargetLevel(const QString& text, short level, bool second)
{
    m_strLevelUnitText = text;
    if (second)
        m_levels.m_nTargetLevelR = level;
    else
        m_levels.m_nTargetLevelL = level;
}

void CPlenvov10Dlg::UpdateOptionTicks()
{
    const auto tick = [this](unsigned id, bool on) {
        if (QAction* a = FindCommandAction(id))
            a->setChecked(on);
    };
    tick(ID_ALWAYS_ON_TOP, m_bAlwaysOnTop != 0);
    tick(ID_BEEP_WHEN_FINISHED, m_bBeep != 0);
    // Without the database the item is greyed and keeps whatever tick it showed.
    if (m_bDatabaseReady)
        tick(ID_USE_DATABASE, m_bUseDatabase != 0);
    tick(ID_SHOW_PERCENT, m_bShowDb == 0);
    tick(ID_SHOW_DB, m_bShowDb != 0);
    // The player's switches: a menu item toggles its own mark when chosen, and the
    // buttons and the stored "Looping" change the flags without it.
    tick(ID_PLAY_REPEAT, m_bReplay != 0);
    tick(ID_PLAY_SHUFFLE, m_bShuffle != 0);
    tick(ID_PLAY_REPEAT_ALL, m_bLooping != 0);
}
