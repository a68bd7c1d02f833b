// The whole single-file cycle on a 10-minute 16-bit stereo WAV, driven through the
// main dialog's own methods without a screen: open (with its working copy), Test,
// Normalize to the panel's target, Save. Beside it `sox --norm in.wav out.wav` on
// the same file. Each run works in a fresh folder (made untimed). Prints our time /
// sox's (target: at most 2).
#include "app/main_dialog.h"
#include "platform/events/pump.h"
#include "platform/system/profile.h"
#include "ui/message_box.h"

#include <QApplication>
#include <QDir>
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
    QString wav, run;
    int runs = 0;
    bool ok = false;
    QString why;

    Fixture()
    {
        if (!HaveTool("sox")) {
            why = "sox is not installed";
            return;
        }
        wav = dir.path() + "/tune.wav";
        ok = Run("sox", {"-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", "600", "sine", "220-880",
                         "sine", "330-1320", "gain", "-9"});
        if (!ok)
            why = "the fixture could not be made";
    }
};

Fixture& Fx()
{
    static Fixture f;
    return f;
}

// A fresh folder holding a copy of the file.
bool FreshFolder()
{
    Fixture& f = Fx();
    f.run = f.dir.path() + QString("/run%1").arg(++f.runs);
    return QDir().mkpath(f.run) && QFile::copy(f.wav, f.run + "/tune.wav");
}

void WaitForWorker(CPlenvov10Dlg& d)
{
    while (d.g_bWorkerBusy.load() != 0)
        MessagePump::WaitForEvents(100);
    QCoreApplication::processEvents();
}

bool Cycle()
{
    const QString song = Fx().run + "/tune.wav";
    Profile profile(Fx().run + "/profile.ini");
    CPlenvov10Dlg d(&profile, Fx().run + "/data");
    if (!d.OnInitDialog() || d.LoadFile(song) != 1)
        return false;
    WaitForWorker(d);
    d.OnTest();
    d.OnNormalize();
    if (!d.m_bModified)
        return false;
    d.OnFileSave();
    return d.m_bModified == 0 && d.m_bCanUndo != 0;
}

void BM_CycleOurs(benchmark::State& state)
{
    bench::TimeRuns(state, "cycle.ours", Fx().why, FreshFolder, Cycle);
}

void BM_CycleSoxNorm(benchmark::State& state)
{
    bench::TimeRuns(state, "cycle.tool", Fx().why, FreshFolder, [] {
        return Run("sox", {"--norm", Fx().run + "/tune.wav", Fx().run + "/out.wav"});
    });
}

} // namespace

BENCHMARK(BM_CycleOurs)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CycleSoxNorm)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    SetDialogsScripted(true);
    bench::RunBenchmarks(argc, argv);
    bench::PrintRatio("open, test, normalize, save vs sox --norm", "cycle", 2.0);
    return 0;
}
