// Monkey's Audio encode and decode through the program's own encoder and decoder
// on five minutes of stereo 16-bit music-like signal and of pink noise (made with
// sox at bench time), beside `flac -5` and `flac -d`. Both sides read the same
// WAV (or their own compressed file) and write their output file, unflushed on
// both sides; the repetitions alternate ours and flac's. Prints the medians, the
// sizes and the ratios APE / FLAC (no target is set for them: they are reported).
#include "bench_support.h"

#include "codecs/decoders/ape_decoder.h"
#include "codecs/encoders/ape_encoder.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <string>
#include <vector>

using namespace benchsupport;
using namespace plenvo::codecs;

namespace {

constexpr int kRounds = 3;
constexpr int kSeconds = 300;
constexpr int kLevels[] = {2000, 4000};

std::vector<std::string> g_sizes;

bool ApeEncode(const QString& wav, const QString& ape, int level)
{
    plenvo::JobHost host;
    ApeEncodeInput in;
    in.inputPath = wav;
    in.outputPath = ape;
    in.compressionLevel = level;
    return EncodeWavFileToApe(in, &host).ok();
}

std::string ApeCodec(bool music)
{
    if (const std::string why = MissingTool({"flac"}); !why.empty())
        return why;
    const QString wav = SignalWav(music, kSeconds);
    if (wav.isEmpty())
        return "sox could not make the input";
    const QString dir = Scratch().path();
    const QString flac = dir + "/out.flac", flacWav = dir + "/flac.wav", apeWav = dir + "/ape.wav";
    auto ape = [&](int level) { return dir + QString("/out_%1.ape").arg(level); };
    const std::string signal = SignalName(music);
    std::vector<std::vector<Times>> enc, dec;
    const bool ok =
        AlternateChecked(kRounds,
                         {[&] { return ApeEncode(wav, ape(2000), 2000); },
                          [&] { return Run("flac", {"-5", "-s", "-f", wav, "-o", flac}); },
                          [&] { return ApeEncode(wav, ape(4000), 4000); }},
                         enc)
        && AlternateChecked(kRounds,
                            {[&] { return RunApeDecodeWorker(ape(2000), apeWav).code == kApeDecodeDone; },
                             [&] { return Run("flac", {"-d", "-s", "-f", flac, "-o", flacWav}); },
                             [&] { return RunApeDecodeWorker(ape(4000), apeWav).code == kApeDecodeDone; }},
                            dec)
        && QFileInfo(apeWav).size() == QFileInfo(wav).size();
    if (ok) {
        const double pcm = double(QFileInfo(wav).size() - 44), flacBytes = double(QFileInfo(flac).size());
        for (int i : {0, 1}) {
            const int level = kLevels[i];
            const std::string name = signal + ": APE " + std::to_string(level);
            RecordComparison(name + " encode / flac -5", enc[2 * i], enc[1], 0);
            RecordComparison(name + " decode / flac -d", dec[2 * i], dec[1], 0);
            const double bytes = double(QFileInfo(ape(level)).size());
            char line[160];
            std::snprintf(line, sizeof line, "%-12s %8.2f MB  %6.2f %% of PCM  %.3f of flac -5's size", name.c_str(),
                          bytes / 1e6, 100 * bytes / pcm, bytes / flacBytes);
            g_sizes.push_back(line);
        }
        char line[160];
        std::snprintf(line, sizeof line, "%-12s %8.2f MB  %6.2f %% of PCM", (signal + ": flac -5").c_str(),
                      flacBytes / 1e6, 100 * flacBytes / pcm);
        g_sizes.push_back(line);
    }
    for (const QString& f : {flac, flacWav, apeWav, ape(2000), ape(4000)})
        QFile::remove(f);
    return ok ? std::string() : "a run failed";
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    RegisterPerSignal("BM_ApeCodec", ApeCodec);
    const int rc = RunAndReport(argc, argv);
    std::printf("\nSizes of %d seconds of stereo 16-bit audio\n", kSeconds);
    for (const std::string& line : g_sizes)
        std::printf("  %s\n", line.c_str());
    return rc;
}
