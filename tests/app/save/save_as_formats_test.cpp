// Save As of a normalized document in every format, the user's way: the file
// opened through the Open command and its file dialog, Test, Normalize, Save As
// through the command with the dialog answered; then Normalize again and Save,
// Undo and Redo, and Close. Every file written is judged by ffprobe (length,
// tags, cover), ffmpeg and sox (level), the original by sha256sum.
#include "app/shell_fixture.h"
#include "codecs/common/ape_codec_test_support.h"
#include "support/file_size_limit.h"
#include "support/tools.h"

#include "platform/events/pump.h"
#include "ui/controls/slider_color.h"
#include "ui/file_dialogs.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QSlider>

#include <cctype>
#include <optional>
#include <string>

using namespace plenvo;
using plenvo::test::ReadAll;
using plenvo::test::RunTool;
using plenvo::test::Sha256Sum;

namespace {

const char kTitle[] = "Sweep Title";
const char kArtist[] = "Sweep Artist";

bool Ffmpeg(const QStringList& args)
{
    return RunTool("ffmpeg", QStringList{"-v", "error", "-y"} + args).exitCode == 0;
}

// Tags and cover as a tagging tool writes them into an APE file: an ID3v2 tag in
// front of the audio, with withV1 an ID3v1 tag at the end of the file too.
bool TagWithMutagen(const QString& file, const QString& cover, bool withV1 = false)
{
    return RunTool("/usr/bin/python3",
                   {"-c",
                    "import sys\nfrom mutagen.id3 import ID3,TIT2,TPE1,APIC\nt=ID3()\n"
                    "t.add(TIT2(encoding=3,text=sys.argv[2]));t.add(TPE1(encoding=3,text=sys.argv[3]))\n"
                    "t.add(APIC(encoding=3,mime='image/png',type=3,desc='',data=open(sys.argv[4],'rb').read()))\n"
                    "t.save(sys.argv[1],v1=int(sys.argv[5]))",
                    file, kTitle, kArtist, cover, withV1 ? "2" : "0"})
               .exitCode
        == 0;
}

// The tag of a Monkey's Audio tagger: an APEv2 tag behind the audio, the cover a
// binary item (its file name, a zero byte, the picture). A raw AAC tagger writes
// the same tag to a file without a Monkey's Audio header.
bool TagApeV2WithMutagen(const QString& file, const QString& cover, bool monkeysAudio = true)
{
    return RunTool("/usr/bin/python3",
                   {"-c",
                    "import sys\nfrom mutagen.monkeysaudio import MonkeysAudio\n"
                    "from mutagen.apev2 import APEv2,APEValue,BINARY\n"
                    "if sys.argv[5]=='1':\n f=MonkeysAudio(sys.argv[1]);f.add_tags();t=f.tags\nelse:\n t=APEv2()\n"
                    "t['Title']=sys.argv[2];t['Artist']=sys.argv[3]\n"
                    "t['Cover Art (Front)']=APEValue(b'cover.png\\0'+open(sys.argv[4],'rb').read(),BINARY)\n"
                    "t.save(sys.argv[1])",
                    file, kTitle, kArtist, cover, monkeysAudio ? "1" : "0"})
               .exitCode
        == 0;
}

// What mutagen reads of a file's tags, and where they lie: the order of the
// blocks, the APEv2 items (a binary one by its digest), the ID3v2 frames that
// were written (of a tag appended behind FLAC frames too, with the tag's digest)
// and the ID3v1 record's title and artist; of a WAV file every chunk but the
// sound's, in its order, by its digest. Of a FLAC file, whether flac -t passes
// the frames in front of the tags behind them.
QString TagBlocksOf(const QString& file)
{
    const auto r = RunTool(
        "/usr/bin/python3",
        {"-c",
         "import sys,hashlib,struct,io,subprocess\nfrom mutagen.apev2 import APEv2,APENoHeaderError,BINARY\n"
         "from mutagen.monkeysaudio import MonkeysAudio\nfrom mutagen.id3 import ID3,ID3NoHeaderError\n"
         "p=sys.argv[1];d=open(p,'rb').read();out=[];tail=[];end=len(d)\n"
         "if d[:4]==b'RIFF':\n o=12\n while o+8<=len(d):\n"
         "  i,n=struct.unpack('<4sI',d[o:o+8])\n"
         "  if i not in (b'fmt ',b'data',b'fact'): out.append('chunk %s %s'%(i.decode(),hashlib.sha256(d[o+8:o+8+n]).hexdigest()))\n"
         "  o+=8+n+(n&1)\n print('\\n'.join(out));sys.exit(0)\n"
         "if d[end-128:end-125]==b'TAG':tail.insert(0,'ID3v1');end-=128\n"
         "if d[end-32:end-24]==b'APETAGEX':\n"
         " tail.insert(0,'APEv2');n,fl=struct.unpack('<I4xI',d[end-20:end-8]);end-=n+(32 if fl&0x80000000 else 0)\n"
         "i=d.rfind(b'ID3',1,end);behind=None\n"
         "while i>0:\n"
         " h=d[i:i+10]\n"
         " if len(h)==10 and i+10+((h[6]<<21)|(h[7]<<14)|(h[8]<<7)|h[9])+(10 if h[5]&16 else 0)==end:\n"
         "  behind=d[i:end];tail.insert(0,'ID3v2');end=i;break\n"
         " i=d.rfind(b'ID3',1,i)\n"
         "out.append('layout '+' '.join((['ID3v2'] if d[:3]==b'ID3' else [])+['audio']+tail))\n"
         "if behind:\n"
         " b=ID3(fileobj=io.BytesIO(behind));out.append('id3v2 behind %s'%hashlib.sha256(behind).hexdigest())\n"
         " out+=['id3v2 behind %s=%s'%(k,b[k].text[0]) for k in ('TIT2','TPE1') if k in b]\n"
         " out+=['id3v2 behind APIC=%s'%hashlib.sha256(f.data).hexdigest() for f in b.getall('APIC')]\n"
         "if p.endswith('.flac'):\n"
         " t=subprocess.run(['flac','-s','-t','-'],input=d[:end],capture_output=True).returncode\n"
         " out.append('flac -t '+('passes the frames' if t==0 else 'fails'))\n"
         "try:\n a=MonkeysAudio(p).tags if d[:4]==b'MAC ' else APEv2(p)\nexcept APENoHeaderError:\n a=None\n"
         "for k,v in sorted((a or {}).items()):\n"
         " out.append('apev2 %s=%s'%(k,hashlib.sha256(v.value).hexdigest() if v.kind==BINARY else str(v)))\n"
         "try:\n t=ID3(p,load_v1=False)\nexcept ID3NoHeaderError:\n t=None\n"
         "for k in ('TIT2','TPE1'):\n if t is not None and k in t: out.append('id3v2 %s=%s'%(k,t[k].text[0]))\n"
         "for f in (t.getall('APIC') if t is not None else []):\n"
         " out.append('id3v2 APIC=%s %d %s'%(f.mime,f.type,hashlib.sha256(f.data).hexdigest()))\n"
         "if 'ID3v1' in tail:\n"
         " out.append('id3v1 %s/%s'%(d[-125:-95].rstrip(b'\\0').decode('latin1'),"
         "d[-95:-65].rstrip(b'\\0').decode('latin1')))\n"
         "print('\\n'.join(out))",
         file});
    return QString::fromUtf8(r.out).trimmed() + QString::fromUtf8(r.err).trimmed();
}

enum class AppendedTag { Id3v1, Id3v2 };

// Appends to file the ID3v1 or the ID3v2 tag (title, artist, cover) mutagen
// writes into an empty file, as `cat file tag > file` would.
bool AppendTag(const QString& file, const QString& cover, AppendedTag which)
{
    const QString tag = file + ".tag";
    const bool made = plenvo::test::WriteAll(tag, QByteArray()) && TagWithMutagen(tag, cover, true);
    const QByteArray bytes = plenvo::test::ReadAll(tag);
    QFile::remove(tag);
    if (!made || bytes.size() <= 128)
        return false;
    return plenvo::test::WriteAll(file, plenvo::test::ReadAll(file)
                                            + (which == AppendedTag::Id3v1 ? bytes.right(128) : bytes.chopped(128)));
}

// Ogg Vorbis keeps its cover as a METADATA_BLOCK_PICTURE comment.
bool AddOggCover(const QString& file, const QString& cover)
{
    const QString comments = file + ".txt";
    const bool made = RunTool("/usr/bin/python3",
                              {"-c",
                               "import sys,struct,base64\nd=open(sys.argv[1],'rb').read();m=b'image/png'\n"
                               "b=struct.pack('>II',3,len(m))+m+struct.pack('>IIIIII',0,8,8,24,0,len(d))+d\n"
                               "open(sys.argv[2],'w').write('METADATA_BLOCK_PICTURE='+base64.b64encode(b).decode()+'\\n')",
                               cover, comments})
                          .exitCode
        == 0;
    const bool added = made && RunTool("vorbiscomment", {"-a", "-c", comments, file}).exitCode == 0;
    QFile::remove(comments);
    return added;
}

// The chapters as QuickTime keeps them, in the chapter track alone: ffmpeg's
// chpl list (the last box of the movie, which ffmpeg writes behind the sound)
// made a free box.
bool WithoutChapterList(const QString& file)
{
    QByteArray bytes = plenvo::test::ReadAll(file);
    const qsizetype at = bytes.lastIndexOf("chpl");
    if (at < 4)
        return false;
    bytes.replace(at, 4, "free");
    return plenvo::test::WriteAll(file, bytes);
}

struct Format {
    const char* name;
    const char* extension;
    // Makes `out` with tags (and a cover where the format holds one) from the
    // 16-bit stereo WAV `wav` (peak -12 dBFS).
    bool (*make)(const QString& wav, const QString& cover, const QString& out);
    bool lossless;
    bool hasCover;
    int frameSamples; // one frame of the codec, the tolerance of the length
};

QStringList TagArgs()
{
    return {"-metadata", QString("title=") + kTitle, "-metadata", QString("artist=") + kArtist};
}

QStringList WithCover(const QString& wav, const QString& cover)
{
    return {"-i", wav, "-i", cover, "-map", "0", "-map", "1", "-c:v", "copy", "-disposition:v", "attached_pic"};
}

// Chapters as an audiobook maker writes them into an M4A (ffmpeg's
// -map_chapters): a chapter text track the sound names, and a chpl list.
QStringList WithChapters(const QString& wav, const QString& cover, const QString& folder)
{
    const QString meta = folder + "/chapters.txt";
    plenvo::test::WriteAll(meta, ";FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=500\ntitle=One\n"
                                 "[CHAPTER]\nTIMEBASE=1/1000\nSTART=500\nEND=1500\ntitle=Two\n");
    return {"-i", wav, "-i", cover, "-i", meta, "-map", "0", "-map", "1", "-map_chapters", "2",
            "-c:v", "copy", "-disposition:v", "attached_pic"};
}

const Format kFormats[] = {
    {"Wav", ".wav",
     [](const QString& w, const QString&, const QString& o) {
         return Ffmpeg(QStringList{"-i", w} + TagArgs() + QStringList{o});
     },
     true, false, 1},
    {"Mp3", ".mp3",
     [](const QString& w, const QString& c, const QString& o) {
         return Ffmpeg(WithCover(w, c) + QStringList{"-c:a", "libmp3lame", "-b:a", "192k", "-id3v2_version", "3"}
                       + TagArgs() + QStringList{o});
     },
     false, true, 1152},
    {"Flac", ".flac",
     [](const QString& w, const QString& c, const QString& o) {
         return Ffmpeg(WithCover(w, c) + QStringList{"-c:a", "flac"} + TagArgs() + QStringList{o});
     },
     true, true, 4096},
    {"Ogg", ".ogg",
     [](const QString& w, const QString& c, const QString& o) {
         return Ffmpeg(QStringList{"-i", w, "-c:a", "libvorbis"} + TagArgs() + QStringList{o}) && AddOggCover(o, c);
     },
     false, true, 2048},
    // ffmpeg writes no APE: our encoder makes the file, a tagging tool its tags.
    {"Ape", ".ape",
     [](const QString& w, const QString& c, const QString& o) {
         return apecodectest::EncodeApeFixture(w, o) && TagWithMutagen(o, c);
     },
     true, true, 1},
    {"AacM4a", ".m4a",
     [](const QString& w, const QString& c, const QString& o) {
         return Ffmpeg(WithCover(w, c) + QStringList{"-c:a", "aac", "-b:a", "192k"} + TagArgs() + QStringList{o});
     },
     false, true, 1024},
    {"AlacM4a", ".m4a",
     [](const QString& w, const QString& c, const QString& o) {
         return Ffmpeg(WithCover(w, c) + QStringList{"-c:a", "alac"} + TagArgs() + QStringList{o});
     },
     true, true, 4096},
    // A Monkey's Audio tagger's APEv2 tag only.
    {"ApeV2", ".ape",
     [](const QString& w, const QString& c, const QString& o) {
         return apecodectest::EncodeApeFixture(w, o) && TagApeV2WithMutagen(o, c);
     },
     true, true, 1},
    // Both taggers: an ID3v2 tag in front, the APEv2 and an ID3v1 tag behind.
    {"ApeV2Id3", ".ape",
     [](const QString& w, const QString& c, const QString& o) {
         return apecodectest::EncodeApeFixture(w, o) && TagApeV2WithMutagen(o, c) && TagWithMutagen(o, c, true);
     },
     true, true, 1},
    // Raw AAC (ADTS) with an APEv2 tag behind its frames.
    {"AacApeV2", ".aac",
     [](const QString& w, const QString& c, const QString& o) {
         return Ffmpeg({"-i", w, "-c:a", "aac", "-b:a", "192k", "-f", "adts", o}) && TagApeV2WithMutagen(o, c, false);
     },
     false, true, 1024},
    // A WAV with RIFF INFO in front of its sound and a tagging tool's ID3
    // chunk behind it.
    {"WavId3Chunk", ".wav",
     [](const QString& w, const QString&, const QString& o) {
         return Ffmpeg(QStringList{"-i", w} + TagArgs() + QStringList{o})
             && RunTool("/usr/bin/python3",
                        {"-c",
                         "import sys\nfrom mutagen.wave import WAVE\nfrom mutagen.id3 import TIT2\n"
                         "f=WAVE(sys.argv[1]);f.add_tags();f.tags.add(TIT2(encoding=3,text='Chunk title'));f.save()",
                         o})
                    .exitCode
             == 0;
     },
     true, false, 1},
    // FLAC with an ID3v2 tag in front of "fLaC": the encoder's comment block
    // holds only its vendor string (flac, then a tagging tool)...
    {"FlacId3", ".flac",
     [](const QString& w, const QString& c, const QString& o) {
         return RunTool("flac", {"-s", "-f", "-o", o, w}).exitCode == 0 && TagWithMutagen(o, c);
     },
     true, true, 4096},
    // ...and beside comments of its own.
    {"FlacId3Comments", ".flac",
     [](const QString& w, const QString& c, const QString& o) {
         return Ffmpeg(QStringList{"-i", w, "-c:a", "flac"} + TagArgs() + QStringList{o}) && TagWithMutagen(o, c);
     },
     true, true, 4096},
    // FLAC with comments and a tag appended behind the frames with cat (the
    // tag alone, as mutagen writes it into an empty file): an ID3v1 tag...
    {"FlacId3v1Behind", ".flac",
     [](const QString& w, const QString& c, const QString& o) {
         return Ffmpeg(QStringList{"-i", w, "-c:a", "flac"} + TagArgs() + QStringList{o})
             && AppendTag(o, c, AppendedTag::Id3v1);
     },
     true, false, 4096},
    // ...an ID3v2 tag with a cover...
    {"FlacId3v2Behind", ".flac",
     [](const QString& w, const QString& c, const QString& o) {
         return Ffmpeg(QStringList{"-i", w, "-c:a", "flac"} + TagArgs() + QStringList{o})
             && AppendTag(o, c, AppendedTag::Id3v2);
     },
     true, false, 4096},
    // ...also on a FLAC without a comment block, whose ID3v1 tag the ID3 writer
    // writes (ffprobe reads neither tag: mutagen judges them)...
    {"FlacNoCommentsId3v1Behind", ".flac",
     [](const QString& w, const QString& c, const QString& o) {
         return RunTool("flac", {"-s", "-f", "-o", o, w}).exitCode == 0
             && RunTool("metaflac", {"--remove", "--block-type=VORBIS_COMMENT", o}).exitCode == 0
             && AppendTag(o, c, AppendedTag::Id3v1);
     },
     true, false, 4096},
    {"FlacNoCommentsId3v2Behind", ".flac",
     [](const QString& w, const QString& c, const QString& o) {
         return RunTool("flac", {"-s", "-f", "-o", o, w}).exitCode == 0
             && RunTool("metaflac", {"--remove", "--block-type=VORBIS_COMMENT", o}).exitCode == 0
             && AppendTag(o, c, AppendedTag::Id3v2);
     },
     true, false, 4096},
    // ...and a Monkey's Audio tagger's APEv2 tag, which it appends itself.
    {"FlacApeV2Behind", ".flac",
     [](const QString& w, const QString& c, const QString& o) {
         return Ffmpeg(QStringList{"-i", w, "-c:a", "flac"} + TagArgs() + QStringList{o})
             && TagApeV2WithMutagen(o, c, false);
     },
     true, false, 4096},
    // An audiobook's M4A: AAC and ALAC with chapters, in a chapter track and a
    // chpl list as ffmpeg writes them, or in the track alone.
    {"AacM4aChapters", ".m4a",
     [](const QString& w, const QString& c, const QString& o) {
         return Ffmpeg(WithChapters(w, c, QFileInfo(c).path()) + QStringList{"-c:a", "aac", "-b:a", "192k"}
                       + TagArgs() + QStringList{o});
     },
     false, true, 1024},
    {"AlacM4aChapterTrack", ".m4a",
     [](const QString& w, const QString& c, const QString& o) {
         return Ffmpeg(WithChapters(w, c, QFileInfo(c).path()) + QStringList{"-c:a", "alac"} + TagArgs()
                       + QStringList{o})
             && WithoutChapterList(o);
     },
     true, true, 4096},
    {"AacM4aChapterTrack", ".m4a",
     [](const QString& w, const QString& c, const QString& o) {
         return Ffmpeg(WithChapters(w, c, QFileInfo(c).path()) + QStringList{"-c:a", "aac", "-b:a", "192k"}
                       + TagArgs() + QStringList{o})
             && WithoutChapterList(o);
     },
     false, true, 1024},
};

struct Case {
    Format format;
    bool existing; // Save As over a file the user agreed to replace
    // SaveAsNames: the name typed in the music folder; the name written there
    // (empty: refused); what ffprobe says it holds ("format_name codec_name").
    std::string typed;
    std::string written;
    std::string probed;
    friend void PrintTo(const Case& c, std::ostream* os)
    {
        *os << c.format.name;
        if (!c.typed.empty())
            *os << " saved as " << c.typed;
        else
            *os << (c.existing ? " over an existing file" : " to a new name");
    }
};

QString Probe(const QString& file, const QString& entries)
{
    return QString::fromUtf8(
        RunTool("ffprobe", {"-v", "error", "-show_entries", entries, "-of", "default=nw=1", file}).out);
}

class SaveAsFormats : public ShellTest, public ::testing::WithParamInterface<Case> {
protected:
    QString folder() const { return m_dir.path() + "/music"; }

    QStringList userFiles() const
    {
        return QDir(folder()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    }

    bool mp3() const { return GetParam().format.frameSamples == 1152; }

    void openViaDialog(CPlenvov10Dlg& d, const QString& file) { OpenThroughDialog(d, file); }

    void testAndNormalize(CPlenvov10Dlg& d, int percent, int steps) { TestAndNormalize(d, percent, steps, mp3()); }

    std::optional<double> peakDb(const QString& file)
    {
        const QString wav = m_dir.path() + "/decoded.wav";
        if (!Ffmpeg({"-i", file, "-map", "0:a", "-c:a", "pcm_f32le", wav}))
            return std::nullopt;
        const std::vector<double> peak = plenvo::test::SoxStats(wav, "Pk lev dB");
        QFile::remove(wav);
        if (peak.empty())
            return std::nullopt;
        return peak.front();
    }

    double durationOf(const QString& file)
    {
        // ffprobe guesses a raw AAC stream's length from its size (tags and
        // all): its frames of 1024 samples count instead.
        if (file.endsWith(".aac")) {
            const auto r = RunTool("ffprobe", {"-v", "error", "-count_packets", "-select_streams", "a:0",
                                               "-show_entries", "stream=nb_read_packets,sample_rate", "-of",
                                               "default=nw=1", file});
            const QString out = QString::fromUtf8(r.out);
            const double packets = out.section("nb_read_packets=", 1).section('\n', 0, 0).toDouble();
            const double rate = out.section("sample_rate=", 1).section('\n', 0, 0).toDouble();
            return rate > 0 ? packets * 1024.0 / rate : 0.0;
        }
        return Probe(file, "format=duration").section('=', 1).toDouble();
    }

    // A file the program wrote: whole, at the level asked, with the source's
    // tags and cover.
    void expectWritten(const QString& file, double wantedPeakDb)
    {
        const Format& f = GetParam().format;
        const auto decoded = RunTool("ffmpeg", {"-v", "error", "-i", file, "-f", "null", "-"});
        EXPECT_TRUE(decoded.exitCode == 0 && decoded.err.trimmed().isEmpty()) << decoded.err.toStdString();
        EXPECT_NEAR(durationOf(file), m_sourceSeconds, f.frameSamples / 44100.0 + 1e-6);
        const std::optional<double> peak = peakDb(file);
        ASSERT_TRUE(peak);
        EXPECT_NEAR(*peak, wantedPeakDb, f.lossless ? 0.2 : 1.0);

        expectTags(file);
    }

    // Files whose tags mutagen compares block by block: APE, raw AAC with APEv2,
    // FLAC with ID3v2, WAV with an ID3 chunk.
    bool ape() const
    {
        const QString name = GetParam().format.name;
        return name.contains("Ape") || name.contains("Id3") || name.endsWith("Behind");
    }

    bool chapters() const { return QString(GetParam().format.name).contains("Chapter"); }

    // The chapters and the streams: the chapter track is one of them (data),
    // beside the sound and the cover.
    static QString ChaptersOf(const QString& file)
    {
        return Probe(file, "stream=codec_type:chapter=start_time,end_time:chapter_tags=title");
    }

    // The source's tags and cover, as ffprobe reads them; an APE file's as
    // mutagen reads them too, every block where the source had it; an M4A's
    // chapters as ffprobe lists them.
    void expectTags(const QString& file)
    {
        const Format& f = GetParam().format;
        if (chapters())
            EXPECT_EQ(ChaptersOf(file).toStdString(), m_sourceChapters.toStdString());
        const QString tags = Probe(file, "format_tags:stream_tags").toLower();
        if (!QString(f.name).startsWith("FlacNoComments")) {
            EXPECT_TRUE(tags.contains(QString("title=") + QString(kTitle).toLower())) << tags.toStdString();
            EXPECT_TRUE(tags.contains(QString("artist=") + QString(kArtist).toLower())) << tags.toStdString();
        }
        if (ape())
            EXPECT_EQ(TagBlocksOf(file).toStdString(), m_sourceApeTags.toStdString());
        else if (f.hasCover)
            EXPECT_TRUE(Probe(file, "stream_disposition=attached_pic").contains("attached_pic=1"));
        if (QString(f.name).endsWith("Behind"))
            EXPECT_EQ(RunTool("tail", {"-c", "128", file}).out, m_sourceTail) << "the tag behind the frames changed";
    }

    // The panel's bit rate of an MP4 document is the saved file's, as ffprobe reads it.
    void expectPanelBitRate(CPlenvov10Dlg& d, const QString& file)
    {
        if (QString(GetParam().format.extension) != ".m4a")
            return;
        const QString line = d.GetLabel(IDC_LABEL_BITS)->text();
        const auto r = RunTool("ffprobe", {"-v", "error", "-select_streams", "a:0", "-show_entries", "stream=bit_rate",
                                           "-of", "csv=p=0", file});
        const double probed = r.out.trimmed().toDouble() / 1000.0;
        // "Bit Rate   <n> kbps"
        const double shown = line.simplified().section(' ', -2, -2).toDouble();
        EXPECT_NEAR(shown, probed, 1.0) << line.toStdString();
    }

    void expectNoBoxes()
    {
        const QList<ShownMessageBox> boxes = ShownMessageBoxes();
        EXPECT_TRUE(boxes.isEmpty()) << boxes.first().text.toStdString();
        ClearShownMessageBoxes();
    }

    // The tagged source in the user's folder, made from a -12 dBFS WAV; its
    // length and peak noted.
    QString makeSong()
    {
        const Format& f = GetParam().format;
        EXPECT_TRUE(QDir().mkpath(folder()));
        const QString wav = m_dir.path() + "/source.wav";
        EXPECT_EQ(RunTool("sox", {"-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", "1.5", "sine", "440",
                                  "sine", "660", "gain", "-n", "-12"})
                      .exitCode,
                  0);
        const QString cover = m_dir.path() + "/cover.png";
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::red);
        EXPECT_TRUE(image.save(cover, "PNG"));
        const QString song = folder() + "/song" + f.extension;
        EXPECT_TRUE(f.make(wav, cover, song));
        m_sourceSeconds = durationOf(song);
        EXPECT_GT(m_sourceSeconds, 1.4);
        m_sourcePeak = peakDb(song).value_or(0.0);
        EXPECT_LT(m_sourcePeak, -6.0);
        m_sourceTail = RunTool("tail", {"-c", "128", song}).out;
        if (chapters()) {
            m_sourceChapters = ChaptersOf(song);
            EXPECT_TRUE(m_sourceChapters.contains("TAG:title=Two")) << m_sourceChapters.toStdString();
        }
        if (ape()) {
            m_sourceApeTags = TagBlocksOf(song);
            EXPECT_TRUE(m_sourceApeTags.contains(QString("Title=") + kTitle)
                        || m_sourceApeTags.contains(QString("TIT2=") + kTitle)
                        || m_sourceApeTags.contains(QString("id3v1 ") + kTitle)
                        || m_sourceApeTags.contains("chunk id3 "))
                << m_sourceApeTags.toStdString();
        }
        return song;
    }

    // The tagged song opened through the Open command, tested and normalized to
    // full scale (MP3: 4 steps up); its path and digest noted.
    void openNormalizedSong(CPlenvov10Dlg& d)
    {
        m_song = makeSong();
        ASSERT_FALSE(HasFailure());
        m_original = Sha256Sum(m_song);
        ASSERT_NO_FATAL_FAILURE(openViaDialog(d, m_song));
        ASSERT_NO_FATAL_FAILURE(testAndNormalize(d, 100, 4));
    }
    // The same, then saved; *original: its checksum before.
    void saveNormalizedSong(CPlenvov10Dlg** dialog, QString* song, QByteArray* original)
    {
        CPlenvov10Dlg& d = makeDialog();
        *dialog = &d;
        ASSERT_NO_FATAL_FAILURE(openNormalizedSong(d));
        *song = m_song;
        *original = m_original;
        d.OnFileSave();
        expectNoBoxes();
        EXPECT_EQ(d.m_bModified, 0);
        ASSERT_EQ(d.m_bCanUndo, 1);
    }

    double m_sourceSeconds = 0;
    double m_sourcePeak = 0;
    QString m_sourceApeTags; // what mutagen read of an APE source
    QByteArray m_sourceTail; // its last 128 bytes (tail -c)
    QString m_sourceChapters; // what ffprobe listed of an M4A's chapters
    QString m_song;
    QByteArray m_original;
};

class SaveAsFailure : public SaveAsFormats {};
class SaveOpenFile : public SaveAsFormats {};
class SaveAsNames : public SaveAsFormats {};

} // namespace

TEST_P(SaveAsFormats, WritesTheWholeFileWithItsTagsAndLeavesTheOriginal)
{
    PLENVO_REQUIRE_TOOLS("sox", "ffmpeg", "ffprobe", "sha256sum", "vorbiscomment");
    const Format& f = GetParam().format;
    const QString song = makeSong();
    ASSERT_FALSE(HasFailure());
    const QByteArray original = Sha256Sum(song);
    const QString target = folder() + (GetParam().existing ? "/exist" : "/new") + f.extension;
    if (GetParam().existing)
        ASSERT_TRUE(plenvo::test::WriteAll(target, "the user's other file"));

    CPlenvov10Dlg& d = makeDialog();
    ASSERT_NO_FATAL_FAILURE(openViaDialog(d, song));
    // Full scale first (MP3: +6 dB), then half of it (MP3: 3 dB down again).
    const double first = mp3() ? m_sourcePeak + 6.0 : 0.0;
    const double second = mp3() ? m_sourcePeak + 3.0 : -6.02;
    ASSERT_NO_FATAL_FAILURE(testAndNormalize(d, 100, 4));
    ASSERT_EQ(Sha256Sum(song), original) << "the file changed before Save As";

    QueueFileDialogAnswer({target});
    d.OnFileSaveAs();
    expectNoBoxes();
    ASSERT_EQ(d.m_strOpenPath, target);
    EXPECT_EQ(d.m_bModified, 0);
    EXPECT_EQ(d.m_bCanUndo, 1);
    EXPECT_TRUE(d.GetStatusText(1).isEmpty()) << d.GetStatusText(1).toStdString();
    expectWritten(target, first);
    expectPanelBitRate(d, target);
    EXPECT_EQ(Sha256Sum(song), original);
    const QByteArray savedAs = Sha256Sum(target);

    // Normalize again and Save the new name.
    ASSERT_NO_FATAL_FAILURE(testAndNormalize(d, 50, -2));
    d.OnFileSave();
    expectNoBoxes();
    EXPECT_EQ(d.m_bModified, 0);
    expectWritten(target, second);
    expectPanelBitRate(d, target);
    EXPECT_EQ(Sha256Sum(song), original);
    const QByteArray saved = Sha256Sum(target);
    ASSERT_NE(saved, savedAs);

    // Undo brings back what Save As wrote, Redo what Save wrote.
    ASSERT_EQ(d.m_bCanUndo, 1);
    d.OnUndo();
    expectNoBoxes();
    EXPECT_EQ(Sha256Sum(target), savedAs);
    expectTags(target);
    expectPanelBitRate(d, target);
    EXPECT_EQ(d.m_bCanRedo, 1);
    d.OnRedo();
    expectNoBoxes();
    EXPECT_EQ(Sha256Sum(target), saved);
    expectTags(target);
    EXPECT_EQ(Sha256Sum(song), original);

    // Closed, the document leaves only the user's files.
    d.OnFileClose();
    expectNoBoxes();
    QStringList expected{QFileInfo(song).fileName(), QFileInfo(target).fileName()};
    expected.sort();
    EXPECT_EQ(userFiles(), expected);
}

std::vector<Case> AllCases()
{
    std::vector<Case> cases;
    for (const Format& f : kFormats) {
        cases.push_back({f, false});
        cases.push_back({f, true});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Formats, SaveAsFormats, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<Case>& p) {
                             return std::string(p.param.format.name)
                                 + (p.param.existing ? "OverExistingFile" : "ToNewName");
                         });

// Save of the file as it was opened writes it with its own tags; Undo brings
// the file back as it was, Redo the saved one, both with their tags.
TEST_P(SaveOpenFile, KeepsItsTagsThroughUndoAndRedo)
{
    PLENVO_REQUIRE_TOOLS("sox", "ffmpeg", "ffprobe", "sha256sum");
    CPlenvov10Dlg* dialog = nullptr;
    QString song;
    QByteArray original;
    ASSERT_NO_FATAL_FAILURE(saveNormalizedSong(&dialog, &song, &original));
    CPlenvov10Dlg& d = *dialog;
    expectWritten(song, 0.0);
    const QByteArray saved = Sha256Sum(song);
    ASSERT_NE(saved, original);

    d.OnUndo();
    expectNoBoxes();
    EXPECT_EQ(Sha256Sum(song), original);
    expectTags(song);
    ASSERT_EQ(d.m_bCanRedo, 1);
    d.OnRedo();
    expectNoBoxes();
    EXPECT_EQ(Sha256Sum(song), saved);
    expectTags(song);

    d.OnFileClose();
    expectNoBoxes();
    EXPECT_EQ(userFiles(), QStringList{QFileInfo(song).fileName()});
}

// The APE files: ID3v2 only, APEv2 only, both with an ID3v1 tag; the WAV with an
// ID3 chunk; the FLAC files with an ID3v2 tag, and with tags behind the frames;
// the M4A files with chapters.
INSTANTIATE_TEST_SUITE_P(Formats, SaveOpenFile,
                         ::testing::Values(Case{kFormats[4], false}, Case{kFormats[7], false},
                                           Case{kFormats[8], false}, Case{kFormats[9], false},
                                           Case{kFormats[10], false}, Case{kFormats[11], false},
                                           Case{kFormats[12], false}, Case{kFormats[13], false},
                                           Case{kFormats[14], false}, Case{kFormats[15], false},
                                           Case{kFormats[16], false}, Case{kFormats[17], false},
                                           Case{kFormats[18], false}, Case{kFormats[19], false},
                                           Case{kFormats[20], false}),
                         [](const ::testing::TestParamInfo<Case>& p) { return std::string(p.param.format.name); });

// An M4A Save As that cannot be written whole (the disk full) names the chosen
// file, never one of the program's copies; it leaves the user's files as they
// were, and the version the earlier Save kept for Undo stays, still the one Undo
// brings back.
TEST_P(SaveAsFailure, NamesTheChosenFileAndKeepsUndo)
{
    PLENVO_REQUIRE_TOOLS("sox", "ffmpeg", "ffprobe", "sha256sum");
    CPlenvov10Dlg* dialog = nullptr;
    QString song;
    QByteArray original;
    ASSERT_NO_FATAL_FAILURE(saveNormalizedSong(&dialog, &song, &original));
    CPlenvov10Dlg& d = *dialog;
    const QString kept = d.g_pszTempCopyPath;
    ASSERT_EQ(Sha256Sum(kept), original);
    ASSERT_NO_FATAL_FAILURE(testAndNormalize(d, 50, 0));
    const QByteArray saved = Sha256Sum(song);
    const QStringList before = userFiles();
    const int undoBefore = d.m_bCanUndo;

    const QString target = folder() + "/new.m4a";
    {
        // Room for a few kilobytes only.
        plenvo::test::FileSizeLimit limit(16384);
        ASSERT_TRUE(limit.ok());
        QueueFileDialogAnswer({target});
        d.OnFileSaveAs();
    }
    const QList<ShownMessageBox> boxes = ShownMessageBoxes();
    ASSERT_FALSE(boxes.isEmpty());
    for (const ShownMessageBox& box : boxes) {
        EXPECT_TRUE(box.text.contains(target)) << box.text.toStdString();
        for (const char* hidden : {".bak", ".tmp", ".part", ".samples"})
            EXPECT_FALSE(box.text.contains(hidden)) << box.text.toStdString();
    }
    EXPECT_EQ(Sha256Sum(song), saved);
    EXPECT_EQ(userFiles(), before);
    EXPECT_EQ(d.m_strOpenPath, song);
    EXPECT_EQ(d.m_bModified, 1);
    EXPECT_EQ(d.m_bCanUndo, undoBefore);
    EXPECT_EQ(d.g_pszTempCopyPath, kept);
    EXPECT_EQ(Sha256Sum(kept), original);
}

INSTANTIATE_TEST_SUITE_P(Formats, SaveAsFailure,
                         ::testing::Values(Case{kFormats[5], false}, Case{kFormats[6], false}),
                         [](const ::testing::TestParamInfo<Case>& p) { return std::string(p.param.format.name); });

// Save As writes the document's own format under a name that says so: a name
// without an extension gets the document's, letter case counts for nothing, and
// a name the program would open as another kind is refused with one box before
// anything is written, the document left unsaved with Undo as it was.
TEST_P(SaveAsNames, WritesTheOwnFormatUnderANameThatSaysSo)
{
    PLENVO_REQUIRE_TOOLS("sox", "ffmpeg", "ffprobe", "sha256sum");
    const Case& c = GetParam();
    CPlenvov10Dlg& d = makeDialog();
    ASSERT_NO_FATAL_FAILURE(openNormalizedSong(d));
    const QString song = m_song;
    const QByteArray original = m_original;
    const QStringList before = userFiles();
    const int undoBefore = d.m_bCanUndo;

    const QString typed = folder() + "/" + QString::fromStdString(c.typed);
    QueueFileDialogAnswer({typed});
    d.OnFileSaveAs();
    const QList<ShownMessageBox> boxes = ShownMessageBoxes();
    ClearShownMessageBoxes();
    EXPECT_EQ(Sha256Sum(song), original);

    if (c.written.empty()) {
        ASSERT_EQ(boxes.size(), 1);
        const QString text = boxes.first().text;
        const QString extension = typed.section('.', -1);
        for (const QString& part : {typed, "." + extension, QString("Save As"), QString("Converter")})
            EXPECT_TRUE(text.contains(part)) << text.toStdString();
        EXPECT_EQ(userFiles(), before);
        EXPECT_EQ(d.m_strOpenPath, song);
        EXPECT_EQ(d.m_bModified, 1);
        EXPECT_EQ(d.m_bCanUndo, undoBefore);
        EXPECT_EQ(d.m_bSaving, 0);
        EXPECT_EQ(d.g_bWorkerBusy.load(), 0);
        return;
    }
    EXPECT_TRUE(boxes.isEmpty()) << boxes.first().text.toStdString();
    const QString written = folder() + "/" + QString::fromStdString(c.written);
    EXPECT_EQ(d.m_strOpenPath, written);
    EXPECT_EQ(d.m_bModified, 0);
    EXPECT_TRUE(userFiles().contains(QFileInfo(written).fileName())) << userFiles().join(' ').toStdString();
    if (typed != written)
        EXPECT_FALSE(QFileInfo::exists(typed));
    const QString format = Probe(written, "format=format_name").section('=', 1).trimmed();
    const QString codec = QString::fromUtf8(RunTool("ffprobe", {"-v", "error", "-select_streams", "a:0",
                                                                "-show_entries", "stream=codec_name", "-of",
                                                                "csv=p=0", written})
                                                .out)
                              .trimmed();
    EXPECT_EQ((format + " " + codec).toStdString(), c.probed);
}

namespace {

const Format kRawAac = {"RawAac", ".aac",
                        [](const QString& w, const QString&, const QString& o) {
                            return Ffmpeg({"-i", w, "-c:a", "aac", "-b:a", "192k", "-f", "adts", o});
                        },
                        false, false, 1024};

// An AAC file named .MP4, as some players name theirs.
const Format kAacMp4 = {"AacMp4", ".MP4", kFormats[5].make, false, true, 1024};

std::vector<Case> NameCases()
{
    const char* mp4 = "mov,mp4,m4a,3gp,3g2,mj2";
    const struct {
        const Format& format;
        const char* own;   // the document's extension
        const char* other; // one of another kind's
        QString probed;
    } kinds[] = {
        {kFormats[0], "wav", "flac", "wav pcm_s16le"},
        {kFormats[1], "mp3", "wav", "mp3 mp3"},
        {kFormats[2], "flac", "ogg", "flac flac"},
        {kFormats[3], "ogg", "mp3", "ogg vorbis"},
        {kFormats[4], "ape", "flac", "ape ape"},
        {kFormats[5], "m4a", "aac", QString(mp4) + " aac"},
        {kRawAac, "aac", "m4a", "aac aac"},
        {kFormats[6], "m4a", "aac", QString(mp4) + " alac"},
    };
    std::vector<Case> cases;
    const auto add = [&](const Format& f, const QString& typed, const QString& written, const QString& probed) {
        cases.push_back({f, false, typed.toStdString(), written.toStdString(), probed.toStdString()});
    };
    for (const auto& k : kinds) {
        const QString own = k.own;
        add(k.format, "new." + own, "new." + own, k.probed);
        add(k.format, "new", "new." + own, k.probed);
        add(k.format, "new." + QString(k.other), QString(), k.probed);
        add(k.format, "NEW." + own.toUpper(), "NEW." + own.toUpper(), k.probed);
    }
    // Every MP4 name is an MP4's own; a name without one keeps the user's.
    add(kFormats[5], "new.mp4", "new.mp4", QString(mp4) + " aac");
    add(kFormats[6], "new.m4b", "new.m4b", QString(mp4) + " alac");
    add(kAacMp4, "new", "new.MP4", QString(mp4) + " aac");
    add(kFormats[6], "new.flac", QString(), QString());
    add(kRawAac, "NEW.MP4", QString(), QString());
    return cases;
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Names, SaveAsNames, ::testing::ValuesIn(NameCases()),
                         [](const ::testing::TestParamInfo<Case>& p) {
                             std::string typed;
                             for (const char t : p.param.typed)
                                 typed += std::isalnum(static_cast<unsigned char>(t)) ? t : '_';
                             return std::string(p.param.format.name) + "_" + typed;
                         });
