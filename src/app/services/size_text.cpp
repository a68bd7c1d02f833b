#include "base/string_ids.h"
#include "app/services/size_text.h"

#include "app/services/file_errors.h"
#include "base/string_table.h"

#include <cmath>

namespace plenvo {

namespace {
} // namespace

QString FormatFileSizeText(qint64 size)
{
    if (size < 0)
        size = 0;
    const double kib = static_cast<double>(size) / 1024.0;
    if (!(kib > 1.0))
        return QString::number(size) + LoadString(sid::kBytes);

    static const char* const kUnits[] = {" kB", " MB", " GB"};
    int unit = 0;
    double value = kib;
    while (unit < 2 && value / 1024.0 > 1.0) {
        value /= 1024.0;
        ++unit;
    }
    // QString::number formats with the C locale whatever the user's locale is.
    const bool whole = value == std::floor(value);
    return QString::number(value, 'f', whole ? 0 : 2) + QLatin1StringView(kUnits[unit]);
}

QString SizeLineText(qint64 size)
{
    return LoadString(sid::kSizeLine) + FormatFileSizeText(size);
}

QString FileSizeErrorText(const QString& fileName, uint32_t errorCode)
{
    return LoadString(sid::kSorryBut) + LoadString(sid::kTheFile) + fileName
        + QStringLiteral(" : ") + GetSystemErrorText(errorCode);
}

} // namespace plenvo
