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
    const int typeBefore = d.m_nFileType;
    bool reopened = false;
    for (;;) {
        d.m_bRunBatchWindowAgain = 0;
        {
            CBatch batch(&d);
            d.m_pBatchDlg = &batch;
            if (batch.OnInitDialog())
                batch.exec();
            d.m_hBatchWnd = nullptr;
            d.m_pBatchDlg = nullptr;
        }
        // Open-when-done: the next window opens only after this one has ended,
        // so reopening never nests one modal loop inside another.
        if (!d.m_bRunBatchWindowAgain)
            break;
        int next = d.m_nNextBatchType;
        if (next == 6)
            next = 5; // the AAC and ALAC batches share their window
        if (next >= 0 && next <= 5) {
            d.m_nFileType = next;
            ResetScaleForType(d, next);
        }
        reopened = true;
    }
    if (reopened) {
        d.m_nFileType = typeBefore;
        ResetScaleForType(d, typeBefore);
    }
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

plenvo::LRESULT CPlenvov10Dlg::OnRunBatchWindow(plenvo::WPARAM, plenvo::LPARAM)
{
    m_bRunBatchWindowAgain = 1;
    return 0;
}
