// Handlers whose work comes with later subsystems: declared with the window so that
// the menus, timers and messages are wired already, inert until their subsystem
// moves them out of this file.
#include "app/main_dialog.h"

#include <QLabel>

using namespace plenvo;

bool CPlenvov10Dlg::IsCommandPending(unsigned id)
{
    (void)id;
    return false;
}

// ---- application messages of other subsystems ----

// ---- batch job steps ----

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
// ==== end of commands, options, messages, panel resets ====
