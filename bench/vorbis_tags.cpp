// Tag rewrites beside the reference tools, on files made at bench time from a
// music-like signal and from pink noise: a tag change with a new 1 MB picture on
// a 10-minute FLAC without padding (so the whole file is rewritten) beside
// `metaflac`, and an Ogg comment change on a 5-minute Ogg Vorbis beside
// `vorbiscomment -w`. Each run works on a fresh, flushed copy of the same file
// (made untimed); our writers flush the file they replace, so the tool's result
// is flushed inside its timing too. The repetitions alternate ours and the
// tool's. Prints our time / the tool's time (target: at most 1.3).
#include "bench_support.h"

#include "tags/vorbis/vorbis_tags.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <string>

using namespace plenvo;
using namespace benchsupport;

namespace {

constexpr int kRounds = 5;
constexpr double kTarget = 1.3;

// A 600 x 600 PNG of random pixels: about 1 MB that does not compress.
const QString& Cover()
{
    static const QString cover = [] {
        const QString png = Scratch().filePath("cover.png");
        return Run("ffmpeg", {"-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                              "nullsrc=s=600x600,geq=random(1)*255:random(2)*255:random(3)*255,format=rgb24",
                              "-frames:v", "1", png})
            ? png
            : QString();
    }();
    return cover;
}

std::string VorbisTagRewrites(bool music)
{
    const std::string missing = MissingTool({"flac", "metaflac", "oggenc", "vorbiscomment", "ffmpeg"});
    if (!missing.empty())
        return missing;
    const QString wav = SignalWav(music), shortWav = SignalWav(music, 300);
    const QString flac = Scratch().filePath("in.flac"), ogg = Scratch().filePath("in.ogg"),
                  work = Scratch().filePath("work");
    if (wav.isEmpty() || shortWav.isEmpty() || Cover().isEmpty()
        || !Run("flac", {"-s", "-f", "-0", "--no-padding", "--no-seektable", "-T", "TITLE=old", "-o", flac, wav})
        || !Run("oggenc", {"-Q", "-q", "4", "-c", "TITLE=old", "-o", ogg, shortWav}))
        return "the input could not be made";
    const std::string signal = SignalName(music);
    const std::string flacSize = std::to_string(QFileInfo(flac).size() >> 20) + " MB";
    const bool ok =
        Compare(signal + ": FLAC (" + flacSize + ") tag + 1 MB picture / metaflac", kRounds,
                [&] {
                    VorbisTags tags;
                    ReadVorbisCommentsFromFile(work, VorbisSide::TagEditor, tags);
                    tags[VorbisField::Title].text = "new";
                    tags.flacCover = {true, Cover(), "image/png", 3, std::nullopt, 600, 600, 24, 0};
                    return WriteFlacTags(work, work, VorbisSide::TagEditor, tags, nullptr).ok;
                },
                [&] {
                    return RunDurable("metaflac",
                                      {"--remove-tag=TITLE", "--set-tag=TITLE=new",
                                       "--import-picture-from=3|image/png|||" + Cover(), work},
                                      work);
                },
                kTarget, FreshCopy(flac, work))
        && Compare(signal + ": Ogg comment change / vorbiscomment -w", kRounds,
                   [&] {
                       VorbisTags tags;
                       ReadVorbisCommentsFromFile(work, VorbisSide::TagEditor, tags);
                       tags[VorbisField::Title].text = "new";
                       return WriteOggVorbisComments(work, VorbisSide::TagEditor, tags, nullptr).ok;
                   },
                   [&] { return RunDurable("vorbiscomment", {"-w", "-t", "TITLE=new", work}, work); }, kTarget,
                   FreshCopy(ogg, work));
    for (const QString& f : {flac, ogg, work})
        QFile::remove(f);
    return ok ? std::string() : "a run failed";
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    RegisterPerSignal("BM_VorbisTags", VorbisTagRewrites);
    return RunAndReport(argc, argv);
}
