/*
 * Runs outside audio programs to make and measure test fixtures, and adds small helpers for bytes,
 * locales and event loop timing. The helpers that need a program go through RunTool, which turns a
 * run into an exit code plus captured output, and they then parse that text or count its bytes.
 * Some report failure in their return value, while others raise a gtest expectation and carry on,
 * so a caller may still receive a path or an empty result after a failed step.
 * RunWhenEventLoopBlocks and ScopedGermanLocale work apart from the tools, on the thread's event
 * dispatcher and on process-wide locale settings.
 */
#include "support/tools.h"

#include "batch/batch_file_info.h"

#include <QFile>
#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QPointer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTimer>
#include <QStandardPaths>

#include <clocale>
#include <memory>

namespace plenvo::test {

bool HaveTool(const QString& name)
{
    // An absolute path works here too, as with "/usr/bin/python3": it is checked directly instead
    // of being searched for on PATH.
    return !QStandardPaths::findExecutable(name).isEmpty();
}

QString FirstMissingTool(std::initializer_list<QString> names)
{
    for (const QString& name : names) {
        if (!HaveTool(name))
            return name;
    }
    return QString();
}

ToolResult RunTool(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    ToolResult r;
    // The untouched result still has exitCode -1, so ok() is false for a program that never
    // started.
    if (!p.waitForStarted(10000))
        return r;
    // Closing standard input gives a tool that reads it an end of file at once; otherwise it could
    // wait until the timeout.
    p.closeWriteChannel();
    const bool ended = p.waitForFinished(120000);
    // The exit code means something only after a normal end, so a crash or a timeout becomes -1.
    // After a timeout the output read below is what had arrived so far, and destroying p kills the
    // process.
    r.exitCode = ended && p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

std::optional<QByteArray> RunToolOutput(const QString& program, const QStringList& args)
{
    ToolResult r = RunTool(program, args);
    if (!r.ok())
        return std::nullopt;
    // A member of a local is not moved implicitly on return, so the move spares a copy of possibly
    // large output.
    return std::move(r.out);
}

bool MakeSoxSweepWav(const QString& path, int rate, int channels, double seconds)
{
    // -R makes sox repeat its random numbers, which keeps dither identical between runs.
    // QString::number writes a decimal point even under ScopedGermanLocale.
    return RunTool("sox", {"-R", "-n", "-r", QString::number(rate), "-c", QString::number(channels),
                           "-b", "16", path, "synth", QString::number(seconds), "sine", "220-3000",
                           "sine", "330-6000", "vol", "0.6"})
        .ok();
}

namespace {
// State shared by the two ways a watch can end: the n-th block or the guard timer. blocked belongs
// to the caller and must stay valid until one of them has fired.
struct BlockWatch {
    std::function<void()> action;
    int remaining = 1;
    bool* blocked = nullptr;
    bool done = false;
    QMetaObject::Connection connection;
    QPointer<QTimer> guard;
};

void fireBlockWatch(const std::shared_ptr<BlockWatch>& w, bool viaBlock)
{
    // Whichever way comes first wins, so the action is queued at most once.
    if (w->done)
        return;
    w->done = true;
    QObject::disconnect(w->connection);
    // This may be running inside the timer's own timeout signal, so the timer is deleted later
    // rather than here.
    if (w->guard)
        w->guard->deleteLater();
    // Set before the action is queued, so the action can already read it.
    if (w->blocked)
        *w->blocked = viaBlock;
    // Posted: a dispatcher about to block sees the event and wakes for it.
    QMetaObject::invokeMethod(QCoreApplication::instance(), w->action, Qt::QueuedConnection);
}
} // namespace

// Needs a running dispatcher in this thread, so the application object must exist. With nth = 2
// the first block lowers remaining to 1 and does nothing; the second lowers it to 0 and fires.
void RunWhenEventLoopBlocks(std::function<void()> action, int nth, bool* blocked, int guardMs)
{
    auto w = std::make_shared<BlockWatch>();
    w->action = std::move(action);
    w->remaining = nth;
    w->blocked = blocked;
    if (blocked)
        *blocked = false;
    w->connection = QObject::connect(QAbstractEventDispatcher::instance(),
                                     &QAbstractEventDispatcher::aboutToBlock, [w] {
                                         if (--w->remaining <= 0)
                                             fireBlockWatch(w, true);
                                     });
    w->guard = new QTimer;
    w->guard->setSingleShot(true);
    // The dispatcher connection owns the state; the timer only observes it, so a timeout after the
    // state is gone does nothing.
    QObject::connect(w->guard, &QTimer::timeout, [weak = std::weak_ptr<BlockWatch>(w)] {
        if (auto locked = weak.lock())
            fireBlockWatch(locked, false);
    });
    w->guard->start(guardMs);
}

// A run of other characters becomes one '_', and none is put at the start: "-3.5 dB" gives
// "minus3_5_dB". Texts that differ only in such characters, like "a.b" and "a b", give the same
// name, which gtest refuses within one suite.
std::string CaseName(const std::string& text)
{
    std::string name;
    for (char c : text) {
        if (c == '-')
            name += "minus";
        else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            name += c;
        else if (!name.empty() && name.back() != '_')
            name += '_';
    }
    return name;
}

ScopedGermanLocale::ScopedGermanLocale()
    : m_savedC(std::setlocale(LC_ALL, nullptr))
{
    // A failed setlocale leaves the C locale as it was; m_ok records that, while the Qt default
    // changes either way.
    m_ok = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
}

ScopedGermanLocale::~ScopedGermanLocale()
{
    QLocale::setDefault(m_savedQt);
    // The saved string was copied before the switch, because a later setlocale call may overwrite
    // the C library's buffer.
    std::setlocale(LC_ALL, m_savedC.c_str());
}

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray RandomBytes(int size, quint32 seed)
{
    QRandomGenerator gen(seed);
    QByteArray b(size, Qt::Uninitialized);
    for (char& c : b)
        c = char(gen.bounded(256));
    return b;
}

bool WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QByteArray Sha256Sum(const QString& path)
{
    const ToolResult r = RunTool(QStringLiteral("sha256sum"), {path});
    EXPECT_EQ(r.exitCode, 0) << path.toStdString();
    // The digest is 64 hex digits; the file name printed after it is cut off.
    return r.out.left(64);
}

qsizetype FlacFramesOffset(const QByteArray& bytes)
{
    // Skips "fLaC". Each block has a 4-byte header, a flag and type byte and a 24-bit big-endian
    // length, before its body: a first block of 34 bytes moves the offset from 4 to 42. A length
    // that runs past the end yields an offset beyond the bytes, for which IsFlacFrameAt returns
    // false.
    qsizetype at = 4;
    while (at + 4 <= bytes.size()) {
        const bool last = uchar(bytes[at]) & 0x80;
        at += 4 + ((uchar(bytes[at + 1]) << 16) | (uchar(bytes[at + 2]) << 8) | uchar(bytes[at + 3]));
        if (last)
            break;
    }
    return at;
}

bool IsFlacFrameAt(const QByteArray& bytes, qsizetype at)
{
    // The mask ignores the lowest bit, which tells fixed from variable block size, so both FF F8
    // and FF F9 match.
    return at >= 0 && at + 1 < bytes.size() && uchar(bytes[at]) == 0xFF && (uchar(bytes[at + 1]) & 0xFE) == 0xF8;
}

QString FfprobeStreams(const QString& path)
{
    const ToolResult r = RunTool("ffprobe", {"-v", "error", "-show_entries", "stream=codec_name,codec_type",
                                             "-of", "csv=p=0", path});
    EXPECT_EQ(r.exitCode, 0) << path.toStdString();
    // Trimming first keeps the final newline from becoming a trailing '|'.
    return QString::fromUtf8(r.out.trimmed()).split('\n').join('|');
}

qint64 FfmpegDecodedFrames(const QString& path)
{
    const ToolResult r = RunTool("ffmpeg", {"-v", "quiet", "-i", path, "-f", "s16le", "-ac", "1", "pipe:1"});
    // Mixed to one channel, a frame is one 2-byte sample: 176400 bytes are 88200 frames.
    return r.ok() ? r.out.size() / 2 : -1;
}

std::vector<ExtraStreamFile> MakeExtraStreamFiles(const QString& folder)
{
    const QString a = folder + "/tone a.wav";
    const QString b = folder + "/tone b.wav";
    EXPECT_TRUE(RunTool("sox", {"-q", "-D", "-n", "-r", "44100", "-c", "2", "-b", "16", a, "synth", "2",
                                "sine", "440", "vol", "0.3"}).ok());
    EXPECT_TRUE(RunTool("sox", {"-q", "-D", "-n", "-r", "44100", "-c", "2", "-b", "16", b, "synth", "3",
                                "sine", "660", "vol", "0.5"}).ok());
    const QStringList video = {"-f", "lavfi", "-i", "testsrc=size=32x32:rate=5:duration=2"};
    // Expects exactly two inputs. Mapping both keeps every stream, where ffmpeg would otherwise
    // pick one per type, and the order of the inputs sets the order of the streams.
    const auto ffmpeg = [&](const QString& name, const QStringList& inputs, const QStringList& codecs) {
        const QString out = folder + "/" + name;
        EXPECT_TRUE(RunTool("ffmpeg", QStringList{"-v", "error", "-y"} + inputs
                                          + QStringList{"-map", "0", "-map", "1"} + codecs + QStringList{out})
                        .ok())
            << name.toStdString();
        return out;
    };
    const QStringList twoTones = {"-i", a, "-i", b};
    std::vector<ExtraStreamFile> files = {
        {"aac aac.m4a", ffmpeg("aac aac.m4a", twoTones, {"-c:a", "aac"}), "aac,audio|aac,audio", kBatchAac},
        {"aac video.m4a", ffmpeg("aac video.m4a", QStringList{"-i", a} + video, {"-c:a", "aac", "-c:v", "mpeg4"}),
         "aac,audio|mpeg4,video", kBatchAac},
        {"video aac.m4a", ffmpeg("video aac.m4a", video + QStringList{"-i", a}, {"-c:a", "aac", "-c:v", "mpeg4"}),
         "mpeg4,video|aac,audio", kBatchAac},
        {"alac aac.m4a", ffmpeg("alac aac.m4a", twoTones, {"-c:a:0", "alac", "-c:a:1", "aac"}),
         "alac,audio|aac,audio", kBatchAac},
        {"aac aac fragmented.m4a",
         ffmpeg("aac aac fragmented.m4a", twoTones, {"-c:a", "aac", "-movflags", "frag_keyframe+empty_moov"}),
         "aac,audio|aac,audio", kBatchAac},
        {"two streams.ogg", ffmpeg("two streams.ogg", twoTones, {"-c:a", "libvorbis"}),
         "vorbis,audio|vorbis,audio", kBatchOgg},
    };
    // An audio book's chapter track is carried; beside a video track it is not
    // the reason.
    const QString chapters = folder + "/chapters.txt";
    // With a time base of 1/1000 the two chapters last one second each and cover the two-second
    // tone.
    EXPECT_TRUE(WriteAll(chapters, ";FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=1000\ntitle=One\n"
                                   "[CHAPTER]\nTIMEBASE=1/1000\nSTART=1000\nEND=2000\ntitle=Two\n"));
    const QString book = folder + "/chapters video.m4b";
    // The chapter text is the third input, hence -map_chapters 2. It is not mapped as a stream,
    // yet the muxer writes a chapter track, which ffprobe lists as bin_data.
    EXPECT_TRUE(RunTool("ffmpeg", QStringList{"-v", "error", "-y", "-i", a} + video
                                      + QStringList{"-i", chapters, "-map", "0", "-map", "1", "-map_chapters", "2",
                                                    "-c:a", "aac", "-c:v", "mpeg4", book})
                    .ok());
    files.push_back({"chapters video.m4b", book, "aac,audio|mpeg4,video|bin_data,data", kBatchAac});
    // A chained file: one Ogg file after another.
    const QString linkA = folder + "/link a.ogg";
    const QString linkB = folder + "/link b.ogg";
    // Links of a chained Ogg file need different serial numbers.
    EXPECT_TRUE(RunTool("oggenc", {"-Q", "-s", "1", "-o", linkA, a}).ok());
    EXPECT_TRUE(RunTool("oggenc", {"-Q", "-s", "2", "-o", linkB, b}).ok());
    const QString chained = folder + "/chained.ogg";
    EXPECT_TRUE(WriteAll(chained, ReadAll(linkA) + ReadAll(linkB)));
    // Although the file has two links, ffprobe is expected to list one stream.
    files.push_back({"chained.ogg", chained, "vorbis,audio", kBatchOgg});
    for (const QString& made : {a, b, linkA, linkB, chapters})
        QFile::remove(made);
    return files;
}

std::vector<double> SoxStats(const QString& file, const QByteArray& row)
{
    // sox prints its statistics on standard error.
    const ToolResult r = RunTool("sox", {file, "-n", "stats"});
    for (const QByteArray& line : r.err.split('\n')) {
        if (!line.startsWith(row))
            continue;
        std::vector<double> v;
        for (const QByteArray& x : line.mid(row.size()).simplified().split(' '))
            v.push_back(x.toDouble());
        // With several channels the overall value comes first: three numbers for stereo shrink to
        // left and right, while mono's single number stays.
        if (v.size() > 1)
            v.erase(v.begin()); // "Overall"
        return v;
    }
    return {};
}

std::optional<double> FfmpegFloatPeakDb(const QString& file)
{
    // astats reports through the log at info level, so a quieter level would hide the figures.
    const ToolResult r = RunTool("ffmpeg", {"-v", "info", "-nostats", "-i", file, "-af",
                                            "astats=measure_perchannel=none", "-f", "null", "-"});
    if (r.exitCode != 0)
        return std::nullopt;
    // The last value is the overall one.
    std::optional<double> peak;
    for (const QByteArray& line : r.err.split('\n')) {
        const int at = line.indexOf("Peak level dB:");
        if (at >= 0)
            peak = line.mid(at + 14).trimmed().toDouble();
    }
    return peak;
}

std::vector<double> FfmpegReplayGainLevels(const QString& file)
{
    const std::optional<QByteArray> probed = RunToolOutput(
        "ffprobe", {"-v", "error", "-select_streams", "a:0", "-show_entries", "stream=channels", "-of", "csv=p=0", file});
    const int channels = probed ? probed->trimmed().toInt() : 0;
    std::vector<double> levels;
    for (int c = 0; c < channels; ++c) {
        // Both sides carry channel c, since the replaygain filter takes stereo input only.
        const QString pan = QStringLiteral("pan=stereo|c0=c%1|c1=c%1,replaygain").arg(c);
        const ToolResult r = RunTool("ffmpeg", {"-hide_banner", "-nostats", "-i", file, "-af", pan, "-f", "null", "-"});
        const int at = r.err.lastIndexOf("track_gain = ");
        if (r.exitCode != 0 || at < 0)
            return {};
        // The 13 skips "track_gain = ", and the split drops the unit behind the number.
        const QByteArray gain = r.err.mid(at + 13).split(' ').value(0);
        bool ok = false;
        const double g = gain.toDouble(&ok);
        if (!ok)
            return {};
        // A gain of -6.5 gives a level of 95.5. One channel that cannot be measured empties the
        // whole result, so the list never has gaps.
        levels.push_back(89.0 - g);
    }
    return levels;
}

} // namespace plenvo::test
