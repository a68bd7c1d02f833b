#include "base/string_ids.h"
#include "app/services/file_errors.h"

#include "base/string_table.h"
#include "ui/message_box.h"

namespace plenvo {

std::atomic<int> g_nFileErrorBoxResult{0};

namespace {

bool SuppressedByUser()
{
    return (static_cast<unsigned>(g_nFileErrorBoxResult.load()) & MB_DONOTSHOWAGAIN) != 0;
}

void ShowFileErrorBox(const QString& text)
{
    g_nFileErrorBoxResult = ShowMessageBox(text, LoadString(sid::kAppTitle),
                                           MB_OK | MB_ICONSTOP | MB_TOPMOST | MB_DONOTSHOWAGAIN);
}

} // namespace

void ReportFileError(const QString& action, const QString& fileName, const QString& tail,
                     uint32_t errorCode, quint16 layout)
{
    if (SuppressedByUser())
        return;
    const std::optional<QString> text =
        ComposeFileErrorText(action, fileName, tail, errorCode, layout);
    if (!text)
        return;
    ShowFileErrorBox(*text);
}

void ReportNamedFileError(const QString& action, const QString& name, const QString& tail,
                          uint32_t errorCode)
{
    // The name goes into the action and no file name is given: a code with a cause
    // text of its own then reads "... <name> impossible. Because ...", any other code
    // gets the same " impossible. " from the layout, so neither repeats it.
    ReportFileError(action + name, QString(), tail, errorCode, ActionImpossible);
}

QString CannotContinueWithFileText(const QString& name, uint32_t errorCode)
{
    return LoadString(sid::kCannotContinueWithFile) + name + QStringLiteral(". ")
        + GetSystemErrorText(errorCode);
}

void ReportCannotContinueWithFile(const QString& name, uint32_t errorCode)
{
    if (!SuppressedByUser())
        ShowFileErrorBox(CannotContinueWithFileText(name, errorCode));
}

void ReportFileTransferError(int verbId, const QString& from, int prepositionId, const QString& to,
                             const QString& tail, uint32_t errorCode)
{
    ReportNamedFileError(LoadString(unsigned(verbId)) + from + LoadString(unsigned(prepositionId)), to, tail,
                         errorCode);
}

bool ReportLeftAsItIs(const QString& path, uint32_t errorCode)
{
    const std::optional<QString> text = LeftAsItIsText(path, errorCode);
    if (!text)
        return false;
    if (!SuppressedByUser())
        ShowFileErrorBox(*text);
    return true;
}

int FileErrorBoxResult()
{
    return g_nFileErrorBoxResult.load();
}

void ResetFileErrorBoxResultForTests()
{
    g_nFileErrorBoxResult = 0;
}

} // namespace plenvo
