// Tags of 100 MB MP3s (a minute of a music-like signal and of pink noise, made
// with sox and lame at bench time, the frames repeated to 100 MB). Writing a new
// ID3v2 tag with a 1 MB picture into an untagged file, beside a read/write copy
// of the same file: at most 1.3 × the copy. A tag write is made durable (fsync)
// before it replaces the file, so the copy it is held against is flushed the same
// way; the plain copy is printed as well. Reading all the tags of the tagged file:
// under 1 % of a plain copy of it. Each write run starts from a fresh, flushed
// untagged copy (made untimed); as the tag write drops the file it replaces, the
// copies overwrite a file of the same size. The repetitions alternate ours and
// the copies.
#include "bench_support.h"

#include "tags/cover_preview.h"
#include "tags/id3/id3_reader.h"
#include "tags/id3/id3_writer.h"

#include <QCoreApplication>
#include <QFile>
#include <QRandomGenerator>

#include <string>
#include <vector>

using namespace plenvo;
using namespace plenvo::tags;
using namespace benchsupport;

namespace {

constexpr int kWriteRounds = 9; // the writes wait on the disk: more rounds, a steadier median
constexpr int kReadRounds = 9;

// A minute encoded by lame (no info frame), its frames repeated to 100 MB.
bool MakeBigMp3(bool music, const QString& out)
{
    const QString wav = SignalWav(music, 60), small = Scratch().filePath("small.mp3");
    if (wav.isEmpty() || !Run("lame", {"--quiet", "-b", "320", "-t", wav, small}))
        return false;
    QFile in(small), big(out);
    if (!in.open(QIODevice::ReadOnly) || !big.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray frames = in.readAll();
    for (qint64 written = 0; written < 100ll << 20; written += frames.size()) {
        if (big.write(frames) != frames.size())
            return false;
    }
    return true;
}

TagStore StoreWithPicture()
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

std::string Id3Tags(bool music)
{
    if (const std::string why = MissingTool({"lame"}); !why.empty())
        return why;
    const QString mp3 = Scratch().filePath("big.mp3"), work = Scratch().filePath("work.mp3"),
                  copy = Scratch().filePath("copy.mp3");
    if (!MakeBigMp3(music, mp3))
        return "the input could not be made";
    const std::string signal = SignalName(music);
    TagStore store = StoreWithPicture();
    // Every run starts from a fresh untagged file. The copies overwrite a file as
    // large as theirs, as the tag write drops the file it replaces.
    const Side prepare = FreshCopy(mp3, work);
    const Side write = [&] { return id3::WriteId3Tags(work, store, nullptr).replaced; };
    const Side read = [&] {
        TagStore tags;
        const bool got = id3::ReadId3Tags(work, tags).read && tags.m_bHasCover;
        ClearTagStore(tags);
        return got;
    };
    const Side flushedCopy = [&] { return CopyThrough(work, copy, true); };
    const Side plainCopy = [&] { return CopyThrough(work, copy, false); };
    std::vector<std::vector<Times>> w, r;
    // The reads run on a tagged file: the copies left it untagged.
    const bool ok = CopyThrough(mp3, copy, true)
        && AlternateChecked(kWriteRounds, {write, flushedCopy, plainCopy}, w, prepare) && prepare() && write()
        && AlternateChecked(kReadRounds, {read, plainCopy}, r);
    if (ok) {
        RecordComparison(signal + ": ID3 write, 1 MB picture / flushed copy", w[0], w[1], 1.3);
        RecordComparison(signal + ": ID3 write, 1 MB picture / plain copy", w[0], w[2], 0);
        RecordComparison(signal + ": reading all tags / plain copy", r[0], r[1], 0.01, true);
    }
    ClearTagStore(store);
    for (const QString& f : {mp3, work, copy})
        QFile::remove(f);
    return ok ? std::string() : "a run failed";
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    RegisterPerSignal("BM_Id3Tags", Id3Tags);
    return RunAndReport(argc, argv);
}
