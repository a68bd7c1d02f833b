// Adding files to the batch list beside the outside tools that read the same
// facts: 500 short WAVs beside one `soxi -D` on them, 500 short FLACs beside one
// `metaflac --show-total-samples` on them, the list looking every file up in a
// results database of 10,000 rows (target: at most 1.5x each); and three
// one-hour VBR MP3s without a Xing header, whose length only a walk over every
// frame gives, and the same with one, whose counts the walk checks, each beside
// `mp3val` on them (target: at most 1x).
#include "bench_support.h"

#include "batch/batch_adder.h"
#include "batch/test_database.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <memory>
#include <vector>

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

// kFiles copies of one file in a folder of their own (made afresh, so that a
// repeated run finds no copies of the run before); their paths.
QStringList Copies(const QString& source, const QString& folder, const QString& ext)
{
    QDir(folder).removeRecursively();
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

// The long MP3s take minutes to make: they are kept beside this program and
// made again only when missing.
QString LongMp3Cache()
{
    const QString dir = QCoreApplication::applicationDirPath() + "/bench-cache";
    QDir().mkpath(dir);
    return dir;
}

struct LongMp3 {
    const char* name;
    bool music;
    QStringList lameArgs;
    bool xing = false;
};

// Makes the missing files of `wanted` in the cache, the encoders side by side;
// each is written under a temporary name first, so a cut-off run leaves none.
bool MakeLongMp3s(const std::vector<LongMp3>& wanted, QStringList& paths)
{
    std::vector<std::unique_ptr<QProcess>> running;
    std::vector<std::pair<QString, QString>> renames;
    for (const LongMp3& m : wanted) {
        const QString path = LongMp3Cache() + "/" + m.name;
        paths << path;
        if (QFileInfo(path).size() > 0)
            continue;
        const QString wav = SignalWav(m.music, 3600);
        if (wav.isEmpty())
            return false;
        auto lame = std::make_unique<QProcess>();
        lame->setProcessChannelMode(QProcess::ForwardedChannels);
        // lame -t writes no Xing/Info header.
        const QStringList header = m.xing ? QStringList() : QStringList{"-t"};
        lame->start("lame", QStringList{"--quiet"} + header + m.lameArgs + QStringList{wav, path + ".part"});
        renames.emplace_back(path + ".part", path);
        running.push_back(std::move(lame));
    }
    bool ok = true;
    for (auto& p : running)
        ok = p->waitForFinished(-1) && p->exitStatus() == QProcess::NormalExit && p->exitCode() == 0 && ok;
    for (const auto& [part, path] : renames)
        ok = ok && QFile::rename(part, path);
    return ok;
}

bool AddLongMp3s(const QStringList& paths)
{
    BatchListModel model(kBatchMp3);
    JobHost host;
    BatchAdder adder(model, ProbeSettings{}, &host);
    if (adder.AddFiles(paths).added != paths.size())
        return false;
    // Walked, not guessed from the first frame's rate.
    for (int i = 0; i < paths.size(); ++i) {
        const BatchFileInfo& e = model.entry(i);
        if (e.unsupported || e.durationMs < 3599000 || e.durationMs > 3601000)
            return false;
    }
    return true;
}

std::string LongMp3Adding()
{
    if (const std::string why = MissingTool({"sox", "lame", "mp3val"}); !why.empty())
        return why;
    const std::vector<LongMp3> noXing = {
        {"music_1h_v2_noxing.mp3", true, {"-V", "2"}},
        {"noise_1h_v4_noxing.mp3", false, {"-V", "4"}},
        {"music_1h_v6_mono_noxing.mp3", true, {"-V", "6", "-m", "m"}},
    };
    const std::vector<LongMp3> withXing = {
        {"music_1h_v2_xing.mp3", true, {"-V", "2"}, true},
        {"noise_1h_v4_xing.mp3", false, {"-V", "4"}, true},
        {"music_1h_v6_mono_xing.mp3", true, {"-V", "6", "-m", "m"}, true},
    };
    QStringList paths;
    QStringList xingPaths;
    if (!MakeLongMp3s(noXing, paths) || !MakeLongMp3s(withXing, xingPaths))
        return "the one-hour MP3s could not be made";
    bool ok = Compare("add three 1-hour VBR MP3s without Xing / mp3val", kRounds,
                      [&] { return AddLongMp3s(paths); },
                      [&] { return Run("mp3val", paths); }, 1.0);
    ok = Compare("add three 1-hour VBR MP3s with Xing / mp3val", kRounds,
                 [&] { return AddLongMp3s(xingPaths); },
                 [&] { return Run("mp3val", xingPaths); }, 1.0)
        && ok;
    return ok ? std::string() : "a run failed";
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    RegisterRun("BM_BatchAdding", BatchAdding);
    RegisterRun("BM_BatchAddingLongMp3", LongMp3Adding);
    return RunAndReport(argc, argv);
}
