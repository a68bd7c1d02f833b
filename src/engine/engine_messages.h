#pragma once
// Messages of the WAV engine. The engine shows nothing: its results carry an
// EngineMessage naming string-table ids, and the caller builds and shows the text
// (ReportFileError, message boxes). The English texts are listed here so that the
// string table and the tests agree on them.
#include "base/string_ids.h"

#include <cstdint>

namespace plenvo::engine {

namespace sid = plenvo::sid;

// How the caller builds the text. <path> is the path the returning function names.
enum class MessageForm {
    None,
    // "Sorry, but " (34) + "the file " (546) + <path> + text(id). With
    // offerAnotherFile the box has Yes/No and asks for another file.
    FileText,
    // 34 + 546 + <path> + " : " + the system's text for errorCode.
    FileSystemError,
    // ReportFileError(action text id, <path> or no name when !withPath, tail text
    // tailId (0 = none), errorCode, layout).
    FileError,
    // 522 + <path> + ".".
    WriteError,
    // 431 + <path> + 521 + 388.
    SeekError,
};

// Which path <path> is: the file the operation works on, or the file it writes.
enum class PathRole { Subject, Output };

struct EngineMessage {
    MessageForm form = MessageForm::None;
    PathRole pathRole = PathRole::Subject;
    int id = 0;
    int tailId = 0;
    uint32_t errorCode = 0;
    int layout = 0;
    bool withPath = false;
    bool offerAnotherFile = false;

    bool isNone() const { return form == MessageForm::None; }
};

inline EngineMessage FileTextMessage(int id, bool offerAnotherFile = false)
{
    EngineMessage m;
    m.form = MessageForm::FileText;
    m.id = id;
    m.withPath = true;
    m.offerAnotherFile = offerAnotherFile;
    return m;
}

inline EngineMessage FileErrorMessage(int actionId, int tailId, uint32_t errorCode, int layout,
                                      bool withPath)
{
    EngineMessage m;
    m.form = MessageForm::FileError;
    m.id = actionId;
    m.tailId = tailId;
    m.errorCode = errorCode;
    m.layout = layout;
    m.withPath = withPath;
    return m;
}

// The mapping object could not be made: ReportFileError(349, no name, no tail,
// code, layout 1).
inline EngineMessage MappingObjectMessage(uint32_t errorCode)
{
    return FileErrorMessage(sid::kCreateMappingObject, 0, errorCode, 1, false);
}

} // namespace plenvo::engine
