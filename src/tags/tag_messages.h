#pragma once
// The messages of the tag readers and writers: the usual user-message forms with
// the layout and icon the tag code uses.
#include "base/string_ids.h"
#include "base/user_message.h"

namespace plenvo::tags {

// ReportFileError(action, path, "", code, layout 1).
inline UserMessage TagFileError(int actionId, const QString& path, uint32_t code)
{
    return FileErrorMessage(actionId, path, 0, code, 1);
}

inline UserMessage TagFileSystemError(const QString& path, uint32_t code)
{
    return FileSystemErrorMessage(path, code);
}

// A failed write is shown as a warning.
inline UserMessage TagWriteError(const QString& path, uint32_t code)
{
    UserMessage m = WriteErrorMessage(path, code);
    m.icon = UserMessage::Icon::Warning;
    return m;
}

inline UserMessage TagFileText(int id, const QString& path)
{
    return FileTextMessage(id, path);
}

// True for the sentence that refuses a write over a tag no writer can read: it
// already says the file was left as it was.
inline bool SaysDamagedTagLeftAsItWas(const UserMessage& m)
{
    return m.form == UserMessage::Form::FileText
        && (m.id == sid::kFlacPictureDamaged || m.id == sid::kFlacCommentDamaged || m.id == sid::kMp4ItemsDamaged);
}

} // namespace plenvo::tags
