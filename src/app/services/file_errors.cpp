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
    g_nFileErrorBoxResult = ShowMessageBox(*text, LoadString(sid::kAppTitle),
                                           MB_OK | MB_ICONSTOP | MB_TOPMOST
                                               | MB_DONOTSHOWAGAIN);
}

void ReportFileTransferError(int verbId, const QString& from, int prepositionId, const QString& to,
                             const QString& tail, uint32_t errorCode)
{
    // Both names sit in the action and no file name is given: a code with a cause
    // text of its own then reads "... <to> impossible. Because ...", any other code
    // gets the same " impossible. " from the layout, so neither repeats it.
    ReportFileError(LoadString(unsigned(verbId)) + from + LoadString(unsigned(prepositionId)) + to, QString(),
                    tail, errorCode, ActionImpossible);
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
