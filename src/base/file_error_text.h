#pragma once
// The wording of a failed file operation: the one standard sentence and the
// system's text of an error code. Showing it is the app's (ReportFileError).
#include <QString>
#include <QtGlobal>

#include <cstdint>
#include <optional>

namespace plenvo {

// How the sentence is assembled when the error code has no cause text of its own.
// 2 and values above 5 are not used and show nothing.
enum FileErrorLayout : quint16 {
    ActionImpossible = 0,     // "Sorry, but " + action + " impossible. " + system text + tail
    FileThenAction = 1,       // "Sorry, but " ["the file "] + file + action + system text + tail
    ActionThenFile = 3,       // action + file + ". " + system text + tail
    ActionFileImpossible = 4, // "Sorry, but " + action + file + " impossible. " + system text + tail
    ForFile = 5,              // "Sorry, but for file " + file + action + system text + tail
};

// The system's text for an error code without its closing line break; empty for
// code 0 and for a code the system has no text for. Safe on any thread.
QString GetSystemErrorText(uint32_t code);

// text, then the system's text of the code when it has one, one blank between.
QString WithSystemText(QString text, uint32_t errorCode);

// Removes, in this order, one trailing CR, one trailing LF and one more trailing CR.
QString TrimTrailingLineBreak(QString text);

// What became of a file its writer left alone, for the codes that say so: one
// marked read-only (ERROR_FILE_READ_ONLY), one whose folder takes no new file
// (a FolderDenied code, with the system's reason; said of a file to be made
// where the code is marked so), and one whose folder is gone (FolderGone).
// None for any other code or without a path. Every message naming a file with
// such a code reads this.
std::optional<QString> LeftAsItIsText(const QString& path, uint32_t errorCode);

// Save or Save As of file did not happen. changesGone: its changed version (the
// program's working copy of it) is no longer there, so nothing could be saved.
// Otherwise "Sorry, but the <file> was not saved." and the system's text of the
// code. The working copy is the program's own and never named.
QString NotSavedText(const QString& file, uint32_t errorCode, bool changesGone);

// Undo or Redo of file did not happen: its other version (the program's kept
// copy) is no longer there, or could not be put in its place (the system's text
// of the code follows where there is one). The kept copy is never named.
QString OtherVersionNotBackText(const QString& file, uint32_t errorCode, bool versionGone);

// The changes of file were not dropped: the file as it is on disk could not be
// made its working copy again (the system's text of the code follows where
// there is one). The working copy is never named.
QString ChangesNotDroppedText(const QString& file, uint32_t errorCode);

// The sentence ReportFileError shows; nullopt when nothing is to be shown (an unused
// layout with a code that has no cause text). Codes with a cause text (2, 3, 4, 5,
// 123, 206, 1920) always give lead + file + action + cause + tail, whatever the layout.
std::optional<QString> ComposeFileErrorText(const QString& action, const QString& fileName,
                                            const QString& tail, uint32_t errorCode,
                                            quint16 layout);

} // namespace plenvo
