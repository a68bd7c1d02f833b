// Batch normalization of whole lists beside the tools a user would script:
// 300 short MP3s in average mode beside `mp3gain -r -t -s s` on the same files
// (target: at most 1x its wall time), and three 20-minute 16-bit WAVs in peak
// mode beside a shell loop of `sox --norm=-1` (target: at most 0.5x). Every
// round starts from fresh, flushed copies; the tools' outputs are flushed as
// ours are.
#include "batch/normalize/formats.h"
#include "normalize_bench.h"

#include <QCoreApplication>
#include <QFileInfo>

using namespace benchsupport;
using namespace plenvo::batch;

namespace {

constexpr int kMp3Files = 300;
constexpr int kWavFiles = 3;

std::string ShortMp3s()
{
    if (const std::string why = MissingTool({"sox", "lame", "mp3gain"}); !why.empty())
        return why;
    const QString wav = SignalWav(true, 8);
    if (wav.isEmpty())
        return "sox failed";
    const QString masterDir = Scratch().filePath("mp3-masters"), work = Scratch().filePath("mp3-work");
    QDir().mkpath(masterDir);
    QDir().mkpath(work);
    const QString one = masterDir + "/one.mp3";
    if (!Run("lame", {"--quiet", "-b", "128", wav, one}))
        return "lame failed";
    QStringList masters;
    for (int i = 0; i < kMp3Files; ++i) {
        const QString m = masterDir + QStringLiteral("/song%1.mp3").arg(i, 3, 10, QLatin1Char('0'));
        if (!QFile::copy(one, m))
            return "copy failed";
        masters << m;
    }
    const QStringList files = InFolder(masters, work);
    NormalizeOptions o;
    o.averageMode = true;
    o.targetLeft = o.targetRight = 89;
    bool ok = Compare(
        "300 short MP3s, average mode / mp3gain -r -t -s s", 3,
        NormalizeAll(&MakeMp3Hook, files, o),
        [&] {
            if (!Run("mp3gain", QStringList{"-q", "-r", "-t", "-s", "s"} + files))
                return false;
            for (const QString& f : files)
                if (!Durable(f))
                    return false;
            return true;
        },
        1.0, FreshCopies(masters, work));
    return ok ? std::string() : "a run failed";
}

std::string LongWavs()
{
    if (const std::string why = MissingTool({"sox"}); !why.empty())
        return why;
    const QString music = SignalWav(true, 1200), noise = SignalWav(false, 1200);
    if (music.isEmpty() || noise.isEmpty())
        return "sox failed";
    const QString masterDir = Scratch().filePath("wav-masters"), work = Scratch().filePath("wav-work");
    QDir().mkpath(masterDir);
    QDir().mkpath(work);
    QStringList masters;
    for (int i = 0; i < kWavFiles; ++i) {
        const QString m = masterDir + QStringLiteral("/long%1.wav").arg(i);
        if (!QFile::copy(i == 1 ? noise : music, m))
            return "copy failed";
        masters << m;
    }
    const QStringList files = InFolder(masters, work);
    NormalizeOptions o;
    o.targetLeft = o.targetRight = 89;
    QString loop = QStringLiteral("for f in");
    for (const QString& f : files)
        loop += QStringLiteral(" '%1'").arg(f);
    loop += QStringLiteral("; do sox -V1 --norm=-1 \"$f\" \"$f.norm.wav\" || exit 1; done");
    bool ok = Compare(
        "three 20-minute WAVs, peak mode / sox --norm=-1 loop", 3,
        NormalizeAll(&MakeWavHook, files, o),
        [&] {
            if (!Run("sh", {"-c", loop}))
                return false;
            for (const QString& f : files)
                if (!Durable(f + ".norm.wav") || !QFile::remove(f + ".norm.wav"))
                    return false;
            return true;
        },
        0.5, FreshCopies(masters, work));
    return ok ? std::string() : "a run failed";
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    RegisterRun("BM_BatchNormalizeShortMp3s", ShortMp3s);
    RegisterRun("BM_BatchNormalizeLongWavs", LongWavs);
    return RunAndReport(argc, argv);
}
