#pragma once
// The one standard sentence for a failed file operation, shown in an error box the
// user may silence for the rest of the run; and the system's text of an error code.
#include "base/file_error_text.h"

#include <QString>
#include <QtGlobal>

#include <atomic>
#include <cstdint>
#include <optional>

namespace plenvo {

// Shows the sentence in an error box (caption: the application title) with a
// "Don't show again" check box; once the user ticks it, nothing more is shown until
// the program ends. UI thread.
void ReportFileError(const QString& action, const QString& fileName, const QString& tail,
                     uint32_t errorCode, quint16 layout);

// An action on one named file that failed, the name closing the action whatever the
// code: "Sorry, but " + action + name + " impossible. " + the cause or the system's
// text + tail (the sentence of ActionFileImpossible, which a cause text would garble).
void ReportNamedFileError(const QString& action, const QString& name, const QString& tail,
                          uint32_t errorCode);

// "Sorry, but the program can not continue operation with the file: <name>. " + the
// system's text, whatever the code: the cause texts say "impossible", which this
// sentence has no verb for.
QString CannotContinueWithFileText(const QString& name, uint32_t errorCode);
// The same sentence in the error box the user may silence.
void ReportCannotContinueWithFile(const QString& name, uint32_t errorCode);

// A failed copy or rename from one named file to another, in the same sentence
// whatever the code: "Sorry, but  copy the file <from> into the file <to>
// impossible. " + the cause or the system's text + tail. verbId/prepositionId:
// sid::kCopyTheFile/kIntoTheFile or sid::kRenameTheFile/kInTheFile.
void ReportFileTransferError(int verbId, const QString& from, int prepositionId, const QString& to,
                             const QString& tail, uint32_t errorCode);

// When code says the file at path was left alone for what it or its folder is
// (marked read-only, a folder that takes no new file), shows that sentence in
// the error box the user may silence and returns true; false otherwise.
bool ReportLeftAsItIs(const QString& path, uint32_t errorCode);

// The whole result of the last file-error box (0 before the first one).
extern std::atomic<int> g_nFileErrorBoxResult;
int FileErrorBoxResult();
void ResetFileErrorBoxResultForTests();

} // namespace plenvo
