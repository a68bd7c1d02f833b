#pragma once
// Whether a chosen path names a file the program can open, and the audio files of a
// folder for the main window's file box.
#include <QString>
#include <QStringList>

namespace plenvo {

enum class FileNameCheck {
    Ok,          // one of the supported extensions
    BadShape,    // no dot in the file name, or not 3 or 4 characters after it
    Unsupported, // well-formed extension the program does not read
};

// Checks the extension of the file name in `path` (the text after the last '/'):
// its last '.' must be followed by 3 or 4 characters, which must be one of the
// supported extensions (letter case ignored). `extensionOut`, when given, receives
// the text after that dot (empty when there is none).
FileNameCheck CheckFileName(const QString& path, QString* extensionOut = nullptr);

// The question shown for a refused name (empty for Ok): string 41 for a bad shape;
// for an unsupported one 'Sorry, but file name with extension "' + ext + '", '
// followed by string 421. Both end asking whether to open the file dialog.
QString FileNameCheckMessage(FileNameCheck check, const QString& extension);

// Bare names of the audio files in `folder`, in name order as a file manager
// sorts them (FileNameLess): regular files (or links to them) only, never folders,
// whatever their name; hidden (dot) files are left out; names that are not UTF-8
// keep their bytes. An empty or unreadable folder gives an empty list.
QStringList ListAudioFiles(const QString& folder);

} // namespace plenvo
