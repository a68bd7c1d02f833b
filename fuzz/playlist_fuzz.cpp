// The playlist reader, on any bytes as .m3u and .m3u8. Rules: every path it
// gives is absolute and clean, one at most per line, none from a URL line, and
// no backslash left.
#include "fuzz_support.h"

#include "batch/playlist_reader.h"

#include <QDir>
#include <QRegularExpression>

using namespace plenvo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    constexpr const char* kTarget = "playlist";
    const bool m3u8 = size && (data[size - 1] & 1);
    const fuzz::Input in = fuzz::TakeInput(m3u8 ? QStringLiteral("list.m3u8") : QStringLiteral("list.m3u"),
                                           data, size);
    const PlaylistRead read = ReadPlaylist(in.path);
    FUZZ_ORACLE(kTarget, read.opened);
    const qsizetype lines = in.bytes.count('\n') + 1;
    FUZZ_ORACLE(kTarget, read.paths.size() <= lines,
                QStringLiteral("%1 paths from %2 lines").arg(read.paths.size()).arg(lines));
    for (const QString& p : read.paths) {
        FUZZ_ORACLE(kTarget, p.startsWith(QLatin1Char('/')), p.left(60));
        FUZZ_ORACLE(kTarget, p == QDir::cleanPath(p), p.left(60));
        FUZZ_ORACLE(kTarget, !p.contains(QLatin1Char('\\')), p.left(60));
    }
    // A list of one URL line gives nothing.
    const QStringList none = PlaylistPaths(QStringLiteral("ftp://h/a.mp3\r\nHTTP://h/b.mp3"), QStringLiteral("/l"));
    FUZZ_ORACLE(kTarget, none.isEmpty());
    return 0;
}
