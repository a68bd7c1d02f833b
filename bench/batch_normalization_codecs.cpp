// Batch normalization of codecs that are decoded and encoded again, beside the
// tools a user would script, in peak mode:
//   300 short tagged FLACs in place / a shell loop of `sox --norm=-1`  (<= 1x)
//   three 20-minute FLACs / `sox --norm=-1`                             (<= 1.2x)
//   three 20-minute Ogg Vorbis files / `sox --norm=-1 -C q` at the quality
//     our encoder takes from the files' own bit rates                   (<= 1.2x)
//   three 20-minute ALAC M4As / `ffmpeg -af volume=G -c:a alac` with the
//     gain known beforehand                                             (<= 1.5x)
// Ours is the window's run: the list filled by Add Files, the encoder settings
// as a fresh install loads them (FLAC verified), the batch job frame. Every
// round starts from fresh, flushed copies; the tools' outputs are flushed as
// ours are. For a quick run, PLENVO_BENCH_SHORT_FILES and
// PLENVO_BENCH_LONG_SECONDS shrink the fixtures (300 files, 1200 seconds), and
// PLENVO_BENCH_ROUNDS sets the rounds (3).
#include "normalize_bench.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cmath>

using namespace benchsupport;
using namespace plenvo;

namespace {

constexpr int kLongFiles = 3;

int FromEnvironment(const char* name, int fallback)
{
    const QByteArray v = qgetenv(name);
    bool ok = false;
    const int n = v.toInt(&ok);
    return ok && n > 0 ? n : fallback;
}

int ShortFiles()
{
    return FromEnvironment("PLENVO_BENCH_SHORT_FILES", 300);
}

// Rounds of each comparison (ours, peer, ours, peer, ...).
int Rounds()
{
    return FromEnvironment("PLENVO_BENCH_ROUNDS", 3);
}

int LongSeconds()
{
    return FromEnvironment("PLENVO_BENCH_LONG_SECONDS", 1200);
}

// A row title naming the long files' length in minutes.
std::string LongName(const char* pattern)
{
    return QString::fromLatin1(pattern).arg(LongSeconds() / 60.0, 0, 'g', 3).toStdString();
}

// Our run over the list in peak mode to -1 dB.
Side Ours(int batchType, std::shared_ptr<WindowList> list)
{
    BatchNormalizeOptions o;
    o.targetLeft = o.targetRight = 88; // -1 dB on the 16-bit scale
    return NormalizeAll(batchType, list, o);
}

// `sox --norm=-1 in [outputOptions] out` for each file, out = in + suffix;
// each output flushed and then removed.
Side SoxLoop(QStringList files, QStringList outputOptions, QString suffix)
{
    return [=] {
        for (const QString& f : files) {
            const QString out = f + suffix;
            if (!Run("sox", QStringList{"-V1", "--norm=-1", f} + outputOptions + QStringList{out}) || !Durable(out)
                || !QFile::remove(out))
                return false;
        }
        return true;
    };
}

// The shell loop the short-file comparison stands beside.
Side SoxShellLoop(QStringList files)
{
    QString loop = QStringLiteral("for f in");
    for (const QString& f : files)
        loop += QStringLiteral(" '%1'").arg(f);
    loop += QStringLiteral("; do sox -V1 --norm=-1 \"$f\" \"$f.norm.flac\" || exit 1; done");
    return [files, loop] {
        if (!Run("sh", {"-c", loop}))
            return false;
        for (const QString& f : files)
            if (!Durable(f + ".norm.flac") || !QFile::remove(f + ".norm.flac"))
                return false;
        return true;
    };
}

// The signal 6 dB down, so that both sides have a gain to apply.
QString QuietWav(bool music, int seconds)
{
    const QString loud = SignalWav(music, seconds);
    const QString quiet = QString(loud).replace(".wav", "_quiet.wav");
    if (loud.isEmpty() || (!QFile::exists(quiet) && !Sox({loud, quiet, "vol", "-6dB"})))
        return {};
    return quiet;
}

// A folder in the scratch space, made.
QString Folder(const QString& name)
{
    const QString path = Scratch().filePath(name);
    QDir().mkpath(path);
    return path;
}

std::string ShortFlacs()
{
    if (const std::string why = MissingTool({"sox", "flac"}); !why.empty())
        return why;
    const QString wav = QuietWav(true, 8);
    if (wav.isEmpty())
        return "sox failed";
    const QString masterDir = Folder("short-masters"), work = Folder("short-work");
    const QString one = masterDir + "/one.flac";
    if (!Run("flac", {"-s", "-5", "-T", "ARTIST=Bench Band", "-T", "TITLE=Short Song", "-T", "ALBUM=Bench Album",
                      "-T", "TRACKNUMBER=1", "-T", "DATE=2026", "-T", "GENRE=Rock", wav, "-o", one}))
        return "flac failed";
    QStringList masters;
    for (int i = 0; i < ShortFiles(); ++i) {
        const QString m = masterDir + QStringLiteral("/song%1.flac").arg(i, 3, 10, QLatin1Char('0'));
        if (!QFile::copy(one, m))
            return "copy failed";
        masters << m;
    }
    const QStringList files = InFolder(masters, work);
    auto list = std::make_shared<WindowList>(kBatchFlac, files);
    const bool ok = Compare(QStringLiteral("%1 short tagged FLACs in place / sox --norm=-1 loop")
                                .arg(files.size())
                                .toStdString(),
                            Rounds(), Ours(kBatchFlac, list), SoxShellLoop(files), 1.0,
                            FreshCopiesAndList(masters, work, list));
    return ok ? std::string() : "a run failed";
}

// Three long masters, music, noise, music, peaking at -7 dB, made from 16-bit
// WAVs by `encode(wav, out)`.
bool LongMasters(const QString& dir, const QString& extension,
                 const std::function<bool(const QString&, const QString&)>& encode, QStringList& masters)
{
    const QString music = QuietWav(true, LongSeconds()), noise = QuietWav(false, LongSeconds());
    if (music.isEmpty() || noise.isEmpty())
        return false;
    for (int i = 0; i < kLongFiles; ++i) {
        const QString m = dir + QStringLiteral("/long%1.").arg(i) + extension;
        if (!encode(i == 1 ? noise : music, m))
            return false;
        masters << m;
    }
    return true;
}

std::string LongFlacs()
{
    if (const std::string why = MissingTool({"sox", "flac"}); !why.empty())
        return why;
    const QString masterDir = Folder("flac-masters"), work = Folder("flac-work");
    QStringList masters;
    if (!LongMasters(masterDir, "flac", [](const QString& wav, const QString& out) {
            return Run("flac", {"-s", "-5", "-T", "TITLE=Long Song", wav, "-o", out});
        }, masters))
        return "making the masters failed";
    const QStringList files = InFolder(masters, work);
    auto list = std::make_shared<WindowList>(kBatchFlac, files);
    const bool ok = Compare(LongName("three %1-minute FLACs / sox --norm=-1"), Rounds(), Ours(kBatchFlac, list),
                            SoxLoop(files, {}, ".norm.flac"), 1.2, FreshCopiesAndList(masters, work, list));
    return ok ? std::string() : "a run failed";
}

std::string LongOggs()
{
    if (const std::string why = MissingTool({"sox", "oggenc"}); !why.empty())
        return why;
    const QString masterDir = Folder("ogg-masters"), work = Folder("ogg-work");
    QStringList masters;
    // -q 4 declares a nominal 128000 bit/s, which our encoder turns into quality
    // 0.2974 (sox's -C 2.974).
    if (!LongMasters(masterDir, "ogg", [](const QString& wav, const QString& out) {
            return Run("oggenc", {"-Q", "-q", "4", "-t", "Long Song", wav, "-o", out});
        }, masters))
        return "making the masters failed";
    const QStringList files = InFolder(masters, work);
    auto list = std::make_shared<WindowList>(kBatchOgg, files);
    const bool ok = Compare(LongName("three %1-minute Ogg Vorbis / sox --norm=-1 -C 2.974"), Rounds(),
                            Ours(kBatchOgg, list), SoxLoop(files, {"-C", "2.974"}, ".norm.ogg"), 1.2,
                            FreshCopiesAndList(masters, work, list));
    return ok ? std::string() : "a run failed";
}

// The gain in dB that brings the file's highest sample to -1 dB, as sox reads it.
bool GainToMinusOne(const QString& file, double& gain)
{
    QProcess p;
    p.start("sox", {file, "-n", "stat"});
    if (!p.waitForFinished(-1) || p.exitCode() != 0)
        return false;
    for (const QByteArray& line : p.readAllStandardError().split('\n')) {
        if (!line.startsWith("Maximum amplitude") && !line.startsWith("Minimum amplitude"))
            continue;
        const double v = std::fabs(line.mid(line.indexOf(':') + 1).trimmed().toDouble());
        if (v > 0)
            gain = std::min(gain, -1.0 - 20 * std::log10(v));
    }
    return gain < 1e9;
}

std::string LongAlacs()
{
    if (const std::string why = MissingTool({"sox", "ffmpeg"}); !why.empty())
        return why;
    const QString masterDir = Folder("alac-masters"), work = Folder("alac-work");
    QStringList masters;
    if (!LongMasters(masterDir, "m4a", [](const QString& wav, const QString& out) {
            return Run("ffmpeg", {"-v", "error", "-y", "-i", wav, "-c:a", "alac", "-metadata", "title=Long Song", out});
        }, masters))
        return "making the masters failed";
    std::vector<double> gains;
    for (int i = 0; i < kLongFiles; ++i) {
        double gain = 1e9;
        if (!GainToMinusOne(QuietWav(i != 1, LongSeconds()), gain))
            return "sox stat failed";
        gains.push_back(gain);
    }
    const QStringList files = InFolder(masters, work);
    auto list = std::make_shared<WindowList>(kBatchAlac, files);
    const Side peer = [files, gains] {
        for (int i = 0; i < files.size(); ++i) {
            const QString out = files[i] + ".norm.m4a";
            if (!Run("ffmpeg", {"-v", "error", "-y", "-i", files[i], "-af",
                                QStringLiteral("volume=%1dB").arg(gains[size_t(i)], 0, 'f', 3), "-c:a", "alac", out})
                || !Durable(out) || !QFile::remove(out))
                return false;
        }
        return true;
    };
    const bool ok = Compare(LongName("three %1-minute ALACs / ffmpeg -af volume -c:a alac"), Rounds(),
                            Ours(kBatchAlac, list), peer, 1.5, FreshCopiesAndList(masters, work, list));
    return ok ? std::string() : "a run failed";
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    RegisterRun("BM_BatchNormalizeShortFlacs", ShortFlacs);
    RegisterRun("BM_BatchNormalizeLongFlacs", LongFlacs);
    RegisterRun("BM_BatchNormalizeLongOggs", LongOggs);
    RegisterRun("BM_BatchNormalizeLongAlacs", LongAlacs);
    PrintLoad();
    return RunAndReport(argc, argv);
}
