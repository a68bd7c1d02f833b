#pragma once
// The messages of the AAC, MP4 and ALAC code: the usual user-message forms with the
// icons this code uses.
#include "base/string_ids.h"
#include "base/user_message.h"

#include <QString>

namespace plenvo::codecs::m4 {

inline UserMessage FileText(int id, const QString& path,
                            UserMessage::Icon icon = UserMessage::Icon::Error)
{
    UserMessage m = FileTextMessage(id, path);
    m.icon = icon;
    return m;
}

inline UserMessage FileSystemError(const QString& path, uint32_t code)
{
    return FileSystemErrorMessage(path, code);
}

inline UserMessage FileError(int actionId, const QString& path, int tailId, uint32_t code,
                             int layout)
{
    return FileErrorMessage(actionId, path, tailId, code, layout);
}

inline UserMessage WriteError(const QString& path, uint32_t code = 0)
{
    return WriteErrorMessage(path, code);
}

// 431 + path + 521 + 388.
inline UserMessage SeekError(const QString& path)
{
    return SeekErrorMessage(path, sid::kSavingWillBeStopped);
}

// text(id) alone, or "Sorry, but " + text(id); information unless said.
inline UserMessage Plain(int id, UserMessage::Icon icon = UserMessage::Icon::Information)
{
    UserMessage m = PlainMessage(id);
    m.icon = icon;
    return m;
}
inline UserMessage Sorry(int id, UserMessage::Icon icon = UserMessage::Icon::Information)
{
    UserMessage m = SorryMessage(id);
    m.icon = icon;
    return m;
}

} // namespace plenvo::codecs::m4
