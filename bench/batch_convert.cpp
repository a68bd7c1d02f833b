// Batch converting against the tools a user would run over the same files:
// 300 short WAVs to FLAC beside one `flac -5` over all of them (target 1.3) and
// to MP3 beside a shell loop of `lame` (target 1.0); three 20-minute FLACs to Ogg
// Vorbis beside `flac -dc | oggenc -q 4 -` per file and to MP3 beside
// `flac -dc | lame -` per file (target 1.3 each; PLENVO_BENCH_LONG_SECONDS sets
// their length for a quick run). Both sides read the same files
// and write into a folder of their own; the runs alternate. Prints ours / peer.
// Ours is the window's run: the list filled by Add Files, the encoder settings
// as a fresh install loads them, the batch job frame. The peers' outputs are
// flushed file by file, as ours are. Beside each single-core peer, the same
// tool over all cores (`xargs -P8`), as a user with a library would run it:
// reported, no target.
#include "batch/convert/batch_convert.h"
#include "normalize_bench.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <string>

using namespace plenvo;
using namespace plenvo::batch;
using namespace benchsupport;

namespace {

constexpr int kRounds = 3;

// The window's converting job over a list of the files; the list is made
// again by prepare before each run (untimed).
struct OursWithList {
    Side run;
    Side prepare;
};
OursWithList OursListed(int batchType, int outputType, const QStringList& files, const QString& outFolder)
{
    auto list = std::make_shared<WindowList>(batchType, files);
    list->SetOutputType(outputType);
    const Side run = [=] {
        QDir(outFolder).removeRecursively();
        QDir().mkpath(outFolder);
        BatchConvertOptions o;
        o.batchType = batchType;
        o.outputType = outputType;
        o.toFolder = true;
        o.destFolder = outFolder;
        o.settings.encoder = WindowEncoderSettings();
        ConvertRowJob job(o);
        return RunWindowJob(kBatchConvert, job, list->List()) && int(job.Results().size()) == files.size();
    };
    return {run, [list] { return list->Refill(); }};
}

// A shell command over the files, its outputs in a fresh folder, then each of
// them flushed.
Side Shell(const QString& script, const QString& outFolder)
{
    return [=] {
        QDir(outFolder).removeRecursively();
        QDir().mkpath(outFolder);
        if (!Run("sh", {"-c", script}))
            return false;
        QStringList outputs;
        for (const QString& name : QDir(outFolder).entryList(QDir::Files))
            outputs << outFolder + "/" + name;
        return DurableAll(outputs);
    };
}

// The same per-file command over all cores: `xargs -P8`, one file per command
// ($1 the input, $2 the output folder).
QString AllCores(const QString& inputs, const QString& perFile, const QString& outFolder)
{
    return "printf '%s\\0' " + inputs + " | xargs -0 -P8 -I{} sh -c '" + perFile + "' _ {} '" + outFolder + "'";
}

std::string ShortWavs(bool music)
{
    if (const std::string why = MissingTool({"sox", "flac", "lame"}); !why.empty())
        return why;
    const QString d = Scratch().filePath("short");
    QDir().mkpath(d + "/in");
    const QString one = SignalWav(music, 3);
    if (one.isEmpty())
        return "the input could not be made";
    QStringList files;
    for (int i = 0; i < 300; ++i) {
        const QString f = QStringLiteral("%1/in/f%2.wav").arg(d).arg(i, 3, 10, QLatin1Char('0'));
        QFile::remove(f);
        if (!QFile::copy(one, f))
            return "the inputs could not be copied";
        files << f;
    }
    const std::string s = SignalName(music);
    const QString in = "'" + d + "'/in/*.wav", peer = d + "/peer";
    const OursWithList flac = OursListed(0, 2, files, d + "/ours"), mp3 = OursListed(0, 1, files, d + "/ours");
    const bool ok =
        Compare(s + ": 300 WAVs -> FLAC / flac -5", kRounds, flac.run,
                Shell("flac -s -f -5 --output-prefix='" + peer + "/' " + in, peer), 1.3, flac.prepare)
        && Compare(s + ": 300 WAVs -> FLAC / xargs -P8 flac -5", kRounds, flac.run,
                   Shell(AllCores(in, "flac -s -f -5 --output-prefix=\"$2/\" \"$1\"", peer), peer), 0,
                   flac.prepare)
        && Compare(s + ": 300 WAVs -> MP3 / lame loop", kRounds, mp3.run,
                   Shell("for f in " + in + "; do lame --quiet \"$f\" '" + peer
                             + "/'\"$(basename \"$f\" .wav)\".mp3 || exit 1; done",
                         peer),
                   1.0, mp3.prepare)
        && Compare(s + ": 300 WAVs -> MP3 / xargs -P8 lame", kRounds, mp3.run,
                   Shell(AllCores(in, "lame --quiet \"$1\" \"$2/$(basename \"$1\" .wav).mp3\"", peer), peer), 0,
                   mp3.prepare);
    QDir(d).removeRecursively();
    return ok ? std::string() : "a run failed";
}

std::string LongFlacs(bool music)
{
    if (const std::string why = MissingTool({"sox", "flac", "lame", "oggenc"}); !why.empty())
        return why;
    const QString d = Scratch().filePath("long");
    QDir().mkpath(d + "/in");
    // PLENVO_BENCH_LONG_SECONDS shortens the files for a quick run.
    bool given = false;
    const int seconds = qEnvironmentVariableIntValue("PLENVO_BENCH_LONG_SECONDS", &given);
    const int length = given && seconds > 0 ? seconds : 1200;
    const QString wav = SignalWav(music, length);
    if (wav.isEmpty())
        return "the input could not be made";
    QStringList files;
    for (int i = 0; i < 3; ++i) {
        const QString f = QStringLiteral("%1/in/l%2.flac").arg(d).arg(i);
        if (!Run("flac", {"-s", "-f", "-5", "-T", "TITLE=Bench", "-o", f, wav}))
            return "the input could not be made";
        files << f;
    }
    const std::string s = SignalName(music) + std::string(": 3 x ")
        + (length % 60 == 0 ? std::to_string(length / 60) + " min" : std::to_string(length) + " s");
    const QString loop = "for f in '" + d + "'/in/*.flac; do b=$(basename \"$f\" .flac); ";
    const QString in = "'" + d + "'/in/*.flac", peer = d + "/peer";
    const OursWithList ogg = OursListed(2, 3, files, d + "/ours"), mp3 = OursListed(2, 1, files, d + "/ours");
    const bool ok =
        Compare(s + " FLAC -> Ogg / flac -dc | oggenc", kRounds, ogg.run,
                Shell(loop + "flac -s -dc \"$f\" | oggenc -Q -q 4 -o '" + peer + "/'\"$b\".ogg - || exit 1; done",
                      peer),
                1.3, ogg.prepare)
        && Compare(s + " FLAC -> Ogg / xargs -P8 flac -dc | oggenc", kRounds, ogg.run,
                   Shell(AllCores(in, "flac -s -dc \"$1\" | oggenc -Q -q 4 -o \"$2/$(basename \"$1\" .flac).ogg\" -",
                                  peer),
                         peer),
                   0, ogg.prepare)
        && Compare(s + " FLAC -> MP3 / flac -dc | lame", kRounds, mp3.run,
                   Shell(loop + "flac -s -dc \"$f\" | lame --quiet - '" + peer + "/'\"$b\".mp3 || exit 1; done",
                         peer),
                   1.3, mp3.prepare)
        && Compare(s + " FLAC -> MP3 / xargs -P8 flac -dc | lame", kRounds, mp3.run,
                   Shell(AllCores(in, "flac -s -dc \"$1\" | lame --quiet - \"$2/$(basename \"$1\" .flac).mp3\"",
                                  peer),
                         peer),
                   0, mp3.prepare);
    QDir(d).removeRecursively();
    return ok ? std::string() : "a run failed";
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    RegisterPerSignal("BM_BatchConvertShortWavs", ShortWavs);
    RegisterPerSignal("BM_BatchConvertLongFlacs", LongFlacs);
    return RunAndReport(argc, argv);
}
