// The main window's converter entry points: the toolbar's Converter, the Convert
// menu items and the conversion drivers the converting window starts.
#include "app/converter/converter_dialog.h"
#include "app/converter/converter_requests.h"
#include "app/main_dialog.h"
#include "base/string_ids.h"
#include "base/string_table.h"
#include "ui/message_box.h"

using namespace plenvo;

namespace {

// Runs the converter as a modal window and returns once it has closed. The menu items pass a
// FileTypeCode as target; the toolbar passes -1, which makes the converter start from the
// remembered target.
void RunConverter(CPlenvov10Dlg& dlg, int target)
{
    // A null channel means nothing is playing, so there is nothing to stop.
    if (dlg.m_pFmodChannel)
        dlg.OnStop();
    CConverterDlg converter(dlg, target);
    // The constructor makes no controls; they are built here, so this call has to come before
    // exec().
    converter.OnInitDialog();
    converter.exec();
}

} // namespace

void CPlenvov10Dlg::OnConverter()
{
    // Unsaved changes are saved or dropped first (Yes or No).
    if (m_bModified) {
        // The question names the open path, or g_pszSourcePath when the open path is empty.
        const QString savedPath = m_strOpenPath.isEmpty() ? g_pszSourcePath : m_strOpenPath;
        // Only the low 16 bits of the answer are kept, so higher bits cannot upset the comparison
        // with IDYES.
        const int answer = AfxMessageBox(LoadString(sid::kUnsavedChanges) + savedPath + QStringLiteral(".")
                                             + LoadString(sid::kSaveChangesQuestion),
                                         MB_ICONWARNING | MB_YESNO)
            & 0xFFFF;
        if (answer == IDYES) {
            // The call's outcome is read from m_bModified: if it is still set afterwards, the save
            // did not go through.
            OnFileSave();
            // The save said why it failed; the changes stay and nothing converts.
            if (m_bModified)
                return;
        } else if (!DropChanges()) {
            // The working copy still holds the changes: converting it would
            // write what the user declined.
            return;
        }
        // Reached after a completed save and after dropped changes alike. Either way nothing is
        // left to save, undo or redo, so the flags and their toolbar buttons are cleared together.
        m_bModified = 0;
        EnableToolbarButton(ID_TB_SAVE, false);
        EnableToolbarButton(ID_TB_REDO, false);
        EnableToolbarButton(ID_TB_UNDO, false);
        m_bCanUndo = 0;
        m_bCanRedo = 0;
    }
    RunConverter(*this, -1);
}

void CPlenvov10Dlg::OnConvertToWav() { RunConverter(*this, FILE_TYPE_WAV); }

void CPlenvov10Dlg::OnConvertToMp3() { RunConverter(*this, FILE_TYPE_MP3); }

void CPlenvov10Dlg::OnConvertToFlac() { RunConverter(*this, FILE_TYPE_FLAC); }

void CPlenvov10Dlg::OnConvertToOgg() { RunConverter(*this, FILE_TYPE_OGG); }

void CPlenvov10Dlg::OnConvertToApe() { RunConverter(*this, FILE_TYPE_APE); }

void CPlenvov10Dlg::OnConvertToAlac() { RunConverter(*this, FILE_TYPE_ALAC); }

void CPlenvov10Dlg::OnConvertToAac() { RunConverter(*this, FILE_TYPE_AAC); }

// ---- conversion drivers: each runs its row of the route table ----
LRESULT CPlenvov10Dlg::OnConvertMp3ToMp3(WPARAM, LPARAM)
{
    RunConverterRoute(*this, 1);
    return 0;
}

// Types are not unique by themselves: this driver and the next both pass 0. RunConverterRoute
// looks the route up by the type together with the open file's type (m_nFileType), so the same
// number can lead to different routes for different sources.
void CPlenvov10Dlg::ConvertWavToMp3() { RunConverterRoute(*this, 0); }
void CPlenvov10Dlg::ConvertMp3ToWav() { RunConverterRoute(*this, 0); }
void CPlenvov10Dlg::ConvertWavToWav() { RunConverterRoute(*this, 2); }
void CPlenvov10Dlg::ConvertWavToFlac() { RunConverterRoute(*this, 3); }
void CPlenvov10Dlg::ConvertFlacToMp3() { RunConverterRoute(*this, 4); }
void CPlenvov10Dlg::ConvertFlacToWav() { RunConverterRoute(*this, 5); }
void CPlenvov10Dlg::ConvertOggToWav() { RunConverterRoute(*this, 6); }
void CPlenvov10Dlg::ConvertOggToMp3() { RunConverterRoute(*this, 7); }
void CPlenvov10Dlg::ConvertWavToOgg() { RunConverterRoute(*this, 8); }
void CPlenvov10Dlg::ConvertFlacToOgg() { RunConverterRoute(*this, 9); }
void CPlenvov10Dlg::ConvertApeToMp3() { RunConverterRoute(*this, 10); }
void CPlenvov10Dlg::ConvertApeToWav() { RunConverterRoute(*this, 11); }
void CPlenvov10Dlg::ConvertWavToApe() { RunConverterRoute(*this, 12); }
void CPlenvov10Dlg::ConvertApeToOgg() { RunConverterRoute(*this, 13); }
void CPlenvov10Dlg::ConvertAacToWav() { RunConverterRoute(*this, 14); }
void CPlenvov10Dlg::ConvertWavToAac() { RunConverterRoute(*this, 15); }
void CPlenvov10Dlg::ConvertFlacToAac() { RunConverterRoute(*this, 16); }
void CPlenvov10Dlg::ConvertApeToAac() { RunConverterRoute(*this, 17); }
void CPlenvov10Dlg::ConvertAacToAac() { RunConverterRoute(*this, 18); }
void CPlenvov10Dlg::ConvertAlacToWav() { RunConverterRoute(*this, 19); }
void CPlenvov10Dlg::ConvertWavToAlac() { RunConverterRoute(*this, 20); }
