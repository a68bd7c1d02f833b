// The WAV engine on a 100 MB 16-bit stereo WAV: the peak scan, pass 1 alone and
// the whole normalization, each timed beside a baseline that only reads the same
// mapping and keeps per-channel min/max. Targets: scan and pass 1 at most 1.5x
// the baseline, the whole normalization at most 3x.
#include "base/job_host.h"
#include "engine/level_gain_pass.h"
#include "engine/peak_scan.h"
#include "engine/wav_file.h"
#include "platform/system/file_io.h"
#include "platform/system/mapped_file.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

using namespace plenvo;
using namespace plenvo::engine;

namespace {

constexpr qint64 kDataBytes = 100'000'000;

// Counts the check points; reports a stop at one of them when asked.
class BenchHost : public JobHost {
public:
    int checkpoints = 0;
    int stopAt = 0;
    bool Pump() override
    {
        ++checkpoints;
        return stopAt <= 0 || checkpoints < stopAt;
    }
};

QString g_path;
qint64 g_dataOffset = 0;
qint64 g_dataSize = 0;

void MakeFile()
{
    g_path = QDir::temp().filePath(QStringLiteral("plenvo-bench-engine-%1.wav").arg(::getpid()));
    QByteArray header(44, '\0');
    uchar* h = reinterpret_cast<uchar*>(header.data());
    std::memcpy(h, "RIFF", 4);
    qToLittleEndian<quint32>(quint32(kDataBytes + 36), h + 4);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    qToLittleEndian<quint32>(16, h + 16);
    qToLittleEndian<quint16>(1, h + 20);
    qToLittleEndian<quint16>(2, h + 22);
    qToLittleEndian<quint32>(44100, h + 24);
    qToLittleEndian<quint32>(44100 * 4, h + 28);
    qToLittleEndian<quint16>(4, h + 32);
    qToLittleEndian<quint16>(16, h + 34);
    std::memcpy(h + 36, "data", 4);
    qToLittleEndian<quint32>(quint32(kDataBytes), h + 40);

    FileHandle fd = CreateAlways(g_path);
    WriteAll(fd, header.constData(), header.size(), 0);
    // Music-like samples: two tones and noise, a little quieter on the right.
    std::mt19937 rng(1);
    std::normal_distribution<double> noise(0.0, 1500.0);
    const qint64 frames = kDataBytes / 4;
    std::vector<int16_t> block;
    const qint64 chunk = 1 << 20;
    for (qint64 start = 0; start < frames; start += chunk) {
        const qint64 n = std::min(chunk, frames - start);
        block.resize(size_t(n * 2));
        for (qint64 i = 0; i < n; ++i) {
            const double t = double(start + i);
            const double x = 9000 * std::sin(t * 0.0627) + 4000 * std::sin(t * 0.00311) + noise(rng);
            block[size_t(2 * i)] = int16_t(std::clamp(x, -32768.0, 32767.0));
            block[size_t(2 * i + 1)] = int16_t(std::clamp(0.6 * x + noise(rng), -32768.0, 32767.0));
        }
        WriteAll(fd, block.data(), n * 4, 44 + start * 4);
    }
    CloseFile(fd);
    g_dataOffset = 44;
    g_dataSize = kDataBytes;
}

// The baseline: map the same file, read every sample, keep per-channel min/max.
double Baseline()
{
    const auto t0 = std::chrono::steady_clock::now();
    ScopedFile fd(OpenRead(g_path));
    FileMapping mapping;
    mapping.Create(fd.get(), false, 0);
    MappedView view = mapping.MapView(0, 0);
    const uchar* p = view.data() + g_dataOffset;
    const qint64 frames = g_dataSize / 4;
    int32_t mn0 = 0, mx0 = 0, mn1 = 0, mx1 = 0;
    for (qint64 i = 0; i < frames; ++i) {
        int16_t s[2];
        std::memcpy(s, p + i * 4, 4);
        mn0 = std::min<int32_t>(mn0, s[0]);
        mx0 = std::max<int32_t>(mx0, s[0]);
        mn1 = std::min<int32_t>(mn1, s[1]);
        mx1 = std::max<int32_t>(mx1, s[1]);
    }
    benchmark::DoNotOptimize(mn0 + mx0 + mn1 + mx1);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

PeakScanInput ScanInput(FileHandle fd)
{
    PeakScanInput in;
    in.file = fd;
    in.dataOffset = g_dataOffset;
    in.dataSize = g_dataSize;
    in.format = {2, 16, 1};
    return in;
}

NormalizeInput PassInput(FileHandle fd)
{
    NormalizeInput in;
    in.file = fd;
    in.dataOffset = g_dataOffset;
    in.dataSize = g_dataSize;
    in.format = {2, 16, 1};
    in.levels.targetLevelL = 95;
    in.levels.targetLevelR = 90;
    return in;
}

std::map<std::string, std::pair<double, double>> g_times; // name -> (operation, baseline)

template <class Op>
void Measure(benchmark::State& state, const char* name, Op op)
{
    double opTotal = 0, baseTotal = 0;
    for (auto _ : state) {
        const double base = Baseline();
        const auto t0 = std::chrono::steady_clock::now();
        op();
        const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(t);
        opTotal += t;
        baseTotal += base;
    }
    state.counters["baseline_ms"] = baseTotal / double(state.iterations()) * 1000;
    state.counters["ratio"] = opTotal / baseTotal;
    state.SetBytesProcessed(int64_t(state.iterations()) * g_dataSize);
    g_times[name] = {opTotal, baseTotal};
}

void BM_PeakScan(benchmark::State& state)
{
    Measure(state, "peak scan", [] {
        ScopedFile fd(OpenRead(g_path));
        BenchHost host;
        benchmark::DoNotOptimize(ScanPcmPeaks(ScanInput(fd.get()), &host).level[0]);
    });
}

void BM_Pass1(benchmark::State& state)
{
    // A stop at the first check point of pass 2 ends the pass right after pass 1
    // and the targets; the check points of pass 1 are those of the scan.
    int pass1Checks = 0;
    {
        ScopedFile fd(OpenRead(g_path));
        BenchHost counter;
        ScanPcmPeaks(ScanInput(fd.get()), &counter);
        pass1Checks = counter.checkpoints;
    }
    Measure(state, "pass 1", [pass1Checks] {
        ScopedFile fd(OpenReadWrite(g_path));
        BenchHost host;
        host.stopAt = pass1Checks + 1;
        const NormalizeResult r = NormalizePcmData(PassInput(fd.get()), &host);
        if (r.pass != 2)
            std::fprintf(stderr, "pass 1 benchmark: stopped in pass %d\n", r.pass);
    });
}

void BM_Normalize(benchmark::State& state)
{
    Measure(state, "whole normalization", [] {
        ScopedFile fd(OpenReadWrite(g_path));
        BenchHost host;
        const NormalizeResult r = NormalizePcmData(PassInput(fd.get()), &host);
        if (r.code != 1)
            std::fprintf(stderr, "normalization failed: %d\n", r.code);
    });
}

BENCHMARK(BM_PeakScan)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Pass1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Normalize)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    MakeFile();
    Baseline(); // warm the page cache
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const std::pair<const char*, double> targets[] = {
        {"peak scan", 1.5}, {"pass 1", 1.5}, {"whole normalization", 3.0}};
    std::printf("\nRatios to the baseline (read the mapping, per-channel min/max):\n");
    for (const auto& [name, limit] : targets) {
        const auto it = g_times.find(name);
        if (it == g_times.end())
            continue;
        const double ratio = it->second.first / it->second.second;
        std::printf("  %-20s %5.2fx  (target <= %.1fx) %s\n", name, ratio, limit,
                    ratio <= limit ? "ok" : "MISSED");
    }
    QFile::remove(g_path);
    return 0;
}
