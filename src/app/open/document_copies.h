#pragma once
// The program's copies of the open file (its working copy and kept version)
// when the file is given up.
class CPlenvov10Dlg;

// The open file is given up (Close, or an operation that failed): its working
// copy and kept version go at once (never the file itself, never a version kept
// for the user) and their path buffers are freed.
void RemoveDocumentCopies(CPlenvov10Dlg& d);

// No file is open any more after a failure: the copies go as above and the
// source path buffer is freed (the next Test or Normalize asks for a file).
void ReleaseDocumentFiles(CPlenvov10Dlg& d);
