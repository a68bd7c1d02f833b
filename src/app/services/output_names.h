#pragma once
// Names the main window derives from the open file's path: output names beside it,
// the bare file name, its folder, the window title; and the creation of a missing
// output folder. Paths are absolute, with '/'.
#include "platform/system/paths.h"

#include <QString>

namespace plenvo {

// `path` with the extension of its file name replaced by `extension` (which carries
// its dot). Only a dot after the last '/' counts, so a dot in a folder name never
// cuts the path; a file name without a dot gets the extension appended.
QString ReplaceExtension(const QString& path, const QString& extension);

// The AAC output extension of the encoder setting: 0 ".m4a", 1 ".mp4", 2 ".aac",
// 3 ".m4b", 4 ".m4p", 5 ".m4r"; any other code gives ".m4a" so that an output name
// never stays equal to its source's name.
QString AacExtension(int extensionCode);
// As AacExtension, but an ALAC source (file type 6) always gives ".m4a".
QString AacOutputExtension(int extensionCode, int fileType);

// The text after the last '/', the whole path when there is none.
QString StripFolder(const QString& path);

// The folder of a file: the text before the last '/' ("/m/a.wav" gives "/m").
// A file in the root gives "/" (the folder must stay usable on its own: listing,
// dialogs, opening it in the file manager); no '/' at all gives "".
QString FolderOfPath(const QString& path);

// `name` inside `folder`, without doubling the '/' of the root folder.
QString JoinFolderAndName(const QString& folder, const QString& name);

// The window title while a file is open: its bare name + " - Plenvo 8.8".
QString TitleWithFileName(const QString& openPath);

} // namespace plenvo
