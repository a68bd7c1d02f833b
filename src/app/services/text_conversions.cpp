#include "app/services/text_conversions.h"

#include <QStringEncoder>

namespace plenvo {

QByteArray WideToUtf8(QStringView text)
{
    if (text.isNull())
        return QByteArray();
    // Stateless: a high surrogate at the very end is replaced, not held back waiting
    // for a next chunk. (QString::toUtf8 would write '?' instead of U+FFFD.)
    QStringEncoder encoder(QStringEncoder::Utf8, QStringConverter::Flag::Stateless);
    QByteArray utf8 = encoder.encode(text);
    if (utf8.isNull())
        utf8 = QByteArray("", 0);
    return utf8;
}

QByteArray WideToUtf8WithLength(QStringView text, int* length)
{
    QByteArray utf8 = WideToUtf8(text);
    if (length)
        *length = static_cast<int>(utf8.size());
    return utf8;
}

QString Utf8ToWide(const char* utf8)
{
    if (!utf8)
        return QString();
    QString wide = QString::fromUtf8(utf8);
    if (wide.isNull())
        wide = QStringLiteral("");
    return wide;
}

} // namespace plenvo
