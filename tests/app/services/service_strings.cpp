#include "service_strings.h"

#include "base/string_table.h"

#include <QFile>
#include <QTemporaryDir>

namespace plenvo::test {

namespace {

// <id><TAB><text>, \n standing for a line break, as in res/strings/en.txt.
const char kTable[] =
    "57344\tPlenvo 8.8\n"
    "34\tSorry, but \n"
    "546\tthe file \n"
    "48\t impossible. \n"
    "431\tSorry, but for file \n"
    "57\t impossible. Because the file does not exist.\n"
    "58\t impossible. Because the file path does not exist.\n"
    "59\t. Because too many files are opened.\n"
    "60\t impossible. Because access to the file is prohibited.\n"
    "61\t impossible. Because of the incorrect file name, name of folder or disk name.\n"
    "46\t impossible. Because the file name or its extension is too long.\n"
    "47\t impossible. Because the system cannot get access to the file.\n"
    "350\t copy the file \n"
    "351\t into the file \n"
    "390\t Sorry, but the program can not continue operation with the file: \n"
    "395\t rename the file \n"
    "362\t in the file \n"
    "538\t - Plenvo 8.8\n"
    "437\t bytes\n"
    "526\t  Size                    \n"
    "41\tSorry, but the file name is incorrect. Please, select another file.\\nDo You "
    "want to open a dialog to choose a file?\n"
    "420\tSorry, but file name with extension \"\n"
    "421\t is not supported by the program. Please, select another file.\\nDo You want "
    "to open a dialog to choose a file?\n";

bool Load()
{
    QTemporaryDir dir;
    if (!dir.isValid())
        return false;
    QFile file(dir.filePath("en.txt"));
    if (!file.open(QIODevice::WriteOnly) || file.write(kTable) != qint64(sizeof kTable - 1))
        return false;
    file.close();
    return LoadStringTableFile(file.fileName(), false);
}

} // namespace

bool LoadServiceStrings()
{
    static const bool loaded = Load();
    return loaded;
}

} // namespace plenvo::test
