// Closing the open file (the Close command and WM_APP+0x58) and the resets of the
// result panel and the playback time displays.
#include "app/main_dialog.h"
#include "app/open/document_copies.h"

#include <QComboBox>
#include <QLabel>
#include <QPalette>
#include <QToolBar>

#include "base/string_ids.h"
#include "base/string_table.h"
#include "platform/system/file_ops.h"
#include "ui/controls/progress_ctrl_x.h"
#include "ui/message_box.h"

using namespace plenvo;

namespace {

void setTextColour(QLabel* label, const QColor& colour)
{
    if (!label)
        return;
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, colour);
    label->setPalette(pal);
}

void showLabel(QLabel* label, bool visible)
{
    if (label)
        label->setVisible(visible);
}

// The property texts of the open file.
void clearPropertyLabels(CPlenvov10Dlg& dlg)
{
    for (int id : {IDC_LABEL_BITS, IDC_LABEL_CHANNELS, IDC_LABEL_AUDIO_FORMAT, IDC_LABEL_FREQUENCY,
                   IDC_LABEL_SIZE})
        dlg.SetDlgItemText(id, QString());
}

// Both meters at 0 with their value drawn at the end of the bar.
void zeroMeters(CPlenvov10Dlg& dlg)
{
    for (CProgressCtrlX* meter : {dlg.m_meterLeft, dlg.m_meterRight}) {
        if (!meter)
            continue;
        meter->SetTextAtBarEnd(true);
        meter->SetPos(0.0f);
        meter->update();
    }
}

// No entry chosen (the edit field empties too; the list stays); the window takes
// the focus.
void clearFileChoice(CPlenvov10Dlg& dlg)
{
    if (dlg.m_comboFile) {
        dlg.m_comboFile->setCurrentIndex(-1);
        dlg.m_comboFile->setEditText(QString());
    }
    dlg.setFocus();
}

void showRecommendedCaption(CPlenvov10Dlg& dlg, int stringId)
{
    dlg.SetDlgItemText(IDC_LABEL_RECOMMENDED, LoadString(stringId));
    setTextColour(dlg.GetLabel(IDC_LABEL_RECOMMENDED), dlg.m_crBlue);
    showLabel(dlg.GetLabel(IDC_LABEL_SCALE_CAPTION), false);
}

} // namespace

// One caption of the measured level under the meters (the stereo rows' or the
// mono row's, as the panel is laid out), naming the kind the next Test measures.
void CPlenvov10Dlg::ShowLevelKindCaption()
{
    const bool stereo = m_meterRight && !m_meterRight->isHidden();
    ApplyChannelLayout(stereo, m_nTestLevelMode == 1 ? sid::kAverageLevel : sid::kPeakLevel);
}

void CPlenvov10Dlg::ResetPositionDisplay()
{
    for (int id : {IDC_LABEL_POS_MIN, IDC_LABEL_POS_SEC, IDC_LABEL_POS_HUNDREDTHS})
        SetDlgItemText(id, QStringLiteral("00"));
}

void CPlenvov10Dlg::ResetDurationDisplay()
{
    for (int id : {IDC_LABEL_TOTAL_MIN, IDC_LABEL_TOTAL_SEC, IDC_LABEL_TOTAL_HUNDREDTHS})
        SetDlgItemText(id, QStringLiteral("00"));
}

void CPlenvov10Dlg::ResetResultPanel()
{
    SetTitleToProduct();
    clearFileChoice(*this);
    clearPropertyLabels(*this);

    m_strOpenPath.clear();
    m_levels.m_fPeakLevelR = -1.0f;
    m_levels.m_fPeakLevelL = -1.0f;
    m_wFormatTag = 0;

    showRecommendedCaption(*this, m_nTestLevelMode == 0 ? sid::kRecommendedLevel : sid::kRecommendedNoClip);
    zeroMeters(*this);
    ShowLevelKindCaption();
    SetStatusText(1, QString());
}

void CPlenvov10Dlg::OnFileClose()
{
    OnCloseFile(0, 0);
}

LRESULT CPlenvov10Dlg::OnCloseFile(WPARAM, LPARAM)
{
    m_bAacInMp4 = 0;
    ResetDurationDisplay();
    ResetPositionDisplay();

    EnableToolbarButton(ID_TB_REDO, false);
    EnableToolbarButton(ID_TB_UNDO, false);
    EnableToolbarButton(ID_TB_CONVERTER, false);
    if (m_pToolBar)
        m_pToolBar->update();

    showLabel(GetLabel(IDC_LABEL_CLIPPING_LEFT), false);
    showLabel(GetLabel(IDC_LABEL_CLIPPING_RIGHT), false);
    m_bCanUndo = 0;
    m_bCanRedo = 0;
    SetStatusText(1, QString());

    zeroMeters(*this);

    QLabel* maxLeft = GetLabel(IDC_LABEL_MAX_LEVEL_LEFT);
    QLabel* maxRight = GetLabel(IDC_LABEL_MAX_LEVEL_RIGHT);
    if (m_nTestLevelMode == 0) {
        showLabel(maxLeft, false);
        showLabel(maxRight, false);
    } else {
        for (QLabel* label : {maxLeft, maxRight}) {
            if (label) {
                label->setText(LoadString(sid::kMaximumLevel));
                setTextColour(label, m_crBlue);
            }
        }
        showLabel(maxLeft, true);
        showLabel(maxRight, m_nChannels == 2);
    }

    StopPlayback();
    CloseWorkingFile();

    // A failed save was reported by Save itself; the file stays open and modified,
    // as after Cancel, so the working copy is not deleted.
    if (AskToSaveChanges() == IDCANCEL)
        return 0;
    if (m_pToolBar)
        m_pToolBar->update();

    SetTitleToProduct();
    clearFileChoice(*this);
    // Peak mode's caption whatever the test mode is.
    showRecommendedCaption(*this, sid::kRecommendedLevel);

    m_levels.m_fPeakLevelR = -1.0f;
    m_levels.m_fPeakLevelL = -1.0f;
    m_wFormatTag = 0;
    clearPropertyLabels(*this);

    // The working and temporary copies go; failures are ignored.
    RemoveDocumentCopies(*this);

    m_strPrevOpenPath = m_strOpenPath;
    m_strOpenPath.clear();

    m_nFileSizeLow = 0;
    m_nFileSizeHigh = 0;
    m_nDataSize = 0;
    m_nDataOffset = 0;
    m_nMp3ChannelMode = -1;
    return 0;
}
