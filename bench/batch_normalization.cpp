// Batch normalization of whole lists as the window runs it, beside the tools a
// user on Linux would run over the same files:
//   300 short WAVs (20-34 s, 16-bit stereo) in place, peak mode, beside
//     `normalize-audio --peak` (target: at most 0.7x its wall and CPU time) and
//     the floor of a safe replace (read, write a temporary, fsync, rename:
//     target at most 2x);
//   three 20-minute WAVs the same way (reported);
//   300 short MP3s in average mode beside `mp3gain -r -t -s s` (at most 1x).
// Every round starts from fresh, flushed copies; every peer's outputs are
// flushed file by file, as ours are. PLENVO_BENCH_SHORT_FILES,
// PLENVO_BENCH_LONG_SECONDS and PLENVO_BENCH_ROUNDS shrink a run (300, 1200, 3).
#include "normalize_bench.h"

#include <QCoreApplication>
#include <QFileInfo>

using namespace benchsupport;
using namespace plenvo;

namespace {

int FromEnvironment(const char* name, int fallback)
{
    bool ok = false;
    const int n = qEnvironmentVariableIntValue(name, &ok);
    return ok && n > 0 ? n : fallback;
}

int ShortFiles() { return FromEnvironment("PLENVO_BENCH_SHORT_FILES", 300); }
int Rounds() { return FromEnvironment("PLENVO_BENCH_ROUNDS", 3); }
int LongSeconds() { return FromEnvironment("PLENVO_BENCH_LONG_SECONDS", 1200); }

QString Folder(const QString& name)
{
    const QString path = Scratch().filePath(name);
    QDir().mkpath(path);
    return path;
}

// The window's peak normalization in place beside normalize-audio --peak and
// the floor, over copies of the masters.
bool CompareWavs(const std::string& what, const QStringList& masters, const QString& work, double target)
{
    const QStringList files = InFolder(masters, work);
    auto list = std::make_shared<WindowList>(kBatchWav, files);
    BatchNormalizeOptions o;
    o.targetLeft = o.targetRight = 89;
    const Side peer = [files] {
        return Run("normalize-audio", QStringList{"-q", "--peak"} + files) && DurableAll(files);
    };
    const Side floor = [files] { return ReplaceThrough(files); };
    return CompareWithFloor(what, Rounds(), NormalizeAll(kBatchWav, list, o), peer, floor, target,
                            FreshCopiesAndList(masters, work, list));
}

std::string ShortWavs()
{
    if (const std::string why = MissingTool({"sox", "normalize-audio"}); !why.empty())
        return why;
    const QString music = SignalWav(true, 34);
    if (music.isEmpty())
        return "sox failed";
    const QString masterDir = Folder("wav-short-masters"), work = Folder("wav-short-work");
    // Fifteen lengths from 20 to 34 s, 6 dB down so that both sides apply a gain.
    QStringList lengths;
    for (int s = 20; s <= 34; ++s) {
        const QString l = masterDir + QStringLiteral("/len%1.wav").arg(s);
        if (!Sox({music, l, "trim", "0", QString::number(s), "vol", "-6dB"}))
            return "sox failed";
        lengths << l;
    }
    QStringList masters;
    for (int i = 0; i < ShortFiles(); ++i) {
        const QString m = masterDir + QStringLiteral("/song%1.wav").arg(i, 3, 10, QLatin1Char('0'));
        if (!QFile::copy(lengths[i % lengths.size()], m))
            return "copy failed";
        masters << m;
    }
    for (const QString& l : lengths)
        QFile::remove(l);
    const bool ok = CompareWavs(QStringLiteral("%1 short WAVs in place, peak / normalize-audio --peak")
                                    .arg(masters.size())
                                    .toStdString(),
                                masters, work, 0.7);
    QDir(masterDir).removeRecursively();
    QDir(work).removeRecursively();
    return ok ? std::string() : "a run failed";
}

std::string LongWavs()
{
    if (const std::string why = MissingTool({"sox", "normalize-audio"}); !why.empty())
        return why;
    const QString music = SignalWav(true, LongSeconds()), noise = SignalWav(false, LongSeconds());
    if (music.isEmpty() || noise.isEmpty())
        return "sox failed";
    const QString masterDir = Folder("wav-long-masters"), work = Folder("wav-long-work");
    QStringList masters;
    for (int i = 0; i < 3; ++i) {
        const QString m = masterDir + QStringLiteral("/long%1.wav").arg(i);
        if (!Sox({i == 1 ? noise : music, m, "vol", "-6dB"}))
            return "sox failed";
        masters << m;
    }
    const bool ok = CompareWavs(QStringLiteral("three %1-minute WAVs in place, peak / normalize-audio --peak")
                                    .arg(LongSeconds() / 60.0, 0, 'g', 3)
                                    .toStdString(),
                                masters, work, 0);
    QDir(masterDir).removeRecursively();
    QDir(work).removeRecursively();
    return ok ? std::string() : "a run failed";
}

std::string ShortMp3s()
{
    if (const std::string why = MissingTool({"sox", "lame", "mp3gain"}); !why.empty())
        return why;
    const QString wav = SignalWav(true, 8);
    if (wav.isEmpty())
        return "sox failed";
    const QString masterDir = Folder("mp3-masters"), work = Folder("mp3-work");
    const QString one = masterDir + "/one.mp3";
    if (!Run("lame", {"--quiet", "-b", "128", wav, one}))
        return "lame failed";
    QStringList masters;
    for (int i = 0; i < ShortFiles(); ++i) {
        const QString m = masterDir + QStringLiteral("/song%1.mp3").arg(i, 3, 10, QLatin1Char('0'));
        if (!QFile::copy(one, m))
            return "copy failed";
        masters << m;
    }
    const QStringList files = InFolder(masters, work);
    auto list = std::make_shared<WindowList>(kBatchMp3, files);
    BatchNormalizeOptions o;
    o.averageMode = true;
    o.targetLeft = o.targetRight = 89;
    const bool ok = Compare(
        QStringLiteral("%1 short MP3s, average mode / mp3gain -r -t -s s").arg(files.size()).toStdString(),
        Rounds(), NormalizeAll(kBatchMp3, list, o),
        [&] { return Run("mp3gain", QStringList{"-q", "-r", "-t", "-s", "s"} + files) && DurableAll(files); },
        1.0, FreshCopiesAndList(masters, work, list));
    QDir(masterDir).removeRecursively();
    QDir(work).removeRecursively();
    return ok ? std::string() : "a run failed";
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    RegisterRun("BM_BatchNormalizeShortWavs", ShortWavs);
    RegisterRun("BM_BatchNormalizeLongWavs", LongWavs);
    RegisterRun("BM_BatchNormalizeShortMp3s", ShortMp3s);
    PrintLoad();
    return RunAndReport(argc, argv);
}
