// What a normalized file keeps besides its sound, judged by outside tools before
// and after: the fact chunk (and other chunks before the data) of compressed
// WAVs by a RIFF chunk walk, a FLAC seek table rebuilt for the new frames by
// metaflac, tags appended behind a FLAC's frames by tail -c, mutagen and flac -t,
// an MP4 gnre item by AtomicParsley, an M4A's chapter track and chapters by
// ffprobe, an Ogg stream's nominal bit rate by ogginfo.
#include "normalize_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace plenvo::batch::test {
namespace {

using plenvo::test::ScriptedJobHost;

const QString kPython = QStringLiteral("/usr/bin/python3");

// The chunk list of a RIFF file: id and size of each chunk but the data's, and
// the sample count a fact chunk holds.
QByteArray RiffChunks(const QString& wav)
{
    const char* script =
        "import struct, sys\n"
        "d = open(sys.argv[1], 'rb').read(); i = 12\n"
        "while i + 8 <= len(d):\n"
        "    cid = d[i:i+4]; n = struct.unpack('<I', d[i+4:i+8])[0]\n"
        "    if cid == b'fact': print('fact', struct.unpack('<I', d[i+8:i+12])[0])\n"
        "    elif cid == b'data': print('data')\n"
        "    else: print(cid.decode('latin1'), n)\n"
        "    i += 8 + n + (n & 1)\n";
    const ToolResult r = RunTool(kPython, {"-c", script, wav});
    return r.ok() ? r.out : QByteArray("walk failed: ") + r.err;
}

// The seek points' sample numbers (metaflac), after checking that each point's
// offset lands on a frame header of the file.
QByteArray SeekTable(const QString& flac)
{
    const ToolResult list = RunTool("metaflac", {"--list", "--block-type=SEEKTABLE", flac});
    if (!list.ok())
        return "metaflac failed";
    const QByteArray bytes = ReadAll(flac);
    const qsizetype at = plenvo::test::FlacFramesOffset(bytes);
    QByteArray out;
    for (const QByteArray& line : list.out.split('\n')) {
        const QByteArray l = line.trimmed();
        if (l.startsWith("seek points:"))
            out += l + '\n';
        if (!l.startsWith("point "))
            continue;
        const qsizetype s = l.indexOf("sample_number="), o = l.indexOf("stream_offset=");
        const QByteArray sample = l.mid(s + 14, l.indexOf(',', s) - s - 14);
        const qint64 offset = l.mid(o + 14, l.indexOf(',', o) - o - 14).toLongLong();
        if (!plenvo::test::IsFlacFrameAt(bytes, at + qsizetype(offset)))
            out += "point at " + sample + " is not on a frame\n";
        out += "sample " + sample + '\n';
    }
    return out;
}

// A FLAC with a tag appended behind its frames: the tag (ID3v2 and ID3v1 by
// mutagen, written into an empty file, or an APEv2 tag mutagen appends) is kept
// beside the song as song.flac.tag for the judgement.
bool AppendedTag(const QString& wav, const QString& flac, const char* script)
{
    const QString tag = flac + ".tag";
    if (!RunTool("flac", {"-s", "-f", "-o", flac, wav}).ok() || !WriteAll(tag, QByteArray())
        || !RunTool(kPython, {"-c", script, tag}).ok())
        return false;
    return WriteAll(flac, ReadAll(flac) + ReadAll(tag));
}

// Whether the file's last bytes (tail -c) are still the appended tag, what
// mutagen reads of the ID3v1 and APEv2 tags, and whether flac -t passes the
// frames in front of the tag.
QByteArray AppendedTagKept(const QString& flac)
{
    const QByteArray tag = ReadAll(flac + ".tag");
    const ToolResult tail = RunTool("tail", {"-c", QString::number(tag.size()), flac});
    QByteArray out = tail.ok() && tail.out == tag ? "tail is the tag\n" : "tail differs\n";
    const ToolResult tags = RunTool(
        kPython, {"-c",
                  "import sys\nfrom mutagen.id3 import ID3\nfrom mutagen.apev2 import APEv2\n"
                  "try:\n print('id3', ID3(sys.argv[1]).pprint())\nexcept Exception as e:\n print('no id3')\n"
                  "try:\n print('apev2', APEv2(sys.argv[1]).pprint())\nexcept Exception as e:\n print('no apev2')",
                  flac});
    out += tags.out + tags.err;
    const QString frames = flac + ".frames.flac";
    WriteAll(frames, ReadAll(flac).chopped(std::min<qsizetype>(tag.size(), ReadAll(flac).size())));
    out += RunTool("flac", {"-s", "-t", frames}).ok() ? "flac -t passes the frames\n" : "flac -t fails\n";
    QFile::remove(frames);
    return out;
}

// AtomicParsley's items in name order, the encoding tool left out.
QByteArray ParsleyItems(const QString& m4a)
{
    QByteArrayList items;
    for (const QByteArray& l : RunTool("AtomicParsley", {m4a, "-t"}).out.split('\n'))
        if (l.contains("Atom") && !l.contains("\xc2\xa9too"))
            items << l.mid(l.indexOf("Atom"));
    std::sort(items.begin(), items.end());
    return items.join('\n') + '\n';
}

// ffprobe's streams (the chapter track among them) and chapters.
QByteArray ProbedChapters(const QString& m4a)
{
    return RunTool("ffprobe", {"-v", "error", "-show_entries",
                               "stream=codec_type:chapter=start_time,end_time:chapter_tags=title", "-of",
                               "default=nw=1", m4a})
        .out;
}

// An audio book's M4A: the sound, a chapter text track and a chpl list, as
// ffmpeg writes them.
bool WithChapters(const QString& wav, const QString& out, const QString& codec)
{
    const QString meta = out + ".chapters.txt";
    return WriteAll(meta, ";FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=1200\ntitle=One\n"
                          "[CHAPTER]\nTIMEBASE=1/1000\nSTART=1200\nEND=3000\ntitle=Two\n")
        && RunTool("ffmpeg", {"-v", "error", "-y", "-i", wav, "-i", meta, "-map", "0:a", "-map_metadata", "1",
                              "-map_chapters", "1", "-c:a", codec, out})
               .ok();
}

// ogginfo's nominal, upper and lower bit rates.
QByteArray OggRates(const QString& ogg)
{
    QByteArray out;
    for (const QByteArray& l : RunTool("ogginfo", {ogg}).out.split('\n'))
        if (l.contains("Nominal bitrate") || l.contains("Upper bitrate") || l.contains("Lower bitrate"))
            out += l.trimmed() + '\n';
    return out;
}

// The limits alone: a stream that averages far from its nominal rate is encoded
// again near its average, and its nominal rate follows.
QByteArray OggLimits(const QString& ogg)
{
    QByteArray out;
    for (const QByteArray& l : OggRates(ogg).split('\n'))
        if (!l.contains("Nominal bitrate") && !l.isEmpty())
            out += l + '\n';
    return out;
}

struct KeptCase {
    const char* name;
    // Makes the file from a PCM WAV (16-bit stereo, 44.1 kHz) in the folder.
    std::function<bool(const QString& wav, const QString& out)> make;
    const char* extension;
    std::function<std::unique_ptr<FormatHook>()> hook;
    int bits, tag;
    std::function<QByteArray(const QString&)> kept;
    const char* mustShow; // what the fixture must hold for the case to mean something
    double seconds = 3.0;
};

bool Sox(const QStringList& args) { return RunTool("sox", args).ok(); }

const KeptCase kCases[] = {
    {"ima_adpcm_by_sox", [](const QString& w, const QString& o) { return Sox({w, "-e", "ima-adpcm", o}); },
     "wav", [] { return MakeWavHook(); }, 4, 17, RiffChunks, "fact"},
    {"mu_law_by_sox", [](const QString& w, const QString& o) { return Sox({w, "-e", "u-law", o}); },
     "wav", [] { return MakeWavHook(); }, 8, 7, RiffChunks, "fact"},
    // fact and a LIST chunk before the data.
    {"ima_adpcm_by_ffmpeg",
     [](const QString& w, const QString& o) {
         return RunTool("ffmpeg", {"-v", "error", "-y", "-i", w, "-c:a", "adpcm_ima_wav", o}).ok();
     },
     "wav", [] { return MakeWavHook(); }, 4, 17, RiffChunks, "LIST"},
    // flac's default seek table: a point every 10 seconds.
    {"flac_seek_table",
     [](const QString& w, const QString& o) { return RunTool("flac", {"-s", "-f", "-o", o, w}).ok(); },
     "flac", [] { return MakeFlacHook(5, true); }, 16, 1, SeekTable, "seek points: 3", 25.0},
    {"flac_id3v1_appended",
     [](const QString& w, const QString& o) {
         return AppendedTag(w, o,
                            "import sys\nfrom mutagen.id3 import ID3,TIT2\nt=ID3()\n"
                            "t.add(TIT2(encoding=3,text='Appended'))\nt.save(sys.argv[1],v1=2)\n"
                            "d=open(sys.argv[1],'rb').read();open(sys.argv[1],'wb').write(d[-128:])");
     },
     "flac", [] { return MakeFlacHook(5, true); }, 16, 1, AppendedTagKept, "TIT2=Appended"},
    {"flac_id3v2_appended",
     [](const QString& w, const QString& o) {
         return AppendedTag(w, o,
                            "import sys\nfrom mutagen.id3 import ID3,TIT2\nt=ID3()\n"
                            "t.add(TIT2(encoding=3,text='Appended'))\nt.save(sys.argv[1])");
     },
     "flac", [] { return MakeFlacHook(5, true); }, 16, 1, AppendedTagKept, "tail is the tag"},
    {"flac_apev2_and_id3v1_appended",
     [](const QString& w, const QString& o) {
         return AppendedTag(w, o,
                            "import sys\nfrom mutagen.apev2 import APEv2\nfrom mutagen.id3 import ID3,TIT2\n"
                            "t=APEv2();t['Title']='Appended';t.save(sys.argv[1])\n"
                            "d=open(sys.argv[1],'rb').read();t=ID3();t.add(TIT2(encoding=3,text='Appended'))\n"
                            "t.save(sys.argv[1],v1=2);e=open(sys.argv[1],'rb').read()\n"
                            "open(sys.argv[1],'wb').write(d+e[-128:])");
     },
     "flac", [] { return MakeFlacHook(5, true); }, 16, 1, AppendedTagKept, "Title=Appended"},
    {"m4a_gnre",
     [](const QString& w, const QString& o) {
         return RunTool("ffmpeg", {"-v", "error", "-y", "-i", w, "-c:a", "aac", "-b:a", "128k", o}).ok()
             && RunTool("AtomicParsley", {o, "--genre", "Jazz", "--title", "Moon Song", "--overWrite"}).ok();
     },
     "m4a", [] { return MakeM4aHook(); }, 16, 1, ParsleyItems, "\"gnre\" contains: Jazz"},
    {"m4a_aac_chapters", [](const QString& w, const QString& o) { return WithChapters(w, o, "aac"); }, "m4a",
     [] { return MakeM4aHook(); }, 16, 1, ProbedChapters, "TAG:title=Two"},
    {"m4a_alac_chapters", [](const QString& w, const QString& o) { return WithChapters(w, o, "alac"); }, "m4a",
     [] { return MakeM4aHook(); }, 16, 1, ProbedChapters, "TAG:title=Two"},
    // Quality mode (upper and lower bit rate 0) at 192 kbit/s nominal.
    {"ogg_quality_192k",
     [](const QString& w, const QString& o) { return RunTool("oggenc", {"-Q", "-q", "6", "-o", o, w}).ok(); },
     "ogg", [] { return MakeOggHook(); }, 16, 1, OggRates, "Nominal bitrate: 192.000000"},
    {"ogg_quality_mono_22k",
     [](const QString& w, const QString& o) {
         const QString mono = w + ".mono.wav";
         return Sox({w, "-r", "22050", "-c", "1", mono})
             && RunTool("oggenc", {"-Q", "-q", "4", "-o", o, mono}).ok();
     },
     "ogg", [] { return MakeOggHook(); }, 16, 1, OggRates, "Nominal bitrate: 45.111"},
    // Managed average bit rate (upper and lower unset), which two sines average
    // far below.
    {"ogg_average_192k",
     [](const QString& w, const QString& o) {
         return RunTool("oggenc", {"-Q", "-b", "192", "-o", o, w}).ok();
     },
     "ogg", [] { return MakeOggHook(); }, 16, 1, OggLimits, "Upper bitrate not set\nLower bitrate not set"},
};

void PrintTo(const KeptCase& c, std::ostream* os) { *os << c.name; }

class MetadataKept : public ::testing::TestWithParam<KeptCase> {};

TEST_P(MetadataKept, ByNormalization)
{
    PLENVO_REQUIRE_TOOLS("sox", "ffmpeg", "ffprobe", "flac", "metaflac", "oggenc", "ogginfo", "AtomicParsley");
    const KeptCase& c = GetParam();
    QTemporaryDir dir;
    const QString wav = dir.filePath("src.wav");
    ASSERT_TRUE(Sox({"-R", "-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth",
                     QString::number(c.seconds), "sine", "220-3000", "sine", "330-900", "vol", "0.4"}));
    const QString file = dir.filePath(QStringLiteral("song.") + c.extension);
    ASSERT_TRUE(c.make(wav, file));
    const QByteArray before = c.kept(file);
    ASSERT_TRUE(before.contains(c.mustShow)) << before.constData();

    NormalizeOptions o;
    const bool compressedWav = c.tag != 1;
    o.showDb = !compressedWav; // the list shows these files with the codec's bits
    o.targetLeft = o.targetRight = compressedWav ? 30 : 84;
    ScriptedJobHost host;
    const JobReport r = RunNormalizeJob(*c.hook(), {RowFor(file, c.bits, 2, c.tag)}, o, &host);
    ASSERT_EQ(r.rows[0].outcome, RowOutcome::Normalized);
    EXPECT_EQ(c.kept(file).toStdString(), before.toStdString());
}

INSTANTIATE_TEST_SUITE_P(Formats, MetadataKept, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace plenvo::batch::test
