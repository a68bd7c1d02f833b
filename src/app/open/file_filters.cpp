#include "app/open/file_filters.h"

#include "base/string_ids.h"
#include "base/string_table.h"

namespace plenvo {

namespace {

struct FilterEntry {
    int descriptionId;
    const char* patterns;
};

constexpr FilterEntry kFilters[] = {
    {sid::kFilterAll, "*.*"},
    {sid::kFilterWave, "*.wav;*.wave"},
    {sid::kFilterMp3, "*.mp3;*.mpga"},
    {sid::kFilterFlac, "*.flac;*.fla"},
    {sid::kFilterOgg, "*.ogg"},
    {sid::kFilterApe, "*.ape"},
    {sid::kFilterAacAlac, "*.m4a;*.m4b;*.mp4;*.m4p;*.m4r;*.aac"},
};

} // namespace

QStringList AudioFileFilters()
{
    QStringList filters;
    for (const FilterEntry& f : kFilters) {
        const QString text = LoadString(f.descriptionId);
        const QString group = QLatin1Char('(') + QString::fromLatin1(f.patterns).replace(u';', u' ')
            + QLatin1Char(')');
        // The description stands as it is (it may name the patterns itself); the
        // dialog filters by the group after it and does not show that group.
        filters << text + QLatin1Char(' ') + group;
    }
    return filters;
}

} // namespace plenvo
