// The batch level test beside the peers that measure the same files: 500 short
// MP3s beside one `mp3gain -s s` and one `loudgain -s s` over them (then the
// same list again, taken from the results database), 500 short WAVs in average
// mode beside ffmpeg's replaygain filter run on each and one `loudgain -s s`
// over them, and three 20-minute FLACs
// in average mode beside `metaflac --add-replay-gain` on copies and `loudgain
// -s s`. Ours is the window's run: the list filled by Add Files (untimed), the
// batch job frame. Wall time, medians of alternating rounds.
#include "normalize_bench.h"
#include "batch/test/test_row_job.h"
#include "batch/test_database.h"

#include <QCoreApplication>
#include <QFileInfo>

using namespace benchsupport;
using namespace plenvo;

namespace {

constexpr int kRounds = 3;
constexpr int kMp3s = 500;
constexpr int kWavs = 500;
constexpr int kFlacs = 3;

struct Lists {
    QTemporaryDir dir;
    QStringList mp3s;
    QStringList wavs;
    QStringList flacs;
    bool ok = false;
};

Lists& Files()
{
    static Lists f;
    static bool made = false;
    if (made)
        return f;
    made = true;
    if (!HaveTool("sox") || !HaveTool("lame") || !HaveTool("flac"))
        return f;
    const QString wav = f.dir.filePath("clip.wav");
    const QString mp3 = f.dir.filePath("clip.mp3");
    f.ok = Sox({"-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", "4", "pinknoise", "vol", "0.3"})
        && Run("lame", {"--quiet", "-b", "128", wav, mp3});
    QDir().mkpath(f.dir.filePath("mp3"));
    for (int i = 0; f.ok && i < kMp3s; ++i) {
        const QString to = f.dir.filePath(QString("mp3/clip%1.mp3").arg(i, 3, 10, QChar('0')));
        f.ok = QFile::copy(mp3, to);
        f.mp3s << to;
    }
    QDir().mkpath(f.dir.filePath("wav"));
    for (int i = 0; f.ok && i < kWavs; ++i) {
        const QString to = f.dir.filePath(QString("wav/clip%1.wav").arg(i, 3, 10, QChar('0')));
        f.ok = QFile::copy(wav, to);
        f.wavs << to;
    }
    const QString master = f.dir.filePath("master.wav");
    const QString pcm = f.dir.filePath("long.wav");
    f.ok = f.ok && MakeMusic(f.dir.path(), master, 1200) && Sox({master, "-b", "16", pcm});
    QFile::remove(master);
    QDir().mkpath(f.dir.filePath("flac"));
    for (int i = 0; f.ok && i < kFlacs; ++i) {
        const QString to = f.dir.filePath(QString("flac/long%1.flac").arg(i));
        f.ok = Run("flac", {"--silent", "-f", "-o", to, pcm});
        f.flacs << to;
    }
    QFile::remove(pcm);
    return f;
}

// One batch test over the list: TestRowJob in the job frame, as the step runs it.
void RunTest(BatchListModel& list, batch::TestFormat format, const QStringList& files, const QString& database,
             bool average)
{
    batch::TestOptions o;
    o.averageMode = average;
    o.showDb = true;
    o.useDatabase = !database.isEmpty();
    o.databasePath = database;
    batch::TestRowJob job(format, o);
    if (!RunWindowJob(kBatchTest, job, list) || int(job.Results().size()) != files.size())
        std::fprintf(stderr, "the batch test did not measure every file\n");
}

std::map<std::string, std::pair<double, double>> g_ratios; // name -> (ratio, target)

void BM_Mp3s(benchmark::State& state)
{
    Lists& f = Files();
    if (!f.ok || !HaveTool("mp3gain")) {
        state.SkipWithError("sox, lame, flac or mp3gain missing");
        return;
    }
    const QString database = f.dir.filePath("TestLog.csv");
    WindowList list(kBatchMp3, f.mp3s);
    const bool loudgain = HaveTool("loudgain");
    for (auto _ : state) {
        std::vector<std::vector<Times>> t;
        AlternateChecked(kRounds,
                         {[&] {
                              TestDatabase::Reset(database);
                              RunTest(list.List(), batch::TestFormat::Mp3, f.mp3s, database, true);
                              return true;
                          },
                          // The database now holds every file.
                          [&] {
                              RunTest(list.List(), batch::TestFormat::Mp3, f.mp3s, database, true);
                              return true;
                          },
                          [&] { return Run("mp3gain", QStringList{"-q", "-s", "s"} + f.mp3s); },
                          [&] { return !loudgain || Run("loudgain", QStringList{"-q", "-s", "s"} + f.mp3s); }},
                         t, [&] { return list.Refill(); });
        const double ours = MedianWall(t[0]), again = MedianWall(t[1]), peer = MedianWall(t[2]);
        state.SetIterationTime(ours);
        RecordComparison("500 MP3s / mp3gain -s s", t[0], t[2], 1.0);
        if (loudgain)
            RecordComparison("500 MP3s / loudgain -s s", t[0], t[3], 1.0);
        g_ratios["500 MP3s / mp3gain -s s"] = {ours / peer, 1.0};
        g_ratios["500 MP3s from the database / mp3gain"] = {again / peer, 0.05};
    }
}

void BM_Wavs(benchmark::State& state)
{
    Lists& f = Files();
    if (!f.ok || !HaveTool("ffmpeg")) {
        state.SkipWithError("sox, lame, flac or ffmpeg missing");
        return;
    }
    WindowList list(kBatchWav, f.wavs);
    const bool loudgain = HaveTool("loudgain");
    for (auto _ : state) {
        std::vector<std::vector<Times>> t;
        AlternateChecked(kRounds,
                         {[&] {
                              RunTest(list.List(), batch::TestFormat::Wav, f.wavs, {}, true);
                              return true;
                          },
                          // One process per file, as a script over a folder runs it.
                          [&] {
                              for (const QString& wav : f.wavs)
                                  if (!Run("ffmpeg", {"-nostdin", "-hide_banner", "-nostats", "-i", wav, "-af",
                                                      "replaygain", "-f", "null", "-"}))
                                      return false;
                              return true;
                          },
                          [&] { return !loudgain || Run("loudgain", QStringList{"-q", "-s", "s"} + f.wavs); }},
                         t, [&] { return list.Refill(); });
        const double ours = MedianWall(t[0]), peer = MedianWall(t[1]);
        state.SetIterationTime(ours);
        RecordComparison("500 WAVs average / ffmpeg replaygain per file", t[0], t[1], 1.0);
        if (loudgain)
            RecordComparison("500 WAVs average / loudgain -s s", t[0], t[2], 1.0);
        g_ratios["500 WAVs average / ffmpeg replaygain"] = {ours / peer, 1.0};
    }
}

void BM_Flacs(benchmark::State& state)
{
    Lists& f = Files();
    if (!f.ok || !HaveTool("metaflac")) {
        state.SkipWithError("sox, lame, flac or metaflac missing");
        return;
    }
    QStringList copies;
    for (const QString& flac : f.flacs)
        copies << flac + ".copy.flac";
    WindowList list(kBatchFlac, f.flacs);
    const bool loudgain = HaveTool("loudgain");
    for (auto _ : state) {
        // The list and the copies are made outside the timed runs.
        std::vector<std::vector<Times>> t(3);
        for (int r = 0; r < kRounds; ++r) {
            list.Refill();
            t[0].push_back(Time([&] { RunTest(list.List(), batch::TestFormat::Flac, f.flacs, {}, true); }));
            for (int i = 0; i < f.flacs.size(); ++i) {
                QFile::remove(copies[i]);
                QFile::copy(f.flacs[i], copies[i]);
            }
            t[1].push_back(Time([&] { Run("metaflac", QStringList{"--add-replay-gain"} + copies); }));
            if (loudgain)
                t[2].push_back(Time([&] { Run("loudgain", QStringList{"-q", "-s", "s"} + f.flacs); }));
        }
        const double ours = MedianWall(t[0]), peer = MedianWall(t[1]);
        state.SetIterationTime(ours);
        RecordComparison("3 x 20-min FLAC average / metaflac --add-replay-gain", t[0], t[1], 1.2);
        if (loudgain)
            RecordComparison("3 x 20-min FLAC average / loudgain -s s", t[0], t[2], 1.2);
        g_ratios["3 x 20-min FLAC average / metaflac"] = {ours / peer, 1.2};
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::RegisterBenchmark("BM_BatchTestMp3s", BM_Mp3s)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
    benchmark::RegisterBenchmark("BM_BatchTestWavs", BM_Wavs)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
    benchmark::RegisterBenchmark("BM_BatchTestFlacs", BM_Flacs)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
    benchsupport::RunBenchmarks(argc, argv);
    std::printf("\nBatch test beside its peers, wall-time medians of %d alternating rounds\n", kRounds);
    PrintLoad();
    for (const auto& [name, r] : g_ratios)
        PrintRatio(name, r.first, r.second);
    PrintComparisons();
    return 0;
}
