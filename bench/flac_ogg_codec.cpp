// FLAC and Ogg Vorbis against the reference tools on 10-minute stereo 16-bit
// files of a music-like signal and of pink noise, made with sox, flac and oggenc
// at bench time: FLAC -> WAV beside `flac -d`, Ogg -> WAV beside `oggdec`,
// WAV -> FLAC (level 5, no verify on either side) beside `flac -5`. Both sides
// read the same file and write a file of their own; our writers flush what they
// write, so the tool's output is flushed inside its timing too. The repetitions
// alternate ours and the tool's. Prints our time / the tool's time (target: at
// most 1.2).
#include "bench_support.h"
#include "codecs/decoders/flac_decoder.h"
#include "codecs/decoders/flac_ogg_decode_support.h"
#include "codecs/decoders/ogg_decoder.h"
#include "codecs/encoders/flac_encoder.h"

#include <QCoreApplication>
#include <QFile>

#include <string>

using namespace plenvo::codecs;
using namespace benchsupport;

namespace {

constexpr int kRounds = 3;
constexpr double kTarget = 1.2;

// A host that never stops: the timings are the codecs' alone.
using NullHost = plenvo::JobHost;

std::string FlacOgg(bool music)
{
    if (const std::string why = MissingTool({"sox", "flac", "oggenc", "oggdec"}); !why.empty())
        return why;
    const QString wav = SignalWav(music);
    const QString dir = Scratch().path();
    const QString flac = dir + "/in.flac", ogg = dir + "/in.ogg", oursWav = dir + "/ours.wav",
                  toolWav = dir + "/tool.wav", oursFlac = dir + "/ours.flac", toolFlac = dir + "/tool.flac";
    if (wav.isEmpty() || !Run("flac", {"-s", "-f", "-5", "-o", flac, wav})
        || !Run("oggenc", {"-Q", "-q", "4", "-o", ogg, wav}))
        return "the input could not be made";
    const std::string signal = SignalName(music);
    const bool ok =
        Compare(signal + ": FLAC -> WAV / flac -d", kRounds,
                [&] {
                    NullHost host;
                    return DecodeIntoNewFile(&DecodeFlacStream, flac, oursWav, {}, &host).outcome
                        == CodecOutcome::Done;
                },
                [&] { return RunDurable("flac", {"-s", "-d", "-f", "-o", toolWav, flac}, toolWav); }, kTarget)
        && Compare(signal + ": Ogg -> WAV / oggdec", kRounds,
                   [&] {
                       NullHost host;
                       return DecodeIntoNewFile(&DecodeOggStream, ogg, oursWav, {}, &host).outcome
                           == CodecOutcome::Done;
                   },
                   [&] { return RunDurable("oggdec", {"-Q", "-o", toolWav, ogg}, toolWav); }, kTarget)
        && Compare(signal + ": WAV -> FLAC -5 / flac -5", kRounds,
                   [&] {
                       NullHost host;
                       FlacEncodeRequest req;
                       req.sourcePath = wav;
                       req.targetPath = oursFlac;
                       req.level = 5;
                       req.verify = false;
                       return EncodeWavToFlacFile(req, &host).outcome == CodecOutcome::Done;
                   },
                   [&] { return RunDurable("flac", {"-s", "-f", "-5", "-o", toolFlac, wav}, toolFlac); }, kTarget);
    for (const QString& f : {flac, ogg, oursWav, toolWav, oursFlac, toolFlac})
        QFile::remove(f);
    return ok ? std::string() : "a run failed";
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    RegisterPerSignal("BM_FlacOgg", FlacOgg);
    return RunAndReport(argc, argv);
}
