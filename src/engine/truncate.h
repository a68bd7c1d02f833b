#pragma once
// Working-file size truncation (the core of TruncateWorkingFile and
// TruncateAndCloseFile): after a read-write mapping, cut away what the mapping
// appended, never what belonged to the file.
#include "base/user_message.h"
#include "platform/system/file_io.h"

namespace plenvo::engine {

struct TruncateInput {
    FileHandle file = kInvalidFile;
    // Named by the message: the user's file (m_strOpenPath, never the working
    // copy) for the working file, m_strSourcePath for a batch file.
    QString path;
    // !m_bMappedReadOnly: the last mapping of the file was read-write.
    bool lastMappingReadWrite = false;
    qint64 dataOffset = 0; // m_nDataOffset
    qint64 dataSize = 0;   // m_nDataSize
    // The file's length before the read-write mapping (NormalizeResult's
    // fileSizeBefore); 0 = unknown. Chunks after the data survive: the cut never
    // goes below this length.
    qint64 keepLength = 0;
};

enum class TruncateStatus {
    NothingToCut, // read-only last mapping or no data: close the file
    Cut,          // cut (or already at its length): close the file
    Failed,       // the cut failed: report (unless a batch runs), keep the file open
};

struct TruncateResult {
    TruncateStatus status = TruncateStatus::NothingToCut;
    qint64 lengthBefore = -1; // m_nFileSizeLow before the cut (-1 when not read)
    uint32_t errorCode = 0;
    // ReportFileError(393, path, 388, code, layout 0).
    UserMessage message;
};

// Cuts the file at max(dataOffset + dataSize, keepLength) when it is longer.
// Offsets are 64-bit. Does not close the file.
TruncateResult TruncateToData(const TruncateInput& input);

} // namespace plenvo::engine
