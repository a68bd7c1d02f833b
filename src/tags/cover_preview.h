#pragma once
// Cover preview files: an embedded picture is written to a file with a fixed
// name that says its type, and everything else (the cover box, "Save to File...",
// the writers that carry a cover over) works on that file. The files live in the
// process's private scratch folder, are created exclusively, and only these
// names in that folder are ever deleted.
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace plenvo::tags {

// Whose preview: the main window's tag store and the tag editor name BMP
// previews differently.
enum class PreviewOwner { MainDialog, TagEditor };

// The MP4 cover ("covr") preview and the drawn cover of the tag editor.
inline constexpr const char* kMp4CoverPreviewName = "image.fgn";
inline constexpr const char* kCoverPreviewBitmap = "image.bmc";

// The preview name for the MIME type of an ID3v2 APIC frame or a Vorbis-comment
// picture, or for an ID3v2.2 image format ("JPG", "PNG", ...). Empty when the
// type is none of JPEG, PNG, GIF and BMP.
QString CoverPreviewName(const QByteArray& mimeOrFormat, PreviewOwner owner);
// The preview name of a FLAC PICTURE block: "image/jpeg" and "image/jpe" keep
// names of their own ("image.jpegc", "image.jpec").
QString FlacCoverPreviewName(const QByteArray& mime, PreviewOwner owner);

// Every fixed preview name.
const QStringList& CoverPreviewNames();

// The full path of a preview name in the scratch folder; empty when the scratch
// folder cannot be made.
QString CoverPreviewPath(const QString& name);
// True when path is one of the preview names inside the scratch folder.
bool IsCoverPreviewPath(const QString& path);

// Replaces the preview file of that name with bytes: an older file is removed,
// the new one created exclusively and written whole. On any failure nothing is
// left behind and the result is empty; otherwise it is the file's path.
QString WriteCoverPreviewFile(const QString& name, const QByteArray& bytes);
// The same with length bytes of the open file source from offset.
QString WriteCoverPreviewFile(const QString& name, int source, qint64 offset, qint64 length);

// Deletes path when it is a preview file (IsCoverPreviewPath) that exists.
// Returns true when it was deleted.
bool DeleteCoverPreviewFile(const QString& path);

} // namespace plenvo::tags
