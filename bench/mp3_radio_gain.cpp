// Radio gain of a 10-minute 192 kbit/s MP3, beside mp3gain's analysis of the
// same file. Target: at most 0.7 × mp3gain's time.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "platform/mp3lib/mp3lib.h"
#include "ratio_reporter.h"

#include <cstdio>
#include <memory>
#include <string>

namespace {

bool haveTool(const char* name)
{
    return !QStandardPaths::findExecutable(QString::fromLatin1(name)).isEmpty();
}

bool run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    return p.waitForStarted(10000) && p.waitForFinished(600000)
        && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The generated MP3, made once per run.
const QString& testFile()
{
    static std::unique_ptr<QTemporaryDir> dir;
    static QString mp3;
    if (dir)
        return mp3;
    dir = std::make_unique<QTemporaryDir>();
    const QString wav = dir->filePath("ten_minutes.wav");
    const QString out = dir->filePath("ten_minutes.mp3");
    if (haveTool("sox") && haveTool("lame")
        && run("sox", {"-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", "600", "pinknoise",
                       "tremolo", "0.5", "60", "vol", "0.4"})
        && run("lame", {"--quiet", "-b", "192", wav, out}))
        mp3 = out;
    QFile::remove(wav);
    return mp3;
}

void BM_RadioGain(benchmark::State& state)
{
    const QString& mp3 = testFile();
    if (mp3.isEmpty()) {
        state.SkipWithError("sox or lame missing");
        return;
    }
    for (auto _ : state) {
        float gl = 0, gr = 0, nl = 0, nr = 0;
        const int r = plenvo::beGetRadioGain(mp3, nullptr, nullptr, &gl, &gr, &nl, &nr, nullptr, 1, 3);
        if (r != plenvo::kMp3LibOk)
            state.SkipWithError("analysis failed");
        benchmark::DoNotOptimize(gl);
    }
}
BENCHMARK(BM_RadioGain)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_Mp3gain(benchmark::State& state)
{
    const QString& mp3 = testFile();
    if (mp3.isEmpty() || !haveTool("mp3gain")) {
        state.SkipWithError("mp3gain, sox or lame missing");
        return;
    }
    for (auto _ : state) {
        // -s s: analyse only, read and write no tags.
        if (!run("mp3gain", {"-q", "-s", "s", mp3}))
            state.SkipWithError("mp3gain failed");
    }
}
BENCHMARK(BM_Mp3gain)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ours = reporter.seconds("BM_RadioGain");
    const double theirs = reporter.seconds("BM_Mp3gain");
    if (ours > 0 && theirs > 0)
        std::printf("radio gain / mp3gain time ratio: %.2f (target <= 0.70)\n", ours / theirs);
    else
        std::printf("radio gain / mp3gain time ratio: not measured\n");
    benchmark::Shutdown();
    return 0;
}
