/*
 * Gives each fuzz run an emptied working folder and ends the process when a rule breaks. The first
 * request for the folder builds the process state, with its environment and Qt application, and
 * later calls reuse it. Taking an input clears that folder, so files of an earlier input are gone
 * by then.
 */
#include "fuzz_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace plenvo::fuzz {

namespace {

struct Process {
    std::unique_ptr<QCoreApplication> app;
    std::unique_ptr<QTemporaryDir> dir;
};

Process& process()
{
    static Process p = [] {
        Process q;
        // QCoreApplication keeps references to argc and argv, so they must outlive this lambda.
        static int argc = 1;
        static char name[] = "plenvo-fuzz";
        static char* argv[] = {name, nullptr};
        q.dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/plenvo-fuzz-XXXXXX");
        if (!q.dir->isValid()) {
            std::fprintf(stderr, "fuzz: no scratch folder\n");
            std::abort();
        }
        // Profiles and data folders of the program stay inside the scratch folder.
        const QString root = q.dir->path();
        for (const char* sub : {"config", "data", "cache", "work"})
            QDir().mkpath(root + "/" + sub);
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(root + "/config"));
        qputenv("XDG_DATA_HOME", QFile::encodeName(root + "/data"));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(root + "/cache"));
        if (!QCoreApplication::instance())
            q.app = std::make_unique<QCoreApplication>(argc, argv);
        return q;
    }();
    return p;
}

} // namespace

QString ScratchDir()
{
    return process().dir->path() + "/work";
}

Input TakeInput(const QString& name, const uint8_t* data, size_t size)
{
    QDir dir(ScratchDir());
    // Output left by an earlier input would trip the checks that a failed run leaves none.
    // Subfolders stay.
    for (const QString& old : dir.entryList(QDir::Files | QDir::Hidden | QDir::System))
        dir.remove(old);
    Input in;
    in.path = dir.filePath(name);
    in.bytes = QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
    in.knob = size ? data[size - 1] : 0;
    QFile f(in.path);
    // Buffered bytes reach the file when f is destroyed at the return, before the caller opens the
    // path.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(in.bytes) != in.bytes.size()) {
        std::fprintf(stderr, "fuzz: cannot write %s\n", qPrintable(in.path));
        std::abort();
    }
    return in;
}

QByteArray ReadWhole(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened and an empty one both give an empty array.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

void OracleFailed(const char* target, const char* rule, const QString& detail)
{
    std::fprintf(stderr, "\n== %s: oracle failed: %s%s%s\n", target, rule, detail.isEmpty() ? "" : ": ",
                 qPrintable(detail));
    std::fflush(stderr);
    std::abort();
}

uint32_t Le32(const uint8_t* p)
{
    // The caller must have four bytes at p. The casts keep a high top byte from overflowing int;
    // 2C 01 00 00 gives 300.
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

uint16_t Le16(const uint8_t* p)
{
    return uint16_t(p[0] | (p[1] << 8));
}

} // namespace plenvo::fuzz
