#pragma once
// The rich tooltip of a string-table text: the texts name two colours of the
// program's own ("greenvolume", "orangebutton"), given here as RGB.
#include <QString>

namespace plenvo {

QString TooltipHtml(unsigned stringId);

} // namespace plenvo
