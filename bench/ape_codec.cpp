// Monkey's Audio encode/decode speed and size on ten minutes of stereo 16-bit
// music-like signal and of pink noise (made with sox at bench time), beside
// `flac -5` and `flac -d`. Both sides read the same WAV file and write their
// output file (the decode writes a WAV, as `flac -d` does); the repetitions
// alternate ours and flac's. Prints the medians, sizes and time ratios APE / FLAC
// (no target is set for them: they are reported).
#include "bench_support.h"

#include <benchmark/benchmark.h>

#include "platform/ape/ape_library.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace benchsupport;

namespace {

constexpr int kRate = 44100;
constexpr int kSeconds = 600;
constexpr int kRounds = 3;
constexpr int kLevels[] = {2000, 4000};

struct Result {
    double seconds = 0;
    qint64 bytes = 0;
};
std::map<std::string, Result> g_results; // "signal: what"
qint64 g_pcmBytes = 0;

QTemporaryDir& dir()
{
    static QTemporaryDir d;
    return d;
}

void putLe(QByteArray& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.append(char(uint8_t(value >> (8 * i))));
}

QByteArray wavHeader(qint64 dataBytes)
{
    QByteArray header("RIFF");
    putLe(header, uint32_t(dataBytes + 36), 4);
    header.append("WAVEfmt ");
    for (auto [v, n] : {std::pair{16u, 4}, {1u, 2}, {2u, 2}, {uint32_t(kRate), 4}, {uint32_t(kRate * 4), 4},
                        {4u, 2}, {16u, 2}})
        putLe(header, v, n);
    header.append("data");
    putLe(header, uint32_t(dataBytes), 4);
    return header;
}

// Reads the WAV (a plain 44-byte header, as sox writes 16-bit stereo) and feeds
// the library 1024 bytes at a time, as the program does.
bool apeEncode(const QString& wav, const QString& ape, int level)
{
    QFile in(wav);
    if (!in.open(QIODevice::ReadOnly) || in.size() < 44 || !in.seek(44))
        return false;
    const qint64 pcm = in.size() - 44;
    WAVEFORMATEX format{};
    format.wFormatTag = 1;
    format.nChannels = 2;
    format.nSamplesPerSec = kRate;
    format.wBitsPerSample = 16;
    format.nBlockAlign = 4;
    format.nAvgBytesPerSec = kRate * 4;
    const QByteArray path = ape.toUtf8();
    APE_COMPRESS_HANDLE h = c_APECompress_Create(nullptr);
    if (c_APECompress_StartW(h, path.constData(), &format, pcm + 44, level, nullptr,
                             APE_CREATE_WAV_HEADER_ON_DECOMPRESSION)) {
        c_APECompress_Destroy(h);
        return false;
    }
    std::vector<unsigned char> buffer(1 << 20);
    for (;;) {
        const qint64 got = in.read(reinterpret_cast<char*>(buffer.data()), qint64(buffer.size()));
        if (got <= 0)
            break;
        for (qint64 at = 0; at < got; at += 1024)
            c_APECompress_AddData(h, buffer.data() + at, int(std::min<qint64>(1024, got - at)));
    }
    const int rc = c_APECompress_Finish(h, nullptr, 0, 0);
    c_APECompress_Destroy(h);
    return rc == 0;
}

// Decodes to a WAV file, as `flac -d` does.
bool apeDecode(const QString& ape, const QString& wav)
{
    const QByteArray path = ape.toUtf8();
    APE_DECOMPRESS_HANDLE h = c_APEDecompress_CreateW(path.constData(), nullptr);
    if (!h)
        return false;
    QFile out(wav);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        c_APEDecompress_Destroy(h);
        return false;
    }
    out.write(wavHeader(0));
    std::vector<char> buffer(1 << 20);
    int64_t total = 0, got = 0;
    int rc = 0;
    while ((rc = c_APEDecompress_GetData(h, buffer.data(), int(buffer.size() / 4), &got)) == 0 && got > 0) {
        out.write(buffer.data(), got * 4);
        total += got * 4;
    }
    c_APEDecompress_Destroy(h);
    out.seek(0);
    out.write(wavHeader(total));
    return rc == 0 && total == g_pcmBytes;
}

void record(const std::string& name, const std::vector<Times>& t, const QString& file)
{
    g_results[name] = {MedianWall(t), QFileInfo(file).size()};
}

void BM_Codecs(benchmark::State& state, bool music)
{
    if (!HaveTool("sox") || !HaveTool("flac")) {
        state.SkipWithError("sox or flac missing");
        return;
    }
    const QString master = dir().filePath("master.wav"), wav = dir().filePath("input.wav");
    if (!(music ? MakeMusic(dir().path(), master, kSeconds) : MakeNoise(master, kSeconds))
        || !Sox({master, "-b", "16", wav})) {
        state.SkipWithError("sox could not make the input");
        return;
    }
    QFile::remove(master);
    g_pcmBytes = QFileInfo(wav).size() - 44;
    const std::string signal = music ? "music" : "noise";
    const QString flac = dir().filePath("out.flac"), flacWav = dir().filePath("flac.wav"),
                  apeWav = dir().filePath("ape.wav");
    auto ape = [](int level) { return dir().filePath(QString("out_%1.ape").arg(level)); };
    bool ok = true;
    auto check = [&ok](bool b) { ok = ok && b; };
    for (auto _ : state) {
        const auto enc = Alternate(kRounds, {[&] { check(apeEncode(wav, ape(2000), 2000)); },
                                             [&] { check(Run("flac", {"-5", "-s", "-f", wav, "-o", flac})); },
                                             [&] { check(apeEncode(wav, ape(4000), 4000)); }});
        const auto dec = Alternate(kRounds, {[&] { check(apeDecode(ape(2000), apeWav)); },
                                             [&] { check(Run("flac", {"-d", "-s", "-f", flac, "-o", flacWav})); },
                                             [&] { check(apeDecode(ape(4000), apeWav)); }});
        if (!ok) {
            state.SkipWithError("a run failed");
            break;
        }
        record(signal + ": ape2000 encode", enc[0], ape(2000));
        record(signal + ": flac -5 encode", enc[1], flac);
        record(signal + ": ape4000 encode", enc[2], ape(4000));
        record(signal + ": ape2000 decode", dec[0], apeWav);
        record(signal + ": flac -d decode", dec[1], flacWav);
        record(signal + ": ape4000 decode", dec[2], apeWav);
        state.SetIterationTime(MedianWall(enc[0]));
    }
    for (const QString& f : {wav, flac, flacWav, apeWav, ape(2000), ape(4000)})
        QFile::remove(f);
}

void printSummary()
{
    if (g_results.empty())
        return;
    const double pcmBytes = double(g_pcmBytes);
    std::printf("\n%d s of stereo 16-bit audio, %.1f MB of PCM; medians of %d alternating rounds\n", kSeconds,
                pcmBytes / 1e6, kRounds);
    PrintLoad();
    std::printf("%-24s %10s %12s %10s %10s\n", "", "seconds", "x realtime", "size MB", "of PCM");
    for (const auto& [name, r] : g_results) {
        const bool encode = name.find("encode") != std::string::npos;
        std::printf("%-24s %10.3f %12.1f", name.c_str(), r.seconds, kSeconds / r.seconds);
        if (encode)
            std::printf(" %10.3f %9.2f%%", r.bytes / 1e6, 100.0 * r.bytes / pcmBytes);
        std::printf("\n");
    }
    for (const char* signal : {"music", "noise"}) {
        const std::string s = signal;
        const auto flacEncode = g_results.find(s + ": flac -5 encode");
        const auto flacDecode = g_results.find(s + ": flac -d decode");
        for (int level : kLevels) {
            const std::string ape = s + ": ape" + std::to_string(level);
            const auto enc = g_results.find(ape + " encode");
            const auto dec = g_results.find(ape + " decode");
            if (enc != g_results.end() && flacEncode != g_results.end())
                std::printf("%s: APE %d / flac -5: encode time %.2f, size %.3f (no target set)\n", signal, level,
                            enc->second.seconds / flacEncode->second.seconds,
                            double(enc->second.bytes) / double(flacEncode->second.bytes));
            if (dec != g_results.end() && flacDecode != g_results.end())
                std::printf("%s: APE %d / flac -d: decode time %.2f (no target set)\n", signal, level,
                            dec->second.seconds / flacDecode->second.seconds);
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    for (bool music : {true, false})
        benchmark::RegisterBenchmark(music ? "BM_Codecs music" : "BM_Codecs noise", BM_Codecs, music)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    printSummary();
    benchmark::Shutdown();
    return 0;
}
