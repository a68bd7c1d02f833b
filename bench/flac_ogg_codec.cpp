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

#include "bench_ratio.h"

#include <cstdio>
#include <functional>
#include <map>
#include <string>

using namespace plenvo::codecs;

namespace {

class NullHost : public FlacOggHost {
public:
    bool Checkpoint() override { return true; }
};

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

void Measure(benchmark::State& state, const std::string& key, const std::function<bool()>& body)
{
    plenvo::bench::TimeRuns(state, key, F().ok ? QString() : F().why, {}, body);
}

void BM_FlacDecode_Ours(benchmark::State& state)
{
    Measure(state, "flacdec.ours", [] {
        NullHost host;
        return DecodeFlacFileToWav(F().flac, F().dir.path() + "/ours.wav", {}, host).outcome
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
        NullHost host;
        return DecodeOggFileToWav(F().ogg, F().dir.path() + "/ours.wav", {}, host).outcome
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
        NullHost host;
        FlacEncodeRequest req;
        req.sourcePath = F().wav;
        req.targetPath = F().dir.path() + "/ours.flac";
        req.level = 5;
        req.verify = false; // `flac -5` does not verify either
        return EncodeWavToFlacFile(req, host).outcome == CodecOutcome::Done;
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

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    plenvo::bench::RunBenchmarks(argc, argv);
    plenvo::bench::PrintRatio("FLAC -> WAV / flac -d", "flacdec", 1.2);
    plenvo::bench::PrintRatio("Ogg -> WAV / oggdec", "oggdec", 1.2);
    plenvo::bench::PrintRatio("WAV -> FLAC -5 / flac -5", "flacenc", 1.2);
    return 0;
}
