// FLAC and Ogg Vorbis against the reference tools on 10-minute stereo files, a
// music-like signal and pink noise made with sox at bench time: FLAC -> WAV
// beside `flac -d`, Ogg -> WAV beside `oggdec`, WAV -> FLAC (level 5) beside
// `flac -5`. Both sides read the same file and write a file; the repetitions
// alternate the tool's and ours. Prints our time / the tool's time (target: at
// most 1.2).
#include "bench_support.h"
#include "codecs/decoders/flac_decoder.h"
#include "codecs/decoders/flac_ogg_decode_support.h"
#include "codecs/decoders/ogg_decoder.h"
#include "codecs/encoders/flac_encoder.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

using namespace plenvo::codecs;
using namespace benchsupport;

namespace {

constexpr int kRounds = 3;

// A host that never stops: the timings are the codecs' alone.
using NullHost = plenvo::JobHost;

QTemporaryDir& Dir()
{
    static QTemporaryDir d;
    return d;
}

struct Pair {
    double ours = 0, tool = 0;
};
std::map<std::string, Pair> g_times; // "signal: operation"

void BM_FlacOgg(benchmark::State& state, bool music)
{
    for (const char* tool : {"sox", "flac", "oggenc", "oggdec"}) {
        if (!HaveTool(tool)) {
            state.SkipWithError((std::string(tool) + " is not installed").c_str());
            return;
        }
    }
    const QString dir = Dir().path();
    const QString master = dir + "/master.wav", wav = dir + "/ten.wav", flac = dir + "/ten.flac",
                  ogg = dir + "/ten.ogg";
    if (!(music ? MakeMusic(dir, master) : MakeNoise(master)) || !Sox({master, "-b", "16", wav})
        || !Run("flac", {"-s", "-f", "-5", "-o", flac, wav}) || !Run("oggenc", {"-Q", "-q", "4", "-o", ogg, wav})) {
        state.SkipWithError("the fixture could not be made");
        return;
    }
    QFile::remove(master);
    const std::string signal = music ? "music" : "noise";
    bool ok = true;
    auto check = [&ok](bool b) { ok = ok && b; };
    for (auto _ : state) {
        const auto flacDec = Alternate(kRounds, {[&] { check(Run("flac", {"-s", "-d", "-f", "-o", dir + "/tool.wav", flac})); },
                                                 [&] {
                                                     NullHost host;
                                                     check(DecodeIntoNewFile(&DecodeFlacStream, flac, dir + "/ours.wav", {}, &host).outcome
                                                           == CodecOutcome::Done);
                                                 }});
        const auto oggDec = Alternate(kRounds, {[&] { check(Run("oggdec", {"-Q", "-o", dir + "/tool.wav", ogg})); },
                                                [&] {
                                                    NullHost host;
                                                    check(DecodeIntoNewFile(&DecodeOggStream, ogg, dir + "/ours.wav", {}, &host).outcome
                                                          == CodecOutcome::Done);
                                                }});
        const auto flacEnc = Alternate(kRounds, {[&] { check(Run("flac", {"-s", "-f", "-5", "-o", dir + "/tool.flac", wav})); },
                                                 [&] {
                                                     NullHost host;
                                                     FlacEncodeRequest req;
                                                     req.sourcePath = wav;
                                                     req.targetPath = dir + "/ours.flac";
                                                     req.level = 5;
                                                     req.verify = false; // `flac -5` does not verify either
                                                     check(EncodeWavToFlacFile(req, &host).outcome == CodecOutcome::Done);
                                                 }});
        if (!ok) {
            state.SkipWithError("a run failed");
            break;
        }
        g_times[signal + ": FLAC -> WAV / flac -d"] = {MedianWall(flacDec[1]), MedianWall(flacDec[0])};
        g_times[signal + ": Ogg -> WAV / oggdec"] = {MedianWall(oggDec[1]), MedianWall(oggDec[0])};
        g_times[signal + ": WAV -> FLAC -5 / flac -5"] = {MedianWall(flacEnc[1]), MedianWall(flacEnc[0])};
        state.SetIterationTime(MedianWall(flacDec[1]));
    }
    for (const QString& f : {wav, flac, ogg, dir + "/tool.wav", dir + "/ours.wav", dir + "/tool.flac", dir + "/ours.flac"})
        QFile::remove(f);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    for (bool music : {true, false})
        benchmark::RegisterBenchmark(music ? "BM_FlacOgg music" : "BM_FlacOgg noise", BM_FlacOgg, music)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
    benchsupport::RunBenchmarks(argc, argv);
    std::printf("\nMedians of %d alternating rounds\n", kRounds);
    PrintLoad();
    for (const auto& [what, t] : g_times) {
        std::printf("  %.3f s vs %.3f s\n", t.ours, t.tool);
        PrintRatio(what, t.ours / t.tool, 1.2);
    }
    return 0;
}
