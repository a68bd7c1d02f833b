/*
 * Builds the sentences shown when a file operation fails, from string table entries, the caller's
 * action and file name, and the system's own text for the error code. ComposeFileErrorText tries
 * three sources in turn: a complete message for a file that was left alone, a cause the program
 * words itself, and last a layout filled with the system text. The texts for saving, undo and
 * dropping changes bypass that chain and share WithSystemText, which adds nothing when the system
 * has no text.
 */
#include "base/string_ids.h"
#include "base/file_error_text.h"

#include "base/string_table.h"
#include "base/win_error.h"

namespace plenvo {

namespace {

// The codes the program words itself, and the string ids of their causes.
std::optional<unsigned> CauseStringId(uint32_t code)
{
    // A code listed here takes precedence over the caller's layout in ComposeFileErrorText and
    // replaces the system text.
    switch (code) {
    case 2: return 57;    // file not found
    case 3: return 58;    // path not found
    case 4: return 59;    // too many open files
    case 5: return 60;    // access denied
    case 123: return 61;  // invalid name
    case 206: return 46;  // name too long
    case 1920: return 47; // cannot access the file
    default: return std::nullopt;
    }
}

// The cause after an action that is a sentence of its own (" cannot be
// opened. "): the cause's own lead (" impossible. ", ". ") would only repeat
// its end, so it starts at its "Because".
QString CauseAfter(const QString& action, unsigned causeId)
{
    const QString cause = LoadString(causeId);
    // Without a closing full stop the action still needs the cause's own lead to complete the
    // sentence, so the cause is kept whole.
    if (!action.trimmed().endsWith(u'.'))
        return cause;
    // The first lead that matches is cut off, and exactly one is removed. A blank is put in when
    // the action does not already end with one, so the two sentences do not run together.
    for (const QString& lead : {LoadString(sid::kImpossible), QStringLiteral(". ")})
        if (cause.startsWith(lead))
            return action.endsWith(u' ') ? cause.mid(lead.size()) : QStringLiteral(" ") + cause.mid(lead.size());
    return cause;
}

} // namespace

QString WithSystemText(QString text, uint32_t errorCode)
{
    const QString system = GetSystemErrorText(errorCode);
    if (system.isEmpty())
        return text;
    // The blank is added after the check for an empty system text, so a text that stands alone
    // gets no trailing blank.
    if (!text.endsWith(u' '))
        text += u' ';
    return text + system;
}

QString TrimTrailingLineBreak(QString text)
{
    // The order lets both "\r\n" and "\n\r" go completely. Of two closing line feeds just one is
    // removed.
    if (text.endsWith(u'\r'))
        text.chop(1);
    if (text.endsWith(u'\n'))
        text.chop(1);
    if (text.endsWith(u'\r'))
        text.chop(1);
    return text;
}

QString GetSystemErrorText(uint32_t code)
{
    // Code 0 stands for no error, so the system is not asked and callers get a sentence without a
    // reason.
    if (code == 0)
        return QString();
    return TrimTrailingLineBreak(SystemErrorMessage(code));
}

std::optional<QString> LeftAsItIsText(const QString& path, uint32_t errorCode)
{
    if (path.isEmpty())
        return std::nullopt;
    // The read-only code is tested first because it has a wording of its own, ahead of the general
    // one for unchangeable files.
    if (errorCode == ERROR_FILE_READ_ONLY)
        return LoadString(sid::kSorryBut) + LoadString(sid::kTheFile) + path
            + LoadString(sid::kReadOnlyLeftAsItIs);
    if (IsFileUnchangeable(errorCode))
        return LoadString(sid::kUnchangeableLeftAsItIs).arg(path);
    if (!IsFolderDenied(errorCode) && !IsFolderGone(errorCode))
        return std::nullopt;
    const qsizetype slash = path.lastIndexOf(u'/');
    // "/music/a.mp3" gives "/music". A file directly under the root, or a path without a slash,
    // gives "/".
    const QString folder = slash > 0 ? path.left(slash) : QStringLiteral("/");
    if (IsFolderGone(errorCode))
        return LoadString(sid::kFolderGone).arg(path, folder);
    // Both values go into one arg call, which fills the places in a single pass, so a "%2" inside
    // the path is not taken for a placeholder.
    return WithSystemText(LoadString(IsNewFile(errorCode) ? sid::kFolderTakesNoNewFile : sid::kFolderNotWritable)
                              .arg(path, folder),
                          errorCode);
}

QString NotSavedText(const QString& file, uint32_t errorCode, bool changesGone)
{
    // When the changed version is gone, that is the whole explanation and the error code is not
    // used.
    if (changesGone)
        return LoadString(sid::kChangedVersionGone).arg(file);
    return WithSystemText(LoadString(sid::kSorryButThe) + file + LoadString(sid::kWasNotSaved), errorCode);
}

QString OtherVersionNotBackText(const QString& file, uint32_t errorCode, bool versionGone)
{
    if (versionGone)
        return LoadString(sid::kOtherVersionGone).arg(file);
    return WithSystemText(LoadString(sid::kOtherVersionNotBack).arg(file), errorCode);
}

QString ChangesNotDroppedText(const QString& file, uint32_t errorCode)
{
    return WithSystemText(LoadString(sid::kChangesNotDropped).arg(file), errorCode);
}

std::optional<QString> ComposeFileErrorText(const QString& action, const QString& fileName,
                                            const QString& tail, uint32_t errorCode,
                                            quint16 layout)
{
    // This message is a full sentence, so action and layout are dropped and the tail alone is
    // added.
    if (const auto left = LeftAsItIsText(fileName, errorCode))
        return *left + tail;
    // Without a file name the words for "the file" are left out, so the action follows directly.
    QString lead = LoadString(sid::kSorryBut);
    if (!fileName.isEmpty())
        lead += LoadString(sid::kTheFile);

    if (const auto cause = CauseStringId(errorCode))
        return lead + fileName + action + CauseAfter(action, *cause) + tail;

    const QString systemText = GetSystemErrorText(errorCode);
    // An unknown layout ends in nullopt here, after both earlier sources have had their chance.
    // The two "impossible" layouts start from the plain opening instead of lead, since the action
    // comes before any file name there.
    switch (layout) {
    case ActionImpossible:
        return LoadString(sid::kSorryBut) + action + LoadString(sid::kImpossible) + systemText
            + tail;
    case FileThenAction:
        return lead + fileName + action + systemText + tail;
    case ActionThenFile:
        return action + fileName + QStringLiteral(". ") + systemText + tail;
    case ActionFileImpossible:
        return LoadString(sid::kSorryBut) + action + fileName + LoadString(sid::kImpossible)
            + systemText + tail;
    case ForFile:
        return LoadString(sid::kSorryForFile) + fileName + action + systemText + tail;
    default:
        return std::nullopt;
    }
}

} // namespace plenvo
