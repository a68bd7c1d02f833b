// Prints the drive type the program sees for a path: run by the storage tests
// inside a private mount namespace that holds a read-only filesystem.
#include "platform/system/storage.h"

#include <QString>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    const QString path = QString::fromLocal8Bit(argv[1]);
    std::printf("%u %d\n", unsigned(plenvo::DriveType(path)), plenvo::IsOnReadOnlyFilesystem(path) ? 1 : 0);
    return 0;
}
