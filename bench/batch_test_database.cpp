// The batch level test with the results database over many tiny WAVs: each
// file's lookup must cost the same however many rows the database holds. 2,000
// and 8,000 files from an empty database (every file measured and its row
// appended), then again (every file taken from its row), beside `sox FILE -n
// stats` run over the same files one by one; then 100,000 files, ours alone.
// Also one open and lookup in the full database, as the main window's Test does.
// Ours is the window's run: the list filled by Add Files (untimed), the batch
// job frame with the test's row job. Wall time, medians of alternating rounds.
#include "normalize_bench.h"
#include "batch/test/test_row_job.h"
#include "batch/test_database.h"

#include <QCoreApplication>
#include <QProcess>

using namespace benchsupport;
using namespace plenvo;

namespace {

constexpr int kRounds = 3;

// n copies of one 10 ms stereo WAV made by sox, in a folder of their own.
struct Files {
    QTemporaryDir dir;
    QStringList wavs;
    bool ok = false;
};

Files& TinyWavs(int n)
{
    static std::map<int, std::unique_ptr<Files>> made;
    auto& f = made[n];
    if (f)
        return *f;
    f = std::make_unique<Files>();
    const QString master = f->dir.filePath("master.wav");
    f->ok = HaveTool("sox")
        && Sox({"-n", "-r", "44100", "-c", "2", "-b", "16", master, "synth", "0.01", "pinknoise", "vol", "0.3"});
    QFile in(master);
    const QByteArray bytes = f->ok && in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    const QString folder = f->dir.filePath("wav");
    QDir().mkpath(folder);
    f->wavs.reserve(n);
    for (int i = 0; f->ok && i < n; ++i) {
        const QString to = QString("%1/tiny%2.wav").arg(folder).arg(i, 6, 10, QChar('0'));
        QFile out(to);
        f->ok = !bytes.isEmpty() && out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size();
        f->wavs << to;
    }
    return *f;
}

bool RunTest(BatchListModel& list, const QString& database)
{
    batch::TestOptions o;
    o.averageMode = false;
    o.showDb = true;
    o.useDatabase = true;
    o.databasePath = database;
    batch::TestRowJob job(batch::TestFormat::Wav, o);
    return RunWindowJob(kBatchTest, job, list) && int(job.Results().size()) == list.fileRowCount();
}

// The report goes to the standard error; it is not read.
bool SoxStatsEach(const QStringList& files)
{
    for (const QString& f : files) {
        QProcess p;
        p.setStandardOutputFile(QProcess::nullDevice());
        p.setStandardErrorFile(QProcess::nullDevice());
        p.start("sox", {f, "-n", "stats"});
        if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
            return false;
    }
    return true;
}

std::map<int, double> g_empty, g_full, g_sox, g_single; // files -> median seconds

void BM_Files(benchmark::State& state)
{
    const int n = int(state.range(0));
    Files& f = TinyWavs(n);
    if (!f.ok) {
        state.SkipWithError("sox missing or the files could not be made");
        return;
    }
    const QString database = f.dir.filePath("TestLog.csv");
    WindowList list(kBatchWav, f.wavs);
    const bool peer = state.range(1) != 0;
    for (auto _ : state) {
        std::vector<std::vector<Times>> t;
        const bool ok = AlternateChecked(
            peer ? kRounds : 1,
            {[&] {
                 return TestDatabase::Reset(database) == TestDatabase::Error::None && RunTest(list.List(), database);
             },
             // The database now holds every file.
             [&] { return RunTest(list.List(), database); }},
            t, [&] { return list.Refill(); });
        if (!ok) {
            state.SkipWithError("the batch test did not measure every file");
            return;
        }
        g_empty[n] = MedianWall(t[0]);
        g_full[n] = MedianWall(t[1]);
        // The main window's Test: one open and one lookup in the full database.
        std::vector<Times> single;
        for (int r = 0; r < kRounds; ++r)
            single.push_back(Time([&] {
                TestDatabase db;
                TestDatabaseLookup found;
                if (db.Open(database) != TestDatabase::Error::None
                    || db.Lookup(f.wavs.back(), found) != TestDatabase::Error::None
                    || found.State != TestDatabaseState::Current)
                    state.SkipWithError("the last file's row was not found");
            }));
        g_single[n] = MedianWall(single);
        // The peer once: thousands of process starts vary little.
        if (peer)
            g_sox[n] = Time([&] { SoxStatsEach(f.wavs); }).wall;
        state.SetIterationTime(g_empty[n]);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    for (int n : {2000, 8000})
        benchmark::RegisterBenchmark("BM_BatchTestDatabase", BM_Files)
            ->Args({n, 1})->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
    benchmark::RegisterBenchmark("BM_BatchTestDatabase", BM_Files)
        ->Args({100000, 0})->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
    benchsupport::RunBenchmarks(argc, argv);

    std::printf("\nBatch test of tiny WAVs with the results database, wall-time medians\n");
    PrintLoad();
    std::printf("  %8s %14s %14s %18s %12s %16s\n", "files", "empty db (s)", "from db (s)", "sox -n stats (s)",
                "ms/file", "one Test (ms)");
    for (const auto& [n, empty] : g_empty) {
        const auto sox = g_sox.find(n);
        std::printf("  %8d %14.2f %14.2f %18s %12.3f %16.1f\n", n, empty, g_full[n],
                    sox == g_sox.end() ? "-" : QByteArray::number(sox->second, 'f', 2).constData(),
                    1000.0 * empty / n, 1000.0 * g_single[n]);
    }
    if (g_empty.count(2000) && g_empty.count(8000)) {
        PrintRatio("8,000 / 2,000 files, empty database", g_empty[8000] / g_empty[2000], 5.0);
        PrintRatio("8,000 / 2,000 files, from the database", g_full[8000] / g_full[2000], 5.0);
    }
    for (const auto& [n, sox] : g_sox)
        PrintRatio(std::to_string(n) + " files / sox -n stats each", g_empty[n] / sox, 1.0);
    return 0;
}
