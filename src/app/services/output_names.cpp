#include "base/string_ids.h"
#include "app/services/output_names.h"

#include "base/string_table.h"

#include <QDir>
#include <QFileInfo>

namespace plenvo {

QString ReplaceExtension(const QString& path, const QString& extension)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    const qsizetype dot = path.lastIndexOf(u'.');
    if (dot > slash)
        return path.left(dot) + extension;
    return path + extension;
}

QString AacExtension(int extensionCode)
{
    switch (extensionCode) {
    case 1: return QStringLiteral(".mp4");
    case 2: return QStringLiteral(".aac");
    case 3: return QStringLiteral(".m4b");
    case 4: return QStringLiteral(".m4p");
    case 5: return QStringLiteral(".m4r");
    default: return QStringLiteral(".m4a");
    }
}

QString AacOutputExtension(int extensionCode, int fileType)
{
    constexpr int kFileTypeAlac = 6;
    if (fileType == kFileTypeAlac)
        return QStringLiteral(".m4a");
    return AacExtension(extensionCode);
}

QString StripFolder(const QString& path)
{
    return path.mid(path.lastIndexOf(u'/') + 1);
}

QString FolderOfPath(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash < 0)
        return QString();
    if (slash == 0)
        return QStringLiteral("/");
    return path.left(slash);
}

QString JoinFolderAndName(const QString& folder, const QString& name)
{
    if (folder.endsWith(u'/'))
        return folder + name;
    return folder + u'/' + name;
}

QString TitleWithFileName(const QString& openPath)
{
    return StripFolder(openPath) + LoadString(sid::kTitleSuffix);
}

} // namespace plenvo
