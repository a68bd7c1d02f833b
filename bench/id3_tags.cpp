// Tags of a 100 MB MP3. Writing a new ID3v2 tag with a 1 MB picture, beside a
// read/write copy of the same file: at most 1.3 × the copy. Reading all its tags:
// under 1 % of the copy. A tag write is made durable (fsync) before it replaces
// the file, so the copy it is held against is flushed the same way; the plain
// copy is printed as well.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "platform/system/file_io.h"
#include "tags/cover_preview.h"
#include "tags/id3/id3_reader.h"
#include "tags/id3/id3_writer.h"
#include "ratio_reporter.h"

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace plenvo;
using namespace plenvo::tags;

bool run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    return p.waitForStarted(10000) && p.waitForFinished(600000)
        && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

struct Files {
    std::unique_ptr<QTemporaryDir> dir;
    QString mp3;  // 100 MB of MPEG frames
    QString copy; // the copy's target
};

// Ten seconds encoded by lame, its frames repeated to 100 MB.
const Files& files()
{
    static Files f;
    if (f.dir)
        return f;
    f.dir = std::make_unique<QTemporaryDir>();
    const QString wav = f.dir->filePath("ten.wav");
    const QString small = f.dir->filePath("ten.mp3");
    if (QStandardPaths::findExecutable("sox").isEmpty() || QStandardPaths::findExecutable("lame").isEmpty()
        || !run("sox", {"-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", "10", "pinknoise",
                        "vol", "0.4"})
        || !run("lame", {"--quiet", "-b", "320", "-t", wav, small}))
        return f;
    QFile in(small);
    if (!in.open(QIODevice::ReadOnly))
        return f;
    const QByteArray frames = in.readAll();
    QFile out(f.dir->filePath("big.mp3"));
    if (!out.open(QIODevice::WriteOnly))
        return f;
    for (qint64 written = 0; written < 100ll << 20; written += frames.size())
        out.write(frames);
    out.close();
    f.mp3 = out.fileName();
    f.copy = f.dir->filePath("copy.mp3");
    return f;
}

void CopyLoop(const QString& from, const QString& to, bool flush)
{
    ScopedFile src(OpenRead(from));
    ScopedFile dst(CreateAlways(to));
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const qint64 n = Read(src.get(), buffer.data(), qint64(buffer.size()));
        if (n <= 0)
            break;
        WriteAll(dst.get(), buffer.data(), n);
    }
    if (flush)
        FlushFile(dst.get());
}

void BM_CopyFlushed(benchmark::State& state)
{
    const Files& f = files();
    if (f.mp3.isEmpty()) {
        state.SkipWithError("sox or lame missing");
        return;
    }
    for (auto _ : state)
        CopyLoop(f.mp3, f.copy, true);
}
BENCHMARK(BM_CopyFlushed)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_Copy(benchmark::State& state)
{
    const Files& f = files();
    if (f.mp3.isEmpty()) {
        state.SkipWithError("sox or lame missing");
        return;
    }
    for (auto _ : state)
        CopyLoop(f.mp3, f.copy, false);
}
BENCHMARK(BM_Copy)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

TagStore storeWithPicture()
{
    TagStore s;
    s.m_bId3v2 = 1;
    s.m_bId3v1 = 1;
    s.m_strId3Title = QStringLiteral("Title");
    s.m_strId3Artist = QStringLiteral("Artist");
    s.m_strV1Title = QStringLiteral("Title");
    QByteArray picture(1 << 20, Qt::Uninitialized);
    QRandomGenerator rng(1);
    for (char& c : picture)
        c = char(rng.bounded(256));
    picture[0] = char(0xFF);
    picture[1] = char(0xD8);
    s.m_strCoverFile = WriteCoverPreviewFile(QStringLiteral("image.jpgc"), picture);
    s.m_strCoverMime = QStringLiteral("image/jpeg");
    s.m_bHasCover = 1;
    return s;
}

void BM_WriteId3WithPicture(benchmark::State& state)
{
    const Files& f = files();
    if (f.mp3.isEmpty()) {
        state.SkipWithError("sox or lame missing");
        return;
    }
    TagStore store = storeWithPicture();
    for (auto _ : state) {
        if (!id3::WriteId3Tags(f.mp3, store, nullptr).replaced)
            state.SkipWithError("write failed");
    }
}
BENCHMARK(BM_WriteId3WithPicture)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_ReadAllTags(benchmark::State& state)
{
    const Files& f = files();
    if (f.mp3.isEmpty()) {
        state.SkipWithError("sox or lame missing");
        return;
    }
    for (auto _ : state) {
        TagStore store;
        if (!id3::ReadId3Tags(f.mp3, store).read || !store.m_bHasCover)
            state.SkipWithError("read failed");
        ClearTagStore(store);
    }
}
BENCHMARK(BM_ReadAllTags)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double flushed = reporter.seconds("BM_CopyFlushed");
    const double plain = reporter.seconds("BM_Copy");
    const double write = reporter.seconds("BM_WriteId3WithPicture");
    const double read = reporter.seconds("BM_ReadAllTags");
    if (flushed > 0 && plain > 0 && write > 0 && read > 0) {
        std::printf("ID3 write with 1 MB picture / flushed copy: %.2f (target <= 1.30)\n", write / flushed);
        std::printf("ID3 write with 1 MB picture / plain copy:   %.2f\n", write / plain);
        std::printf("reading all tags / plain copy:              %.4f (target < 0.01)\n", read / plain);
    } else {
        std::printf("ID3 tag ratios: not measured\n");
    }
    benchmark::Shutdown();
    return 0;
}
