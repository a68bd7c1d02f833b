// Batch converting against the tools a user would run over the same files:
// 300 short WAVs to FLAC beside one `flac -5` over all of them (target 1.3) and
// to MP3 beside a shell loop of `lame` (target 1.0); three 20-minute FLACs to Ogg
// Vorbis beside `flac -dc | oggenc -q 4 -` per file and to MP3 beside
// `flac -dc | lame -` per file (target 1.3 each; PLENVO_BENCH_LONG_SECONDS sets
// their length for a quick run). Both sides read the same files
// and write into a folder of their own; the runs alternate. Prints ours / peer.
#include "batch/batch_list_model.h"
#include "batch/convert/batch_convert.h"
#include "batch/jobs/batch_job_table.h"
#include "bench_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <string>

using namespace plenvo;
using namespace plenvo::batch;
using namespace benchsupport;

namespace {

constexpr int kRounds = 3;

Side Ours(int batchType, int outputType, const QStringList& files, const QString& outFolder)
{
    return [=] {
        QDir(outFolder).removeRecursively();
        QDir().mkpath(outFolder);
        BatchListModel list(batchType);
        for (const QString& f : files) {
            BatchRow row;
            row.info.path = f;
            row.info.fileSize = QFileInfo(f).size();
            row.info.fileType = batchType;
            list.appendFile(row);
        }
        BatchConvertOptions o;
        o.batchType = batchType;
        o.outputType = outputType;
        o.toFolder = true;
        o.destFolder = outFolder;
        o.settings.encoder.m_flac.m_nLevel = 5;
        o.settings.encoder.m_ogg.m_fQuality = 0.4f;
        ConvertRowJob job(o);
        int busy = 0;
        BatchJobInputs in;
        in.list = &list;
        in.busyFlag = &busy;
        JobHost host;
        return RunBatchJob(BatchJobFrame::For(kBatchConvert), job, in, &host) == BatchJobEnd::Finished
            && int(job.Results().size()) == files.size();
    };
}

// A shell command over the files, its outputs in a fresh folder, then flushed.
Side Shell(const QString& script, const QString& outFolder)
{
    return [=] {
        QDir(outFolder).removeRecursively();
        QDir().mkpath(outFolder);
        return Run("sh", {"-c", script}) && Run("sync", {"-f", outFolder});
    };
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
    const bool ok =
        Compare(s + ": 300 WAVs -> FLAC / flac -5", kRounds, Ours(0, 2, files, d + "/ours"),
                Shell("flac -s -f -5 --output-prefix='" + d + "/peer/' '" + d + "'/in/*.wav", d + "/peer"),
                1.3)
        && Compare(s + ": 300 WAVs -> MP3 / lame loop", kRounds, Ours(0, 1, files, d + "/ours"),
                   Shell("for f in '" + d + "'/in/*.wav; do lame --quiet \"$f\" '" + d
                             + "/peer/'\"$(basename \"$f\" .wav)\".mp3 || exit 1; done",
                         d + "/peer"),
                   1.0);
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
    const bool ok =
        Compare(s + " FLAC -> Ogg / flac -dc | oggenc", kRounds, Ours(2, 3, files, d + "/ours"),
                Shell(loop + "flac -s -dc \"$f\" | oggenc -Q -q 4 -o '" + d + "/peer/'\"$b\".ogg - || exit 1; done",
                      d + "/peer"),
                1.3)
        && Compare(s + " FLAC -> MP3 / flac -dc | lame", kRounds, Ours(2, 1, files, d + "/ours"),
                   Shell(loop + "flac -s -dc \"$f\" | lame --quiet - '" + d + "/peer/'\"$b\".mp3 || exit 1; done",
                         d + "/peer"),
                   1.3);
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
