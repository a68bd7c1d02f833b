// The Tag Editor's Save changes the title typed and nothing else, in files
// tagged as taggers tag them: two pictures (front and back, the back one
// first), a repeated value, and items the editor does not show (TXXX, PRIV,
// USLT, a second comment, an own APEv2 item, a tool's INFO entry, unknown
// Vorbis fields, aART, a freeform item, ©too). The title lands in the tag the
// file holds (in each where it holds two), so every reader reads the one title
// typed; the editor shows that tag's title and its front cover. The outside
// readers read the tags before, after the editor's Save, and after a later
// Normalize and Save in the main window. An ALAC file's editor only shows.
#include "app/shell_fixture.h"
#include "app/tags/editor_keys.h"
#include "app/tags/tag_editor_dialog.h"
#include "codecs/common/ape_codec_test_support.h"
#include "support/tools.h"

#include "base/string_ids.h"
#include "base/string_table.h"

#include "ui/file_dialogs.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QtEndian>

#include <algorithm>
#include <functional>
#include <vector>

using namespace plenvo;
using plenvo::test::RunTool;

namespace {

bool Tool(const QString& program, const QStringList& args)
{
    const auto r = RunTool(program, args);
    EXPECT_EQ(r.exitCode, 0) << program.toStdString() << ": " << r.err.constData();
    return r.exitCode == 0;
}

// What a script prints, its output trimmed.
QString PythonOut(const QString& script, const QStringList& args)
{
    const auto r = RunTool("/usr/bin/python3", QStringList{"-c", script} + args);
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    return QString::fromUtf8(r.out).trimmed();
}

bool Python(const QString& script, const QStringList& args)
{
    return Tool("/usr/bin/python3", QStringList{"-c", script} + args);
}

// ID3v2 frames as a tagger adds them, into the tag `t`.
const char* const kId3Frames =
    "t.add(TIT2(encoding=3,text='Old T'))\n"
    "t.add(TPE1(encoding=3,text=['Art','Second']))\n"
    "t.add(APIC(encoding=3,mime='image/png',type=4,desc='back',data=open(back,'rb').read()))\n"
    "t.add(APIC(encoding=3,mime='image/jpeg',type=3,desc='front',data=open(front,'rb').read()))\n"
    "t.add(TXXX(encoding=3,desc='MYKEY',text=['my value']))\n"
    "t.add(PRIV(owner='com.example.own',data=b'\\x00\\x01\\xff'))\n"
    "t.add(USLT(encoding=3,lang='eng',desc='',text='la la'))\n"
    "t.add(COMM(encoding=3,lang='eng',desc='',text='a comment'))\n"
    "t.add(COMM(encoding=3,lang='eng',desc='second',text='another'))\n";

const char* const kApeItems =
    "a=APEv2()\n"
    "a['Title']='Old T'\n"
    "a['Artist']=['Art','Second']\n"
    "a['MyItem']='own'\n"
    "a['Cover Art (Back)']=APEValue(b'back.png\\x00'+open(back,'rb').read(),BINARY)\n"
    "a['Cover Art (Front)']=APEValue(b'front.jpg\\x00'+open(front,'rb').read(),BINARY)\n"
    "a.save(f)\n";

// Every tagging script's start: the song, the front and the back picture.
const char* const kPrelude =
    "import sys\n"
    "from mutagen.id3 import ID3,TIT2,TPE1,APIC,TXXX,PRIV,USLT,COMM\n"
    "from mutagen.apev2 import APEv2,APEValue,BINARY\n"
    "from mutagen.wave import WAVE\n"
    "f,front,back=sys.argv[1:4]\n";

bool Id3Tag(const QString& song, const QString& front, const QString& back, const char* save)
{
    return Python(QString(kPrelude) + "t=ID3()\n" + kId3Frames + save, {song, front, back});
}

// Two covr images (covr says no picture type: the first is the one shown), a
// repeated artist, and the items the editor does not show.
const char kMp4Items[] = R"(import sys
from mutagen.mp4 import MP4, MP4Cover, MP4FreeForm
f = MP4(sys.argv[1])
f['\xa9ART'] = ['Artist', 'Second']
f['aART'] = ['Album Artist']
f['----:com.apple.iTunes:MYKEY'] = [MP4FreeForm(b'my value')]
f['trkn'] = [(3, 10)]
f['\xa9cmt'] = ['A comment']
f['\xa9wrt'] = ['Writer']
f['covr'] = [MP4Cover(open(sys.argv[2], 'rb').read(), MP4Cover.FORMAT_JPEG),
             MP4Cover(open(sys.argv[3], 'rb').read(), MP4Cover.FORMAT_PNG)]
f.save()
)";

// ID3v2 frames, APEv2 items, RIFF INFO entries and the ID3v1 record, one line
// an item, each by its digest, the titles of the ID3v2 and APEv2 tags by their
// text; sorted, with the number of pictures.
const char* const kId3ApeRiffDump = R"(import sys,hashlib,struct
from mutagen.id3 import ID3,ID3NoHeaderError
from mutagen.apev2 import APEv2,APENoHeaderError
from mutagen.wave import WAVE
f=sys.argv[1]
out=[]
pictures=0
h=lambda v:hashlib.md5(repr(v).encode()).hexdigest()
def id3(t):
    global pictures
    for k in t.keys():
        pictures+=k.startswith('APIC')
        out.append('ID3 %s %s'%(k,t[k].text[0] if k=='TIT2' else h(t[k])))
data=open(f,'rb').read()
if data[:4]==b'RIFF':
    w=WAVE(f)
    if w.tags is not None: id3(w.tags)
    pos=12
    while pos+8<=len(data):
        cid,size=data[pos:pos+4],struct.unpack('<I',data[pos+4:pos+8])[0]
        if cid==b'LIST' and data[pos+8:pos+12]==b'INFO':
            p=pos+12
            while p+8<=pos+8+size:
                eid,es=data[p:p+4].decode(),struct.unpack('<I',data[p+4:p+8])[0]
                out.append('INFO %s %s'%(eid,data[p+8:p+8+es].rstrip(b'\0').decode()))
                p+=8+es+es%2
        pos+=8+size+size%2
else:
    try: id3(ID3(f,load_v1=False))
    except ID3NoHeaderError: pass
    try:
        a=APEv2(f)
        for k in a.keys():
            pictures+=k.startswith('Cover Art')
            out.append('APE %s %s'%(k,a[k] if k=='Title' else h(a[k])))
    except APENoHeaderError: pass
    if data[-128:-125]==b'TAG':
        out.append('V1 %s'%hashlib.md5(data[-128:]).hexdigest())
print('\n'.join(sorted(out)+['pictures %d'%pictures]))
)";

// Every item mutagen reads but the title, in the file's order, pictures by
// their fields and the digest of their bytes, then the number of pictures.
// `tool` says whether the encoder's own name (ENCODER, ©too) is listed.
const char kVorbisMp4Dump[] = R"(import sys, hashlib, base64, mutagen
from mutagen.flac import Picture
path, tool = sys.argv[1], sys.argv[2] == '1'
f = mutagen.File(path)
out = []
pictures = 0
def pic(p):
    global pictures
    pictures += 1
    return 'picture type=%d mime=%s desc=%s %dx%dx%d %s' % (p.type, p.mime, p.desc, p.width, p.height,
        p.depth, hashlib.md5(p.data).hexdigest())
if path.endswith('.m4a'):
    for k in f.tags.keys():
        if k == '\xa9nam' or (k == '\xa9too' and not tool):
            continue
        for v in f.tags[k]:
            if k == 'covr':
                pictures += 1
                out.append('covr %d %s' % (v.imageformat, hashlib.md5(bytes(v)).hexdigest()))
            else:
                out.append('%s=%r' % (k, v))
else:
    for k, v in f.tags:
        if k.lower() == 'title' or (k.lower() == 'encoder' and not tool):
            continue
        if k.lower() == 'metadata_block_picture':
            out.append(pic(Picture(base64.b64decode(v))))
        else:
            out.append('%s=%s' % (k, v))
    for p in getattr(f, 'pictures', []):
        out.append(pic(p))
print('\n'.join(out + ['pictures %d' % pictures]))
)";

QString ReadId3ApeRiff(const QString& song, bool)
{
    return PythonOut(kId3ApeRiffDump, {song});
}

QString ReadVorbisMp4(const QString& song, bool tool)
{
    return PythonOut(kVorbisMp4Dump, {song, tool ? "1" : "0"});
}

// mutagen's reading, and metaflac's PICTURE blocks and ARTIST values.
QString ReadFlac(const QString& song, bool tool)
{
    const auto blocks = RunTool("metaflac", {"--list", "--block-type=PICTURE", song});
    const auto artists = RunTool("metaflac", {"--show-tag=ARTIST", song});
    return ReadVorbisMp4(song, tool) + QString("\nmetaflac PICTURE blocks %1\n").arg(blocks.out.count("type: 6 (PICTURE)"))
        + QString::fromUtf8(artists.out).trimmed();
}

// The song `out` from the WAV `wav`, with the pictures front (JPEG) and back (PNG).
using Make = bool (*)(const QString& wav, const QString& front, const QString& back, const QString& out);

// A WAV copied by ffmpeg, with or without INFO entries, with or without an id3 chunk.
bool MakeWav(const QString& w, const QString& front, const QString& back, const QString& o, bool info, bool id3)
{
    const QStringList entries = info
        ? QStringList{"-metadata", "title=Old T", "-metadata", "artist=Art", "-metadata", "comment=own"}
        : QStringList{"-fflags", "+bitexact"};
    return Tool("ffmpeg", QStringList{"-v", "error", "-y", "-i", w} + entries + QStringList{"-c", "copy", o})
        && (!id3 || Python(QString(kPrelude) + "w=WAVE(f)\nw.add_tags()\nt=w.tags\n" + kId3Frames + "w.save()\n",
                           {o, front, back}));
}

bool MakeApe(const QString& w, const QString& front, const QString& back, const QString& o, bool apev2, bool id3v2)
{
    return apecodectest::EncodeApeFixture(w, o) && (!apev2 || Python(QString(kPrelude) + kApeItems, {o, front, back}))
        && (!id3v2 || Id3Tag(o, front, back, "t.save(f)\n"));
}

bool MakeM4a(const QString& w, const QString& front, const QString& back, const QString& o, const char* codec)
{
    return Tool("ffmpeg", {"-v", "error", "-y", "-i", w, "-c:a", codec, "-metadata", "title=Old T", "-metadata",
                           "artist=Artist", o})
        && Python(kMp4Items, {o, front, back});
}

struct Row {
    const char* name;
    const char* extension;
    Make make;
    int fileType;
    // A WAV's editor opens by the toolbar command, the others' by the menu's.
    unsigned command;
    bool editorWrites;
    // Every item the outside tools read, and what that reading holds at first.
    QString (*read)(const QString& song, bool tool);
    const char* holds;
    int pictures;
    // The editor shows the front cover (64 x 48); a WAV's shows none.
    bool showsCover;
    // The title ffprobe reads once the title is typed (ffmpeg leaves out an id3
    // chunk's texts beside a PRIV frame).
    const char* probed;
    // Normalize: the sliders' percent, or an MP3's gain steps.
    int percent, steps;
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

const Row kRows[] = {
    {"Mp3", ".mp3",
     [](const QString& w, const QString& front, const QString& back, const QString& o) {
         return Tool("lame", {"--quiet", "-b", "128", w, o}) && Id3Tag(o, front, back, "t.save(f,v1=2)\n");
     },
     FILE_TYPE_MP3, ID_TAG_EDITOR, true, ReadId3ApeRiff, "ID3 TIT2 Old T", 2, true, "New title", 50, -2},
    {"ApeApeV2Only", ".ape",
     [](const QString& w, const QString& front, const QString& back, const QString& o) {
         return MakeApe(w, front, back, o, true, false);
     },
     FILE_TYPE_APE, ID_TAG_EDITOR, true, ReadId3ApeRiff, "APE Title Old T", 2, true, "New title", 50, -2},
    {"ApeId3v2Only", ".ape",
     [](const QString& w, const QString& front, const QString& back, const QString& o) {
         return MakeApe(w, front, back, o, false, true);
     },
     FILE_TYPE_APE, ID_TAG_EDITOR, true, ReadId3ApeRiff, "ID3 TIT2 Old T", 2, true, "New title", 50, -2},
    {"ApeBoth", ".ape",
     [](const QString& w, const QString& front, const QString& back, const QString& o) {
         return MakeApe(w, front, back, o, true, true);
     },
     FILE_TYPE_APE, ID_TAG_EDITOR, true, ReadId3ApeRiff, "APE Title Old T", 4, true, "New title", 50, -2},
    {"WavId3ChunkOnly", ".wav",
     [](const QString& w, const QString& front, const QString& back, const QString& o) {
         return MakeWav(w, front, back, o, false, true);
     },
     FILE_TYPE_WAV, ID_TB_TAG_EDITOR, true, ReadId3ApeRiff, "ID3 TIT2 Old T", 2, false, "", 50, -2},
    {"WavInfoOnly", ".wav",
     [](const QString& w, const QString& front, const QString& back, const QString& o) {
         return MakeWav(w, front, back, o, true, false);
     },
     FILE_TYPE_WAV, ID_TB_TAG_EDITOR, true, ReadId3ApeRiff, "INFO INAM Old T", 0, false, "New title", 50, -2},
    {"WavBoth", ".wav",
     [](const QString& w, const QString& front, const QString& back, const QString& o) {
         return MakeWav(w, front, back, o, true, true);
     },
     FILE_TYPE_WAV, ID_TB_TAG_EDITOR, true, ReadId3ApeRiff, "INFO INAM Old T", 2, false, "New title", 50, -2},
    {"Flac", ".flac",
     [](const QString& w, const QString& front, const QString& back, const QString& o) {
         return Tool("flac", {"-s", "-o", o, w})
             && Tool("metaflac", {"--set-tag=TITLE=Old T", "--set-tag=ARTIST=One", "--set-tag=ARTIST=Two",
                                  "--set-tag=TRACKNUMBER=3", "--set-tag=TRACKTOTAL=10",
                                  "--set-tag=MYFIELD=kept as it is", "--import-picture-from=4||back||" + back,
                                  "--import-picture-from=" + front, o});
     },
     FILE_TYPE_FLAC, ID_TAG_EDITOR, true, ReadFlac, "metaflac PICTURE blocks 2\nARTIST=One\nARTIST=Two", 2, true,
     "New title", 100, 4},
    {"Ogg", ".ogg",
     [](const QString& w, const QString& front, const QString& back, const QString& o) {
         return Tool("oggenc", {"-Q", "-o", o, w}) && Python(R"(import sys, base64
from mutagen.oggvorbis import OggVorbis
from mutagen.flac import Picture
f = OggVorbis(sys.argv[1])
def pic(path, kind, mime, desc):
    p = Picture(); p.type = kind; p.mime = mime; p.desc = desc; p.data = open(path, 'rb').read()
    return base64.b64encode(p.write()).decode()
f['TITLE'] = ['Old T']
f['ARTIST'] = ['One', 'Two']
f['TRACKNUMBER'] = ['3']
f['MYFIELD'] = ['kept as it is']
f['METADATA_BLOCK_PICTURE'] = [pic(sys.argv[3], 4, 'image/png', 'back'), pic(sys.argv[2], 3, 'image/jpeg', '')]
f.save()
)",
                                                              {o, front, back});
     },
     FILE_TYPE_OGG, ID_TAG_EDITOR, true, ReadVorbisMp4, "ARTIST=One\nARTIST=Two", 2, true, "New title", 100, 4},
    {"AacM4a", ".m4a",
     [](const QString& w, const QString& front, const QString& back, const QString& o) {
         return MakeM4a(w, front, back, o, "aac");
     },
     FILE_TYPE_AAC, ID_TAG_EDITOR, true, ReadVorbisMp4, "aART=", 2, true, "New title", 100, 4},
    {"AlacM4a", ".m4a",
     [](const QString& w, const QString& front, const QString& back, const QString& o) {
         return MakeM4a(w, front, back, o, "alac");
     },
     FILE_TYPE_ALAC, ID_TAG_EDITOR, false, ReadVorbisMp4, "aART=", 2, true, "Old T", 100, 4},
};

const Row& RowNamed(const char* name)
{
    return *std::find_if(std::begin(kRows), std::end(kRows),
                         [&](const Row& r) { return std::string(r.name) == name; });
}

class EditorShell : public ShellTest {
protected:
    QString file(const QString& name) const { return m_dir.path() + "/" + name; }

    // The editor of the open file, opened by `command` (the menu's Ctrl+E, or a
    // WAV's toolbar button): `act` done in it, then Close. False when it did
    // not open.
    static bool RunEditor(CPlenvov10Dlg& d, unsigned command, const std::function<void(CBarTagEditor&)>& act)
    {
        bool opened = false;
        plenvo::test::RunWhenEventLoopBlocks([&] {
            auto* ed = dynamic_cast<CBarTagEditor*>(QApplication::activeModalWidget());
            if (!ed)
                return;
            opened = true;
            act(*ed);
            ed->OnCloseButton();
        });
        d.OnTimer(TIMER_UI_STATE);
        d.OnCommand(command);
        return opened;
    }

    // The one box a Save shows.
    static void ExpectSaved(CPlenvov10Dlg& d)
    {
        const QList<ShownMessageBox> boxes = ShownMessageBoxes();
        ClearShownMessageBoxes();
        ASSERT_EQ(boxes.size(), 1) << boxes.back().text.toStdString();
        EXPECT_EQ(boxes.front().text, LoadString(sid::kChangesSaved) + d.m_strOpenPath + ".");
    }
};

class EditorSaveKeeps : public EditorShell, public ::testing::WithParamInterface<Row> {
protected:

    // The title ffprobe reads: the audio stream's (an Ogg's), else the file's;
    // not a picture's.
    static QString TitleOf(const QString& song)
    {
        const auto r = RunTool("ffprobe", {"-v", "error", "-select_streams", "a", "-show_entries",
                                           "format_tags=title:stream_tags=title", "-of", "default=nw=1:nk=1", song});
        return QString::fromUtf8(r.out).trimmed().split('\n').value(0);
    }
    static QString ExifTitleOf(const QString& song)
    {
        const auto r = RunTool("exiftool", {"-s3", "-Title", song});
        return QString::fromUtf8(r.out).trimmed();
    }
    static QByteArray AudioOf(const QString& song)
    {
        const auto r = RunTool("ffmpeg", {"-v", "error", "-i", song, "-map", "0:a", "-f", "md5", "-"});
        return r.exitCode == 0 ? r.out.trimmed() : QByteArray();
    }

    // The row's song from a tone, with a front cover (64 x 48) and a back one
    // (30 x 20): encoded, then tagged by the outside tools.
    QString MakeSong(const Row& row)
    {
        const QString wav = file("tone.wav");
        const QString front = file("front.jpg"), back = file("back.png");
        Tool("sox", {"-D", "-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", "1.5", "sine", "440", "gain",
                     "-n", "-12"});
        Tool("convert", {"-size", "64x48", "xc:red", front});
        Tool("convert", {"-size", "30x20", "xc:blue", back});
        const QString song = file(QString("song") + row.extension);
        EXPECT_TRUE(row.make(wav, front, back, song)) << row.name;
        return song;
    }

    // The editor of the open file, opened by the row's command: the field
    // shows `shown` (and the front cover), `text` typed into it, Save, Close
    // where it writes; it says it saved.
    void Edit(CPlenvov10Dlg& d, const Row& row, CBarTagEditor::Field field, const QString& text, const QString& shown)
    {
        QString shownText, caption;
        const bool opened = RunEditor(d, row.command, [&](CBarTagEditor& ed) {
            shownText = ed.edit(field)->text();
            caption = ed.coverCaption()->text();
            if (row.editorWrites)
                plenvo::test::TypeAndSave(ed, field, text);
        });
        ASSERT_TRUE(opened) << "the Tag Editor did not open";
        EXPECT_EQ(shownText, shown);
        if (row.showsCover)
            EXPECT_TRUE(caption.contains("64 x 48")) << caption.toStdString();
        if (row.editorWrites)
            return ExpectSaved(d);
        EXPECT_TRUE(ShownMessageBoxes().isEmpty()) << ShownMessageBoxes().front().text.toStdString();
        ClearShownMessageBoxes();
    }
};

} // namespace

TEST_P(EditorSaveKeeps, EverythingButTheTitleTyped)
{
    PLENVO_REQUIRE_TOOLS("sox", "lame", "flac", "metaflac", "oggenc", "ffmpeg", "ffprobe", "exiftool", "convert",
                         "/usr/bin/python3");
    const Row& row = GetParam();
    const QString song = MakeSong(row);
    ASSERT_FALSE(HasFailure());
    const QString before = row.read(song, true);
    const QString beforeButTool = row.read(song, false);
    ASSERT_TRUE(before.contains(row.holds)) << before.toStdString();
    ASSERT_TRUE(before.contains(QString("pictures %1").arg(row.pictures))) << before.toStdString();
    // The ID3v1 record is a kind of its own, edited in its own view: kept whole.
    const auto typed = [&](QString reading) {
        return row.editorWrites ? reading.replace(" Old T", " New title").toStdString() : reading.toStdString();
    };
    const QString titled = row.editorWrites ? "New title" : "Old T";
    ASSERT_EQ(TitleOf(song), QString(row.probed).replace("New title", "Old T"));
    ASSERT_EQ(ExifTitleOf(song), "Old T");
    const QByteArray audio = AudioOf(song);

    CPlenvov10Dlg& d = makeDialog();
    OpenThroughDialog(d, song);
    ASSERT_FALSE(HasFailure());
    ASSERT_NO_FATAL_FAILURE(Edit(d, row, CBarTagEditor::Title, "New title", "Old T"));
    EXPECT_EQ(row.read(song, true).toStdString(), typed(before));
    EXPECT_EQ(TitleOf(song), row.probed);
    EXPECT_EQ(ExifTitleOf(song), titled);
    EXPECT_EQ(AudioOf(song), audio);

    // A re-encoded file names its own encoder; everything else stays.
    ASSERT_NO_FATAL_FAILURE(TestAndNormalize(d, row.percent, row.steps, row.fileType == FILE_TYPE_MP3));
    d.OnCommand(ID_FILE_SAVE);
    processEvents();
    EXPECT_TRUE(ShownMessageBoxes().isEmpty()) << ShownMessageBoxes().first().text.toStdString();
    ClearShownMessageBoxes();
    EXPECT_NE(AudioOf(song), audio) << "Save changed no audio";
    EXPECT_EQ(row.read(song, false).toStdString(), typed(beforeButTool));
    EXPECT_EQ(TitleOf(song), row.probed);
    EXPECT_EQ(ExifTitleOf(song), titled);
}

INSTANTIATE_TEST_SUITE_P(Files, EditorSaveKeeps, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& p) { return std::string(p.param.name); });

namespace {

// The artist values of every tag of the file that has some, as mutagen reads
// them: one line a tag, its values apart by "|".
const char kArtistsDump[] = R"(import sys, mutagen
from mutagen.id3 import ID3, ID3NoHeaderError
from mutagen.apev2 import APEv2, APENoHeaderError
p = sys.argv[1]
out = []
if p.endswith('.m4a'):
    out.append('mp4 ' + '|'.join(mutagen.File(p).tags['\xa9ART']))
elif p.endswith(('.flac', '.ogg')):
    out.append('vorbis ' + '|'.join(mutagen.File(p).tags['ARTIST']))
else:
    try:
        out.append('id3v2 ' + '|'.join(ID3(p, load_v1=False)['TPE1'].text))
    except (ID3NoHeaderError, KeyError):
        pass
    try:
        out.append('apev2 ' + '|'.join(APEv2(p)['Artist']))
    except (APENoHeaderError, KeyError):
        pass
print('\n'.join(out))
)";

// A reading of row.read without its artist lines.
QString WithoutArtists(const QString& dump)
{
    QStringList lines = dump.split('\n');
    lines.removeIf([](const QString& l) {
        return l.startsWith("ID3 TPE1 ") || l.startsWith("APE Artist ") || l.startsWith("ARTIST=")
            || l.startsWith(QString::fromUtf8("\u00a9ART="));
    });
    return lines.join('\n');
}

// The artist typed over a repeated one.
class EditorTypedArtist : public EditorSaveKeeps {};

} // namespace

// Typing an artist where the file holds two leaves the typed one as the only
// artist, in every tag that held the two; every other item stays as it was
// (the title edited above keeps both).
TEST_P(EditorTypedArtist, IsTheFieldsOnlyValue)
{
    PLENVO_REQUIRE_TOOLS("sox", "lame", "flac", "metaflac", "oggenc", "ffmpeg", "convert", "/usr/bin/python3");
    const Row& row = GetParam();
    const QString song = MakeSong(row);
    ASSERT_FALSE(HasFailure());
    const QStringList before = PythonOut(kArtistsDump, {song}).split('\n');
    QStringList typed;
    for (const QString& line : before) {
        ASSERT_EQ(line.count('|'), 1) << line.toStdString(); // two artists
        typed << line.section(' ', 0, 0) + " New";
    }
    const QString rest = WithoutArtists(row.read(song, true));

    CPlenvov10Dlg& d = makeDialog();
    OpenThroughDialog(d, song);
    ASSERT_FALSE(HasFailure());
    ASSERT_NO_FATAL_FAILURE(Edit(d, row, CBarTagEditor::Artist, "New", before[0].section(' ', 1).section('|', 0, 0)));
    EXPECT_EQ(PythonOut(kArtistsDump, {song}).toStdString(), typed.join('\n').toStdString());
    EXPECT_EQ(WithoutArtists(row.read(song, true)).toStdString(), rest.toStdString());
    if (row.fileType == FILE_TYPE_FLAC)
        EXPECT_EQ(RunTool("metaflac", {"--show-tag=ARTIST", song}).out.trimmed().toStdString(), "ARTIST=New");
}

INSTANTIATE_TEST_SUITE_P(Files, EditorTypedArtist,
                         ::testing::Values(RowNamed("Mp3"), RowNamed("ApeApeV2Only"), RowNamed("ApeId3v2Only"),
                                           RowNamed("ApeBoth"), RowNamed("Flac"), RowNamed("Ogg"),
                                           RowNamed("AacM4a")),
                         [](const ::testing::TestParamInfo<Row>& p) { return std::string(p.param.name); });

namespace {

// A FLAC file and the tags taggers put around its frames: an ID3v2.3 tag cut
// from an MP3 (TIT2 "V2 Title") appended as `cat` appends it, with an ID3v1
// record ("V1 Title") behind it, an APEv2 tag ("Ape T"), the ID3v2 tag in
// front; the comments say "Vorbis T".
const char kFlacLayout[] = R"(import sys
from mutagen.id3 import ID3, TIT2, MakeID3v1
from mutagen.apev2 import APEv2
flac, mp3, out, layout = sys.argv[1:5]
t = ID3()
t.add(TIT2(encoding=3, text='V2 Title'))
t.save(mp3, v2_version=3)
d = open(mp3, 'rb').read()
v2 = d[:10 + ((d[6] << 21) | (d[7] << 14) | (d[8] << 7) | d[9])]
v1 = MakeID3v1({'TIT2': TIT2(encoding=0, text='V1 Title')})
f = open(flac, 'rb').read()
open(out, 'wb').write({'v2 behind': f + v2, 'v2 v1 behind': f + v2 + v1, 'apev2 behind': f,
                       'v2 in front': v2 + f, 'none': f}[layout])
if layout == 'apev2 behind':
    a = APEv2()
    a['Title'] = 'Ape T'
    a.save(out)
)";

// The first four bytes, how many ID3v2 tags the file holds and where its tags
// lie, the title of each tag as mutagen reads it, and whether flac -t passes
// the frames (the file less the tags behind them, which flac does not skip).
const char kFlacTags[] = R"(import sys, io, struct, subprocess
from mutagen.id3 import ID3, ParseID3v1
from mutagen.apev2 import APEv2
from mutagen.flac import FLAC
p = sys.argv[1]
d = open(p, 'rb').read()
end = len(d)
tail = []
titles = []
if d[:3] == b'ID3':
    titles.append('id3v2 in front title=' + ID3(p, load_v1=False)['TIT2'].text[0])
if d[end - 128:end - 125] == b'TAG':
    titles.append('id3v1 title=' + ParseID3v1(d[end - 128:])['TIT2'].text[0])
    tail.insert(0, 'ID3v1')
    end -= 128
if d[end - 32:end - 24] == b'APETAGEX':
    n, flags = struct.unpack('<I4xI', d[end - 20:end - 8])
    start = end - n - (32 if flags & 0x80000000 else 0)
    titles.insert(0, 'apev2 title=' + str(APEv2(fileobj=io.BytesIO(d[start:end]))['Title']))
    tail.insert(0, 'APEv2')
    end = start
i = d.rfind(b'ID3', 1, end)
behind = 0
while i > 0:
    h = d[i:i + 10]
    if len(h) == 10 and i + 10 + ((h[6] << 21) | (h[7] << 14) | (h[8] << 7) | h[9]) == end:
        titles.insert(0, 'id3v2 behind title=' + ID3(fileobj=io.BytesIO(d[i:end]))['TIT2'].text[0])
        tail.insert(0, 'ID3v2')
        behind, end = 1, i
        break
    i = d.rfind(b'ID3', 1, i)
titles.append('vorbis title=' + FLAC(p)['title'][0])
passes = subprocess.run(['flac', '-s', '-t', '-'], input=d[:end], capture_output=True).returncode == 0
print('\n'.join(['head %r' % d[:4], 'ID3v2 tags %d' % ((d[:3] == b'ID3') + behind),
                 'layout ' + ' '.join((['ID3v2'] if d[:3] == b'ID3' else []) + ['frames'] + tail)]
                + sorted(titles) + ['flac -t ' + ('passes' if passes else 'fails')]))
)";

struct FlacLayoutRow {
    const char* name;
    const char* layout; // kFlacLayout's
    int kind;           // the radio chosen: 0 ID3v1, 1 ID3v2, 2 FLAC
    const char* shown;  // the title the editor shows in that kind
    const char* after;  // kFlacTags's reading once "Typed T" is saved
};

void PrintTo(const FlacLayoutRow& row, std::ostream* os) { *os << row.name; }

const FlacLayoutRow kFlacLayoutRows[] = {
    {"Id3v2BehindEditedAsId3v2", "v2 behind", 1, "V2 Title",
     "head b'fLaC'\nID3v2 tags 1\nlayout frames ID3v2\nid3v2 behind title=Typed T\nvorbis title=Vorbis T"},
    {"Id3v2BehindEditedAsId3v1", "v2 behind", 0, "",
     "head b'fLaC'\nID3v2 tags 1\nlayout frames ID3v2 ID3v1\nid3v1 title=Typed T\nid3v2 behind title=V2 Title\n"
     "vorbis title=Vorbis T"},
    {"Id3v2BehindEditedAsFlac", "v2 behind", 2, "Vorbis T",
     "head b'fLaC'\nID3v2 tags 1\nlayout frames ID3v2\nid3v2 behind title=V2 Title\nvorbis title=Typed T"},
    {"Id3v2AndId3v1BehindEditedAsId3v2", "v2 v1 behind", 1, "V2 Title",
     "head b'fLaC'\nID3v2 tags 1\nlayout frames ID3v2 ID3v1\nid3v1 title=V1 Title\nid3v2 behind title=Typed T\n"
     "vorbis title=Vorbis T"},
    {"Id3v2AndId3v1BehindEditedAsId3v1", "v2 v1 behind", 0, "V1 Title",
     "head b'fLaC'\nID3v2 tags 1\nlayout frames ID3v2 ID3v1\nid3v1 title=Typed T\nid3v2 behind title=V2 Title\n"
     "vorbis title=Vorbis T"},
    {"Id3v2AndId3v1BehindEditedAsFlac", "v2 v1 behind", 2, "Vorbis T",
     "head b'fLaC'\nID3v2 tags 1\nlayout frames ID3v2 ID3v1\nid3v1 title=V1 Title\nid3v2 behind title=V2 Title\n"
     "vorbis title=Typed T"},
    // A file without an ID3v2 tag gets one in front.
    {"ApeV2BehindEditedAsId3v2", "apev2 behind", 1, "",
     "head b'ID3\\x03'\nID3v2 tags 1\nlayout ID3v2 frames APEv2\napev2 title=Ape T\nid3v2 in front title=Typed T\n"
     "vorbis title=Vorbis T"},
    {"ApeV2BehindEditedAsId3v1", "apev2 behind", 0, "",
     "head b'fLaC'\nID3v2 tags 0\nlayout frames APEv2 ID3v1\napev2 title=Ape T\nid3v1 title=Typed T\n"
     "vorbis title=Vorbis T"},
    {"ApeV2BehindEditedAsFlac", "apev2 behind", 2, "Vorbis T",
     "head b'fLaC'\nID3v2 tags 0\nlayout frames APEv2\napev2 title=Ape T\nvorbis title=Typed T"},
    {"Id3v2InFrontEditedAsId3v2", "v2 in front", 1, "V2 Title",
     "head b'ID3\\x03'\nID3v2 tags 1\nlayout ID3v2 frames\nid3v2 in front title=Typed T\nvorbis title=Vorbis T"},
    {"Id3v2InFrontEditedAsId3v1", "v2 in front", 0, "",
     "head b'ID3\\x03'\nID3v2 tags 1\nlayout ID3v2 frames ID3v1\nid3v1 title=Typed T\nid3v2 in front title=V2 Title\n"
     "vorbis title=Vorbis T"},
    {"Id3v2InFrontEditedAsFlac", "v2 in front", 2, "Vorbis T",
     "head b'ID3\\x03'\nID3v2 tags 1\nlayout ID3v2 frames\nid3v2 in front title=V2 Title\nvorbis title=Typed T"},
    {"NoTagEditedAsId3v2", "none", 1, "",
     "head b'ID3\\x03'\nID3v2 tags 1\nlayout ID3v2 frames\nid3v2 in front title=Typed T\nvorbis title=Vorbis T"},
    {"NoTagEditedAsId3v1", "none", 0, "",
     "head b'fLaC'\nID3v2 tags 0\nlayout frames ID3v1\nid3v1 title=Typed T\nvorbis title=Vorbis T"},
    {"NoTagEditedAsFlac", "none", 2, "Vorbis T",
     "head b'fLaC'\nID3v2 tags 0\nlayout frames\nvorbis title=Typed T"},
};

class EditorOnFlacTagLayouts : public EditorShell, public ::testing::WithParamInterface<FlacLayoutRow> {};

} // namespace

// A title typed in a FLAC file's ID3v2, ID3v1 or FLAC kind lands in that tag
// where the file holds it, in front of the frames or behind them; a new tag is
// made only where the file holds none of that kind, and the file never holds
// two ID3v2 tags. The other tags keep their titles, the frames stay whole.
TEST_P(EditorOnFlacTagLayouts, TheTitleLandsInTheTagTheFileHolds)
{
    PLENVO_REQUIRE_TOOLS("sox", "lame", "flac", "metaflac", "/usr/bin/python3");
    const FlacLayoutRow& row = GetParam();
    const QString wav = file("tone.wav"), flac = file("plain.flac"), song = file("song.flac");
    ASSERT_TRUE(Tool("sox", {"-D", "-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", "1.5", "sine", "440",
                             "gain", "-n", "-12"}));
    ASSERT_TRUE(Tool("flac", {"-s", "-o", flac, wav}));
    ASSERT_TRUE(Tool("metaflac", {"--set-tag=TITLE=Vorbis T", flac}));
    ASSERT_TRUE(Tool("lame", {"--quiet", "-b", "128", wav, file("cut.mp3")}));
    ASSERT_TRUE(Python(kFlacLayout, {flac, file("cut.mp3"), song, row.layout}));
    const QString before = PythonOut(kFlacTags, {song});
    ASSERT_TRUE(before.contains(QString("ID3v2 tags %1").arg(QString(row.layout).startsWith("v2") ? 1 : 0))
                && before.endsWith("flac -t passes"))
        << before.toStdString();

    CPlenvov10Dlg& d = makeDialog();
    OpenThroughDialog(d, song);
    ASSERT_FALSE(HasFailure());
    QString shown;
    ASSERT_TRUE(RunEditor(d, ID_TAG_EDITOR, [&](CBarTagEditor& ed) {
        QTest::mouseClick(ed.kindRadio(row.kind), Qt::LeftButton);
        shown = ed.edit(CBarTagEditor::Title)->text();
        plenvo::test::TypeTitleAndSave(ed, "Typed T");
    }));
    EXPECT_EQ(shown, row.shown);
    ASSERT_NO_FATAL_FAILURE(ExpectSaved(d));
    EXPECT_EQ(PythonOut(kFlacTags, {song}).toStdString(), std::string(row.after) + "\nflac -t passes");
}

INSTANTIATE_TEST_SUITE_P(Layouts, EditorOnFlacTagLayouts, ::testing::ValuesIn(kFlacLayoutRows),
                         [](const ::testing::TestParamInfo<FlacLayoutRow>& p) { return std::string(p.param.name); });

// An item list whose size claims 0x7FFFFFF0 bytes, far past its meta box:
// the editor shows its items as ffprobe reads them (mutagen gives up on the
// file), and its Save writes them back under their true size, which mutagen
// then reads.
TEST_F(EditorShell, ItemListThatClaimsTooMuchIsShownAndSavedReadable)
{
    PLENVO_REQUIRE_TOOLS("sox", "ffmpeg", "ffprobe", "/usr/bin/python3");
    const QString wav = file("tone.wav"), song = file("long.m4a");
    ASSERT_TRUE(Tool("sox", {"-D", "-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", "1.5", "sine", "440",
                             "gain", "-n", "-12"}));
    ASSERT_TRUE(Tool("ffmpeg", {"-v", "error", "-y", "-i", wav, "-c:a", "aac", "-metadata", "title=T", "-metadata",
                                "artist=A", song}));
    QByteArray bytes = plenvo::test::ReadAll(song);
    const qsizetype ilst = bytes.indexOf("ilst");
    ASSERT_GT(ilst, 4);
    qToBigEndian<quint32>(0x7FFFFFF0u, bytes.data() + ilst - 4);
    ASSERT_TRUE(plenvo::test::WriteAll(song, bytes));
    const QString items = "import sys\nfrom mutagen.mp4 import MP4\nt=MP4(sys.argv[1]).tags\n"
                          "print(t['\\xa9nam'], t['\\xa9ART'])";
    ASSERT_NE(RunTool("/usr/bin/python3", {"-c", items, song}).exitCode, 0);

    CPlenvov10Dlg& d = makeDialog();
    OpenThroughDialog(d, song);
    ASSERT_FALSE(HasFailure());
    QString title, artist;
    ASSERT_TRUE(RunEditor(d, ID_TAG_EDITOR, [&](CBarTagEditor& ed) {
        title = ed.edit(CBarTagEditor::Title)->text();
        artist = ed.edit(CBarTagEditor::Artist)->text();
        plenvo::test::TypeTitleAndSave(ed, "New T");
    }));
    EXPECT_EQ(title, "T");
    EXPECT_EQ(artist, "A");
    ASSERT_NO_FATAL_FAILURE(ExpectSaved(d));
    EXPECT_EQ(PythonOut(items, {song}).trimmed(), "['New T'] ['A']");
    const QByteArray probed = RunTool("ffprobe", {"-v", "error", "-show_entries", "format_tags=title,artist", "-of",
                                                  "compact", song})
                                  .out.trimmed();
    EXPECT_EQ(probed, "format|tag:title=New T|tag:artist=A");
}

namespace {

// The editor window on its own, over the file's tags.
class EditorWindowAlone : public EditorSaveKeeps {
protected:
    std::unique_ptr<CBarTagEditor> OpenEditor(const QString& song, int fileType)
    {
        TagEditorInputs in;
        in.path = song;
        in.fileType = fileType;
        in.aacInMp4 = fileType == FILE_TYPE_AAC;
        in.addCoverFolder = m_dir.path();
        auto ed = std::make_unique<CBarTagEditor>(in);
        ed->show();
        return ed;
    }
    // The reading without the number of pictures, and without the lines that
    // start with `item`.
    static QString Without(const QString& dump, const QString& item = {})
    {
        QStringList lines = dump.split('\n');
        lines.removeIf([&](const QString& l) {
            return l.startsWith("pictures ") || (!item.isEmpty() && l.startsWith(item));
        });
        return lines.join('\n');
    }
    // What a script prints, with the song, the two pictures and `more` as its arguments.
    QString PyOut(const QString& code, const QString& song, const QStringList& more = {})
    {
        return PythonOut(QString(kPrelude) + code, QStringList{song, file("front.jpg"), file("back.png")} + more);
    }
};

// Remove takes the cover shown and leaves the other picture, which the editor
// shows next; the rest of the tags stay as they were, in their order.
class EditorRemovesTheCoverShown : public EditorWindowAlone {};

} // namespace

TEST_P(EditorRemovesTheCoverShown, RemoveTakesOnlyTheCoverShown)
{
    PLENVO_REQUIRE_TOOLS("sox", "ffmpeg", "flac", "metaflac", "oggenc", "convert", "/usr/bin/python3");
    const Row& row = GetParam();
    const QString song = MakeSong(row);
    ASSERT_FALSE(HasFailure());
    const QString before = ReadVorbisMp4(song, true);
    {
        auto ed = OpenEditor(song, row.fileType);
        ASSERT_TRUE(ed->coverCaption()->text().contains("64 x 48")) << ed->coverCaption()->text().toStdString();
        ed->OnRemoveCover();
        EXPECT_TRUE(ed->coverCaption()->text().contains("30 x 20")) << ed->coverCaption()->text().toStdString();
        ed->OnCloseButton();
    }
    // The front cover's line goes; every other line stays in its order.
    QStringList left = before.split('\n');
    const auto front = std::find_if(left.begin(), left.end(), [](const QString& line) {
        return line.startsWith("covr 13") || line.contains("mime=image/jpeg");
    });
    ASSERT_NE(front, left.end()) << before.toStdString();
    left.erase(front);
    EXPECT_EQ(Without(ReadVorbisMp4(song, true)).toStdString(), Without(left.join('\n')).toStdString());
    EXPECT_TRUE(ReadVorbisMp4(song, true).contains(QString("pictures %1").arg(row.pictures - 1)));
    ClearShownMessageBoxes();
}

INSTANTIATE_TEST_SUITE_P(Formats, EditorRemovesTheCoverShown,
                         ::testing::Values(RowNamed("Flac"), RowNamed("Ogg"), RowNamed("AacM4a")),
                         [](const ::testing::TestParamInfo<Row>& p) { return std::string(p.param.name); });

// The cover commands change the picture shown, the front cover, and keep the
// others: an MP3's back cover, an APE file's APEv2 back cover item.
TEST_F(EditorWindowAlone, RemoveTakesTheFrontCoverAndAddPutsOneBesideTheOthers)
{
    PLENVO_REQUIRE_TOOLS("sox", "lame", "ffmpeg", "convert", "/usr/bin/python3");

    // MP3: the back cover comes first in the tag, the front cover is shown.
    const QString mp3 = MakeSong(RowNamed("Mp3"));
    ASSERT_FALSE(HasFailure());
    const QString before = ReadId3ApeRiff(mp3, true);
    {
        auto ed = OpenEditor(mp3, FILE_TYPE_MP3);
        EXPECT_TRUE(ed->coverCaption()->text().contains("64 x 48")) << ed->coverCaption()->text().toStdString();
        ASSERT_TRUE(ed->removeCoverButton()->isEnabled());
        QTest::mouseClick(ed->removeCoverButton(), Qt::LeftButton);
        // The back cover is shown now, and stays in the file with every other frame.
        EXPECT_TRUE(ed->coverCaption()->text().contains("30 x 20")) << ed->coverCaption()->text().toStdString();
    }
    EXPECT_EQ(PyOut("print([(int(p.type), p.desc) for p in ID3(f).getall('APIC')])", mp3), "[(4, 'back')]");
    EXPECT_EQ(Without(ReadId3ApeRiff(mp3, true)).toStdString(), Without(before, "ID3 APIC:front").toStdString());

    // APE whose tag is APEv2: Remove takes its front cover item and the back
    // one is shown; once that is removed too, Add puts a new front cover into
    // that tag (no ID3v2 tag in front); every other item stays.
    const QString ape = MakeSong(RowNamed("ApeApeV2Only"));
    ASSERT_FALSE(HasFatalFailure());
    const QString apeBefore = ReadId3ApeRiff(ape, true);
    const QString added = file("added.png");
    ASSERT_EQ(RunTool("convert", {"-size", "40x10", "xc:green", added}).exitCode, 0);
    {
        auto ed = OpenEditor(ape, FILE_TYPE_APE);
        EXPECT_EQ(ed->edit(CBarTagEditor::Title)->text(), "Old T");
        EXPECT_TRUE(ed->coverCaption()->text().contains("64 x 48"));
        QTest::mouseClick(ed->removeCoverButton(), Qt::LeftButton);
        EXPECT_EQ(Without(ReadId3ApeRiff(ape, true)).toStdString(),
                  Without(apeBefore, "APE Cover Art (Front)").toStdString());
        EXPECT_TRUE(ed->coverCaption()->text().contains("30 x 20")) << ed->coverCaption()->text().toStdString();
        EXPECT_FALSE(ed->addCoverButton()->isEnabled());
        QTest::mouseClick(ed->removeCoverButton(), Qt::LeftButton);
        ASSERT_TRUE(ed->addCoverButton()->isEnabled());
        QueueFileDialogAnswer({added});
        QTest::mouseClick(ed->addCoverButton(), Qt::LeftButton);
        EXPECT_TRUE(ed->coverCaption()->text().contains("40 x 10")) << ed->coverCaption()->text().toStdString();
    }
    EXPECT_EQ(PyOut("print(open(f,'rb').read(3)==b'ID3')\n"
                    "print(APEv2(f)['Cover Art (Front)'].value.split(b'\\0',1)[1]==open(sys.argv[4],'rb').read())",
                    ape, {added}),
              "False\nTrue");
    EXPECT_EQ(Without(ReadId3ApeRiff(ape, true), "APE Cover Art (").toStdString(),
              Without(apeBefore, "APE Cover Art (").toStdString());
}

// An ID3v2 tag in front of a FLAC stream, edited in the ID3v2 view: its other
// frames and both pictures stay, and so do the FLAC file's own comments.
TEST_F(EditorWindowAlone, AnId3v2TagInFrontOfFlacKeepsItsOtherFrames)
{
    PLENVO_REQUIRE_TOOLS("sox", "flac", "metaflac", "ffmpeg", "convert", "/usr/bin/python3");
    ASSERT_NO_FATAL_FAILURE(MakeSong(RowNamed("WavInfoOnly"))); // the tone and the pictures
    const QString song = file("song.flac");
    ASSERT_EQ(RunTool("flac", {"-s", "-f", "-o", song, file("tone.wav")}).exitCode, 0);
    ASSERT_EQ(RunTool("metaflac", {"--set-tag=TITLE=Vorbis T", "--set-tag=ARTIST=One", "--set-tag=ARTIST=Two", song})
                  .exitCode,
              0);
    ASSERT_TRUE(Id3Tag(song, file("front.jpg"), file("back.png"), "t.save(f)\n"));
    auto comments = [&] { return RunTool("metaflac", {"--export-tags-to=-", song}).out; };
    const QByteArray vorbis = comments();
    ASSERT_TRUE(vorbis.contains("ARTIST=Two")) << vorbis.constData();
    const QString before = ReadId3ApeRiff(song, true);
    QString expected = before;
    expected.replace(" Old T", " New title");
    const QByteArray audio = AudioOf(song);
    {
        auto ed = OpenEditor(song, FILE_TYPE_FLAC);
        QTest::mouseClick(ed->kindRadio(1), Qt::LeftButton);
        ASSERT_EQ(ed->tagKind(), 1);
        EXPECT_EQ(ed->edit(CBarTagEditor::Title)->text(), "Old T");
        EXPECT_TRUE(ed->coverCaption()->text().contains("64 x 48")) << ed->coverCaption()->text().toStdString();
        plenvo::test::TypeTitleAndSave(*ed, "New title");
    }
    EXPECT_EQ(ReadId3ApeRiff(song, true).toStdString(), expected.toStdString());
    EXPECT_EQ(comments(), vorbis);
    EXPECT_EQ(AudioOf(song), audio);
    EXPECT_EQ(RunTool("flac", {"-s", "-t", song}).exitCode, 0);
}
