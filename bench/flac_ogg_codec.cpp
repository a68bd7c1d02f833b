// FLAC and Ogg Vorbis against the reference tools on one generated 10-minute
// stereo file: FLAC -> WAV beside `flac -d`, Ogg -> WAV beside `oggdec`, WAV ->
// FLAC (default level) beside `flac -5`. Prints our time / the tool's time
// (target: at most 1.2).
#include "codecs/decoders/flac_decoder.h"
#include "codecs/decoders/ogg_decoder.h"
#include "codecs/encoders/flac_encoder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>

using namespace plenvo::codecs;

namespace {

struct Fixture {
    QTemporaryDir dir;
    QString wav, flac, ogg;
    bool ok = false;
    QString why;

    Fixture()
    {
        for (const char* tool : {"sox", "flac", "oggenc", "oggdec"}) {
            if (QStandardPaths::findExecutable(tool).isEmpty()) {
                why = QString("%1 is not installed").arg(tool);
                return;
            }
        }
        wav = dir.path() + "/ten.wav";
        flac = dir.path() + "/ten.flac";
        ogg = dir.path() + "/ten.ogg";
        ok = run("sox", {"-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", "600", "sine",
                         "220-880", "sine", "330-990", "gain", "-6", "dither"})
             && run("flac", {"-s", "-f", "-5", "-o", flac, wav})
             && run("oggenc", {"-Q", "-q", "4", "-o", ogg, wav});
        if (!ok)
            why = "the fixture could not be made";
    }
    static bool run(const QString& program, const QStringList& args)
    {
        QProcess p;
        p.start(program, args);
        return p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }
};

Fixture& F()
{
    static Fixture f;
    return f;
}

// Seconds of the last run of each side, for the ratios.
std::map<std::string, double>& Seconds()
{
    static std::map<std::string, double> s;
    return s;
}

void Measure(benchmark::State& state, const std::string& key, const std::function<bool()>& body)
{
    if (!F().ok) {
        state.SkipWithError(F().why.toUtf8().constData());
        return;
    }
    double total = 0;
    int runs = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        if (!body()) {
            state.SkipWithError("the run failed");
            return;
        }
        const double s = double(t.nsecsElapsed()) / 1e9;
        state.SetIterationTime(s);
        total += s;
        ++runs;
    }
    if (runs)
        Seconds()[key] = total / runs;
}

void BM_FlacDecode_Ours(benchmark::State& state)
{
    Measure(state, "flacdec.ours", [] {
        plenvo::JobHost host; // never stops, pauses or shows
        return DecodeIntoNewFile(&DecodeFlacStream, F().flac, F().dir.path() + "/ours.wav", {}, &host).outcome
               == CodecOutcome::Done;
    });
}
void BM_FlacDecode_Tool(benchmark::State& state)
{
    Measure(state, "flacdec.tool", [] {
        return Fixture::run("flac", {"-s", "-d", "-f", "-o", F().dir.path() + "/tool.wav", F().flac});
    });
}
void BM_OggDecode_Ours(benchmark::State& state)
{
    Measure(state, "oggdec.ours", [] {
        plenvo::JobHost host; // never stops, pauses or shows
        return DecodeIntoNewFile(&DecodeOggStream, F().ogg, F().dir.path() + "/ours.wav", {}, &host).outcome
               == CodecOutcome::Done;
    });
}
void BM_OggDecode_Tool(benchmark::State& state)
{
    Measure(state, "oggdec.tool", [] {
        return Fixture::run("oggdec", {"-Q", "-o", F().dir.path() + "/tool.wav", F().ogg});
    });
}
void BM_FlacEncode_Ours(benchmark::State& state)
{
    Measure(state, "flacenc.ours", [] {
        plenvo::JobHost host; // never stops, pauses or shows
        FlacEncodeRequest req;
        req.sourcePath = F().wav;
        req.targetPath = F().dir.path() + "/ours.flac";
        req.level = 5;
        req.verify = false; // `flac -5` does not verify either
        return EncodeWavToFlacFile(req, &host).outcome == CodecOutcome::Done;
    });
}
void BM_FlacEncode_Tool(benchmark::State& state)
{
    Measure(state, "flacenc.tool", [] {
        return Fixture::run("flac", {"-s", "-f", "-5", "-o", F().dir.path() + "/tool.flac", F().wav});
    });
}

BENCHMARK(BM_FlacDecode_Tool)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FlacDecode_Ours)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_OggDecode_Tool)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_OggDecode_Ours)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FlacEncode_Tool)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FlacEncode_Ours)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void PrintRatio(const char* what, const std::string& key)
{
    auto& s = Seconds();
    const auto ours = s.find(key + ".ours");
    const auto tool = s.find(key + ".tool");
    if (ours == s.end() || tool == s.end() || tool->second <= 0) {
        std::printf("%-28s skipped\n", what);
        return;
    }
    const double ratio = ours->second / tool->second;
    std::printf("%-28s %.3f s vs %.3f s  ratio %.2f (target <= 1.2)%s\n", what, ours->second,
                tool->second, ratio, ratio <= 1.2 ? "" : "  OVER TARGET");
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintRatio("FLAC -> WAV / flac -d", "flacdec");
    PrintRatio("Ogg -> WAV / oggdec", "oggdec");
    PrintRatio("WAV -> FLAC -5 / flac -5", "flacenc");
    return 0;
}
