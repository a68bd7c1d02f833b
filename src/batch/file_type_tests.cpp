/*
 * Decides from a path which kind of list a file fits, and splits paths into folder and name. The
 * tests go by the path's ending, except that a .wav or .wave tried for an MP3 list is opened to
 * see whether its RIFF wrapper holds MPEG Layer 3 audio. AcceptedByBatchType picks the test for a
 * list type and hands the optional message down to that check. No state is kept between calls.
 */
#include "batch/file_type_tests.h"
#include "platform/system/file_ops.h"

#include "base/string_ids.h"
#include "batch/batch_file_info.h"
#include "platform/system/file_io.h"
#include "platform/system/mapped_file.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>
#include <initializer_list>

namespace plenvo {

namespace {

// The path ends with one of the endings, A-Z compared without case.
bool EndsWithAny(const QString& path, std::initializer_list<const char*> endings)
{
    for (const char* e : endings) {
        if (path.endsWith(QLatin1String(e), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

quint32 Le32(const uchar* p) { return qFromLittleEndian<quint32>(p); }
quint16 Le16(const uchar* p) { return qFromLittleEndian<quint16>(p); }

} // namespace

bool IsWavExtension(const QString& p) { return EndsWithAny(p, {".wav", ".wave"}); }
bool IsMp3Extension(const QString& p) { return EndsWithAny(p, {".mp3", ".mpga"}); }
bool IsFlacExtension(const QString& p) { return EndsWithAny(p, {".flac", ".fla"}); }
bool IsOggExtension(const QString& p) { return EndsWithAny(p, {".ogg"}); }
bool IsApeExtension(const QString& p) { return EndsWithAny(p, {".ape"}); }
bool IsMp4Extension(const QString& p)
{
    return EndsWithAny(p, {".aac", ".m4a", ".m4b", ".m4r", ".m4p", ".mp4"});
}
bool IsM3uExtension(const QString& p) { return EndsWithAny(p, {".m3u"}); }
bool IsM3u8Extension(const QString& p) { return EndsWithAny(p, {".m3u8"}); }

// The message is written only when the open fails; a missing path, a folder or unsuitable content
// gives a plain false.
bool RiffHoldsMpegLayer3(const QString& path, UserMessage* message)
{
    if (!PathExists(path) || FolderExists(path))
        return false;
    QFile file;
    if (!OpenReadQFile(file, path)) {
        if (message)
            *message = FileTextMessage(sid::kCannotBeOpened, path);
        return false;
    }
    const qint64 size = file.size();
    const qint64 granularity = AllocationGranularity();
    // With a granularity of 65536, a file over 100 MiB is searched in its first 640 KiB only.
    const bool large = size > 1600 * granularity;
    const qint64 viewLen = large ? 10 * granularity : size;
    // The bytes are read as far as the searches need them, never past the view.
    QByteArray view;
    // n is cut to the view first, so true can mean fewer bytes than asked for: a 20-byte view
    // answers true to 30.
    auto readUpTo = [&](qint64 n) {
        n = qMin(n, viewLen);
        if (view.size() < n)
            view += file.read(n - view.size());
        return view.size() >= n;
    };
    if (!readUpTo(qMin<qint64>(viewLen, 65536)))
        return false;
    qint64 len = viewLen;
    if (!large) {
        if (view.size() < 8)
            return false;
        // The RIFF size field may shorten the search but never extend it past the bytes present.
        len = qMin<qint64>(Le32(reinterpret_cast<const uchar*>(view.constData()) + 4), viewLen);
    }
    auto find = [&](const char* id, qint64 from, qint64 last) -> qint64 {
        for (qint64 i = from; i <= last; ++i) {
            // Doubling the bytes held, 65536 then 131072, keeps the number of reads low.
            if (i + 4 > view.size() && !readUpTo(qMax<qint64>(2 * view.size(), i + 4)))
                return -1;
            if (memcmp(view.constData() + i, id, 4) == 0)
                return i;
        }
        return -1;
    };
    if (find("data", 16, len - 4) < 0)
        return false;
    const qint64 fmt = find("fmt ", 12, len - 5);
    // The size is compared again because readUpTo also succeeds when the view ends before fmt +
    // 10.
    if (fmt < 0 || !readUpTo(fmt + 10) || view.size() < fmt + 10)
        return false;
    const auto* d = reinterpret_cast<const uchar*>(view.constData());
    if (Le32(d + fmt + 4) == 0)
        return false;
    // The format tag follows the chunk's 4-byte id and 4-byte size.
    return Le16(d + fmt + 8) == 0x0055;
}

bool IsMp3File(const QString& path, UserMessage* message)
{
    if (IsMp3Extension(path))
        return true;
    return IsWavExtension(path) && RiffHoldsMpegLayer3(path, message);
}

bool AcceptedByBatchType(int batchType, const QString& path, UserMessage* message)
{
    switch (batchType) {
    case kBatchWav: return IsWavExtension(path);
    case kBatchMp3: return IsMp3File(path, message);
    case kBatchFlac: return IsFlacExtension(path);
    case kBatchOgg: return IsOggExtension(path);
    case kBatchApe: return IsApeExtension(path);
    case kBatchAac:
    case kBatchAlac: return IsMp4Extension(path);
    default: return true;
    }
}

// Expects a bare name and minds case: "Temp.mp3" is not skipped.
bool IsSkippedScanName(const QString& name)
{
    for (const char* n : {"temp.mp3", "temp.wav", "temp.flac", "temp.ogg", "temp.ape"}) {
        if (name == QLatin1String(n))
            return true;
    }
    return false;
}

QString FolderPart(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return QString();
    // "/a.wav" gives "/", since the part left of the slash would be empty.
    if (slash == 0)
        return QStringLiteral("/");
    return path.left(slash);
}

QString NamePart(const QString& path)
{
    // Without a slash, lastIndexOf gives -1 and the whole path is the name.
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

} // namespace plenvo
