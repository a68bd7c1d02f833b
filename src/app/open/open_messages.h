#pragma once
// What the single-file open tells about a file it cannot take: every message
// names the file and says what is wrong with it, in the words the batch list
// uses for the same file where the reader's own words name none.
#include "base/user_message.h"

#include <QString>

class CPlenvov10Dlg;

namespace plenvo {

// message as it is, but for the readers' and decoders' texts that name no
// file ("an error in opening has occurred decoding stream", "the file opening
// was stopped") or no cause (" cannot be opened. " alone): they become
// "…cannot be read: it is not a valid <type> file." before any sound was
// decoded, "…has errors." once some was (soundReached). A working copy that
// could not be made or written is told about the file, with the system's reason.
UserMessage NamingOpenFile(const UserMessage& message, const QString& path, int fileType,
                           bool soundReached = false);

// A decoder's own words about a file it gave up part-way, after
// "Sorry, but the file <path> has errors. " unless they name it already.
UserMessage DecoderWordsNamingFile(const UserMessage& message, const QString& path);

// The file of the open could not be read as a file of its type.
UserMessage NotValidOpenFile(const QString& path, int fileType);

// A file the program cannot test or normalize, with the question whether to
// choose another file (Yes/No). Of more channels than the level panel takes:
// its count and what the program takes; otherwise "unsupported format".
UserMessage UnsupportedSelectOther(const QString& path, int channels);

} // namespace plenvo

// The working copy's worker of the file being opened could not be started:
// said naming the file (a working path that is the file itself cannot be
// created; else the file cannot be opened for want of a thread), never in the
// words of the thread handle.
void ReportWorkingCopyNotStarted(CPlenvov10Dlg& d);

// The open file holds what a write of its sound back in its format would not
// keep (a chained or multiplexed Ogg file's other streams): said in
// Normalize's words, and true; the file is left as it is and stays open.
bool RefuseWriteBack(CPlenvov10Dlg& d);
// The same for a write under another name, which carries the open file's tags:
// a tag it cannot read (JudgeCarriedTags).
bool RefuseCarriedTagLoss(CPlenvov10Dlg& d);
// The open MP3 file's frames take no gain steps (JudgeMp3GainSteps): said in
// Normalize's words, and true; the file stays open as it is.
bool RefuseMp3GainSteps(CPlenvov10Dlg& d);
