// Handlers whose work comes with later subsystems: declared with the window so that
// the menus, timers and messages are wired already, inert until their subsystem
// moves them out of this file.
#include "app/main_dialog.h"

#include <QLabel>

using namespace plenvo;

bool CPlenvov10Dlg::IsCommandPending(unsigned id)
{
    // The converter and the Database dialog come with their own subsystems:
    // shown, never enabled.
    switch (id) {
    case ID_TB_CONVERTER:
    case ID_CONVERT_WAV_MP3: case ID_CONVERT_WAV_FLAC: case ID_CONVERT_WAV_OGG:
    case ID_CONVERT_WAV_APE: case ID_CONVERT_WAV_WAV: case ID_CONVERT_WAV_AAC:
    case ID_CONVERT_WAV_ALAC: case ID_CONVERT_MP3_WAV: case ID_CONVERT_MP3_MP3:
    case ID_CONVERT_FLAC_WAV: case ID_CONVERT_FLAC_MP3: case ID_CONVERT_FLAC_OGG:
    case ID_CONVERT_FLAC_AAC: case ID_CONVERT_OGG_WAV: case ID_CONVERT_OGG_MP3:
    case ID_CONVERT_APE_WAV: case ID_CONVERT_APE_MP3: case ID_CONVERT_APE_OGG:
    case ID_CONVERT_APE_AAC: case ID_CONVERT_AAC_WAV: case ID_CONVERT_AAC_AAC:
    case ID_CONVERT_ALAC_WAV:
    case ID_DATABASE:
        return true;
    default:
        return false;
    }
}

// ---- application messages of other subsystems ----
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
// ==== end of editing: open (and the end of an operation) ====

// ==== editing: format openers ====
// ==== end of editing: format openers ====

// ==== editing: test and results ====
// ==== end of editing: test and results ====

// ==== editing: normalize ====
// ==== end of editing: normalize ====

// ==== editing: save, save as, undo, redo ====
// ==== end of editing: save, save as, undo, redo ====

// ==== panel and player ====
// ==== end of panel and player ====

// ==== tag editor ====
// ==== end of tag editor ====

// ==== commands, options, messages, panel resets ====
// The converter comes with its subsystem.
void CPlenvov10Dlg::OnConverter() {}
void CPlenvov10Dlg::OnConvertToWav() {}
void CPlenvov10Dlg::OnConvertToMp3() {}
void CPlenvov10Dlg::OnConvertToFlac() {}
void CPlenvov10Dlg::OnConvertToOgg() {}
void CPlenvov10Dlg::OnConvertToApe() {}
void CPlenvov10Dlg::OnConvertToAlac() {}
void CPlenvov10Dlg::OnConvertToAac() {}
// The Database dialog comes with the results-database window.
void CPlenvov10Dlg::OnDatabase() {}
// ==== end of commands, options, messages, panel resets ====
