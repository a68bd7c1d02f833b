// MP3 frame-gain normalization (+3 steps of 1.5 dB) of a 10-minute 128 kbit/s MP3
// made with sox and lame, beside `mp3gain -s s -g 3` on a copy of the same file.
// Each side works on a fresh copy (made untimed); ours opens, maps, walks and
// closes the file. Prints our time / mp3gain's (target: at most 1.5).
#include "codecs/mp3gain/frame_gain.h"
#include "platform/system/file_io.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include "bench_ratio.h"
#include "bench_support.h"

using namespace plenvo;
using benchsupport::HaveTool;
using benchsupport::Run;

namespace {

struct Fixture {
    QTemporaryDir dir;
    QString mp3, work;
    bool ok = false;
    QString why;

    Fixture()
    {
        for (const char* tool : {"sox", "lame", "mp3gain"}) {
            if (!HaveTool(tool)) {
                why = QString("%1 is not installed").arg(tool);
                return;
            }
        }
        const QString wav = dir.path() + "/tune.wav";
        mp3 = dir.path() + "/tune.mp3";
        work = dir.path() + "/work.mp3";
        ok = Run("sox", {"-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", "600", "sine", "220-880",
                         "sine", "330-1320", "gain", "-9"})
             && Run("lame", {"--quiet", "-b", "128", "--add-id3v2", "--tt", "Bench", wav, mp3});
        QFile::remove(wav);
        if (!ok)
            why = "the fixture could not be made";
    }
};

Fixture& Fx()
{
    static Fixture f;
    return f;
}

bool FreshCopy()
{
    QFile::remove(Fx().work);
    return QFile::copy(Fx().mp3, Fx().work);
}

void BM_FrameGainOurs(benchmark::State& state)
{
    bench::TimeRuns(state, "gain.ours", Fx().why, FreshCopy, [] {
        FileHandle fd = OpenReadWrite(Fx().work);
        if (fd == kInvalidFile)
            return false;
        codecs::FrameGainInput in;
        in.levelStepL = 3;
        in.levelStepR = 3;
        const codecs::FrameGainResult r = codecs::ApplyMp3FrameGainToFile(fd, Fx().work, in, nullptr);
        CloseFile(fd);
        return r.outcome == codecs::FrameGainOutcome::Done;
    });
}

void BM_FrameGainMp3gain(benchmark::State& state)
{
    bench::TimeRuns(state, "gain.tool", Fx().why, FreshCopy,
                    [] { return Run("mp3gain", {"-q", "-s", "s", "-c", "-g", "3", Fx().work}); });
}

} // namespace

BENCHMARK(BM_FrameGainOurs)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FrameGainMp3gain)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    bench::RunBenchmarks(argc, argv);
    bench::PrintRatio("MP3 frame gain vs mp3gain -s s -g 3", "gain", 1.5);
    return 0;
}
