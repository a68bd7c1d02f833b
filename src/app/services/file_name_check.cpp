#include "base/string_ids.h"
#include "app/services/file_name_check.h"

#include "app/services/file_types.h"
#include "base/string_table.h"

#include "batch/folder_walk.h"

namespace plenvo {

FileNameCheck CheckFileName(const QString& path, QString* extensionOut)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    const qsizetype dot = path.lastIndexOf(u'.');
    QString extension;
    if (dot > slash)
        extension = path.mid(dot + 1);
    if (extensionOut)
        *extensionOut = extension;
    if (dot <= slash || extension.size() < 3 || extension.size() > 4)
        return FileNameCheck::BadShape;
    return IsListedAudioFile(path) ? FileNameCheck::Ok : FileNameCheck::Unsupported;
}

QString FileNameCheckMessage(FileNameCheck check, const QString& extension)
{
    switch (check) {
    case FileNameCheck::Ok:
        return QString();
    case FileNameCheck::BadShape:
        return LoadString(sid::kBadFileName);
    case FileNameCheck::Unsupported:
        return LoadString(sid::kExtensionLead) + extension + QStringLiteral("\", ")
            + LoadString(sid::kExtensionNotSupported);
    }
    return QString();
}

QStringList ListAudioFiles(const QString& folder)
{
    QStringList names;
    if (folder.isEmpty())
        return names;
    // The batch list's listing: by name, names that are not UTF-8 kept.
    for (const QString& path : FolderFiles(folder)) {
        const QString name = path.mid(path.lastIndexOf(u'/') + 1);
        if (!name.startsWith(u'.') && IsListedAudioFile(name))
            names.append(name);
    }
    return names;
}

} // namespace plenvo
