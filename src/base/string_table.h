#pragma once
// The string table: resource id -> text. English comes with the program
// (res/strings/en.txt); an interface language is a data file of our own format with
// the same ids (res/lang/<name>.txt), loaded at start by the language's fixed name
// ("russian", "german", ...). A text missing from the language falls back to English.
//
// File format (UTF-8): one entry per line, `<id><TAB><text>`; in the text, \n is a
// line break, \t a tab and \\ a backslash. Empty lines and lines starting with '#'
// are skipped.
#include <QString>

namespace plenvo {

// The text of `id` in the current language, or English; empty when unknown.
QString LoadString(unsigned id);

// Loads the language file named `fileName` (without folder or extension, one of the
// fixed names) from the program's resources (":/lang/<name>.txt") or else from the
// language folder. False, and the texts stay as they were, when the name is not
// one of the fixed names or the file cannot be read.
bool LoadLanguageFile(const QString& fileName);
void UnloadLanguage();

// The folder searched for language files that are not among the resources.
void SetLanguageFolder(const QString& folder);

// Tests: replace the tables with the given files.
bool LoadStringTableFile(const QString& path, bool asLanguage);

} // namespace plenvo
