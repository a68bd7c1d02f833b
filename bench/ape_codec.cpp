// Monkey's Audio encode/decode speed and size on ten minutes of generated
// stereo 16-bit music, beside `flac -5` and `flac -d` on the same input.
// Prints, at the end, the sizes and the time ratios APE / FLAC.
#include <benchmark/benchmark.h>

#include "platform/ape/ape_library.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr int kSeconds = 600;

struct Input {
    QTemporaryDir dir;
    QByteArray pcm;  // interleaved stereo 16-bit
    QString wav;
};

struct Result {
    double seconds = 0;
    qint64 bytes = 0;
};
std::map<std::string, Result> g_results;

void putLe(QByteArray& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.append(char(uint8_t(value >> (8 * i))));
}

// Notes with four harmonics (oscillators by rotation, so ten minutes take a
// second or two), attack/decay envelopes, stereo panning and a little noise.
QByteArray makeMusic(int frames)
{
    std::vector<float> left(size_t(frames), 0.0f), right(size_t(frames), 0.0f);
    uint32_t rng = 12345;
    auto uniform = [&rng] {
        rng = rng * 1664525u + 1013904223u;
        return double(rng >> 8) / double(1u << 23) - 1.0;
    };
    const double scale[] = {220.0, 246.9, 261.6, 293.7, 329.6, 349.2, 392.0, 440.0, 493.9, 523.3};
    const int step = kRate / 4;
    for (int start = 0; start < frames; start += step) {
        const int voices = 1 + int((uniform() + 1) * 1.5);
        for (int v = 0; v < voices; ++v) {
            const double freq = scale[int((uniform() + 1) * 4.99)] * (v == 0 ? 0.5 : 1.0);
            const double amp = 0.18 + 0.08 * uniform();
            const double pan = 0.5 + 0.35 * uniform();
            const int length = int((0.3 + 0.4 * (uniform() + 1)) * kRate);
            const int end = std::min(frames, start + length + kRate / 2);
            const double weights[4] = {1.0, 0.5, 0.25, 0.12};
            double c[4], s[4], rc[4], rs[4];
            for (int h = 0; h < 4; ++h) {
                const double w = 2 * M_PI * freq * (h == 3 ? 5 : h + 1) / kRate;
                c[h] = 1.0;
                s[h] = 0.0;
                rc[h] = std::cos(w);
                rs[h] = std::sin(w);
            }
            double env = 0.0;
            const double attack = 1.0 / (0.01 * kRate);
            const double decay = std::exp(-3.0 / kRate);
            const double release = std::exp(-20.0 / kRate);
            for (int i = start; i < end; ++i) {
                const int t = i - start;
                env = t < 0.01 * kRate ? env + attack : env * (t < length ? decay : release);
                double x = 0;
                for (int h = 0; h < 4; ++h) {
                    const double nc = c[h] * rc[h] - s[h] * rs[h];
                    s[h] = c[h] * rs[h] + s[h] * rc[h];
                    c[h] = nc;
                    x += weights[h] * s[h];
                }
                x *= env * amp;
                left[size_t(i)] += float(x * (1.0 - pan));
                right[size_t(i)] += float(x * pan);
            }
        }
    }
    QByteArray pcm;
    pcm.reserve(frames * 4);
    for (int i = 0; i < frames; ++i) {
        for (float sample : {left[size_t(i)], right[size_t(i)]}) {
            const double x = std::clamp(double(sample) + 0.0005 * uniform(), -1.0, 1.0);
            putLe(pcm, uint32_t(int32_t(std::lround(x * 32767))), 2);
        }
    }
    return pcm;
}

Input& input()
{
    // Destroyed at exit, which removes the temporary folder.
    static const std::unique_ptr<Input> in = [] {
        auto i = std::make_unique<Input>();
        i->pcm = makeMusic(kRate * kSeconds);
        i->wav = i->dir.filePath("music.wav");
        QByteArray header("RIFF");
        putLe(header, uint32_t(i->pcm.size() + 36), 4);
        header.append("WAVEfmt ");
        for (auto [v, n] : {std::pair{16u, 4}, {1u, 2}, {2u, 2}, {uint32_t(kRate), 4}, {uint32_t(kRate * 4), 4},
                            {4u, 2}, {16u, 2}})
            putLe(header, v, n);
        header.append("data");
        putLe(header, uint32_t(i->pcm.size()), 4);
        QFile f(i->wav);
        if (f.open(QIODevice::WriteOnly)) {
            f.write(header);
            f.write(i->pcm);
        }
        return i;
    }();
    return *in;
}

QString apePath(int level)
{
    return input().dir.filePath(QString("music_%1.ape").arg(level));
}

double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void record(const std::string& name, double seconds, qint64 bytes)
{
    Result& r = g_results[name];
    if (r.seconds == 0 || seconds < r.seconds)
        r.seconds = seconds;
    r.bytes = bytes;
}

void BM_ApeEncode(benchmark::State& state)
{
    const int level = int(state.range(0));
    Input& in = input();
    WAVEFORMATEX format{};
    format.wFormatTag = 1;
    format.nChannels = 2;
    format.nSamplesPerSec = kRate;
    format.wBitsPerSample = 16;
    format.nBlockAlign = 4;
    format.nAvgBytesPerSec = kRate * 4;
    const QByteArray path = apePath(level).toUtf8();
    for (auto _ : state) {
        const double t0 = now();
        APE_COMPRESS_HANDLE h = c_APECompress_Create(nullptr);
        if (c_APECompress_StartW(h, path.constData(), &format, in.pcm.size() + 44, level, nullptr,
                                 APE_CREATE_WAV_HEADER_ON_DECOMPRESSION)) {
            state.SkipWithError("start failed");
            break;
        }
        // 1024-byte chunks, as the program feeds the library.
        const auto* data = reinterpret_cast<const unsigned char*>(in.pcm.constData());
        for (qsizetype at = 0; at < in.pcm.size(); at += 1024)
            c_APECompress_AddData(h, data + at, std::min<qsizetype>(1024, in.pcm.size() - at));
        const int rc = c_APECompress_Finish(h, nullptr, 0, 0);
        c_APECompress_Destroy(h);
        if (rc) {
            state.SkipWithError("finish failed");
            break;
        }
        record("ape" + std::to_string(level) + " encode", now() - t0, QFileInfo(apePath(level)).size());
    }
    state.counters["bytes"] = double(QFileInfo(apePath(level)).size());
    state.counters["ratio"] = double(QFileInfo(apePath(level)).size()) / double(in.pcm.size());
    state.SetBytesProcessed(int64_t(state.iterations()) * in.pcm.size());
}

void BM_ApeDecode(benchmark::State& state)
{
    const int level = int(state.range(0));
    Input& in = input();
    if (!QFileInfo::exists(apePath(level))) {
        state.SkipWithError("run the encode benchmark first");
        return;
    }
    const QByteArray path = apePath(level).toUtf8();
    std::vector<char> buffer(4 * 1024);
    for (auto _ : state) {
        const double t0 = now();
        APE_DECOMPRESS_HANDLE h = c_APEDecompress_CreateW(path.constData(), nullptr);
        int64_t total = 0, got = 0;
        int rc = h ? 0 : -1;
        while (rc == 0 && (rc = c_APEDecompress_GetData(h, buffer.data(), 1024, &got)) == 0 && got > 0)
            total += got;
        c_APEDecompress_Destroy(h);
        if (rc != 0 || total * 4 != in.pcm.size()) {
            state.SkipWithError("decode failed");
            break;
        }
        record("ape" + std::to_string(level) + " decode", now() - t0, total * 4);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * in.pcm.size());
}

bool runTool(const QStringList& args)
{
    QProcess p;
    p.start("flac", args);
    return p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

void BM_FlacEncode(benchmark::State& state)
{
    Input& in = input();
    if (QStandardPaths::findExecutable("flac").isEmpty()) {
        state.SkipWithError("flac not installed");
        return;
    }
    const QString out = in.dir.filePath("music.flac");
    for (auto _ : state) {
        const double t0 = now();
        if (!runTool({"-5", "-s", "-f", in.wav, "-o", out})) {
            state.SkipWithError("flac failed");
            break;
        }
        record("flac -5 encode", now() - t0, QFileInfo(out).size());
    }
    state.counters["bytes"] = double(QFileInfo(out).size());
    state.counters["ratio"] = double(QFileInfo(out).size()) / double(in.pcm.size());
    state.SetBytesProcessed(int64_t(state.iterations()) * in.pcm.size());
}

void BM_FlacDecode(benchmark::State& state)
{
    Input& in = input();
    const QString flac = in.dir.filePath("music.flac");
    if (QStandardPaths::findExecutable("flac").isEmpty() || !QFileInfo::exists(flac)) {
        state.SkipWithError("flac not installed or nothing encoded");
        return;
    }
    const QString out = in.dir.filePath("decoded.wav");
    for (auto _ : state) {
        const double t0 = now();
        if (!runTool({"-d", "-s", "-f", flac, "-o", out})) {
            state.SkipWithError("flac -d failed");
            break;
        }
        record("flac -d decode", now() - t0, QFileInfo(out).size());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * in.pcm.size());
}

BENCHMARK(BM_ApeEncode)->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_ApeDecode)->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_FlacEncode)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_FlacDecode)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void printSummary()
{
    if (g_results.empty())
        return;
    const double pcmBytes = double(input().pcm.size());
    std::printf("\n%d s of stereo 16-bit music, %.1f MB of PCM\n", kSeconds, pcmBytes / 1e6);
    std::printf("%-16s %10s %12s %10s %10s\n", "", "seconds", "x realtime", "size MB", "of PCM");
    for (const auto& [name, r] : g_results) {
        const bool encode = name.find("encode") != std::string::npos;
        std::printf("%-16s %10.3f %12.1f", name.c_str(), r.seconds, kSeconds / r.seconds);
        if (encode)
            std::printf(" %10.3f %9.2f%%", r.bytes / 1e6, 100.0 * r.bytes / pcmBytes);
        std::printf("\n");
    }
    const auto flacEncode = g_results.find("flac -5 encode");
    const auto flacDecode = g_results.find("flac -d decode");
    for (int level : {2000, 4000}) {
        const std::string ape = "ape" + std::to_string(level);
        const auto enc = g_results.find(ape + " encode");
        const auto dec = g_results.find(ape + " decode");
        if (enc != g_results.end() && flacEncode != g_results.end())
            std::printf("APE %d / flac -5: encode time %.2f, size %.3f\n", level,
                        enc->second.seconds / flacEncode->second.seconds,
                        double(enc->second.bytes) / double(flacEncode->second.bytes));
        if (dec != g_results.end() && flacDecode != g_results.end())
            std::printf("APE %d / flac -d: decode time %.2f\n", level,
                        dec->second.seconds / flacDecode->second.seconds);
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
    printSummary();
    benchmark::Shutdown();
    return 0;
}
