#pragma once
// "Set default Plenvo for ... files": the XDG way. One desktop entry,
// "plenvo.desktop", in the user's applications folder names the program, and the
// user's mimeapps.list makes it the default for each MIME type of the chosen
// file type. Nothing outside the user's own folders is touched.
#include <QString>
#include <QStringList>

#include <vector>

namespace plenvo {

struct AssociationType {
    unsigned commandId;      // the menu command
    QStringList extensions;  // without the dot, in the menu's order
    QStringList mimeTypes;   // the audio types of these extensions in shared-mime-info
    QString description;     // the program's description of the type
    int doneMessageId;       // string shown after success
    QStringList givenBack{}; // types the command once claimed: a default naming us is taken back
};

// The six types of the Options menu.
const std::vector<AssociationType>& AssociationTypes();
const AssociationType* FindAssociationType(unsigned commandId);

// The desktop entry's file name.
inline constexpr const char* kDesktopEntryName = "plenvo.desktop";

// `path` as one argument of an Exec line: quoted and escaped by the Desktop Entry
// rules (then escaped again as a string value), '%' doubled. Empty when the path
// cannot be written there (control characters).
QString DesktopExecArgument(const QString& path);

// The whole desktop entry for the program at `executable`.
QByteArray DesktopEntryText(const QString& executable);

// `text` (a mimeapps.list) with `desktopId` as the default, and first among the
// added associations, for every type of `mimeTypes`, and no longer named for any
// type of `givenBack` (a key left empty goes); everything else kept.
QByteArray SetDefaultsInMimeApps(const QByteArray& text, const QStringList& mimeTypes,
                                 const QString& desktopId, const QStringList& givenBack = {});

struct AssociationResult {
    bool ok = false;
    QString failedPath; // the file or folder that could not be written
};

// Writes the entry into `<dataHome>/applications` and the defaults into
// `<configHome>/mimeapps.list` (each replaced whole). Empty folders mean the
// user's own ($XDG_DATA_HOME, $XDG_CONFIG_HOME).
AssociationResult RegisterFileAssociation(const AssociationType& type, const QString& executable,
                                          const QString& dataHome = QString(),
                                          const QString& configHome = QString());

} // namespace plenvo
