#pragma once
// The program's copies of the open file (its working copy and kept version)
// when the file is given up.
#include <QString>

class CPlenvov10Dlg;

// One copy this program made for the open file goes (its working copy, kept
// version, safety copy, 16-bit copy): never the file itself, a version kept for
// the user, or a file that is no longer the one made at that name (another stick
// mounted at the folder), which stays as it is.
void RemoveDocumentCopy(CPlenvov10Dlg& d, const QString& path);

// The open file is given up (Close, or an operation that failed): its working
// copy and kept version go at once (never the file itself, never a version kept
// for the user) and their path buffers are freed.
void RemoveDocumentCopies(CPlenvov10Dlg& d);

// No file is open any more after a failure: the copies go as above and the
// source path buffer is freed (the next Test or Normalize asks for a file).
void ReleaseDocumentFiles(CPlenvov10Dlg& d);
