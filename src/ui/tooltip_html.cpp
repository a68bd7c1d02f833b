/*
 * Loads a string-table text and rewrites its colour names by plain text replacement.
 */
#include "ui/tooltip_html.h"

#include "base/string_table.h"

namespace plenvo {

QString TooltipHtml(unsigned stringId)
{
    QString text = LoadString(stringId);
    // Matching is case-sensitive and expects no quotes around the name.
    text.replace(QLatin1String("color=greenvolume"), QLatin1String("color=#14b361"));
    text.replace(QLatin1String("color=orangebutton"), QLatin1String("color=#e88018"));
    return text;
}

} // namespace plenvo
