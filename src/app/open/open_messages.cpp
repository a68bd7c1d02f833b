/*
 * Rewords messages from readers and working-copy steps so that they name the file the user opened,
 * and turns down operations that a judgement of that file rules out. The functions inside the
 * namespace only build and return a UserMessage; those after it take the dialog and show the box
 * themselves. The three refusals share one helper and differ in the judge they pass to it; true
 * tells the caller that the user has already been told.
 */
#include "app/open/open_messages.h"

#include "app/jobs/dialog_job_host.h"
#include "app/main_dialog.h"
#include "app/services/file_errors.h"
#include "base/string_ids.h"
#include "base/string_table.h"
#include "base/win_error.h"
#include "batch/batch_texts.h"
#include "batch/jobs/batch_run.h"
#include "codecs/info/file_judgement.h"
#include "platform/system/file_io.h"
#include "platform/system/file_ops.h"

#include <cerrno>

namespace plenvo {

UserMessage NotValidOpenFile(const QString& path, int fileType)
{
    UserMessage m = NotValidFileMessage(path, fileType);
    m.icon = UserMessage::Icon::Error;
    return m;
}

UserMessage NamingOpenFile(const UserMessage& message, const QString& path, int fileType,
                           bool soundReached)
{
    // The working copy could not be made or written (a full disk): the user
    // knows the file, not the program's copy of it.
    const bool workingCopyFailed = message.form == UserMessage::Form::WriteError
        || message.form == UserMessage::Form::SeekError
        || (message.id == sid::kCannotBeCreated && message.path != path);
    if (workingCopyFailed)
        return TextMessage(CannotContinueWithFileText(path, message.errorCode), UserMessage::Icon::Error);
    const bool readerText = message.form == UserMessage::Form::Plain
        && (message.id == sid::kDecodingStreamError || message.id == sid::kMp4OpeningStopped);
    // " cannot be opened. " with no cause: the reader refused the bytes.
    const bool bareCannotOpen = message.id == sid::kCannotBeOpened && message.errorCode == 0
        && message.tailId == 0
        && (message.form == UserMessage::Form::FileError || message.form == UserMessage::Form::FileText);
    // A bare "cannot be opened" is replaced even when it names the file, since it gives no cause.
    // A reader text is replaced only when the name is absent: kDecodingStreamError without the
    // path goes on, with the path it returns as it came.
    if (!bareCannotOpen && (!readerText || MessageNamesFile(message, path)))
        return message;
    if (soundReached) {
        UserMessage m = FileTextMessage(sid::kHasErrors, path);
        m.icon = UserMessage::Icon::Error;
        return m;
    }
    return NotValidOpenFile(path, fileType);
}

UserMessage DecoderWordsNamingFile(const UserMessage& message, const QString& path)
{
    const std::optional<QString> words = UserMessageText(message);
    // Passing a message that already names the file through unchanged keeps the name from
    // appearing twice.
    if (!words || MessageNamesFile(message, path))
        return message;
    return TextMessage(LoadString(sid::kSorryBut) + LoadString(sid::kTheFile) + path
                           + LoadString(sid::kHasErrors) + *words,
                       message.icon);
}

UserMessage UnsupportedSelectOther(const QString& path, int channels)
{
    if (channels <= 2)
        return AnotherFileMessage(sid::kUnsupportedSelectOther, path);
    // One arg call fills both places, so a "%2" inside the file name is not taken for the channel
    // count.
    UserMessage m = TextMessage(LoadString(sid::kChannelsSelectOther).arg(path, QString::number(channels)),
                                UserMessage::Icon::Error);
    m.yesNo = true;
    return m;
}

} // namespace plenvo

void ReportWorkingCopyNotStarted(CPlenvov10Dlg& d)
{
    using namespace plenvo;
    if (!d.g_pszWorkingPath.isEmpty() && IsSameFile(d.g_pszWorkingPath, d.m_strOpenPath)) {
        ShowUserMessage(d, FileTextMessage(sid::kCannotBeCreated, d.g_pszWorkingPath));
        return;
    }
    // No thread could be had for the copy (the system's answer to a thread it
    // cannot make).
    d.ReportFileError(LoadString(sid::kCannotBeOpened), d.m_strOpenPath, QString(),
                      Win32ErrorFromErrno(EAGAIN), 1);
}

namespace {

bool RefuseFor(CPlenvov10Dlg& d, plenvo::codecs::FileJudgement (*judge)(const QString&, int))
{
    using namespace plenvo;
    // Without a working path or after a failed open nothing is judged: false means "not refused",
    // not that the file passed.
    if (d.g_pszWorkingPath.isNull() || d.m_bOpenFailed)
        return false;
    const codecs::FileJudgement j = judge(d.m_strOpenPath, d.m_nFileType);
    if (j.ok())
        return false;
    ShowUserMessage(d, codecs::JudgementMessage(j, d.m_strOpenPath, codecs::JudgedPlace::Normalize));
    return true;
}

} // namespace

bool RefuseWriteBack(CPlenvov10Dlg& d)
{
    return RefuseFor(d, &plenvo::codecs::JudgeWriteBack);
}

bool RefuseCarriedTagLoss(CPlenvov10Dlg& d)
{
    return RefuseFor(d, &plenvo::codecs::JudgeCarriedTags);
}

bool RefuseMp3GainSteps(CPlenvov10Dlg& d)
{
    // This judge takes no file type, so the lambda drops it; it must stay without captures to
    // convert to the function pointer.
    return RefuseFor(d, [](const QString& path, int) { return plenvo::codecs::JudgeMp3GainSteps(path); });
}
