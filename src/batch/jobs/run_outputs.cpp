/*
 * Hands out output names for a batch run and remembers them, so that two rows never get the same
 * one. Take chooses a name, asks about a file already there if need be, and records the name; Peek
 * makes the same choice without asking or recording. Both go through FreeName, and the set of
 * taken names holds Key forms, so lookups, inserts and removals must all use Key.
 */
#include "batch/jobs/run_outputs.h"

#include "base/string_ids.h"
#include "platform/system/file_ops.h"

#include <QDir>
#include <QFileInfo>

namespace plenvo::batch {

namespace {

// The name with its folder's real path: links and ".." in the folder resolved.
QString Key(const QString& path)
{
    const QFileInfo info(path);
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    // canonicalFilePath is empty for a folder that does not exist; the cleaned absolute path
    // stands in then.
    return (folder.isEmpty() ? QDir::cleanPath(info.absolutePath()) : folder) + QLatin1Char('/')
        + info.fileName();
}

// Anything at the name, a dangling link included.
bool NameHeld(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

} // namespace

UserMessage OutputExistsQuestion(const QString& path)
{
    UserMessage m = FileTextMessage(sid::kOutputAlreadyExists, path);
    m.icon = UserMessage::Icon::Warning;
    m.yesNo = true;
    m.yesToAll = true;
    m.defaultNo = true;
    return m;
}

QString RunOutputs::FreeName(const QString& wanted) const
{
    // Returned even when a file is there on disk: whether it may be replaced is for Take to
    // settle.
    if (!m_taken.contains(Key(wanted)))
        return wanted;
    for (int n = 2; n < 100000; ++n) {
        const QString candidate = NumberedSibling(wanted, n);
        // Numbered names must also be free on disk, so they never need the question. If this run
        // took "a.wav" and "a (2).wav" exists, the result is number 3.
        if (!m_taken.contains(Key(candidate)) && !NameHeld(candidate))
            return candidate;
    }
    return QString();
}

RunOutputs::Claim RunOutputs::Take(const QString& wanted, const QString& source, JobHost* host)
{
    Claim c;
    c.path = FreeName(wanted);
    if (c.path.isEmpty()) {
        c.answer = Answer::Skip;
        return c;
    }
    // Without a host nobody can answer, which counts as No and skips the row.
    if (c.path == wanted && NameHeld(wanted) && !IsSameFile(wanted, source) && !m_replaceAll) {
        const int answer = host ? host->ShowMessage(OutputExistsQuestion(wanted)) : kIdNo;
        if (answer == kIdCancel) {
            c.answer = Answer::Cancel;
            return c;
        }
        if (answer == kIdYesToAll)
            m_replaceAll = true;
        else if (answer != kIdYes) {
            c.answer = Answer::Skip;
            return c;
        }
    }
    // Recorded last, so a skipped or cancelled row leaves the name free.
    m_taken.insert(Key(c.path));
    return c;
}

QString RunOutputs::Peek(const QString& wanted) const
{
    const QString name = FreeName(wanted);
    return name.isEmpty() ? wanted : name;
}

void RunOutputs::Release(const QString& path)
{
    m_taken.remove(Key(path));
}

void RunOutputs::Reset()
{
    m_taken.clear();
    m_replaceAll = false;
}

} // namespace plenvo::batch
