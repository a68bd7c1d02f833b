// The single-file converter's routes against the tools a user would chain for
// the same job, on a 10-minute tagged stereo 16-bit file made with sox and flac
// at bench time: WAV -> MP3 beside `lame`, FLAC -> MP3 beside `flac -dc | lame -`,
// FLAC -> Ogg beside `flac -dc | oggenc -`, MP3 -> WAV beside `mpg123 -w`,
// WAV -> FLAC beside `flac`, WAV -> AAC beside `ffmpeg -c:a aac`, AAC -> WAV
// beside `faad`. Both sides read the same file and write one of their own,
// flushed; the runs alternate. Prints our time / the peer's (target: at most 1.3).
#include "bench_support.h"
#include "converter/conversion_runner.h"
#include "tags/tag_store.h"

#include <QCoreApplication>
#include <QFile>

#include <string>

using namespace plenvo;
using namespace plenvo::converter;
using namespace benchsupport;

namespace {

constexpr int kRounds = 3;
constexpr double kTarget = 1.3;

// Answers Yes to the overwrite question: each round replaces the last output.
class YesHost : public JobHost {
public:
    int ShowMessage(const UserMessage&) override { return kIdYes; }
};

Side Ours(SourceType source, ConverterTarget target, const QString& in, const QString& out)
{
    return [=] {
        YesHost host;
        tags::TagStore store;
        ConversionRequest req;
        req.conversionType = ConversionTypeOf(source, target);
        req.source.path = in;
        req.source.type = source;
        req.destination = out;
        req.tags = &store;
        req.settings.encoder.m_flac.m_nLevel = 5;
        req.settings.encoder.m_ogg.m_fQuality = 0.4f;
        req.settings.encoder.m_aac.m_nAacBitrate = 64000;
        return RunConversion(req, &host).outcome == ConversionOutcome::Done;
    };
}

Side Shell(const QString& pipeline, const QString& out)
{
    return [=] { return RunDurable("sh", {"-c", pipeline}, out); };
}

std::string Routes(bool music)
{
    if (const std::string why =
            MissingTool({"sox", "flac", "lame", "oggenc", "mpg123", "ffmpeg", "faad"});
        !why.empty())
        return why;
    const QString wav = SignalWav(music);
    const QString d = Scratch().path();
    const QString flac = d + "/in.flac", mp3 = d + "/in.mp3", m4a = d + "/in.m4a";
    if (wav.isEmpty()
        || !Run("flac", {"-s", "-f", "-5", "-T", "TITLE=Bench", "-T", "ARTIST=Plenvo", "-o", flac, wav})
        || !Run("lame", {"--quiet", "--tt", "Bench", wav, mp3})
        || !Run("ffmpeg", {"-v", "error", "-y", "-i", wav, "-c:a", "aac", "-b:a", "128k", "-metadata",
                           "title=Bench", m4a}))
        return "the input could not be made";
    const std::string s = SignalName(music);
    const QString ours = d + "/ours", peer = d + "/peer";
    const bool ok =
        Compare(s + ": WAV -> MP3 / lame", kRounds, Ours(SourceType::Wav, ConverterTarget::Mp3, wav, ours + ".mp3"),
                [&] { return RunDurable("lame", {"--quiet", wav, peer + ".mp3"}, peer + ".mp3"); }, kTarget)
        && Compare(s + ": FLAC -> MP3 / flac -dc | lame -", kRounds,
                   Ours(SourceType::Flac, ConverterTarget::Mp3, flac, ours + ".mp3"),
                   Shell("flac -s -dc '" + flac + "' | lame --quiet - '" + peer + ".mp3'", peer + ".mp3"), kTarget)
        && Compare(s + ": FLAC -> Ogg / flac -dc | oggenc -", kRounds,
                   Ours(SourceType::Flac, ConverterTarget::Ogg, flac, ours + ".ogg"),
                   Shell("flac -s -dc '" + flac + "' | oggenc -Q -q 4 -o '" + peer + ".ogg' -", peer + ".ogg"),
                   kTarget)
        && Compare(s + ": MP3 -> WAV / mpg123 -w", kRounds,
                   Ours(SourceType::Mp3, ConverterTarget::Wav, mp3, ours + ".wav"),
                   [&] { return RunDurable("mpg123", {"-q", "-w", peer + ".wav", mp3}, peer + ".wav"); }, kTarget)
        && Compare(s + ": WAV -> FLAC / flac", kRounds,
                   Ours(SourceType::Wav, ConverterTarget::Flac, wav, ours + ".flac"),
                   [&] { return RunDurable("flac", {"-s", "-f", "-5", "-o", peer + ".flac", wav}, peer + ".flac"); },
                   kTarget)
        && Compare(s + ": WAV -> AAC / ffmpeg -c:a aac", kRounds,
                   Ours(SourceType::Wav, ConverterTarget::AacMp4, wav, ours + ".m4a"),
                   [&] {
                       return RunDurable("ffmpeg", {"-v", "error", "-y", "-i", wav, "-c:a", "aac", "-b:a", "128k",
                                                    peer + ".m4a"},
                                         peer + ".m4a");
                   },
                   kTarget)
        && Compare(s + ": AAC -> WAV / faad", kRounds,
                   Ours(SourceType::Aac, ConverterTarget::Wav, m4a, ours + ".wav"),
                   [&] { return RunDurable("faad", {"-q", "-o", peer + ".wav", m4a}, peer + ".wav"); }, kTarget);
    for (const QString& f : {flac, mp3, m4a, ours + ".mp3", ours + ".ogg", ours + ".wav", ours + ".flac",
                             ours + ".m4a", peer + ".mp3", peer + ".ogg", peer + ".wav", peer + ".flac",
                             peer + ".m4a"})
        QFile::remove(f);
    return ok ? std::string() : "a run failed";
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    RegisterPerSignal("BM_Converter", Routes);
    return RunAndReport(argc, argv);
}
