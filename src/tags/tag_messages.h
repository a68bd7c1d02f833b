#pragma once
// The messages of the tag readers and writers, as UserMessage values.
#include "base/user_message.h"

namespace plenvo::tags {

// ReportFileError(action, path, "", code, layout 1).
inline UserMessage TagFileError(int actionId, const QString& path, uint32_t code)
{
    UserMessage m;
    m.form = UserMessage::Form::FileError;
    m.id = actionId;
    m.path = path;
    m.errorCode = code;
    m.layout = 1;
    return m;
}

// "Sorry, but the file " + path + " : " + the system's text for code.
inline UserMessage TagFileSystemError(const QString& path, uint32_t code)
{
    UserMessage m;
    m.form = UserMessage::Form::FileSystemError;
    m.path = path;
    m.errorCode = code;
    return m;
}

// "Sorry, but an error of write has occurred on the output file: " + path + ".",
// a warning.
inline UserMessage TagWriteError(const QString& path, uint32_t code)
{
    UserMessage m;
    m.form = UserMessage::Form::WriteError;
    m.path = path;
    m.errorCode = code;
    m.icon = UserMessage::Icon::Warning;
    return m;
}

// "Sorry, but the file " + path + text(id).
inline UserMessage TagFileText(int id, const QString& path)
{
    UserMessage m;
    m.form = UserMessage::Form::FileText;
    m.id = id;
    m.path = path;
    return m;
}

} // namespace plenvo::tags
