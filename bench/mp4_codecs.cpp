// AAC and ALAC speed on three minutes of stereo 16-bit sound, a music-like signal
// and pink noise made with sox at bench time, each beside the peer a user would
// run: WAV -> AAC in MP4 beside `ffmpeg -c:a aac` at the same bit rate, WAV ->
// ALAC in M4A beside `ffmpeg -c:a alac`, raw AAC -> WAV beside `faad`, ALAC -> WAV
// beside ffmpeg. Both sides read the same file (the compressed inputs made by
// ffmpeg) and write a file; our encoders flush what they write, so the peer's
// encoded file is flushed inside its timing too, while neither side flushes a
// decoded WAV. The repetitions alternate ours and the peer's. Prints our time /
// the peer's (target: at most 1.2).
#include "bench_support.h"

#include "codecs/decoders/aac_decoder.h"
#include "codecs/encoders/aac_encoder.h"
#include "codecs/mp4/alac_m4a.h"

#include <QCoreApplication>
#include <QFile>

#include <string>

using namespace plenvo;
using namespace plenvo::codecs;
using namespace benchsupport;

namespace {

constexpr int kRounds = 3;
constexpr int kSeconds = 180; // keeps the AAC encodes, the slowest here, short
constexpr double kTarget = 1.2;

bool Ffmpeg(const QStringList& args)
{
    return Run("ffmpeg", QStringList{"-loglevel", "error", "-nostdin", "-y"} + args);
}

std::string Mp4Codecs(bool music)
{
    if (const std::string why = MissingTool({"ffmpeg", "faad"}); !why.empty())
        return why;
    const QString wav = SignalWav(music, kSeconds);
    auto path = [](const char* name) { return Scratch().filePath(name); };
    const QString aac = path("in.aac"), alac = path("in.m4a");
    if (wav.isEmpty() || !Ffmpeg({"-i", wav, "-c:a", "aac", "-b:a", "128k", "-f", "adts", aac})
        || !Ffmpeg({"-i", wav, "-c:a", "alac", alac}))
        return "the input could not be made";
    const std::string signal = SignalName(music);
    const bool ok =
        Compare(signal + ": WAV -> AAC 128k / ffmpeg -c:a aac", kRounds,
                [&] {
                    AacEncodeJob job;
                    job.wavPath = wav;
                    job.outPath = path("ours.m4a");
                    job.bitRatePerChannel = 64000;
                    return EncodeWavToAacMp4(job, nullptr).code == 0;
                },
                [&] {
                    return Ffmpeg({"-i", wav, "-c:a", "aac", "-b:a", "128k", path("peer.m4a")})
                        && Durable(path("peer.m4a"));
                },
                kTarget)
        && Compare(signal + ": WAV -> ALAC / ffmpeg -c:a alac", kRounds,
                   [&] { return EncodeWavToAlacM4a(wav, path("ours_alac.m4a"), nullptr, {}).code == 0; },
                   [&] {
                       return Ffmpeg({"-i", wav, "-c:a", "alac", path("peer_alac.m4a")})
                           && Durable(path("peer_alac.m4a"));
                   },
                   kTarget)
        && Compare(signal + ": AAC -> WAV / faad", kRounds,
                   [&] { return AacFileDecodeThreadProc(aac, path("ours_aac.wav"), 0).exitCode == 0; },
                   [&] { return Run("faad", {"-q", "-o", path("peer_aac.wav"), aac}); }, kTarget)
        && Compare(signal + ": ALAC -> WAV / ffmpeg", kRounds,
                   [&] { return AlacM4aDecodeThreadProc(alac, path("ours_alac.wav")).code == 0; },
                   [&] { return Ffmpeg({"-i", alac, path("peer_alac.wav")}); }, kTarget);
    for (const char* f : {"in.aac", "in.m4a", "ours.m4a", "peer.m4a", "ours_alac.m4a", "peer_alac.m4a",
                          "ours_aac.wav", "peer_aac.wav", "ours_alac.wav", "peer_alac.wav"})
        QFile::remove(path(f));
    return ok ? std::string() : "a run failed";
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    RegisterPerSignal("BM_Mp4Codecs", Mp4Codecs);
    return RunAndReport(argc, argv);
}
