// The main window's Batch Processor command: the batch type chooser when no file
// is chosen, then the batch window for the type, the main window minimized
// meanwhile.
#include "app/batch/batch_type_chooser.h"
#include "app/batch/batch_window.h"
#include "app/main_dialog.h"

#include <QComboBox>
#include <QFile>

using namespace plenvo;

namespace {

void ResetScaleForType(CPlenvov10Dlg& d, int type)
{
    if (type == 0 || type == 2)
        d.ResetLevelScale();
    else if (type == 1)
        d.ResetLevelScaleForMp3();
}

void RunBatchWindow(CPlenvov10Dlg& d)
{
    d.showMinimized();
    CBatch batch(&d);
    d.m_pBatchDlg = &batch;
    if (batch.OnInitDialog())
        batch.exec();
    d.m_hBatchWnd = nullptr;
    d.m_pBatchDlg = nullptr;
    d.showNormal();
}

} // namespace

void CPlenvov10Dlg::OnBatchProcessor()
{
    if (m_pFmodChannel)
        OnStop();
    if (!m_strTempWorkPath.isEmpty() && QFile::exists(m_strTempWorkPath))
        QFile::remove(m_strTempWorkPath);
    const int selection = m_comboFile ? m_comboFile->currentIndex() : -1;
    // Unsaved changes are dropped without a question.
    m_bModified = 0;
    OnCloseFile(0, 0);
    if (selection < 0) {
        m_nFileTypeBeforeBatch = m_nFileType;
        m_nFileType = 1;
        CTypeBP chooser(this);
        if (chooser.exec() == QDialog::Accepted) {
            ResetScaleForType(*this, m_nFileType);
            RunBatchWindow(*this);
        }
        m_nFileType = m_nFileTypeBeforeBatch;
        ResetScaleForType(*this, m_nFileType);
    } else {
        RunBatchWindow(*this);
    }
    update();
}
