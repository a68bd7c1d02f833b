// Handlers whose work comes with later subsystems: declared with the window so that
// the menus, timers and messages are wired already, inert until their subsystem
// moves them out of this file.
#include "app/main_dialog.h"

#include <QLabel>

using namespace plenvo;

bool CPlenvov10Dlg::IsCommandPending(unsigned id)
{
    // Everything but Exit and the shell's own commands waits for its subsystem.
    switch (id) {
    case ID_APP_EXIT:
    case ID_TB_EXIT:
    case ID_LANGUAGE_RUSSIAN: case ID_LANGUAGE_ENGLISH: case ID_LANGUAGE_GERMAN:
    case ID_LANGUAGE_SPANISH: case ID_LANGUAGE_FRENCH: case ID_LANGUAGE_ITALIAN:
    case ID_LANGUAGE_DUTCH: case ID_LANGUAGE_PORTUGUESE: case ID_LANGUAGE_NORWEGIAN:
    case ID_LANGUAGE_DANISH: case ID_LANGUAGE_TURKISH: case ID_LANGUAGE_POLISH:
    case ID_LANGUAGE_CROATIAN: case ID_LANGUAGE_CHINESE: case ID_LANGUAGE_KOREAN:
    case ID_LANGUAGE_CZECH: case ID_LANGUAGE_SLOVENIAN:
    case ID_THEME_WINDOWS_XP: case ID_THEME_OFFICE_XP: case ID_THEME_OFFICE_2000:
    case ID_THEME_OFFICE_2003: case ID_THEME_GREY:
    case ID_DEFAULT_FOR_WAV: case ID_DEFAULT_FOR_MP3: case ID_DEFAULT_FOR_FLAC:
    case ID_DEFAULT_FOR_OGG: case ID_DEFAULT_FOR_APE: case ID_DEFAULT_FOR_AAC:
    case ID_HELP_PLENVO: case ID_OPEN_HOMEPAGE: case ID_APP_ABOUT:
        return false;
    default:
        return true;
    }
}

// ---- application messages of other subsystems ----
LRESULT CPlenvov10Dlg::OnRunBatchWindow(WPARAM, LPARAM) { return 0; }
LRESULT CPlenvov10Dlg::OnConvertMp3ToMp3(WPARAM, LPARAM) { return 0; }

// ---- conversion drivers ----
void CPlenvov10Dlg::ConvertWavToMp3() {}
void CPlenvov10Dlg::ConvertMp3ToWav() {}
void CPlenvov10Dlg::ConvertWavToWav() {}
void CPlenvov10Dlg::ConvertFlacToWav() {}
void CPlenvov10Dlg::ConvertWavToFlac() {}
void CPlenvov10Dlg::ConvertFlacToMp3() {}
void CPlenvov10Dlg::ConvertOggToWav() {}
void CPlenvov10Dlg::ConvertOggToMp3() {}
void CPlenvov10Dlg::ConvertWavToOgg() {}
void CPlenvov10Dlg::ConvertFlacToOgg() {}
void CPlenvov10Dlg::ConvertApeToWav() {}
void CPlenvov10Dlg::ConvertApeToMp3() {}
void CPlenvov10Dlg::ConvertWavToApe() {}
void CPlenvov10Dlg::ConvertApeToOgg() {}
void CPlenvov10Dlg::ConvertAacToWav() {}
void CPlenvov10Dlg::ConvertWavToAac() {}
void CPlenvov10Dlg::ConvertFlacToAac() {}
void CPlenvov10Dlg::ConvertApeToAac() {}
void CPlenvov10Dlg::ConvertAacToAac() {}
void CPlenvov10Dlg::ConvertAlacToWav() {}
void CPlenvov10Dlg::ConvertWavToAlac() {}

// ---- batch job steps ----
LRESULT CPlenvov10Dlg::BatchNormalizeMp3Step(WPARAM, LPARAM) { return 0; }
LRESULT CPlenvov10Dlg::BatchNormalizeWavStep(WPARAM, LPARAM) { return 0; }
LRESULT CPlenvov10Dlg::BatchNormalizeApeStep(WPARAM, LPARAM) { return 0; }
LRESULT CPlenvov10Dlg::BatchNormalizeFlacStep(WPARAM, LPARAM) { return 0; }
LRESULT CPlenvov10Dlg::BatchNormalizeOggStep(WPARAM, LPARAM) { return 0; }
LRESULT CPlenvov10Dlg::BatchNormalizeM4aStep(WPARAM, LPARAM) { return 0; }
LRESULT CPlenvov10Dlg::BatchTestWavStep(WPARAM, LPARAM) { return 0; }
LRESULT CPlenvov10Dlg::BatchTestMp3Step(WPARAM, LPARAM) { return 0; }
LRESULT CPlenvov10Dlg::BatchTestFlacStep(WPARAM, LPARAM) { return 0; }
LRESULT CPlenvov10Dlg::BatchTestApeStep(WPARAM, LPARAM) { return 0; }
LRESULT CPlenvov10Dlg::BatchTestOggStep(WPARAM, LPARAM) { return 0; }
LRESULT CPlenvov10Dlg::BatchTestM4aStep(WPARAM, LPARAM) { return 0; }
LRESULT CPlenvov10Dlg::BatchConvertMp3Step(WPARAM, LPARAM) { return 0; }
LRESULT CPlenvov10Dlg::BatchConvertWavStep(WPARAM, LPARAM) { return 0; }
LRESULT CPlenvov10Dlg::BatchConvertWavToFlacStep(WPARAM, LPARAM) { return 0; }
LRESULT CPlenvov10Dlg::BatchConvertWavToOggStep(WPARAM, LPARAM) { return 0; }
LRESULT CPlenvov10Dlg::BatchConvertWavToApeStep(WPARAM, LPARAM) { return 0; }
LRESULT CPlenvov10Dlg::BatchConvertWavToAacStep(WPARAM, LPARAM) { return 0; }
LRESULT CPlenvov10Dlg::BatchConvertFlacToWavStep(WPARAM, LPARAM) { return 0; }
LRESULT CPlenvov10Dlg::BatchConvertFlacToMp3Step(WPARAM, LPARAM) { return 0; }
LRESULT CPlenvov10Dlg::BatchConvertFlacToOggStep(WPARAM, LPARAM) { return 0; }
LRESULT CPlenvov10Dlg::BatchConvertFlacToAacStep(WPARAM, LPARAM) { return 0; }
LRESULT CPlenvov10Dlg::BatchConvertOggToWavStep(WPARAM, LPARAM) { return 0; }
LRESULT CPlenvov10Dlg::BatchConvertOggToMp3Step(WPARAM, LPARAM) { return 0; }
LRESULT CPlenvov10Dlg::BatchConvertApeToWavStep(WPARAM, LPARAM) { return 0; }
LRESULT CPlenvov10Dlg::BatchConvertApeToMp3Step(WPARAM, LPARAM) { return 0; }
LRESULT CPlenvov10Dlg::BatchConvertApeToOggStep(WPARAM, LPARAM) { return 0; }
LRESULT CPlenvov10Dlg::BatchConvertApeToAacStep(WPARAM, LPARAM) { return 0; }
LRESULT CPlenvov10Dlg::BatchConvertM4aToWavStep(WPARAM, LPARAM) { return 0; }
LRESULT CPlenvov10Dlg::BatchConvertAacToAacStep(WPARAM, LPARAM) { return 0; }

// ==== editing: open (and the end of an operation) ====
int CPlenvov10Dlg::LoadFile(QString)
{
    return 0;
}

void CPlenvov10Dlg::EndOperation()
{
    ClearRequestsAtOperationEnd();
    if (m_bExitRequested)
        ExitApplication();
}

void CPlenvov10Dlg::OnFileOpen() {}
// ==== end of editing: open (and the end of an operation) ====

// ==== editing: format openers ====
int CPlenvov10Dlg::OpenMp3File() { return 0; }
int CPlenvov10Dlg::OpenOggFile() { return 0; }
int CPlenvov10Dlg::OpenFlacFile() { return 0; }
int CPlenvov10Dlg::OpenAacFile() { return 0; }
// ==== end of editing: format openers ====

// ==== editing: test and results ====
void CPlenvov10Dlg::OnTest() {}
// ==== end of editing: test and results ====

// ==== editing: normalize ====
void CPlenvov10Dlg::OnNormalize() {}
// ==== end of editing: normalize ====

// ==== editing: save, save as, undo, redo ====
void CPlenvov10Dlg::OnFileSave() {}
void CPlenvov10Dlg::OnFileSaveAs() {}
void CPlenvov10Dlg::OnUndo() {}
void CPlenvov10Dlg::OnRedo() {}
// ==== end of editing: save, save as, undo, redo ====

// ==== panel and player ====
void CPlenvov10Dlg::StopPlayback() {}
void CPlenvov10Dlg::ShowDuration() {}
void CPlenvov10Dlg::OnPlayPause() {}
void CPlenvov10Dlg::OnStop() {}
void CPlenvov10Dlg::OnVolumeUp() {}
void CPlenvov10Dlg::OnVolumeDown() {}
void CPlenvov10Dlg::OnMute() {}
void CPlenvov10Dlg::OnPrevious() {}
void CPlenvov10Dlg::OnNext() {}
void CPlenvov10Dlg::OnShuffle() {}
void CPlenvov10Dlg::OnRepeat() {}
void CPlenvov10Dlg::OnRepeatAll() {}
void CPlenvov10Dlg::OnShowPercent() {}
void CPlenvov10Dlg::OnShowDb() {}
void CPlenvov10Dlg::OnTestPeakLevel() {}
void CPlenvov10Dlg::OnTestAverageLevel() {}
void CPlenvov10Dlg::PlayNext() {}
// ==== end of panel and player ====

// ==== tag editor ====
// ==== end of tag editor ====

// ==== commands, options, messages, panel resets ====
LRESULT CPlenvov10Dlg::OnCloseFile(WPARAM, LPARAM) { return 0; }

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

void CPlenvov10Dlg::OnFileClose() {}
void CPlenvov10Dlg::ResetResultPanel() {}
void CPlenvov10Dlg::OnBatchProcessor() {}
void CPlenvov10Dlg::OnConverter() {}
void CPlenvov10Dlg::OnConvertToWav() {}
void CPlenvov10Dlg::OnConvertToMp3() {}
void CPlenvov10Dlg::OnConvertToFlac() {}
void CPlenvov10Dlg::OnConvertToOgg() {}
void CPlenvov10Dlg::OnConvertToApe() {}
void CPlenvov10Dlg::OnConvertToAlac() {}
void CPlenvov10Dlg::OnConvertToAac() {}
void CPlenvov10Dlg::OnEncoderProperties() {}
void CPlenvov10Dlg::OnAlwaysOnTop() {}
void CPlenvov10Dlg::OnBeepWhenFinished() {}
void CPlenvov10Dlg::OnUseDatabase() {}
void CPlenvov10Dlg::OnClearDatabase() {}
void CPlenvov10Dlg::OnDatabase() {}
void CPlenvov10Dlg::OnSelChangeFileCombo() {}
// ==== end of commands, options, messages, panel resets ====
