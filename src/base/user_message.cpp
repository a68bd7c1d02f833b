/*
 * Describes messages as small records and words them later. The builders store only a form, string
 * ids, a path and an error code; UserMessageText() fetches the strings when it is called, so a
 * message built before a language change is worded in the new language. For the forms that can
 * carry an error code, LeftAsItIsText() may supply a sentence that takes the place of the form's
 * own.
 */
#include "base/user_message.h"

#include "base/file_error_text.h"
#include "base/string_ids.h"
#include "base/string_table.h"
#include "base/win_error.h"

namespace plenvo {

namespace {

// Id 0 means "no text" and gives an empty string without a lookup, which lets optional parts such
// as a tail be joined unconditionally.
QString S(int id)
{
    return id ? LoadString(unsigned(id)) : QString();
}

// Sets only what the forms share; tail, layout, icon and buttons keep the struct's defaults until
// a builder changes them.
UserMessage Make(UserMessage::Form form, int id, const QString& path = QString(),
                 uint32_t errorCode = 0)
{
    UserMessage m;
    m.form = form;
    m.id = id;
    m.path = path;
    m.errorCode = errorCode;
    return m;
}

} // namespace

UserMessage PlainMessage(int id) { return Make(UserMessage::Form::Plain, id); }
UserMessage SorryMessage(int id) { return Make(UserMessage::Form::SorryText, id); }

UserMessage TextMessage(const QString& text, UserMessage::Icon icon)
{
    // The finished text travels in `path` while `id` stays 0, so the TextDetail wording, text(id)
    // + path, yields the text alone.
    UserMessage m;
    m.form = UserMessage::Form::TextDetail;
    m.path = text;
    m.icon = icon;
    return m;
}

UserMessage FileTextMessage(int id, const QString& path)
{
    return Make(UserMessage::Form::FileText, id, path);
}

UserMessage FileTextMessage(int id, const QString& path, uint32_t errorCode)
{
    return Make(UserMessage::Form::FileText, id, path, errorCode);
}

UserMessage AnotherFileMessage(int id, const QString& path)
{
    UserMessage m = FileTextMessage(id, path);
    m.yesNo = true;
    return m;
}

UserMessage MappingObjectMessage(uint32_t errorCode)
{
    return FileErrorMessage(sid::kCreateMappingObject, QString(), 0, errorCode, 1);
}

UserMessage FileSystemErrorMessage(const QString& path, uint32_t errorCode)
{
    return Make(UserMessage::Form::FileSystemError, 0, path, errorCode);
}

UserMessage FileErrorMessage(int actionId, const QString& path, int tailId, uint32_t errorCode,
                             int layout)
{
    UserMessage m = Make(UserMessage::Form::FileError, actionId, path, errorCode);
    m.tailId = tailId;
    m.layout = layout;
    return m;
}

// The comparison is with the bare code 206, so a code that also carries a mark bit takes the
// ordinary write-error form. The name-too-long message drops the code and keeps 0.
UserMessage WriteErrorMessage(const QString& path, uint32_t errorCode)
{
    // A name longer than its folder takes is the whole story: said as such.
    if (errorCode == ERROR_FILENAME_EXCED_RANGE)
        return FileTextMessage(sid::kNameTooLong, path);
    return Make(UserMessage::Form::WriteError, sid::kWriteErrorOnOutput, path, errorCode);
}

UserMessage SeekErrorMessage(const QString& path, int tailId)
{
    // The SeekError wording reads its string constant directly, not `id`, so changing the id here
    // would not change the sentence. WriteError works the same way.
    UserMessage m = Make(UserMessage::Form::SeekError, sid::kMovePointerImpossible, path);
    m.tailId = tailId;
    return m;
}

UserMessage FlacStreamErrorMessage(int causeId, const QString& path)
{
    return Make(UserMessage::Form::FlacStreamError, causeId, path);
}

UserMessage EncoderFailedMessage(int id, const QString& path, uint32_t errorCode)
{
    return Make(UserMessage::Form::EncoderFailed, id, path, errorCode);
}

UserMessage TextPathTailMessage(int id, const QString& path, int tailId)
{
    UserMessage m = Make(UserMessage::Form::TextPathTail, id, path);
    m.tailId = tailId;
    return m;
}

bool SaysFileLeftAsItIs(const UserMessage& m)
{
    // The forms listed are those whose builders accept an error code. For the others the path may
    // be plain text, as with TextDetail, and is not tested.
    switch (m.form) {
    case UserMessage::Form::FileText:
    case UserMessage::Form::FileSystemError:
    case UserMessage::Form::WriteError:
    case UserMessage::Form::EncoderFailed:
    case UserMessage::Form::FileError:
        return LeftAsItIsText(m.path, m.errorCode).has_value();
    default:
        return false;
    }
}

// The left-as-it-is sentence is tried before the switch, because it replaces the whole wording of
// a form. FileError is kept out of that shortcut and goes to ComposeFileErrorText() with its
// layout, even though SaysFileLeftAsItIs() can be true for it.
std::optional<QString> UserMessageText(const UserMessage& m)
{
    const QString sorryTheFile = S(sid::kSorryBut) + S(sid::kTheFile);
    // A file left alone for what it or its folder is: said as such, whatever the
    // failed action's form.
    if (m.form != UserMessage::Form::FileError && SaysFileLeftAsItIs(m))
        return LeftAsItIsText(m.path, m.errorCode);
    switch (m.form) {
    case UserMessage::Form::None:
        return std::nullopt;
    case UserMessage::Form::Plain:
        return S(m.id);
    case UserMessage::Form::SorryText:
        return S(sid::kSorryBut) + S(m.id);
    case UserMessage::Form::FileText:
        // The system's reason (no right to write there, a full disk) where it is known.
        return WithSystemText(sorryTheFile + m.path + S(m.id) + (m.tailId ? S(m.tailId) : QString()),
                              m.errorCode);
    case UserMessage::Form::FileSystemError:
        return sorryTheFile + m.path + QStringLiteral(" : ") + GetSystemErrorText(m.errorCode);
    case UserMessage::Form::FileError:
        // Only the low 16 bits of `layout` are passed on. The result is returned as it comes, so
        // it may also be nullopt.
        return ComposeFileErrorText(S(m.id), m.path, S(m.tailId), m.errorCode,
                                    static_cast<quint16>(m.layout));
    case UserMessage::Form::WriteError:
        // The system's reason (a full disk, a name too long) where it is known.
        return WithSystemText(S(sid::kWriteErrorOnOutput) + m.path + QStringLiteral("."), m.errorCode);
    case UserMessage::Form::SeekError:
        return S(sid::kSorryForFile) + m.path + S(sid::kMovePointerImpossible) + S(m.tailId);
    case UserMessage::Form::FlacStreamError:
        return S(sid::kFlacSorryButTheFile) + m.path + S(sid::kHasErrors) + S(m.id);
    case UserMessage::Form::TextDetail:
        return S(m.id) + m.path;
    case UserMessage::Form::TextPathTail:
        return S(m.id) + m.path + S(m.tailId);
    case UserMessage::Form::EncoderFailed:
        // Unlike WriteError, this sentence starts with the text of the message's own id, so each
        // caller chooses its wording.
        return WithSystemText(S(m.id) + m.path + QStringLiteral("."), m.errorCode);
    }
    // Reached only when `form` holds a value outside the enumeration. With no default label, the
    // compiler can warn when a new form lacks a case.
    return std::nullopt;
}

} // namespace plenvo
