/*
 * Makes FLAC, Ogg Vorbis and PNG files with command line tools and reads them back with tools
 * other than the code under test. The audio makers synthesise a WAV, encode it, remove the WAV and
 * then apply tags; they return the new path, or an empty string as soon as one tool fails. The
 * checking functions turn tool output into lists, hashes or bytes, and a tool that prints nothing
 * gives an empty result, so callers should make sure that theirs is not empty. ReadBack is the
 * exception and goes through the project's own reader.
 */
#include "tags/vorbis/vorbis_fixtures.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace plenvo::test {

// Hidden files are included so that a leftover temporary file with a leading dot is seen too.
QStringList VorbisToolTest::filesInDir() const
{
    return QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden);
}

// Replaces the whole file; a short write counts as a failure.
bool WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QString MakeFlac(const QString& dir, const QString& name, double seconds,
                 const QStringList& metaflacArgs)
{
    const QString wav = QDir(dir).filePath(name + QStringLiteral(".wav"));
    const QString flac = QDir(dir).filePath(name);
    if (!MakeSoxSweepWav(wav, 44100, 2, seconds))
        return {};
    if (!RunTool("flac", {"-s", "-f", "-8", "-o", flac, wav}).ok())
        return {};
    QFile::remove(wav);
    if (!metaflacArgs.isEmpty()) {
        // metaflac takes its options first and the file last.
        QStringList args = metaflacArgs;
        args << flac;
        if (!RunTool("metaflac", args).ok())
            return {};
    }
    return flac;
}

QString MakeOgg(const QString& dir, const QString& name, double seconds, const QStringList& comments)
{
    const QString wav = QDir(dir).filePath(name + QStringLiteral(".wav"));
    const QString ogg = QDir(dir).filePath(name);
    if (!MakeSoxSweepWav(wav, 44100, 2, seconds))
        return {};
    if (!RunTool("oggenc", {"-Q", "-q", "2", "-o", ogg, wav}).ok())
        return {};
    QFile::remove(wav);
    if (!comments.isEmpty()) {
        // -w replaces the whole comment list, while an empty list skips this step and keeps what
        // oggenc wrote.
        QStringList args{"-w", ogg};
        for (const QString& c : comments)
            args << "-t" << c;
        if (!RunTool("vorbiscomment", args).ok())
            return {};
    }
    return ogg;
}

bool InsertFlacBlockAfterStreamInfo(const QString& path, int type, const QByteArray& body)
{
    QByteArray bytes = ReadAll(path);
    // 42 bytes are the 4-byte marker, a 4-byte block header and the 34 bytes of STREAMINFO. The
    // top bit of byte 4 marks the last block, and a reader would never look at a block inserted
    // behind that one.
    if (bytes.size() < 42 || !bytes.startsWith("fLaC") || (uint8_t(bytes[4]) & 0x80))
        return false;
    QByteArray block(4, '\0');
    // The top bit stays clear because other blocks follow, so the type must be below 128. The
    // length is 24 bits, high byte first: a body of 300 bytes gives 00 01 2C. A body of 16 MiB or
    // more does not fit.
    block[0] = char(type);
    block[1] = char(body.size() >> 16);
    block[2] = char(body.size() >> 8);
    block[3] = char(body.size());
    bytes.insert(42, block + body);
    return WriteBytes(path, bytes);
}

QString WriteCueSheet(const QString& dir)
{
    const QString path = QDir(dir).filePath("cue.cue");
    WriteBytes(path, "FILE \"x.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n");
    return path;
}

QString MakeCover(const QString& dir, const QString& name, int bytes)
{
    // Noise takes about 3 bytes a pixel, so 307200 bytes give a square of 320 by 320. Tiny
    // requests are raised to a side of 8.
    const int side = std::max(8, int(std::sqrt(bytes / 3.0)));
    const QString path = QDir(dir).filePath(name);
    const QString filter = QStringLiteral("nullsrc=s=%1x%1,geq=random(1)*255:random(2)*255:random(3)*255,format=rgb24").arg(side);
    if (!RunTool("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", filter, "-frames:v", "1", path})
             .ok())
        return {};
    return path;
}

namespace {
// A failed or silent decoder gives an empty value instead of the hash of no data, which would look
// like a real result.
QByteArray Md5Of(const ToolResult& r)
{
    if (!r.ok() || r.out.isEmpty())
        return {};
    return QCryptographicHash::hash(r.out, QCryptographicHash::Md5).toHex();
}
} // namespace

QByteArray FlacAudioMd5(const QString& path)
{
    // Raw samples carry no file header, so the hash depends on the audio alone; the raw format
    // needs byte order and sign spelled out.
    return Md5Of(RunTool("flac", {"-s", "-d", "-c", "--force-raw-format", "--endian=little",
                                  "--sign=signed", path}));
}

QByteArray OggAudioMd5(const QString& path)
{
    return Md5Of(RunTool("oggdec", {"-Q", "-R", "-o", "-", path}));
}

QStringList FlacBlockTypes(const QString& path)
{
    QStringList types;
    const ToolResult r = RunTool("metaflac", {"--list", path});
    bool blockStart = false;
    for (const QByteArray& line : r.out.split('\n')) {
        // Only the line right behind a block heading counts, because a PICTURE block prints a
        // second "type:" line for the kind of picture. "  type: 4 (VORBIS_COMMENT)" becomes
        // "VORBIS_COMMENT".
        if (blockStart && line.startsWith("  type: "))
            types << QString::fromUtf8(line.mid(8)).section(' ', 1).remove('(').remove(')');
        blockStart = line.contains("METADATA block #"); // APPLICATION data runs into it
    }
    return types;
}

namespace {
QStringList Lines(const QByteArray& out)
{
    // Splitting leaves an empty entry after the final line break; only trailing ones go, so blank
    // lines inside the output remain.
    QStringList lines = QString::fromUtf8(out).split('\n');
    while (!lines.isEmpty() && lines.back().isEmpty())
        lines.removeLast();
    return lines;
}
} // namespace

QStringList MetaflacTags(const QString& path)
{
    return Lines(RunTool("metaflac", {"--export-tags-to=-", path}).out);
}

QStringList VorbiscommentTags(const QString& path)
{
    return Lines(RunTool("vorbiscomment", {"-l", "-R", path}).out);
}

QString Python()
{
    return QFileInfo::exists("/usr/bin/python3") ? QStringLiteral("/usr/bin/python3")
                                                 : QStringLiteral("python3");
}

QByteArray MutagenPicture(const QString& path)
{
    // mutagen lists FLAC picture blocks itself; for Ogg the script decodes the comment entries
    // instead. If the script fails before writing, the result is empty as well.
    const QString script = QStringLiteral(
        "import sys,base64,mutagen\n"
        "from mutagen.flac import Picture\n"
        "f=mutagen.File(sys.argv[1])\n"
        "pics=getattr(f,'pictures',None) or []\n"
        "if not pics and f.tags is not None:\n"
        "    for v in f.tags.get('metadata_block_picture',[]):\n"
        "        pics.append(Picture(base64.b64decode(v)))\n"
        "sys.stdout.buffer.write(pics[0].data if pics else b'')\n");
    return RunTool(Python(), {"-c", script, path}).out;
}

VorbisTags ReadBack(const QString& path, VorbisSide side)
{
    VorbisTags tags;
    // The return value is dropped, so a failed read shows only in the tags that are handed back.
    ReadVorbisCommentsFromFile(path, side, tags);
    return tags;
}

} // namespace plenvo::test
