#include "platform/system/storage.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>

namespace plenvo {

namespace {

// The nearest existing folder or file at or above path; empty when none.
QString nearestExisting(const QString& path)
{
    if (path.isEmpty())
        return QString();
    QString current = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    for (;;) {
        if (QFileInfo::exists(current))
            return current;
        const QString parent = QFileInfo(current).path();
        if (parent == current)
            return QString();
        current = parent;
    }
}

QStorageInfo storageOf(const QString& path)
{
    const QString existing = nearestExisting(path);
    return existing.isEmpty() ? QStorageInfo() : QStorageInfo(existing);
}

} // namespace

qint64 FreeBytes(const QString& path)
{
    const QStorageInfo info = storageOf(path);
    if (!info.isValid() || !info.isReady())
        return -1;
    return info.bytesAvailable();
}

bool IsOnReadOnlyFilesystem(const QString& path)
{
    const QStorageInfo info = storageOf(path);
    return info.isValid() && info.isReadOnly();
}

unsigned short DriveType(const QString& path)
{
    const QStorageInfo info = storageOf(path);
    if (!info.isValid())
        return DRIVE_NO_ROOT_DIR;
    return info.isReadOnly() ? DRIVE_CDROM : DRIVE_FIXED;
}

QString FixedDriveWithMostFreeSpace()
{
    return QDir::homePath();
}

} // namespace plenvo
