#pragma once
// The file dialogs' type filters, shared by Open and Save As.
#include <QStringList>

namespace plenvo {

// The program's descriptions, each followed by its patterns in the form the file
// dialog reads (which the dialog then does not show); "All Files" first.
QStringList AudioFileFilters();

} // namespace plenvo
