// Adding files to the batch list beside the outside tools that read the same
// facts: 500 short WAVs beside one `soxi -D` on them, 500 short FLACs beside one
// `metaflac --show-total-samples` on them; the list looks every file up in a
// results database of 10,000 rows. Target: at most 1.5x each.
#include "bench_support.h"

#include "batch/batch_adder.h"
#include "batch/test_database.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdio>

using namespace benchsupport;
using namespace plenvo;

namespace {

constexpr int kFiles = 500;
constexpr int kDatabaseRows = 10000;
constexpr int kRounds = 5;

// The database as our writer leaves it: header, then each row and its padding line.
bool MakeDatabase(const QString& path)
{
    QByteArray bytes = TestDatabase::HeaderBytes();
    const QByteArray padding = QByteArray(TestDatabase::RowPaddingLength, ' ') + "\r\n";
    for (int i = 0; i < kDatabaseRows; ++i) {
        bytes += "/home/user/Music/Album " + QByteArray::number(i / 12) + "/Track " + QByteArray::number(i)
            + ".wav,2024,5,17,10,11,12,6,400.000000,400.000000,400.000000,400.000000,-1.000000,-1.000000,"
              "-3.500000,-3.200000,2.500000,2.800000\r\n"
            + padding;
    }
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// kFiles copies of one file in a folder of their own; their paths.
QStringList Copies(const QString& source, const QString& folder, const QString& ext)
{
    QDir().mkpath(folder);
    QStringList out;
    for (int i = 0; i < kFiles; ++i) {
        const QString p = folder + QString("/file%1.%2").arg(i, 3, 10, QChar('0')).arg(ext);
        if (!QFile::copy(source, p))
            return {};
        out << p;
    }
    return out;
}

bool AddFolder(int batchType, const QString& folder, const QString& database)
{
    BatchListModel model(batchType);
    JobHost host;
    BatchAdder adder(model, ProbeSettings{}, &host);
    adder.SetDatabase(database, true);
    return adder.AddFolder(folder).added == kFiles;
}

std::string BatchAdding()
{
    if (const std::string why = MissingTool({"sox", "soxi", "flac", "metaflac"}); !why.empty())
        return why;
    const QString dir = Scratch().path();
    const QString db = dir + "/TestLog.csv";
    const QString wav = dir + "/one.wav", flac = dir + "/one.flac";
    if (!MakeDatabase(db) || !Sox({"-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", "2", "sine", "440"})
        || !Run("flac", {"-s", "-f", wav, "-o", flac}))
        return "the inputs could not be made";
    const QStringList wavs = Copies(wav, dir + "/wav", "wav");
    const QStringList flacs = Copies(flac, dir + "/flac", "flac");
    if (wavs.isEmpty() || flacs.isEmpty())
        return "the copies could not be made";
    const bool ok =
        Compare("add 500 WAVs (10,000-row database) / soxi -D", kRounds,
                [&] { return AddFolder(kBatchWav, dir + "/wav", db); },
                [&] { return Run("soxi", QStringList{"-D"} + wavs); }, 1.5)
        && Compare("add 500 FLACs (10,000-row database) / metaflac", kRounds,
                   [&] { return AddFolder(kBatchFlac, dir + "/flac", db); },
                   [&] { return Run("metaflac", QStringList{"--show-total-samples"} + flacs); }, 1.5);
    return ok ? std::string() : "a run failed";
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::RegisterBenchmark("BM_BatchAdding", [](benchmark::State& state) {
        for (auto _ : state) {
            const std::string why = BatchAdding();
            if (!why.empty()) {
                state.SkipWithError(why.c_str());
                break;
            }
        }
    })->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
    return RunAndReport(argc, argv);
}
