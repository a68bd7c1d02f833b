#pragma once
// The file dialogs' type filters, shared by Open and Save As.
#include <QStringList>

namespace plenvo {

// The program's descriptions, each followed by its patterns in the form the file
// dialog reads when the description does not hold them so; "All Files" first.
QStringList AudioFileFilters();

} // namespace plenvo
