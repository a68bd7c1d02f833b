// Tag rewrites beside the reference tools: a tag change with a new 1 MB picture on
// a 100 MB FLAC without padding beside `metaflac`, and an Ogg comment change beside
// `vorbiscomment -w`. Each side works on a fresh copy; only the rewrite is timed.
// Prints our time / the tool's time (target: at most 1.3).
#include "tags/vorbis/vorbis_tags.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include "bench_ratio.h"

#include <cstdio>
#include <functional>
#include <map>
#include <string>

using namespace plenvo;

namespace {

bool Run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

struct Fixture {
    QTemporaryDir dir;
    QString flac, ogg, cover, work;
    bool ok = false;
    QString why;

    Fixture()
    {
        for (const char* tool : {"sox", "flac", "metaflac", "oggenc", "vorbiscomment", "ffmpeg"}) {
            if (QStandardPaths::findExecutable(tool).isEmpty()) {
                why = QString("%1 is not installed").arg(tool);
                return;
            }
        }
        const QString wav = dir.path() + "/noise.wav";
        flac = dir.path() + "/big.flac";
        ogg = dir.path() + "/song.ogg";
        cover = dir.path() + "/cover.png";
        work = dir.path() + "/work";
        // White noise hardly compresses: about 100 MB of FLAC for 10 minutes.
        ok = Run("sox", {"-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", "600",
                         "whitenoise", "gain", "-1"})
             && Run("flac", {"-s", "-f", "-0", "--no-padding", "--no-seektable", "-T", "TITLE=old",
                             "-o", flac, wav})
             && Run("sox", {"-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", "300",
                            "sine", "220-880", "gain", "-6"})
             && Run("oggenc", {"-Q", "-q", "4", "-c", "TITLE=old", "-o", ogg, wav})
             && Run("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i",
                               "nullsrc=s=600x600,geq=random(1)*255:random(2)*255:random(3)*255,format=rgb24",
                               "-frames:v", "1", cover});
        QFile::remove(wav);
        if (!ok)
            why = "the fixture could not be made";
    }
};

Fixture& Fx()
{
    static Fixture f;
    return f;
}


// Copies `from` to the work file (untimed), then times body() on it.
void Measure(benchmark::State& state, const std::string& key, const QString& from,
             const std::function<bool()>& body)
{
    const auto copy = [from] {
        QFile::remove(Fx().work);
        return QFile::copy(from, Fx().work);
    };
    plenvo::bench::TimeRuns(state, key, Fx().ok ? QString() : Fx().why, copy, body);
}

void BM_FlacPicture_Tool(benchmark::State& state)
{
    Measure(state, "flac.tool", Fx().flac, [] {
        return Run("metaflac", {"--remove-tag=TITLE", "--set-tag=TITLE=new",
                                "--import-picture-from=3|image/png|||" + Fx().cover, Fx().work});
    });
}
void BM_FlacPicture_Ours(benchmark::State& state)
{
    Measure(state, "flac.ours", Fx().flac, [] {
        VorbisTags tags;
        ReadVorbisCommentsFromFile(Fx().work, VorbisSide::TagEditor, tags);
        tags[VorbisField::Title].text = "new";
        tags.flacCover = {true, Fx().cover, "image/png", 3, std::nullopt, 600, 600, 24, 0};
        return WriteFlacTags(Fx().work, Fx().work, VorbisSide::TagEditor, tags, nullptr).ok;
    });
}
void BM_OggComment_Tool(benchmark::State& state)
{
    Measure(state, "ogg.tool", Fx().ogg,
            [] { return Run("vorbiscomment", {"-w", "-t", "TITLE=new", Fx().work}); });
}
void BM_OggComment_Ours(benchmark::State& state)
{
    Measure(state, "ogg.ours", Fx().ogg, [] {
        VorbisTags tags;
        ReadVorbisCommentsFromFile(Fx().work, VorbisSide::TagEditor, tags);
        tags[VorbisField::Title].text = "new";
        return WriteOggVorbisComments(Fx().work, VorbisSide::TagEditor, tags, nullptr).ok;
    });
}

BENCHMARK(BM_FlacPicture_Tool)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FlacPicture_Ours)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_OggComment_Tool)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_OggComment_Ours)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    plenvo::bench::RunBenchmarks(argc, argv);
    plenvo::bench::PrintRatio("FLAC tag + 1 MB picture / metaflac", "flac", 1.3);
    plenvo::bench::PrintRatio("Ogg comment change / vorbiscomment -w", "ogg", 1.3);
    return 0;
}
