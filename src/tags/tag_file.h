#pragma once
// Opening a file whose tags are read or rewritten, and bounded reads from it.
#include "base/user_message.h"
#include "platform/system/file_io.h"

#include <QByteArray>
#include <QString>

namespace plenvo::tags {

struct TagFile {
    ScopedFile file;
    qint64 size = -1;
    UserMessage message; // why it could not be opened or sized
    bool ok() const { return file.isValid() && size >= 0; }
};

// Opens path for reading and takes its size. A file that cannot be opened gives
// the file-error message " cannot be opened. " when reportOpenFailure is set; a
// size that cannot be read gives the system's text.
TagFile OpenTagFile(const QString& path, bool reportOpenFailure);

// Up to length bytes from offset, never past size; fewer or none where the file
// ends or a read fails.
QByteArray ReadRange(FileHandle fd, qint64 size, qint64 offset, qint64 length);

} // namespace plenvo::tags
