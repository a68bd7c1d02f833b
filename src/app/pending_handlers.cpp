// Handlers whose work comes with later subsystems: declared with the window so that
// the menus, timers and messages are wired already, inert until their subsystem
// moves them out of this file.
#include "app/main_dialog.h"

#include <QLabel>

using namespace plenvo;

bool CPlenvov10Dlg::IsCommandPending(unsigned id)
{
    // The Database dialog comes with its own subsystem: shown, never enabled.
    switch (id) {
    case ID_DATABASE:
        return true;
    default:
        return false;
    }
}

// ---- application messages of other subsystems ----

// ---- batch job steps ----
LRESULT CPlenvov10Dlg::BatchNormalizeFlacStep(WPARAM, LPARAM) { return 0; }
LRESULT CPlenvov10Dlg::BatchNormalizeOggStep(WPARAM, LPARAM) { return 0; }
LRESULT CPlenvov10Dlg::BatchNormalizeM4aStep(WPARAM, LPARAM) { return 0; }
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
// The Database dialog comes with the results-database window.
// ==== end of commands, options, messages, panel resets ====
