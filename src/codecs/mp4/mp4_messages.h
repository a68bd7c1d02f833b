#pragma once
// The messages of the AAC, MP4 and ALAC code, built as the core's UserMessage.
#include "base/string_ids.h"
#include "base/user_message.h"
#include "codecs/common/codec_strings.h"
#include "engine/engine_messages.h"

#include <QString>

namespace plenvo::codecs::m4 {

namespace esid = engine::sid;

// 34 + 546 + path + text(id).
inline UserMessage FileText(int id, const QString& path,
                            UserMessage::Icon icon = UserMessage::Icon::Error)
{
    UserMessage m;
    m.form = UserMessage::Form::FileText;
    m.id = id;
    m.path = path;
    m.icon = icon;
    return m;
}

// 34 + 546 + path + " : " + the system's text for code.
inline UserMessage FileSystemError(const QString& path, uint32_t code)
{
    UserMessage m;
    m.form = UserMessage::Form::FileSystemError;
    m.path = path;
    m.errorCode = code;
    return m;
}

// ReportFileError(text(actionId), path, text(tailId), code, layout).
inline UserMessage FileError(int actionId, const QString& path, int tailId, uint32_t code,
                             int layout)
{
    UserMessage m;
    m.form = UserMessage::Form::FileError;
    m.id = actionId;
    m.path = path;
    m.tailId = tailId;
    m.errorCode = code;
    m.layout = layout;
    return m;
}

inline UserMessage WriteError(const QString& path, uint32_t code = 0)
{
    UserMessage m;
    m.form = UserMessage::Form::WriteError;
    m.path = path;
    m.errorCode = code;
    return m;
}

// 431 + path + 521 + 388.
inline UserMessage SeekError(const QString& path)
{
    UserMessage m;
    m.form = UserMessage::Form::SeekError;
    m.id = esid::kMovePointerImpossible;
    m.tailId = esid::kSavingWillBeStopped;
    m.path = path;
    return m;
}

// text(id) alone, or "Sorry, but " + text(id).
inline UserMessage Plain(int id, UserMessage::Icon icon = UserMessage::Icon::Information)
{
    UserMessage m;
    m.form = UserMessage::Form::Plain;
    m.id = id;
    m.icon = icon;
    return m;
}
inline UserMessage Sorry(int id, UserMessage::Icon icon = UserMessage::Icon::Information)
{
    UserMessage m = Plain(id, icon);
    m.form = UserMessage::Form::SorryText;
    return m;
}

} // namespace plenvo::codecs::m4
