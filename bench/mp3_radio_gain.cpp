// Radio gain of 10-minute 192 kbit/s MP3s (music-like and pink noise, made with
// sox and lame at bench time) beside mp3gain's analysis of the same file, in
// alternating rounds. Target: CPU time (all threads; mp3gain's as a child) at
// most 0.6x mp3gain's, reading the file in pieces of at least 64 KB.
#include "bench_support.h"
#include "platform/mp3lib/mp3lib.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>

#include <fstream>
#include <functional>
#include <map>
#include <string>

using namespace benchsupport;

namespace {

constexpr int kRounds = 3;
constexpr long long kPiece = 64 * 1024;

Signals& Mp3s()
{
    static Signals f;
    static bool made = false;
    if (made)
        return f;
    made = true;
    if (!HaveTool("sox") || !HaveTool("lame"))
        return f;
    const QString master = f.dir.filePath("master.wav"), pink = f.dir.filePath("pink.wav");
    const QString wav = f.dir.filePath("pcm.wav");
    f.music = f.dir.filePath("music.mp3");
    f.noise = f.dir.filePath("noise.mp3");
    f.ok = MakeMusic(f.dir.path(), master) && Sox({master, "-b", "16", wav})
        && Run("lame", {"--quiet", "-b", "192", wav, f.music}) && MakeNoise(pink) && Sox({pink, "-b", "16", wav})
        && Run("lame", {"--quiet", "-b", "192", wav, f.noise});
    QFile::remove(master);
    QFile::remove(pink);
    QFile::remove(wav);
    return f;
}

// read() calls and bytes of this process so far (/proc/self/io); reading the
// counters costs reads of its own, which ReadsOf takes away.
std::pair<long long, long long> ReadCounters()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = 0, calls = 0, bytes = 0;
    while (io >> key >> value) {
        if (key == "syscr:")
            calls = value;
        else if (key == "rchar:")
            bytes = value;
    }
    return {calls, bytes};
}

// read() calls and bytes of `f`, less those of reading the counters.
std::pair<long long, long long> ReadsOf(const std::function<void()>& f)
{
    const auto a = ReadCounters();
    const auto b = ReadCounters();
    f();
    const auto c = ReadCounters();
    return {(c.first - b.first) - (b.first - a.first), (c.second - b.second) - (b.second - a.second)};
}

struct Figures {
    double oursCpu = 0, peerCpu = 0, oursWall = 0, peerWall = 0;
    long long reads = 0, bytesRead = 0, fileSize = 0;
};
std::map<std::string, Figures> g_figures;

void BM_RadioGain(benchmark::State& state, bool music)
{
    Signals& f = Mp3s();
    if (!f.ok || !HaveTool("mp3gain")) {
        state.SkipWithError("sox, lame or mp3gain missing");
        return;
    }
    const QString mp3 = music ? f.music : f.noise;
    Run("mp3gain", {"-q", "-s", "s", mp3}); // warm the page cache
    for (auto _ : state) {
        long long calls = 0, bytes = 0;
        const auto t = Alternate(kRounds, {[&] {
                                               const auto io = ReadsOf([&] {
                                                   float gl = 0, gr = 0, nl = 0, nr = 0;
                                                   if (plenvo::beGetRadioGain(mp3, nullptr, nullptr, &gl, &gr, &nl,
                                                                              &nr, nullptr, 1, 3)
                                                       != plenvo::kMp3LibOk)
                                                       std::fprintf(stderr, "radio gain failed\n");
                                               });
                                               calls = io.first;
                                               bytes = io.second;
                                           },
                                           // -s s: analyse only, read and write no tags.
                                           [&] { Run("mp3gain", {"-q", "-s", "s", mp3}); }});
        Figures fig;
        fig.oursCpu = MedianCpu(t[0]);
        fig.peerCpu = MedianCpu(t[1]);
        fig.oursWall = MedianWall(t[0]);
        fig.peerWall = MedianWall(t[1]);
        fig.reads = calls;
        fig.bytesRead = bytes;
        fig.fileSize = QFileInfo(mp3).size();
        state.SetIterationTime(fig.oursWall);
        state.counters["cpu_vs_mp3gain"] = fig.oursCpu / fig.peerCpu;
        g_figures[music ? "music" : "pink noise"] = fig;
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    RegisterManualPair("BM_RadioGain music", "BM_RadioGain noise", BM_RadioGain);
    benchsupport::RunBenchmarks(argc, argv);
    std::printf("\nRadio gain beside mp3gain, medians of %d alternating rounds\n", kRounds);
    PrintLoad();
    for (const auto& [name, f] : g_figures) {
        std::printf("%s: CPU %.2f s vs %.2f s, wall %.2f s vs %.2f s\n", name.c_str(), f.oursCpu, f.peerCpu,
                    f.oursWall, f.peerWall);
        PrintRatio("CPU time / mp3gain's", f.oursCpu / f.peerCpu, 0.6);
        std::printf("  %-44s %6.2fx  (no target: the CPU time is the measure)\n", "wall time / mp3gain's",
                    f.oursWall / f.peerWall);
        // In 64 KB pieces the file takes ceil(size / 64 KB) reads, one more for
        // the tag probe at its end and one that finds the end.
        const long long pieces = (f.fileSize + kPiece - 1) / kPiece;
        std::printf("  %-44s %6lld   (%lld bytes of a %lld-byte file; 64 KB pieces: %lld + 2) %s\n", "reads",
                    f.reads, f.bytesRead, f.fileSize, pieces, f.reads <= pieces + 2 ? "ok" : "MISSED");
    }
    return 0;
}
