/*
 * Maps picture types to fixed file names and writes, recognises and deletes the files of those
 * names in the scratch folder. The list in CoverPreviewNames governs it all: CoverPreviewPath
 * gives no path for a name outside it, so such a file is neither written nor deleted. Both write
 * functions go through WritePreview and differ only in how they fill the new file.
 */
#include "tags/cover_preview.h"

#include "platform/system/file_io.h"
#include "platform/system/file_ops.h"
#include "platform/system/paths.h"
#include "base/win_error.h"
#include "platform/system/file_replacement.h"

#include <QDir>
#include <QFileInfo>

#include <functional>

namespace plenvo::tags {

namespace {

// Only BMP names depend on the owner. For the other types both owners share one file, and a write
// for one replaces the other's preview.
QString BmpName(PreviewOwner owner)
{
    return owner == PreviewOwner::MainDialog ? QStringLiteral("image.bmpc")
                                             : QStringLiteral("image.bmpk");
}

} // namespace

QString CoverPreviewName(const QByteArray& mimeOrFormat, PreviewOwner owner)
{
    // MIME types are case-insensitive; a cover labelled "image/JPEG" is still a JPEG.
    const QByteArray m = mimeOrFormat.toLower();
    if (m == "image/jpeg" || m == "image/jpg" || m == "image/jpe" || m == "jpg")
        return QStringLiteral("image.jpgc");
    if (m == "image/png" || m == "png")
        return QStringLiteral("image.pngc");
    if (m == "image/gif")
        return QStringLiteral("image.gifc");
    if (m == "image/bmp")
        return BmpName(owner);
    return {};
}

QString FlacCoverPreviewName(const QByteArray& mime, PreviewOwner owner)
{
    // These types are tested before the general mapping, which would turn both JPEG spellings into
    // "image.jpgc". "image/jpg" still gets that name.
    const QByteArray m = mime.toLower();
    if (m == "image/jpeg")
        return QStringLiteral("image.jpegc");
    if (m == "image/jpe")
        return QStringLiteral("image.jpec");
    if (m == "image/bmp")
        return BmpName(owner);
    return CoverPreviewName(m, owner);
}

const QStringList& CoverPreviewNames()
{
    // A name newly returned by one of the functions above must be added here too, or writing its
    // preview fails.
    static const QStringList names = {
        QStringLiteral("image.jpgc"), QStringLiteral("image.jpegc"), QStringLiteral("image.jpec"),
        QStringLiteral("image.pngc"), QStringLiteral("image.gifc"),  QStringLiteral("image.bmpc"),
        QStringLiteral("image.bmpk"), QString::fromLatin1(kMp4CoverPreviewName),
        QString::fromLatin1(kCoverPreviewBitmap),
    };
    return names;
}

QString CoverPreviewPath(const QString& name)
{
    const QString folder = ScratchFolder();
    if (folder.isEmpty() || !CoverPreviewNames().contains(name))
        return {};
    return folder + QLatin1Char('/') + name;
}

bool IsCoverPreviewPath(const QString& path)
{
    // A single space counts as no path, like an empty string.
    if (path.isEmpty() || path == QLatin1String(" "))
        return false;
    const QFileInfo info(path);
    if (!CoverPreviewNames().contains(info.fileName()))
        return false;
    const QString folder = ScratchFolder();
    // Both sides are cleaned so that doubled slashes or ".." do not spoil the comparison. It
    // compares text only; symbolic links are not resolved.
    return !folder.isEmpty() && QDir::cleanPath(info.absolutePath()) == QDir::cleanPath(folder);
}

namespace {

QString WritePreview(const QString& name, const std::function<bool(FileHandle)>& fill)
{
    const QString path = CoverPreviewPath(name);
    if (path.isEmpty())
        return {};
    // The old file has to go first, since the new one is created exclusively. A failed removal is
    // not checked here; it shows when the creation fails.
    RemoveFile(path);
    ScopedFile file(CreateNew(path));
    if (!file.isValid())
        return {};
    if (!fill(file.get())) {
        // A short preview is no preview.
        const uint32_t code = GetLastError();
        // The error code was read before closing and removing, as either may change it, and is set
        // again afterwards so that the caller sees why the fill failed.
        file.reset();
        RemoveFile(path);
        SetLastError(code);
        return {};
    }
    return path;
}

} // namespace

QString WriteCoverPreviewFile(const QString& name, const QByteArray& bytes)
{
    return WritePreview(name, [&](FileHandle fd) { return WriteAll(fd, bytes.constData(), bytes.size(), 0); });
}

QString WriteCoverPreviewFile(const QString& name, int source, qint64 offset, qint64 length)
{
    // The source stays open and remains the caller's; the copy starts at offset 0 of the new file.
    return WritePreview(name, [&](FileHandle fd) { return CopyRange(source, offset, fd, 0, length); });
}

bool DeleteCoverPreviewFile(const QString& path)
{
    // The path check comes before any removal, so a path outside the scratch folder is left alone
    // and gives false.
    if (!IsCoverPreviewPath(path) || !QFileInfo::exists(path))
        return false;
    return RemoveFile(path);
}

} // namespace plenvo::tags
