// The WAV engine on 10-minute files of every layout (8-bit unsigned, 16, 24 and
// 32-bit integer, 32-bit float; mono and stereo), music-like and pink noise, all
// made with sox at bench time. Each file is timed, in alternating rounds, by a
// plain read() loop that keeps per-channel min/max (the baseline), the peak scan,
// the whole normalization (both passes and the write) and `sox --norm` on the
// same file (writing its output, as the normalization writes its own). Targets
// against the baseline: scan <= 1.5x for 16-bit and <= 2x otherwise, the
// normalization <= 2.5x for 16 and 24-bit and <= 4x otherwise; against sox, <= 0.33x.
// Last, the normalization's peak memory on a 10- and a 60-minute file.
#include "bench_support.h"
#include "base/job_host.h"
#include "engine/level_gain_pass.h"
#include "engine/peak_scan.h"
#include "engine/wav_file.h"
#include "platform/system/file_io.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstring>
#include <fstream>
#include <map>
#include <memory>

using namespace plenvo;
using namespace plenvo::engine;
using namespace benchsupport;

namespace {

constexpr int kRounds = 3;

// A host that never stops: the timings are the engine's alone.
using BenchHost = plenvo::JobHost;

struct Layout {
    const char* name;
    int bits;
    bool isFloat;
    int channels;
};

const Layout kLayouts[] = {
    {"u8 mono", 8, false, 1},   {"u8 stereo", 8, false, 2},   {"s16 mono", 16, false, 1},
    {"s16 stereo", 16, false, 2}, {"s24 mono", 24, false, 1}, {"s24 stereo", 24, false, 2},
    {"s32 mono", 32, false, 1}, {"s32 stereo", 32, false, 2}, {"f32 mono", 32, true, 1},
    {"f32 stereo", 32, true, 2},
};

Signals& Masters()
{
    static Signals w;
    static bool made = false;
    if (!made) {
        made = true;
        w.music = w.dir.filePath("music.wav");
        w.noise = w.dir.filePath("noise.wav");
        w.ok = HaveTool("sox") && MakeMusic(w.dir.path(), w.music) && MakeNoise(w.noise);
        if (!w.ok)
            std::fprintf(stderr, "sox could not make the test signals\n");
    }
    return w;
}

struct Figures {
    double baseline = 0, scan = 0, normalize = 0, sox = 0;
    double normalizeCpu = 0, soxCpu = 0; // all threads
};
std::map<std::string, Figures> g_figures; // "layout / signal"

WavOpenInfo Open(const QString& path)
{
    ScopedFile fd(OpenRead(path));
    return AnalyzeWavFile(fd.get());
}

// The baseline: read() the data 1 MB at a time, per-channel min/max.
template <class Sample>
void ReadLoop(const QString& path, const WavOpenInfo& info, Sample read)
{
    ScopedFile fd(OpenRead(path));
    const int bytes = info.bitsPerSample / 8, frame = bytes * info.channels;
    std::vector<uchar> buffer(size_t(1 << 20) / size_t(frame) * size_t(frame));
    using V = decltype(read(buffer.data()));
    V lo[2] = {V(0), V(0)}, hi[2] = {V(0), V(0)};
    for (qint64 at = 0; at < info.dataSize;) {
        const qint64 n = std::min<qint64>(qint64(buffer.size()), info.dataSize - at);
        if (!ReadExact(fd.get(), buffer.data(), n, info.dataOffset + at))
            break;
        const uchar* p = buffer.data();
        if (info.channels == 2) {
            for (qint64 i = 0; i < n; i += frame, p += frame) {
                const V a = read(p), b = read(p + bytes);
                lo[0] = std::min(lo[0], a);
                hi[0] = std::max(hi[0], a);
                lo[1] = std::min(lo[1], b);
                hi[1] = std::max(hi[1], b);
            }
        } else {
            for (qint64 i = 0; i < n; i += frame, p += frame) {
                const V a = read(p);
                lo[0] = std::min(lo[0], a);
                hi[0] = std::max(hi[0], a);
            }
        }
        at += n;
    }
    benchmark::DoNotOptimize(lo);
    benchmark::DoNotOptimize(hi);
}

void Baseline(const QString& path, const WavOpenInfo& info, const Layout& l)
{
    if (l.isFloat)
        return ReadLoop(path, info, [](const uchar* p) { float v; std::memcpy(&v, p, 4); return v; });
    switch (l.bits) {
    case 8: return ReadLoop(path, info, [](const uchar* p) { return int32_t(*p); });
    case 16: return ReadLoop(path, info, [](const uchar* p) { int16_t v; std::memcpy(&v, p, 2); return int32_t(v); });
    case 24:
        return ReadLoop(path, info, [](const uchar* p) {
            return int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24) >> 8;
        });
    default: return ReadLoop(path, info, [](const uchar* p) { int32_t v; std::memcpy(&v, p, 4); return v; });
    }
}

void Scan(const QString& path, const WavOpenInfo& info)
{
    ScopedFile fd(OpenRead(path));
    PeakScanInput in;
    in.file = fd.get();
    in.dataOffset = info.dataOffset;
    in.dataSize = info.dataSize;
    in.format = {info.channels, info.bitsPerSample, info.formatTag};
    BenchHost host;
    const PeakScanResult r = ScanPcmPeaks(in, &host);
    if (r.code != 0)
        std::fprintf(stderr, "scan failed: %d\n", r.code);
}

void Normalize(const QString& path, const WavOpenInfo& info)
{
    ScopedFile fd(OpenReadWrite(path));
    NormalizeInput in;
    in.file = fd.get();
    in.dataOffset = info.dataOffset;
    in.dataSize = info.dataSize;
    in.format = {info.channels, info.bitsPerSample, info.formatTag};
    in.levels.targetLevelL = 95;
    in.levels.targetLevelR = 90;
    BenchHost host;
    const NormalizeResult r = NormalizePcmData(in, &host);
    if (r.code != 1)
        std::fprintf(stderr, "normalization failed: %d\n", r.code);
}

void BM_Layout(benchmark::State& state, Layout l, bool music)
{
    Signals& w = Masters();
    if (!w.ok) {
        state.SkipWithError("sox could not make the test signals");
        return;
    }
    const QString path = w.dir.filePath("layout.wav");
    const QString soxOut = w.dir.filePath("sox_out.wav");
    if (!Convert(music ? w.music : w.noise, path, l.bits, l.isFloat, l.channels)) {
        state.SkipWithError("sox could not convert the signal");
        return;
    }
    const WavOpenInfo info = Open(path);
    Baseline(path, info, l); // warm the page cache
    for (auto _ : state) {
        const auto t = Alternate(kRounds, {[&] { Baseline(path, info, l); }, [&] { Scan(path, info); },
                                           [&] { Normalize(path, info); },
                                           [&] { Run("sox", {"--norm", path, soxOut}); }});
        Figures f;
        f.baseline = MedianWall(t[0]);
        f.scan = MedianWall(t[1]);
        f.normalize = MedianWall(t[2]);
        f.sox = MedianWall(t[3]);
        f.normalizeCpu = MedianCpu(t[2]);
        f.soxCpu = MedianCpu(t[3]);
        state.SetIterationTime(f.normalize);
        state.counters["baseline_ms"] = f.baseline * 1000;
        state.counters["scan_x"] = f.scan / f.baseline;
        state.counters["norm_x"] = f.normalize / f.baseline;
        state.counters["norm_vs_sox"] = f.normalize / f.sox;
        g_figures[std::string(l.name) + (music ? " / music" : " / noise")] = f;
    }
    QFile::remove(path);
    QFile::remove(soxOut);
}

// Peak resident memory of one normalization (VmHWM after resetting it).
double PeakMegabytes(const QString& path)
{
    { std::ofstream("/proc/self/clear_refs") << "5"; }
    Normalize(path, Open(path));
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

void BM_MemoryFlat(benchmark::State& state)
{
    Signals& w = Masters();
    if (!w.ok) {
        state.SkipWithError("sox could not make the test signals");
        return;
    }
    const QString ten = w.dir.filePath("ten.wav"), sixty = w.dir.filePath("sixty.wav");
    if (!Sox({w.music, "-b", "16", ten}) || !Sox({w.music, "-b", "16", sixty, "repeat", "5"})) {
        state.SkipWithError("sox could not make the files");
        return;
    }
    for (auto _ : state) {
        const double a = PeakMegabytes(ten), b = PeakMegabytes(sixty);
        state.counters["peak_MB_10min"] = a;
        state.counters["peak_MB_60min"] = b;
        std::printf("  peak memory of a normalization, 16-bit stereo: %.1f MB at 10 min, %.1f MB at 60 min\n", a, b);
    }
    QFile::remove(ten);
    QFile::remove(sixty);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    for (const Layout& l : kLayouts)
        for (bool music : {true, false})
            benchmark::RegisterBenchmark((std::string("BM_") + l.name + (music ? " music" : " noise")).c_str(),
                                         BM_Layout, l, music)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond)
                ->Iterations(1);
    benchmark::RegisterBenchmark("BM_MemoryFlat", BM_MemoryFlat)->Iterations(1);
    benchsupport::RunBenchmarks(argc, argv);

    std::printf("\nMedians of %d alternating rounds; baseline = read() loop with per-channel min/max\n", kRounds);
    PrintLoad();
    for (const auto& [name, f] : g_figures) {
        const bool s16 = name.rfind("s16", 0) == 0;
        const bool s24 = name.rfind("s24", 0) == 0;
        std::printf("%s (baseline %.0f ms, sox --norm %.0f ms)\n", name.c_str(), f.baseline * 1000, f.sox * 1000);
        PrintRatio("peak scan / baseline", f.scan / f.baseline, s16 ? 1.5 : 2.0);
        PrintRatio("normalization / baseline", f.normalize / f.baseline, s16 || s24 ? 2.5 : 4.0);
        PrintRatio("normalization / sox --norm", f.normalize / f.sox, 0.33);
        // Reads and writes overlap the work on a thread of their own: the
        // processor time of every thread, beside sox's, for the record.
        std::printf("  %-44s %6.2fx\n", "normalization / sox --norm, CPU time", f.normalizeCpu / f.soxCpu);
    }
    return 0;
}
