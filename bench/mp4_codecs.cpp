// AAC and ALAC speed on ten minutes of stereo 16-bit sound, each beside the peer
// a user would run: WAV -> AAC beside `ffmpeg -c:a aac` at the same bit rate,
// WAV -> ALAC beside `ffmpeg -c:a alac`, AAC -> WAV beside `faad`, ALAC -> WAV
// beside ffmpeg. Prints the time ratios ours / peer at the end (target: 1.2 at
// most).
#include <benchmark/benchmark.h>

#include "codecs/decoders/aac_decoder.h"
#include "codecs/encoders/aac_encoder.h"
#include "codecs/mp4/alac_m4a.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

using namespace plenvo;
using namespace plenvo::codecs;

namespace {

struct Input {
    QTemporaryDir dir;
    QString wav;
    bool ok = false;
    QString path(const char* name) const { return dir.filePath(name); }
};

std::map<std::string, double> g_seconds;

bool Tool(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

Input& input()
{
    static const std::unique_ptr<Input> in = [] {
        auto i = std::make_unique<Input>();
        i->wav = i->path("music.wav");
        // Two sweeps and noise: ten minutes made in a few seconds.
        i->ok = Tool("sox", {"-n", "-r", "44100", "-c", "2", "-b", "16", i->wav, "synth", "600",
                             "sine", "110-3520", "sine", "220-7040", "gain", "-8", "dither"})
            && Tool("ffmpeg", {"-loglevel", "error", "-y", "-i", i->wav, "-c:a", "aac", "-b:a",
                               "128k", "-f", "adts", i->path("peer.aac")})
            && Tool("ffmpeg", {"-loglevel", "error", "-y", "-i", i->wav, "-c:a", "alac",
                               i->path("peer.m4a")});
        return i;
    }();
    return *in;
}

double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

template <class Fn>
void Measure(benchmark::State& state, const std::string& name, Fn run)
{
    if (!input().ok) {
        state.SkipWithError("sox or ffmpeg could not make the input");
        return;
    }
    for (auto _ : state) {
        const double t0 = Now();
        if (!run()) {
            state.SkipWithError("failed");
            return;
        }
        const double t = Now() - t0;
        if (!g_seconds.count(name) || t < g_seconds[name])
            g_seconds[name] = t;
    }
}

void BM_WavToAac_Ours(benchmark::State& s)
{
    Measure(s, "wav->aac ours", [] {
        AacEncodeJob job;
        job.wavPath = input().wav;
        job.outPath = input().path("ours.m4a");
        job.bitRatePerChannel = 64000;
        return EncodeWavToAacMp4(job, nullptr).code == 0;
    });
}
void BM_WavToAac_Ffmpeg(benchmark::State& s)
{
    Measure(s, "wav->aac peer", [] {
        return Tool("ffmpeg", {"-loglevel", "error", "-y", "-i", input().wav, "-c:a", "aac",
                               "-b:a", "128k", input().path("ff.m4a")});
    });
}
void BM_WavToAlac_Ours(benchmark::State& s)
{
    Measure(s, "wav->alac ours", [] {
        return EncodeWavToAlacM4a(input().wav, input().path("ours_alac.m4a"), nullptr, {}).code == 0;
    });
}
void BM_WavToAlac_Ffmpeg(benchmark::State& s)
{
    Measure(s, "wav->alac peer", [] {
        return Tool("ffmpeg", {"-loglevel", "error", "-y", "-i", input().wav, "-c:a", "alac",
                               input().path("ff_alac.m4a")});
    });
}
void BM_AacToWav_Ours(benchmark::State& s)
{
    Measure(s, "aac->wav ours", [] {
        return AacFileDecodeThreadProc(input().path("peer.aac"), input().path("ours_aac.wav"), 0)
                   .exitCode
            == 0;
    });
}
void BM_AacToWav_Faad(benchmark::State& s)
{
    Measure(s, "aac->wav peer", [] {
        return Tool("faad", {"-q", "-o", input().path("faad.wav"), input().path("peer.aac")});
    });
}
void BM_AlacToWav_Ours(benchmark::State& s)
{
    Measure(s, "alac->wav ours", [] {
        return AlacM4aDecodeThreadProc(input().path("peer.m4a"), input().path("ours_alac.wav")).code == 0;
    });
}
void BM_AlacToWav_Ffmpeg(benchmark::State& s)
{
    Measure(s, "alac->wav peer", [] {
        return Tool("ffmpeg", {"-loglevel", "error", "-y", "-i", input().path("peer.m4a"),
                               input().path("ff_alac.wav")});
    });
}

BENCHMARK(BM_WavToAac_Ours)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_WavToAac_Ffmpeg)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_WavToAlac_Ours)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_WavToAlac_Ffmpeg)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_AacToWav_Ours)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_AacToWav_Faad)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_AlacToWav_Ours)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_AlacToWav_Ffmpeg)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void PrintRatios()
{
    std::printf("\nten minutes of stereo 16-bit sound; ours / peer (target <= 1.20)\n");
    for (const char* pair : {"wav->aac", "wav->alac", "aac->wav", "alac->wav"}) {
        const auto ours = g_seconds.find(std::string(pair) + " ours");
        const auto peer = g_seconds.find(std::string(pair) + " peer");
        if (ours == g_seconds.end() || peer == g_seconds.end())
            continue;
        std::printf("%-10s ours %8.3f s  peer %8.3f s  ratio %5.2f\n", pair, ours->second,
                    peer->second, ours->second / peer->second);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    PrintRatios();
    benchmark::Shutdown();
    return 0;
}
