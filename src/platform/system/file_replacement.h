#pragma once
// Replacing a user's file with new content without ever leaving it half-written:
// the content goes to a temporary created exclusively beside the target; only
// when it is complete is it given the target's permission bits, flushed to disk
// and renamed over the target. Anything short of that removes the temporary and
// leaves the target byte for byte as it was.
#include "platform/system/file_io.h"

#include <QString>

#include <functional>

namespace plenvo {

// Copies length bytes of source from offset to target at targetOffset, calling
// tick between pieces. False when source ends early or a write fails.
bool CopyRange(FileHandle source, qint64 offset, FileHandle target, qint64 targetOffset,
               qint64 length, const std::function<void()>& tick = {});

// Flushes a folder's entries (renames into it) to disk.
void SyncFolder(const QString& folder);

class FileReplacement {
public:
    FileReplacement() = default;
    ~FileReplacement() { discard(); }
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // How the temporary beside the target is named: hidden "<folder>/.<name>.tmp"
    // (tag rewrites) or "<target>.part" (codec outputs).
    enum class Naming { HiddenTmp, Part };

    // Creates the temporary beside target, exclusively. False with the last error set.
    bool begin(const QString& target, Naming naming = Naming::HiddenTmp);
    FileHandle handle() const { return m_fd; }
    // The descriptor passes to someone who closes it (a C stream); the temporary
    // is still committed or removed by this object.
    FileHandle releaseHandle();
    const QString& temporaryPath() const { return m_temp; }
    const QString& targetPath() const { return m_target; }

    // Appends bytes at the end of what was written so far.
    bool write(const char* data, qint64 length);
    // Appends length bytes of source from offset, calling tick between pieces.
    // False when source ends early or a write fails (last error set).
    bool append(FileHandle source, qint64 offset, qint64 length, const std::function<void()>& tick);

    // Gives the temporary the target's mode (and owner where permitted), flushes
    // it and renames it over the target, then flushes the folder unless the
    // caller does that later (SyncFolder, once for many files). False with the
    // last error set; the temporary is then removed.
    bool commit(bool syncFolder = true);
    // Closes and removes the temporary.
    void discard();

private:
    QString m_target;
    QString m_temp;
    FileHandle m_fd = kInvalidFile;
    qint64 m_written = 0;
};

} // namespace plenvo
